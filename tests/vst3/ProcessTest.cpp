// The bundle's audio against the VST 2 module's, bit for bit: the same
// input, the same settings and the same change points, where the VST 2 host
// splits its blocks at each change and sets the parameter (or program)
// between the pieces. Blocks of 0, 1, odd and 4096 frames at several rates,
// changes at every offset, in place and apart; then the bypass's fade, and
// blocks a host may send without buses or in another sample size.
#include "tests/support/Lcg.h"
#include "tests/vst3/Vst2Twin.h"
#include "tests/vst3/Vst3TestHost.h"

#include "formats/vst2/aeffect.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qe::vst3test {
namespace {

constexpr ParamID kProgram = 14;
constexpr ParamID kBypass = 15;

struct Stereo {
  explicit Stereo(std::size_t frames) : left(frames), right(frames) {}
  std::vector<float> left, right;
  float* channels[2] = {nullptr, nullptr};
  float* const* at(std::size_t offset) {
    channels[0] = left.data() + offset;
    channels[1] = right.data() + offset;
    return channels;
  }
};

void fillNoise(Stereo& signal, qe::test::Lcg& random) {
  for (std::size_t n = 0; n < signal.left.size(); ++n) {
    signal.left[n] = random.unit() * 1.6f - 0.8f;
    signal.right[n] = random.unit() * 1.6f - 0.8f;
  }
}

// A VST 3 instance and its VST 2 twin, started alike, fed the same blocks.
class Pair {
 public:
  explicit Pair(double rate) {
    vst3.activate(rate, 4096);
    vst2.plugin().start(static_cast<float>(rate), 4096);
  }

  // One block of `frames` from `input` at `offset`; changes sorted by offset.
  void block(Stereo& input, std::size_t offset, int32 frames, const std::vector<Change>& changes, Stereo& out3,
             Stereo& out2, bool inPlace = false) {
    if (inPlace) {
      std::copy_n(input.left.begin() + static_cast<long>(offset), frames, out3.left.begin() + static_cast<long>(offset));
      std::copy_n(input.right.begin() + static_cast<long>(offset), frames, out3.right.begin() + static_cast<long>(offset));
      ASSERT_EQ(vst3.process(out3.at(offset), out3.at(offset), frames, changes), kResultOk);
    } else {
      ASSERT_EQ(vst3.process(input.at(offset), out3.at(offset), frames, changes), kResultOk);
    }
    int32 done = 0;
    for (std::size_t c = 0; c <= changes.size(); ++c) {
      const int32 until = c < changes.size() ? changes[c].offset : frames;
      if (until > done) {
        vst2.plugin().processReplacing(const_cast<float**>(input.at(offset + static_cast<std::size_t>(done))),
                                       const_cast<float**>(out2.at(offset + static_cast<std::size_t>(done))),
                                       until - done);
        done = until;
      }
      if (c == changes.size()) break;
      const Change& change = changes[c];
      if (change.id == kProgram)
        vst2.plugin().dispatch(vst2::effSetProgram, 0, static_cast<VstIntPtr>(change.value * 15.0 + 0.5));
      else
        vst2.plugin().setParameter(static_cast<VstInt32>(change.id), static_cast<float>(change.value));
    }
  }

  Instance vst3;
  Vst2Twin vst2;
};

void expectSameBits(const Stereo& a, const Stereo& b, const char* what) {
  ASSERT_EQ(a.left.size(), b.left.size());
  for (std::size_t n = 0; n < a.left.size(); ++n) {
    if (std::memcmp(&a.left[n], &b.left[n], sizeof(float)) != 0 ||
        std::memcmp(&a.right[n], &b.right[n], sizeof(float)) != 0) {
      FAIL() << what << ": frame " << n << " differs: " << a.left[n] << " / " << a.right[n] << " against "
             << b.left[n] << " / " << b.right[n];
    }
  }
}

// Random changes of random parameters at random offsets (several at one
// offset too), now and then a program change at an offset of its own.
std::vector<Change> randomChanges(qe::test::Lcg& random, int32 frames, int32& program) {
  std::vector<Change> changes;
  const int32 count = static_cast<int32>(random.next() % 6);
  for (int32 k = 0; k < count; ++k) {
    const int32 offset = frames > 0 ? static_cast<int32>(random.next() % static_cast<std::uint32_t>(frames)) : 0;
    changes.push_back({static_cast<ParamID>(random.next() % 14), offset, random.unit()});
  }
  std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.offset < b.offset; });
  if (random.next() % 5 == 0) {
    int32 offset = frames > 0 ? static_cast<int32>(random.next() % static_cast<std::uint32_t>(frames)) : 0;
    const bool taken = std::any_of(changes.begin(), changes.end(), [&](const Change& c) { return c.offset == offset; });
    if (!taken) {
      program = (program + 1 + static_cast<int32>(random.next() % 15)) % 16;
      changes.push_back({kProgram, offset, program / 15.0});
      std::stable_sort(changes.begin(), changes.end(),
                       [](const Change& a, const Change& b) { return a.offset < b.offset; });
    }
  }
  return changes;
}

