// The CLAP plug-in's audio against the VST 2 module's, both built modules
// loaded through their entry points: the same settings and the same event
// times (the VST 2 host splitting its blocks there and setting the parameter
// between the pieces) give the same samples, bit for bit, at several rates
// and block sizes; activation, deactivation and reset as a VST 2 host's
// resume and suspend; and the tail the plug-in reports.
#include "tests/clap/ClapFixture.h"
#include "tests/support/Lcg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace claptest {
namespace {

// Normalised values of the VST 2 interface for the CLAP values used here.
struct Change {
  // The same number serves as the VST 2 parameter index, which is why the tests can cast it for
  // setParameter.
  clap_id id;
  double value;      // CLAP: in the display's unit
  float normalised;  // VST 2: what its host sets for the same display
};
// The delay display spans 50 ms, so 30 ms is 30 / 50 = 0.6.
const Change kDelay30{0, 30.0, 0.6f};
// Feedback runs from -100 to 100 with 0 in the middle, so 80 becomes (80 + 100) / 200 = 0.9.
const Change kFeedback80{3, 80.0, 0.9f};
const Change kParallel{10, 0.0, 0.0f};
const Change kDepth5{5, 5.0, 0.1f};
const Change kRandom40{12, 40.0, 0.4f};
const Change kFast{13, 0.0, 0.0f};

// Holds the VST 2 module open together with one effect made from it. Failures throw, because a
// constructor cannot use the ASSERT macros; GoogleTest reports the exception as a failure of the
// test.
class Vst2Reference {
 public:
  Vst2Reference() {
    std::string error;
    module_ = host::Module::open(QE_MODULE_PATH, error);
    if (!module_) throw std::runtime_error(error);
    plugin_ = host::Plugin::create(*module_, error);
    if (!plugin_) throw std::runtime_error(error);
  }
  // The effect's code lives in the module, so the effect has to go while the module is still
  // loaded.
  ~Vst2Reference() { plugin_.reset(); }
  host::Plugin& operator*() { return *plugin_; }
  host::Plugin* operator->() { return plugin_.get(); }

 private:
  std::unique_ptr<host::Module> module_;
  std::unique_ptr<host::Plugin> plugin_;
};

// A stereo signal of deterministic noise.
host::StereoBuffer noise(std::size_t frames, std::uint64_t seed) {
  host::StereoBuffer signal(frames);
  qe::test::Lcg random = qe::test::Lcg::spread(seed);
  // One generator fills the whole left channel and then goes on into the right, so the two sides
  // carry different noise. unit() * 2 - 1 turns 0.25 into -0.5.
  for (int c = 0; c < 2; ++c)
    for (float& sample : signal.channel(c)) sample = random.unit() * 2.0f - 1.0f;
  return signal;
}

// Channel pointers into two buffers, in the array form both process calls take. It owns nothing,
// so the buffers must outlive it.
struct Stretch {
  float* in[2];
  float* out[2];
};
// The frame is not checked against the length; callers keep frame plus block size within both
// buffers.
Stretch at(host::StereoBuffer& input, host::StereoBuffer& output, std::size_t frame) {
  return {{input.left().data() + frame, input.right().data() + frame},
          {output.left().data() + frame, output.right().data() + frame}};
}

// Bytes are compared, so 0.0 against -0.0 is a difference. The sizes are checked first because
// std::mismatch reads as many samples from the second range as the first one holds. A failed
// ASSERT leaves only this function, not the test that called it.
void expectSameSamples(host::StereoBuffer& clap, host::StereoBuffer& vst2, const std::string& what) {
  for (int c = 0; c < 2; ++c) {
    const auto& a = clap.channel(c);
    const auto& b = vst2.channel(c);
    ASSERT_EQ(a.size(), b.size());
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), [](float x, float y) {
      return std::memcmp(&x, &y, sizeof(float)) == 0;
    });
    ASSERT_EQ(mismatch.first, a.end())
        << what << ": channel " << c << " differs first at frame " << (mismatch.first - a.begin())
        << " (" << *mismatch.first << " against " << *mismatch.second << ")";
  }
}

using Audio = ClapFixture;

