// Two effects running on two audio threads at different sample rates while a
// third thread changes their parameters, programs and names and reads their
// texts, and a fourth opens their editors offscreen, idles and closes them.
// Meant for a ThreadSanitizer build, which reports any data race; in every
// build the run checks that the audio stays finite and that, once the noise
// is over, each effect sounds exactly as the same effect running alone.
//
// How the equality is made a real check: every block has an even number of
// frames, so the sign of the voices' anti-denormal offset is the same at every
// block start as in an effect that never ran. When the noisy phase ends, the
// control thread sets all fourteen values of one program and selects it;
// selecting a program clears the delay lines and restarts the modulators, so
// from the first block that starts after that selection the output depends
// only on the program, the sample rate and the input. The random amount of
// that program is 0, so the peak generator that all voices share does not
// matter. The audio threads learn that the selection is complete through an
// atomic flag. A block that started before the selection was complete would
// take up the restart and run it on noise, so the final selection is a
// handshake: the control thread asks each audio thread to hold, the audio
// thread finishes its block and acknowledges, then keeps calling the audio
// entry with 0 frames (which touch nothing) until the selection is done; the
// blocks after it are compared sample for sample with an effect that was set
// up the same way on one thread.
#include "core/ParameterTable.h"
#include "guikit/Bitmap.h"
#include "tests/reliability/EffectHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using rel::dispatch;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlock = 256;       // even
constexpr int kComparedBlocks = 120;
constexpr VstInt32 kFinalProgram = 7;
constexpr float kFinalValues[] = {0.4f, 0.5f, 0.6f, 0.7f, 0.3f, 0.8f, 0.5f, 0.35f,
                                  0.5f, 0.8f, 1.0f, 0.0f, 0.0f, 0.0f};  // RandAmt 0
static_assert(std::size(kFinalValues) == core::kNumParameters);
#ifdef QE_TSAN
constexpr auto kNoisyPhase = std::chrono::milliseconds(2500);
#else
constexpr auto kNoisyPhase = std::chrono::milliseconds(1500);
#endif

// The input of one compared block, the same for the threaded and the lone effect.
rel::Stereo comparedInput(int block) {
  rel::Stereo in(kBlock);
  rel::Lcg noise(static_cast<std::uint64_t>(block) * 7 + 3);
  for (std::size_t i = 0; i < kBlock; ++i) {
    in.left[i] = 0.7f * noise.bipolar();
    in.right[i] = 0.7f * noise.bipolar();
  }
  return in;
}

void selectFinalProgram(AEffect* effect) {
  dispatch(effect, vst2::effSetProgram, 0, kFinalProgram);
  for (VstInt32 i = 0; i < core::kNumParameters; ++i) effect->setParameter(effect, i, kFinalValues[i]);
  dispatch(effect, vst2::effSetProgram, 0, kFinalProgram);
}

struct AudioLane {
  AEffect* effect = nullptr;
  float sampleRate = 0.0f;
  std::atomic<bool> holdRequested{false};
  std::atomic<bool> holding{false};
  std::atomic<bool> finalSelected{false};
  std::atomic<bool> compareDone{false};
  std::vector<float> compared;  // left then right of every compared block
  long noisyBlocks = 0;
  bool finite = true;
};

void audioThread(AudioLane& lane, const std::atomic<bool>& stop) {
  rel::Lcg noise(static_cast<std::uint64_t>(lane.sampleRate));
  rel::Stereo in(kBlock);
  rel::Stereo out(kBlock);
  int compared = 0;
  bool replacing = true;
  while (compared < kComparedBlocks && !stop.load()) {
    if (lane.holdRequested.load(std::memory_order_acquire) &&
        !lane.finalSelected.load(std::memory_order_acquire)) {
      lane.holding.store(true, std::memory_order_release);
      lane.effect->processReplacing(lane.effect, in.ptrs(), out.ptrs(), 0);
      continue;
    }
    if (lane.finalSelected.load(std::memory_order_acquire)) {
      rel::Stereo block = comparedInput(compared);
      lane.effect->processReplacing(lane.effect, block.ptrs(), out.ptrs(), kBlock);
      lane.compared.insert(lane.compared.end(), out.left.begin(), out.left.end());
      lane.compared.insert(lane.compared.end(), out.right.begin(), out.right.end());
      ++compared;
      continue;
    }
    for (std::size_t i = 0; i < kBlock; ++i) {
      in.left[i] = 0.9f * noise.bipolar();
      in.right[i] = 0.9f * noise.bipolar();
    }
    // Both audio calls, and blocks of several even lengths.
    const VstInt32 frames = static_cast<VstInt32>(kBlock - 2 * (noise.next() % 64));
    if (replacing) {
      lane.effect->processReplacing(lane.effect, in.ptrs(), out.ptrs(), frames);
    } else {
      std::fill(out.left.begin(), out.left.end(), 0.0f);
      std::fill(out.right.begin(), out.right.end(), 0.0f);
      lane.effect->process(lane.effect, in.ptrs(), out.ptrs(), frames);
    }
    replacing = !replacing;
    lane.finite = lane.finite && rel::allFinite(out.left) && rel::allFinite(out.right);
    ++lane.noisyBlocks;
  }
  lane.compareDone.store(true);
}