TEST(Vst3Process, SameBitsAsTheVst2ModuleWithChangesInsideBlocks) {
  const int32 sizes[] = {0, 1, 4096, 7, 1, 255, 0, 4096, 13, 1001, 2, 511, 4096, 3};
  for (double rate : {44100.0, 48000.0, 96000.0, 22050.0, 192000.0}) {
    SCOPED_TRACE(rate);
    Pair pair(rate);
    qe::test::Lcg random = qe::test::Lcg::spread(static_cast<std::uint64_t>(rate));
    std::size_t total = 0;
    for (int round = 0; round < 3; ++round)
      for (int32 size : sizes) total += static_cast<std::size_t>(size);
    Stereo input(total), out3(total), out2(total);
    fillNoise(input, random);
    std::size_t offset = 0;
    int32 program = 0;
    for (int round = 0; round < 3; ++round) {
      for (int32 size : sizes) {
        const std::vector<Change> changes = randomChanges(random, size, program);
        pair.block(input, offset, size, changes, out3, out2, round == 1);
        offset += static_cast<std::size_t>(size);
      }
    }
    expectSameBits(out3, out2, "output");
  }
}

// One change, at each offset of blocks of several lengths in turn.
TEST(Vst3Process, AChangeTakesEffectAtEachOffset) {
  Pair pair(48000.0);
  qe::test::Lcg random(7);
  std::size_t total = 0;
  for (int32 frames : {1, 7, 64}) total += static_cast<std::size_t>(frames * frames);
  Stereo input(total), out3(total), out2(total);
  fillNoise(input, random);
  std::size_t position = 0;
  ParamID id = 0;
  for (int32 frames : {1, 7, 64}) {
    for (int32 offset = 0; offset < frames; ++offset) {
      // Fast modulation and wet only, so that every change shows at once.
      const std::vector<Change> changes = {{id, offset, random.unit()}};
      pair.block(input, position, frames, changes, out3, out2);
      position += static_cast<std::size_t>(frames);
      id = (id + 1) % 14;
    }
  }
  expectSameBits(out3, out2, "output");
}

// A block of no frames carries only changes: they hold for the next block.
TEST(Vst3Process, ChangesInABlockWithoutFramesHoldForTheNext) {
  Pair pair(44100.0);
  qe::test::Lcg random(11);
  Stereo input(2048), out3(2048), out2(2048);
  fillNoise(input, random);
  const std::vector<Change> changes = {{0, 0, 0.9}, {8, 0, 0.0}, {9, 0, 1.0}, {kProgram, 0, 4 / 15.0}};
  ASSERT_EQ(pair.vst3.process(nullptr, nullptr, 0, changes), kResultOk);
  for (const Change& change : changes) {
    if (change.id == kProgram)
      pair.vst2.plugin().dispatch(vst2::effSetProgram, 0, 4);
    else
      pair.vst2.plugin().setParameter(static_cast<VstInt32>(change.id), static_cast<float>(change.value));
  }
  pair.block(input, 0, 2048, {}, out3, out2);
  expectSameBits(out3, out2, "output");
}

// The program list's parameter and the unit's names: what the processor runs
// and what the controller shows after each switch.
TEST(Vst3Process, ProgramsSwitchThroughTheProgramParameter) {
  Pair pair(48000.0);
  qe::test::Lcg random(5);
  Stereo input(16 * 300), out3(16 * 300), out2(16 * 300);
  fillNoise(input, random);
  for (int32 program = 15; program >= 0; --program) {
    const std::size_t offset = static_cast<std::size_t>(15 - program) * 300;
    // As hosts do: the change to the processor, and the controller told.
    pair.block(input, offset, 300, {{kProgram, 100, program / 15.0}}, out3, out2);
    ASSERT_EQ(pair.vst3.controller()->setParamNormalized(kProgram, program / 15.0), kResultOk);
    for (ParamID id = 0; id < 14; ++id)
      EXPECT_EQ(pair.vst3.controller()->getParamNormalized(id),
                pair.vst2.plugin().getParameter(static_cast<VstInt32>(id)))
          << "program " << program << " parameter " << id;
    EXPECT_EQ(pair.vst3.text(kProgram, pair.vst3.controller()->getParamNormalized(kProgram)),
              pair.vst2.plugin().programName());
  }
  expectSameBits(out3, out2, "output");

  // The host picks a program in its list: the controller shows its values and
  // tells the host to read them again.
  pair.vst3.handler().clear();
  ASSERT_EQ(pair.vst3.controller()->setParamNormalized(kProgram, 9 / 15.0), kResultOk);
  pair.vst2.plugin().dispatch(vst2::effSetProgram, 0, 9);
  for (ParamID id = 0; id < 14; ++id)
    EXPECT_EQ(pair.vst3.controller()->getParamNormalized(id), pair.vst2.plugin().getParameter(static_cast<VstInt32>(id)));
  const auto edits = pair.vst3.handler().edits();
  ASSERT_FALSE(edits.empty());
  EXPECT_EQ(edits.back().kind, Edit::restart);
  EXPECT_EQ(static_cast<int32>(edits.back().value) & kParamValuesChanged, kParamValuesChanged);
}