// Settings made before activation, then the signal in blocks of one size.
TEST_F(Audio, SameSamplesAsTheVst2ModuleAtEveryRateAndBlockSize) {
  const double rates[] = {22050.0, 44100.0, 48000.0, 96000.0};
  // Apart from 1, none of these sizes divides 12000, so the last block is a short one: 15 frames
  // for 17, 12 for 333 and 3808 for 4096.
  const std::uint32_t blocks[] = {1, 17, 333, 4096};
  constexpr std::size_t kFrames = 12000;
  host::StereoBuffer input = noise(kFrames, 1);
  for (double rate : rates) {
    for (std::uint32_t block : blocks) {
      const std::string what = std::to_string(rate) + " Hz, blocks of " + std::to_string(block);
      Instance& clap = make();
      Vst2Reference vst2;
      InputEvents settings;
      for (const Change& change : {kDelay30, kFeedback80, kDepth5, kRandom40}) {
        settings.addValue(change.id, change.value);
        vst2->setParameter(static_cast<VstInt32>(change.id), change.normalised);
      }
      // The flush comes before activation, as the VST 2 parameters are set before start, so both
      // effects begin their first frame with the same settings.
      clap.params().flush(clap.plugin(), settings.list(), nullptr);
      ASSERT_TRUE(clap.activate(rate, 1, block));
      ASSERT_TRUE(clap.startProcessing());
      vst2->start(static_cast<float>(rate), static_cast<VstInt32>(block));

      host::StereoBuffer clapOut(kFrames), vst2Out(kFrames);
      for (std::size_t done = 0; done < kFrames; done += block) {
        const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(block, kFrames - done));
        Stretch c = at(input, clapOut, done);
        Stretch v = at(input, vst2Out, done);
        ASSERT_EQ(clap.process(c.in, c.out, frames), CLAP_PROCESS_CONTINUE);
        // Empty blocks between the others change nothing.
        ASSERT_EQ(clap.process(c.in, c.out, 0), CLAP_PROCESS_CONTINUE);
        vst2->processReplacing(v.in, v.out, static_cast<VstInt32>(frames));
      }
      expectSameSamples(clapOut, vst2Out, what);
      // Destroys the plug-in that clap refers to, so this has to stay the last step of the round.
      // The next round starts with a new pair.
      instances.clear();
    }
  }
}

// One block holds a parameter event at `time`; the VST 2 host splits there.
// The blocks before it fill the delay lines (60 ms), so that what the lines
// read and feed back is sound, not the silence they start with.
void runWithEventAt(Instance& clap, Vst2Reference& vst2, std::uint32_t time,
                    const std::vector<Change>& changes) {
  constexpr std::uint32_t kBlock = 32;
  constexpr std::uint32_t kEventBlock = 84;
  // 84 blocks of 32 are 2688 frames, about 61 ms at 44100 Hz and so more than the longest delay of
  // 50 ms. The one block after the event block shows that the change lasts.
  constexpr std::uint32_t kBlocks = kEventBlock + 2;
  host::StereoBuffer input = noise(kBlocks * kBlock, 2);
  host::StereoBuffer clapOut(kBlocks * kBlock), vst2Out(kBlocks * kBlock);
  for (std::uint32_t block = 0; block < kBlocks; ++block) {
    const std::size_t start = block * kBlock;
    Stretch c = at(input, clapOut, start);
    Stretch v = at(input, vst2Out, start);
    InputEvents events;
    if (block == kEventBlock) {
      // All changes carry the same time and go in the order in which the VST 2 side sets them
      // below.
      for (const Change& change : changes) events.addValue(change.id, change.value, time);
      // The piece before the event has `time` frames: none at 0, where the parameter changes ahead
      // of the whole block, and 31 at 31, which leaves one frame for the rest.
      vst2->processReplacing(v.in, v.out, static_cast<VstInt32>(time));
      for (const Change& change : changes)
        vst2->setParameter(static_cast<VstInt32>(change.id), change.normalised);
      Stretch rest = at(input, vst2Out, start + time);
      vst2->processReplacing(rest.in, rest.out, static_cast<VstInt32>(kBlock - time));
    } else {
      vst2->processReplacing(v.in, v.out, kBlock);
    }
    clap.process(c.in, c.out, kBlock, &events);
  }
  expectSameSamples(clapOut, vst2Out, "event at frame " + std::to_string(time));
}