struct ControlCounts {
  long parameterChanges = 0;
  long programChanges = 0;
};

void controlThread(AudioLane* lanes, std::size_t count, const std::atomic<bool>& noisy,
                   ControlCounts& counts) {
  rel::Lcg random(99);
  char text[256];
  while (noisy.load()) {
    for (std::size_t l = 0; l < count; ++l) {
      AEffect* effect = lanes[l].effect;
      const std::uint32_t what = random.next() % 16;
      if (what == 0) {
        dispatch(effect, vst2::effSetProgram, 0, static_cast<VstIntPtr>(random.next() % 16));
        ++counts.programChanges;
      } else if (what == 1) {
        std::snprintf(text, sizeof text, "Take %u", random.next() % 1000);
        dispatch(effect, vst2::effSetProgramName, 0, 0, text);
      } else if (what == 2) {
        dispatch(effect, vst2::effGetProgramName, 0, 0, text);
        dispatch(effect, vst2::effGetProgram);
      } else if (what == 3) {
        const VstInt32 index = static_cast<VstInt32>(random.next() % core::kNumParameters);
        dispatch(effect, vst2::effGetParamDisplay, index, 0, text);
        dispatch(effect, vst2::effGetParamLabel, index, 0, text);
        dispatch(effect, vst2::effGetParamName, index, 0, text);
      } else if (what == 4) {
        dispatch(effect, vst2::effMainsChanged, 0, 0);  // suspend and resume while audio runs
        dispatch(effect, vst2::effMainsChanged, 0, 1);
      } else {
        const VstInt32 index = static_cast<VstInt32>(random.next() % core::kNumParameters);
        effect->setParameter(effect, index, random.unit());
        (void)effect->getParameter(effect, index);
        ++counts.parameterChanges;
      }
    }
  }
  for (std::size_t l = 0; l < count; ++l) {
    lanes[l].holdRequested.store(true, std::memory_order_release);
    while (!lanes[l].holding.load(std::memory_order_acquire) && !lanes[l].compareDone.load())
      std::this_thread::yield();
    selectFinalProgram(lanes[l].effect);
    lanes[l].finalSelected.store(true, std::memory_order_release);
  }
}