TEST(Vst3Process, BypassFadesToTheInputAndBackWithoutAJump) {
  constexpr double kRate = 48000.0;
  constexpr int32 kFade = 480;  // 10 ms
  Instance bypassed, running;
  bypassed.activate(kRate);
  running.activate(kRate);
  qe::test::Lcg random(3);
  constexpr int32 kBlock = 1024;
  constexpr int kBlocks = 6;
  Stereo input(kBlock * kBlocks), outBypassed(kBlock * kBlocks), outRunning(kBlock * kBlocks);
  fillNoise(input, random);
  // On in block 1 at 100, off in block 3 at 700.
  const int32 onAt = kBlock + 100, offAt = 3 * kBlock + 700;
  for (int b = 0; b < kBlocks; ++b) {
    std::vector<Change> changes;
    if (b == 1) changes.push_back({kBypass, 100, 1.0});
    if (b == 3) changes.push_back({kBypass, 700, 0.0});
    const auto offset = static_cast<std::size_t>(b * kBlock);
    ASSERT_EQ(bypassed.process(input.at(offset), outBypassed.at(offset), kBlock, changes), kResultOk);
    ASSERT_EQ(running.process(input.at(offset), outRunning.at(offset), kBlock), kResultOk);
  }
  for (int32 n = 0; n < kBlock * kBlocks; ++n) {
    const auto k = static_cast<std::size_t>(n);
    for (int c = 0; c < 2; ++c) {
      const float out = c == 0 ? outBypassed.left[k] : outBypassed.right[k];
      const float wet = c == 0 ? outRunning.left[k] : outRunning.right[k];
      const float dry = c == 0 ? input.left[k] : input.right[k];
      if (n < onAt || n >= offAt + kFade) {
        // The effect ran on while bypassed: afterwards its output is the same.
        ASSERT_EQ(out, wet) << "frame " << n;
      } else if (n >= onAt + kFade && n < offAt) {
        ASSERT_EQ(out, dry) << "bypassed: the input exactly, frame " << n;
      } else {
        // Fading: always between the effect's signal and the input.
        ASSERT_GE(out, std::min(wet, dry) - 1e-6f) << "frame " << n;
        ASSERT_LE(out, std::max(wet, dry) + 1e-6f) << "frame " << n;
      }
    }
  }
}

TEST(Vst3Process, BlocksWithoutBusesOrInAnotherSampleSize) {
  Pair pair(44100.0);
  Stereo silence(512), out3(512), out2(512);
  // No input bus: the effect hears silence, as the VST 2 module given zeros.
  ASSERT_EQ(pair.vst3.process(nullptr, out3.at(0), 512, {{9, 0, 0.8}}), kResultOk);
  pair.vst2.plugin().setParameter(9, 0.8f);
  pair.vst2.plugin().processReplacing(const_cast<float**>(silence.at(0)), const_cast<float**>(out2.at(0)), 512);
  expectSameBits(out3, out2, "silence in");
  // No output bus: nothing to write and nothing run, changes still taken.
  ASSERT_EQ(pair.vst3.process(silence.at(0), nullptr, 512, {{0, 0, 0.3}}), kResultOk);
  pair.vst2.plugin().setParameter(0, 0.3f);
  pair.block(silence, 0, 512, {}, out3, out2);
  expectSameBits(out3, out2, "after a block without outputs");
  // 64-bit samples were refused at set-up; a block of them is refused too.
  Stereo untouched(64);
  std::fill(untouched.left.begin(), untouched.left.end(), 7.0f);
  EXPECT_EQ(pair.vst3.process(silence.at(0), untouched.at(0), 64, {}, kSample64), kResultFalse);
  EXPECT_EQ(untouched.left[0], 7.0f);
  EXPECT_EQ(pair.vst3.process(silence.at(0), out3.at(0), -1), kInvalidArgument);
}

}  // namespace
}  // namespace qe::vst3test