TEST_F(Audio, ParameterEventsTakeEffectAtTheirFrame) {
  // Runs through each offset within the 32-frame block, so an event rounded to a coarser grid
  // would show as a mismatch.
  for (std::uint32_t time = 0; time < 32; ++time) {
    for (const auto& changes : {std::vector<Change>{kDelay30}, std::vector<Change>{kParallel, kFast},
                                std::vector<Change>{kFeedback80, kDepth5}}) {
      Instance& clap = make();
      Vst2Reference vst2;
      ASSERT_TRUE(clap.activate(44100.0, 1, 32));
      ASSERT_TRUE(clap.startProcessing());
      vst2->start(44100.0f, 32);
      runWithEventAt(clap, vst2, time, changes);
      instances.clear();
    }
  }
}

TEST_F(Audio, SeveralEventsInOneBlockAndOnesPastItsEnd) {
  Instance& clap = make();
  Vst2Reference vst2;
  ASSERT_TRUE(clap.activate(48000.0, 1, 512));
  ASSERT_TRUE(clap.startProcessing());
  vst2->start(48000.0f, 512);
  host::StereoBuffer input = noise(1024, 3);
  host::StereoBuffer clapOut(1024), vst2Out(1024);

  InputEvents events;
  events.addValue(kDelay30.id, kDelay30.value, 10);
  events.addGesture(kDepth5.id, true, 10);  // gestures change nothing
  events.addValue(kDepth5.id, kDepth5.value, 10);
  // The VST 2 side has no counterpart to this event and runs from 10 to 300 in one piece, so the
  // samples only agree if the repeated value has no effect.
  events.addValue(kDepth5.id, kDepth5.value, 50);  // the same value again: no restart
  events.addValue(kFeedback80.id, kFeedback80.value, 300);
  events.addValue(99, 1.0, 301);                    // no such parameter
  events.addValue(kParallel.id, kParallel.value, 9999);  // after the block: at its end
  Stretch c = at(input, clapOut, 0);
  clap.process(c.in, c.out, 512, &events);

  // Renders the frames from `from` up to but not including `to`, so consecutive calls meet without
  // a gap or an overlap.
  auto vst2Run = [&](std::size_t from, std::size_t to) {
    Stretch v = at(input, vst2Out, from);
    vst2->processReplacing(v.in, v.out, static_cast<VstInt32>(to - from));
  };
  vst2Run(0, 10);
  vst2->setParameter(0, kDelay30.normalised);
  vst2->setParameter(5, kDepth5.normalised);
  vst2Run(10, 300);
  vst2->setParameter(3, kFeedback80.normalised);
  vst2Run(300, 512);
  // Set after frame 511 and before frame 512: the event at 9999 must not touch the first block but
  // must be in force for the whole second one.
  vst2->setParameter(10, kParallel.normalised);

  // The second block has no events of its own; it is the one that shows whether the late event was
  // kept or dropped.
  Stretch c2 = at(input, clapOut, 512);
  clap.process(c2.in, c2.out, 512);
  vst2Run(512, 1024);
  expectSameSamples(clapOut, vst2Out, "several events");
}

TEST_F(Audio, InPlaceBuffersAndAMissingInputAsAVst2HostWouldGive) {
  constexpr std::uint32_t kFrames = 2048;
  host::StereoBuffer input = noise(kFrames, 4);
  // In place: the output buffer holds the input.
  Instance& clap = make();
  Vst2Reference vst2;
  ASSERT_TRUE(clap.activate(44100.0, 1, kFrames));
  vst2->start(44100.0f, kFrames);
  host::StereoBuffer shared(kFrames);
  shared.left() = input.left();
  shared.right() = input.right();
  // Input and output are the same pointers here, while the VST 2 reference gets separate buffers.
  clap.process(shared.channels(), shared.channels(), kFrames);
  host::StereoBuffer vst2Out(kFrames);
  vst2->processReplacing(input.channels(), vst2Out.channels(), kFrames);
  expectSameSamples(shared, vst2Out, "in place");

  // No input port: silence goes in.
  Instance& quiet = make();
  Vst2Reference silent;
  ASSERT_TRUE(quiet.activate(44100.0, 1, kFrames));
  silent->start(44100.0f, kFrames);
  // The output starts out full of noise, so the samples only match if the plug-in overwrites it
  // instead of adding to it or leaving it alone.
  host::StereoBuffer clapOut = noise(kFrames, 5), zeros(kFrames), silentOut(kFrames);
  clap_audio_buffer output{clapOut.channels(), nullptr, 2, 0, 0};
  // Zero-initialised, so the call has no input ports, no event lists and no transport; the plug-in
  // must cope with the null pointers.
  clap_process call{};
  call.frames_count = kFrames;
  call.audio_outputs = &output;
  call.audio_outputs_count = 1;
  EXPECT_EQ(quiet.plugin()->process(quiet.plugin(), &call), CLAP_PROCESS_CONTINUE);
  silent->processReplacing(zeros.channels(), silentOut.channels(), kFrames);
  expectSameSamples(clapOut, silentOut, "no input");
}