void editorThread(AudioLane* lanes, std::size_t count, const std::atomic<bool>& stop,
                  long& opens) {
  while (!stop.load()) {
    for (std::size_t l = 0; l < count; ++l) {
      AEffect* effect = lanes[l].effect;
      ERect* rect = nullptr;
      dispatch(effect, vst2::effEditGetRect, 0, 0, &rect);
      if (dispatch(effect, vst2::effEditOpen) == 1) ++opens;
      for (int i = 0; i < 5; ++i) {
        dispatch(effect, vst2::effEditIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      dispatch(effect, vst2::effSetEditKnobMode, 0, static_cast<VstIntPtr>(opens % 3));
      dispatch(effect, vst2::effEditClose);
    }
  }
}

// The same effect on one thread: the final program, then the compared input.
std::vector<float> aloneReference(float sampleRate) {
  AEffect* effect = rel::createEffect();
  EXPECT_NE(effect, nullptr);
  if (!effect) return {};
  rel::startEffect(effect, sampleRate, static_cast<VstInt32>(kBlock));
  selectFinalProgram(effect);
  std::vector<float> result;
  rel::Stereo out(kBlock);
  for (int block = 0; block < kComparedBlocks; ++block) {
    rel::Stereo in = comparedInput(block);
    effect->processReplacing(effect, in.ptrs(), out.ptrs(), kBlock);
    result.insert(result.end(), out.left.begin(), out.left.end());
    result.insert(result.end(), out.right.begin(), out.right.end());
  }
  rel::closeEffect(effect);
  return result;
}

TEST(Threads, TwoEffectsWithControlAndEditorThreadsSoundAsEachAlone) {
  AudioLane lanes[2];
  lanes[0].sampleRate = 44100.0f;
  lanes[1].sampleRate = 96000.0f;
  for (AudioLane& lane : lanes) {
    lane.effect = rel::createEffect();
    ASSERT_NE(lane.effect, nullptr);
    rel::startEffect(lane.effect, lane.sampleRate, static_cast<VstInt32>(kBlock));
  }
  // The window system's one-time start-up (under Wine, seconds in a fresh prefix) is paid
  // by a first open here, not inside the timed phase below.
  dispatch(lanes[0].effect, vst2::effEditOpen);
  dispatch(lanes[0].effect, vst2::effEditClose);

  const auto started = Clock::now();
  std::atomic<bool> noisy{true};
  std::atomic<bool> stopAudio{false};
  std::atomic<bool> stopEditor{false};
  ControlCounts counts;
  long opens = 0;
  std::thread audio0(audioThread, std::ref(lanes[0]), std::cref(stopAudio));
  std::thread audio1(audioThread, std::ref(lanes[1]), std::cref(stopAudio));
  std::thread control(controlThread, lanes, std::size(lanes), std::cref(noisy), std::ref(counts));
  std::thread editor(editorThread, lanes, std::size(lanes), std::cref(stopEditor), std::ref(opens));

  std::this_thread::sleep_for(kNoisyPhase);
  noisy.store(false);
  control.join();
  // A safety net only: the audio threads end by themselves after the compared blocks.
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (!(lanes[0].compareDone.load() && lanes[1].compareDone.load()) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stopAudio.store(true);
  audio0.join();
  audio1.join();
  stopEditor.store(true);
  editor.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  for (AudioLane& lane : lanes) {
    EXPECT_TRUE(lane.finite) << "non-finite output at " << lane.sampleRate << " Hz";
    EXPECT_GT(lane.noisyBlocks, 10) << "the noisy phase ran too few blocks";
    const std::vector<float> alone = aloneReference(lane.sampleRate);
    ASSERT_EQ(lane.compared.size(), alone.size()) << "compared blocks missing at "
                                                   << lane.sampleRate << " Hz";
    std::size_t firstDifference = alone.size();
    for (std::size_t i = 0; i < alone.size(); ++i)
      if (std::memcmp(&lane.compared[i], &alone[i], sizeof(float)) != 0) {
        firstDifference = i;
        break;
      }
    if (firstDifference < alone.size()) {
      const std::size_t block = firstDifference / (2 * kBlock);
      const std::size_t within = firstDifference % (2 * kBlock);
      ADD_FAILURE() << "at " << lane.sampleRate << " Hz the output differs from the effect alone "
                    << "from compared block " << block << ", " << (within < kBlock ? "left" : "right")
                    << " frame " << within % kBlock << ": " << lane.compared[firstDifference]
                    << " instead of " << alone[firstDifference];
    }
    rel::closeEffect(lane.effect);
  }
  EXPECT_GT(counts.parameterChanges, 100);
  EXPECT_GT(counts.programChanges, 5);
  EXPECT_GT(opens, 2);
  std::printf("threads: %.2f s; audio blocks %ld and %ld during the noise; %ld parameter and "
              "%ld program changes; %ld editor opens\n",
              seconds, lanes[0].noisyBlocks, lanes[1].noisyBlocks, counts.parameterChanges,
              counts.programChanges, opens);
}


// Host automation on one thread and an editor click on another, released at
// the same moment, one setParameter each. Afterwards every stored value must
// be the one last set, and what the audio uses must be what those stored
// values give: compared with a twin effect that is handed the same fourteen
// stored values one after the other on one thread.
struct RacingPair {
  const char* name;
  VstInt32 first, second;
};

std::atomic<std::uint32_t> spinCount{0};

class RacingPairs : public ::testing::TestWithParam<RacingPair> {};

core::EnsembleEffect& effectOf(AEffect* effect) {
  return static_cast<vst2::Vst2Effect*>(vst2::AudioEffect::fromAeffect(effect))->effect();
}

// The derived values of the two effects, and the speeds their voices run at
// once the posted speed changes are taken up (one frame each).
std::string derivedDifference(AEffect* raced, AEffect* twin) {
  rel::Stereo in(1), out(1);
  raced->processReplacing(raced, in.ptrs(), out.ptrs(), 1);
  twin->processReplacing(twin, in.ptrs(), out.ptrs(), 1);
  const core::EnsembleEffect& a = effectOf(raced);
  const core::EnsembleEffect& b = effectOf(twin);
  if (a.wetGainValue() != b.wetGainValue()) return "wetGain";
  if (a.wetPolarityValue() != b.wetPolarityValue()) return "wetPolarity";
  if (a.slowModeValue() != b.slowModeValue()) return "slowMode";
  if (a.speed1ValueValue() != b.speed1ValueValue()) return "speed1Value";
  if (a.speed2ValueValue() != b.speed2ValueValue()) return "speed2Value";
  for (int v = 0; v < 3; ++v) {
    const auto a1 = a.voice(v).line1State(), b1 = b.voice(v).line1State();
    const auto a2 = a.voice(v).line2State(), b2 = b.voice(v).line2State();
    if (a1.stepLength != b1.stepLength || a1.stepReciprocal != b1.stepReciprocal)
      return "voice " + std::to_string(v) + " line 1 speed";
    if (a2.stepLength != b2.stepLength || a2.stepReciprocal != b2.stepReciprocal)
      return "voice " + std::to_string(v) + " line 2 speed";
  }
  return {};
}

TEST_P(RacingPairs, LeaveTheLastValuesAndWhatTheyDerive) {
  const RacingPair pair = GetParam();
#ifdef QE_TSAN
  constexpr int kRounds = 3000;
#else
  constexpr int kRounds = 20000;
#endif
  AEffect* raced = rel::createEffect();
  AEffect* twin = rel::createEffect();
  ASSERT_NE(raced, nullptr);
  ASSERT_NE(twin, nullptr);

  // A switch gets 0 and 1 in turn, so that every round changes it.
  auto valueOf = [](VstInt32 index, rel::Lcg& random, int round) {
    if (index == 13) return (round & 1) ? 1.0f : 0.0f;
    return random.unit();
  };
  std::atomic<int> go{-1};
  std::atomic<int> done{-1};
  std::vector<float> secondValues(kRounds);
  rel::Lcg secondRandom(7);
  for (int r = 0; r < kRounds; ++r) secondValues[static_cast<std::size_t>(r)] = valueOf(pair.second, secondRandom, r);
  // Each call comes after a spin of its own random length, so that the two
  // meet at every point of each other's work.
  auto spin = [](rel::Lcg& random) {
    for (std::uint32_t k = random.next() % 400; k > 0; --k) spinCount.fetch_add(1, std::memory_order_relaxed);
  };
  std::atomic<int> ready{-1};
  std::thread other([&] {
    rel::Lcg delays(11);
    for (int r = 0; r < kRounds; ++r) {
      ready.store(r, std::memory_order_release);
      while (go.load(std::memory_order_acquire) < r) std::this_thread::yield();
      spin(delays);
      raced->setParameter(raced, pair.second, secondValues[static_cast<std::size_t>(r)]);
      done.store(r, std::memory_order_release);
    }
  });

  rel::Lcg firstRandom(3);
  rel::Lcg delays(5);
  int lostValues = 0, staleDerived = 0;
  std::string firstFault;
  for (int r = 0; r < kRounds; ++r) {
    const float first = valueOf(pair.first, firstRandom, r + 1);
    while (ready.load(std::memory_order_acquire) < r) std::this_thread::yield();
    go.store(r, std::memory_order_release);
    spin(delays);
    raced->setParameter(raced, pair.first, first);
    while (done.load(std::memory_order_acquire) < r) std::this_thread::yield();
    const float second = secondValues[static_cast<std::size_t>(r)];
    if (raced->getParameter(raced, pair.first) != first ||
        raced->getParameter(raced, pair.second) != second) {
      if (lostValues++ == 0)
        firstFault = "round " + std::to_string(r) + ": a value set was lost";
      continue;
    }
    for (VstInt32 i = 0; i < core::kNumParameters; ++i) twin->setParameter(twin, i, raced->getParameter(raced, i));
    const std::string difference = derivedDifference(raced, twin);
    if (!difference.empty() && staleDerived++ == 0)
      firstFault = "round " + std::to_string(r) + ": " + difference + " is stale";
  }
  other.join();
  EXPECT_EQ(lostValues, 0) << firstFault;
  EXPECT_EQ(staleDerived, 0) << firstFault;
  std::printf("%s: %d rounds, %d lost values, %d stale derived values\n", pair.name, kRounds,
              lostValues, staleDerived);
  rel::closeEffect(raced);
  rel::closeEffect(twin);
}

INSTANTIATE_TEST_SUITE_P(
    Threads, RacingPairs,
    ::testing::Values(RacingPair{"WetMixAndNegDelay", 9, 11}, RacingPair{"Speed1AndSlowMod", 2, 13},
                      RacingPair{"Speed2AndSlowMod", 6, 13}),
    [](const ::testing::TestParamInfo<RacingPair>& param) { return std::string(param.param.name); });

// Two threads that pass the same points together: each waits at a point
// until both are there.
class Rendezvous {
 public:
  void meet(int point) {
    arrived_.fetch_add(1, std::memory_order_acq_rel);
    while (arrived_.load(std::memory_order_acquire) < 2 * (point + 1)) std::this_thread::yield();
  }

 private:
  std::atomic<int> arrived_{0};
};

#ifdef QE_TSAN
constexpr int kRaceRounds = 2000;
#else
constexpr int kRaceRounds = 20000;
#endif

// A program's values, distinct per program and per parameter.
float programValue(VstInt32 program, VstInt32 index) {
  return static_cast<float>((program * 5 + index * 3) % 16 + 1) / 17.0f;
}

// Two threads selecting programs 1 and 2 at once: each program keeps its own
// values, and the one selected last is what the audio uses.
TEST(ProgramRaces, TwoThreadsSelectingProgramsKeepEachProgramsValues) {
  AEffect* raced = rel::createEffect();
  AEffect* twin = rel::createEffect();
  ASSERT_NE(raced, nullptr);
  ASSERT_NE(twin, nullptr);
  for (AEffect* effect : {raced, twin})
    for (VstInt32 program : {1, 2}) {
      dispatch(effect, vst2::effSetProgram, 0, program);
      for (VstInt32 i = 0; i < core::kNumParameters; ++i)
        effect->setParameter(effect, i, programValue(program, i));
    }
  Rendezvous together;
  auto selector = [&](VstInt32 program) {
    for (int round = 0; round < kRaceRounds / 10; ++round) {
      together.meet(round);
      dispatch(raced, vst2::effSetProgram, 0, program);
    }
  };
  std::thread first(selector, 1);
  std::thread second(selector, 2);
  first.join();
  second.join();
  for (VstInt32 program : {1, 2}) {
    float values[core::kNumParameters];
    effectOf(raced).getProgramValues(program, values);
    for (VstInt32 i = 0; i < core::kNumParameters; ++i)
      ASSERT_EQ(values[i], programValue(program, i)) << "program " << program << " parameter " << i;
  }
  const auto current = static_cast<VstInt32>(dispatch(raced, vst2::effGetProgram));
  dispatch(twin, vst2::effSetProgram, 0, current);
  EXPECT_EQ(derivedDifference(raced, twin), "") << "program " << current;
  rel::closeEffect(raced);
  rel::closeEffect(twin);
}

// A program change (of the program being changed) or a sample-rate change on
// another thread never undoes a parameter change made meanwhile.
struct OtherChange {
  const char* name;
  VstInt32 opcode;
};

class ParameterChangeRaces : public ::testing::TestWithParam<OtherChange> {};

TEST_P(ParameterChangeRaces, KeepTheParameterChange) {
  const OtherChange change = GetParam();
  AEffect* raced = rel::createEffect();
  AEffect* twin = rel::createEffect();
  ASSERT_NE(raced, nullptr);
  ASSERT_NE(twin, nullptr);
  auto rateOf = [](int round) { return round % 2 ? 44100.0f : 48000.0f; };
  Rendezvous together;
  std::thread other([&] {
    for (int round = 0; round < kRaceRounds; ++round) {
      together.meet(2 * round);
      if (change.opcode == vst2::effSetProgram)
        dispatch(raced, vst2::effSetProgram, 0, 0);
      else
        dispatch(raced, vst2::effSetSampleRate, 0, 0, nullptr, rateOf(round));
      together.meet(2 * round + 1);
    }
  });
  int lost = 0;
  float value = 0.0f;
  for (int round = 0; round < kRaceRounds; ++round) {
    value = static_cast<float>(round % 1000 + 1) / 1001.0f;
    together.meet(2 * round);
    raced->setParameter(raced, core::kDelay1, value);
    together.meet(2 * round + 1);
    if (raced->getParameter(raced, core::kDelay1) != value) ++lost;
  }
  other.join();
  EXPECT_EQ(lost, 0) << "of " << kRaceRounds << " changes";
  if (change.opcode == vst2::effSetSampleRate)
    dispatch(twin, vst2::effSetSampleRate, 0, 0, nullptr, rateOf(kRaceRounds - 1));
  twin->setParameter(twin, core::kDelay1, value);
  EXPECT_EQ(derivedDifference(raced, twin), "");
  for (int v = 0; v < 3; ++v)
    EXPECT_EQ(effectOf(raced).voice(v).line1State().delay, effectOf(twin).voice(v).line1State().delay);
  rel::closeEffect(raced);
  rel::closeEffect(twin);
}

INSTANTIATE_TEST_SUITE_P(
    ProgramAndRateChanges, ParameterChangeRaces,
    ::testing::Values(OtherChange{"ProgramChange", vst2::effSetProgram},
                      OtherChange{"SampleRateChange", vst2::effSetSampleRate}),
    [](const ::testing::TestParamInfo<OtherChange>& param) { return std::string(param.param.name); });

// effClose on one thread while a call of the effect is in flight on another
// (here the editor's mark around a call into the host): the effect goes once
// the call is over, whichever thread's step comes last. Its editor's
// background picture lives as long as the effect, so the live bitmaps tell
// whether it was deleted.
TEST(CloseRaces, ClosingWhileAnotherThreadIsInACallDeletesTheEffectOnce) {
  // Each round builds an effect with its editor, which the sanitizers make
  // slow: there a few hundred rounds look for races and leaks, elsewhere
  // enough rounds to meet the narrow window between checking and marking.
#if defined(QE_TSAN) || defined(__SANITIZE_ADDRESS__)
  constexpr int kRounds = 300;
#else
  constexpr int kRounds = 10000;
#endif
  const long bitmapsBefore = guikit::Bitmap::liveCount();
  Rendezvous together;
  std::atomic<AEffect*> shared{nullptr};
  auto spin = [](rel::Lcg& random) {
    for (std::uint32_t k = random.next() % 64; k > 0; --k) spinCount.fetch_add(1, std::memory_order_relaxed);
  };
  std::thread caller([&] {
    rel::Lcg delays(17);
    for (int round = 0; round < kRounds; ++round) {
      together.meet(3 * round);
      vst2::AudioEffect* effect = vst2::AudioEffect::fromAeffect(shared.load());
      effect->enterBusy();
      together.meet(3 * round + 1);
      spin(delays);
      effect->leaveBusy();
      together.meet(3 * round + 2);
    }
  });
  rel::Lcg delays(23);
  int kept = 0;
  for (int round = 0; round < kRounds; ++round) {
    AEffect* effect = rel::createEffect();
    ASSERT_NE(effect, nullptr);
    shared.store(effect);
    together.meet(3 * round);
    together.meet(3 * round + 1);
    spin(delays);
    EXPECT_EQ(dispatch(effect, vst2::effClose), 1);
    together.meet(3 * round + 2);
    // A kept effect is counted once and then left alone.
    if (guikit::Bitmap::liveCount() != bitmapsBefore + kept) ++kept;
  }
  caller.join();
  EXPECT_EQ(kept, 0) << "effects never deleted, of " << kRounds;
}

}  // namespace

namespace {

// Hosts scan and load plug-ins on several threads at once: effects built
// (each with its editor, which looks up the pictures the module's editors
// share), asked for their editor's size, given a knob mode and closed, on
// eight threads released together. A ThreadSanitizer build reports any
// module-wide state that is not set thread-safely.
TEST(Threads, EffectsBuiltOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 4;
  std::atomic<int> waiting{kThreads};
  std::atomic<int> built{0};
  std::atomic<int> sized{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        AEffect* effect = rel::createEffect();
        if (!effect) continue;
        ++built;
        ERect* rect = nullptr;
        dispatch(effect, vst2::effEditGetRect, 0, 0, &rect);
        if (rect && rect->right == 600) ++sized;
        dispatch(effect, vst2::effSetEditKnobMode, 0, (t + round) % 3);
        rel::closeEffect(effect);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(built.load(), kThreads * kRounds);
  EXPECT_EQ(sized.load(), kThreads * kRounds);
}

}  // namespace