TEST_F(Audio, ResetAndReactivationAsAVst2HostsSuspendAndResume) {
  constexpr std::uint32_t kBlock = 1000;
  host::StereoBuffer input = noise(4 * kBlock, 6);
  Instance& clap = make();
  Vst2Reference vst2;
  ASSERT_TRUE(clap.activate(44100.0, 1, kBlock));
  ASSERT_TRUE(clap.startProcessing());
  vst2->start(44100.0f, kBlock);
  host::StereoBuffer clapOut(4 * kBlock), vst2Out(4 * kBlock);
  // Both effects render the same 1000-frame stretch, so each run picks up the state the previous
  // one left behind.
  auto run = [&](std::uint32_t block) {
    Stretch c = at(input, clapOut, block * kBlock);
    Stretch v = at(input, vst2Out, block * kBlock);
    clap.process(c.in, c.out, kBlock);
    vst2->processReplacing(v.in, v.out, kBlock);
  };
  run(0);
  // A reset must equal mains off followed by mains on: the next block starts without the sound
  // that block 0 left in the lines.
  clap.plugin()->reset(clap.plugin());
  vst2->dispatch(vst2::effMainsChanged, 0, 0);
  vst2->dispatch(vst2::effMainsChanged, 0, 1);
  run(1);
  // Another rate: the host deactivates, the VST 2 host suspends and sets it.
  clap.stopProcessing();
  clap.deactivate();
  ASSERT_TRUE(clap.activate(96000.0, 1, kBlock));
  ASSERT_TRUE(clap.startProcessing());
  vst2->dispatch(vst2::effMainsChanged, 0, 0);
  // The rate is set while the effect is suspended, between mains off and on, matching the CLAP
  // order of deactivating before activating at a new rate.
  vst2->dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 96000.0f);
  vst2->dispatch(vst2::effMainsChanged, 0, 1);
  // Two blocks at the new rate, so that the second can also carry what the first stored in the
  // resized lines.
  run(2);
  run(3);
  expectSameSamples(clapOut, vst2Out, "reset and reactivation");
}

TEST_F(Audio, RefusesRatesTheEffectCannotRun) {
  Instance& clap = make();
  for (double rate : {0.0, -48000.0, 1000.0, 2e7, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(clap.activate(rate)) << rate;
  // The refusals must leave the instance usable: the same one still activates at an ordinary rate.
  EXPECT_TRUE(clap.activate(44100.0));
}

TEST_F(Audio, FlushWhileActiveAppliesBetweenBlocks) {
  Instance& clap = make();
  Vst2Reference vst2;
  ASSERT_TRUE(clap.activate(44100.0, 1, 256));
  vst2->start(44100.0f, 256);
  host::StereoBuffer input = noise(512, 7), clapOut(512), vst2Out(512);
  Stretch c = at(input, clapOut, 0);
  Stretch v = at(input, vst2Out, 0);
  clap.process(c.in, c.out, 256);
  vst2->processReplacing(v.in, v.out, 256);
  InputEvents events;
  events.addValue(kDelay30.id, kDelay30.value);
  // The plug-in is active but no process call is running, so the new delay must hold from frame
  // 256 on, where the VST 2 side sets it too.
  clap.params().flush(clap.plugin(), events.list(), nullptr);
  vst2->setParameter(0, kDelay30.normalised);
  c = at(input, clapOut, 256);
  v = at(input, vst2Out, 256);
  clap.process(c.in, c.out, 256);
  vst2->processReplacing(v.in, v.out, 256);
  expectSameSamples(clapOut, vst2Out, "flush between blocks");
}

// --- tail ------------------------------------------------------------------------------

float peakAfterTail(Instance& clap, const std::vector<Change>& changes, std::uint32_t& tail) {
  InputEvents settings;
  for (const Change& change : changes) settings.addValue(change.id, change.value);
  clap.params().flush(clap.plugin(), settings.list(), nullptr);
  if (!clap.activate(44100.0, 1, 4096)) return -1.0f;
  const auto* extension = clap.extension<clap_plugin_tail>(CLAP_EXT_TAIL);
  // Asked after the settings and the activation, since the tail is a count of frames that depends
  // on both.
  tail = extension->get(clap.plugin());
  // An impulse, then silence for the tail, then one more block measured.
  host::StereoBuffer buffer(4096);
  buffer.left()[0] = 1.0f;
  buffer.right()[0] = 1.0f;
  std::uint64_t done = 0;
  while (done < tail) {
    // The last piece is cut to fit, so measuring starts exactly `tail` frames after the impulse. A
    // tail of 10000 gives 4096, 4096 and 1808.
    const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(4096, tail - done));
    clap.process(buffer.channels(), buffer.channels(), frames);
    // Processing is in place, so the buffer now holds output. Without clearing, it would go back
    // in as input and the lines would not fall silent.
    std::fill(buffer.left().begin(), buffer.left().end(), 0.0f);
    std::fill(buffer.right().begin(), buffer.right().end(), 0.0f);
    done += frames;
  }
  clap.process(buffer.channels(), buffer.channels(), 4096);
  float peak = 0.0f;
  for (int c = 0; c < 2; ++c)
    for (float sample : buffer.channel(c)) peak = std::max(peak, std::fabs(sample));
  return peak;
}

TEST_F(Audio, TheTailCoversWhatTheDelayLinesStillSound) {
  const Change noFeedback1{3, 0.0, 0.5f}, noFeedback2{7, 0.0, 0.5f};
  // 95 and -95 lie close to the two ends: (95 + 100) / 200 = 0.975 and (-95 + 100) / 200 = 0.025.
  const Change feedback95{3, 95.0, 0.975f}, feedback95b{7, -95.0, 0.025f};
  const Change dryOff{8, 0.0, 0.0f};
  const std::vector<std::vector<Change>> settings = {
      {dryOff},  // program 0
      {dryOff, noFeedback1, noFeedback2},
      {dryOff, noFeedback1, noFeedback2, kParallel},
      {dryOff, feedback95, feedback95b},
  };
  std::uint32_t previous = 0;
  for (const auto& changes : settings) {
    Instance& clap = make();
    std::uint32_t tail = 0;
    const float peak = peakAfterTail(clap, changes, tail);
    // 4410 frames are 100 ms at 44100 Hz. The bound holds without feedback too, as a sample stays
    // in the line until it has been read.
    EXPECT_GT(tail, 4410u);  // at least a whole delay line
    EXPECT_LT(peak, 1e-5f) << "after " << tail << " frames";
    // The address tells which round this is, as changes refers to the element itself. Only the
    // last setting is compared: with feedback near full it must ring longer than the one before
    // it, which has none.
    if (&changes == &settings.back()) {
      EXPECT_GT(tail, previous);
    }
    previous = tail;
    instances.clear();
  }
  // Both feedbacks at full never die away.
  Instance& endless = make();
  InputEvents full;
  full.addValue(3, 100.0);
  full.addValue(7, -100.0);
  endless.params().flush(endless.plugin(), full.list(), nullptr);
  ASSERT_TRUE(endless.activate(44100.0));
  // CLAP takes a tail of INT32_MAX or more as infinite, which is the right answer when a line
  // feeds back all it holds.
  EXPECT_EQ(endless.extension<clap_plugin_tail>(CLAP_EXT_TAIL)->get(endless.plugin()),
            static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()));
}

}  // namespace
}  // namespace claptest
