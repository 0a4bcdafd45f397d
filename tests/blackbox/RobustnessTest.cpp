// How the audio calls behave under what hosts really do: any block size, the
// accumulating and the replacing call, in-place buffers, suspend and resume,
// sample-rate requests good and bad, several effects at different rates, and
// samples that are not numbers.
#include "BlackBox.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace {

using namespace bb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Compares bit patterns instead of values: 0.0 and -0.0 count as different, and two NaNs with the
// same bits count as equal, which == would get the other way round. The channels are counted
// separately, so a frame that differs on both sides adds 2. The loop runs over the length of a, so
// b must be at least as long.
std::size_t mismatches(const Stereo& a, const Stereo& b) {
  std::size_t count = 0;
  for (int c = 0; c < 2; ++c)
    for (std::size_t n = 0; n < a.frames(); ++n)
      if (std::bit_cast<std::uint32_t>(a.channel(c)[n]) !=
          std::bit_cast<std::uint32_t>(b.channel(c)[n]))
        ++count;
  return count;
}

// Two settings that move the modulators a lot within a short signal.
const Settings kBusy[] = {
    {},  // the default program: chained, slow range
    {{kSerialMod, 0.0f}, {kSlowMod, 0.0f}, {kSpeed1, 0.9f}, {kSpeed2, 0.7f}, {kDepth1, 0.3f},
     {kFeedBack1, 0.9f}, {kFeedBack2, 0.1f}, {kDryMix, 0.3f}, {kWetMix, 0.8f}},
};

// Gives null when the instance cannot be made, so callers assert before they dereference it. Two
// calls with the same settings are taken to start in the same state; the bit-exact comparisons
// below rest on that.
std::unique_ptr<Instance> busyInstance(const Settings& settings, float rate = 44100.0f) {
  auto fx = Instance::create(rate);
  if (fx) fx->set(settings);
  return fx;
}

TEST(AudioCalls, OutputDoesNotDependOnTheBlockSize) {
  const Stereo in = noise(30000);
  for (const Settings& settings : kBusy) {
    auto reference = busyInstance(settings);
    ASSERT_TRUE(reference);
    const Stereo expected = run(**reference, in, 4096);
    // Without this check, two silent outputs would agree and the test would prove nothing.
    EXPECT_GT(peakMagnitude(expected.left), 0.01f);
    // Block size 1 makes a call per frame, 17 leaves a remainder (30000 = 1764 * 17 + 12), 4096
    // repeats the reference on a fresh instance, and 30000 passes the whole signal at once.
    for (std::size_t block : {1u, 17u, 4096u, 30000u}) {
      auto fx = busyInstance(settings);
      ASSERT_TRUE(fx);
      EXPECT_EQ(mismatches(run(**fx, in, block), expected), 0u) << "block size " << block;
    }
  }
}

TEST(AudioCalls, ProcessAddsWhatProcessReplacingWrites) {
  const Stereo in = noise(20000);
  // The output buffer starts with sound in it, so that adding to it and overwriting it give
  // different results.
  const Stereo prior = noise(20000, 777);
  for (const Settings& settings : kBusy) {
    auto replacing = busyInstance(settings);
    auto adding = busyInstance(settings);
    ASSERT_TRUE(replacing && adding);
    const Stereo replaced = run(**replacing, in, 512);
    Stereo added = prior;
    run(**adding, in, added, 512, false);
    Stereo expected(in.frames());
    for (int c = 0; c < 2; ++c)
      for (std::size_t n = 0; n < in.frames(); ++n)
        expected.channel(c)[n] = replaced.channel(c)[n] + prior.channel(c)[n];
    EXPECT_EQ(mismatches(added, expected), 0u);
  }
}

TEST(AudioCalls, InPlaceBuffersGiveTheSameResult) {
  const Stereo in = noise(20000);
  for (const Settings& settings : kBusy) {
    auto separate = busyInstance(settings);
    auto inPlace = busyInstance(settings);
    auto inPlaceAdding = busyInstance(settings);
    ASSERT_TRUE(separate && inPlace && inPlaceAdding);
    const Stereo expected = run(**separate, in, 333);

    Stereo shared = in;
    // Walks the signal by hand so that input and output can be the same memory. 20000 frames make
    // 60 blocks of 333 and a last one of 20, the block size the reference run was given.
    for (std::size_t start = 0; start < shared.frames(); start += 333) {
      const auto frames = static_cast<VstInt32>(std::min<std::size_t>(333, shared.frames() - start));
      // The same pointers serve as input and output, so a frame's input has to be read before its
      // output is written.
      float* io[2] = {shared.left.data() + start, shared.right.data() + start};
      (*inPlace)->processReplacing(io, io, frames);
    }
    EXPECT_EQ(mismatches(shared, expected), 0u) << "processReplacing in place";

    Stereo sharedAdding = in;
    for (std::size_t start = 0; start < sharedAdding.frames(); start += 333) {
      const auto frames =
          static_cast<VstInt32>(std::min<std::size_t>(333, sharedAdding.frames() - start));
      float* io[2] = {sharedAdding.left.data() + start, sharedAdding.right.data() + start};
      (*inPlaceAdding)->process(io, io, frames);
    }
    // In place, the buffer's prior content is the input itself, so the accumulating call must
    // leave input plus effect output.
    Stereo sum(in.frames());
    for (int c = 0; c < 2; ++c)
      for (std::size_t n = 0; n < in.frames(); ++n)
        sum.channel(c)[n] = expected.channel(c)[n] + in.channel(c)[n];
    EXPECT_EQ(mismatches(sharedAdding, sum), 0u) << "process in place";
  }
}

TEST(AudioCalls, EmptyBlocksTouchNothing) {
  const Stereo in = noise(4096);
  auto reference = busyInstance(kBusy[1]);
  auto fx = busyInstance(kBusy[1]);
  ASSERT_TRUE(reference && fx);
  Stereo untouched(16);
  // Different nonzero values on the two sides make a write of zeros, or a mix-up of the channels,
  // show as a mismatch.
  for (float& x : untouched.left) x = 7.0f;
  for (float& x : untouched.right) x = -7.0f;
  // A negative count must act like zero. Taken as an unsigned length, -1 would run far past these
  // 16-frame buffers.
  for (VstInt32 frames : {0, -1, -4096}) {
    Stereo out = untouched;
    Stereo silence(16);
    float* i[2] = {silence.left.data(), silence.right.data()};
    float* o[2] = {out.left.data(), out.right.data()};
    (*fx)->processReplacing(i, o, frames);
    (*fx)->process(i, o, frames);
    EXPECT_EQ(mismatches(out, untouched), 0u) << frames;
  }
  // The voices did not advance either.
  EXPECT_EQ(mismatches(run(**fx, in), run(**reference, in)), 0u);
}

TEST(Suspend, MainsOffSilencesTheDelayLines) {
  const Stereo in = noise(8192);
  const Stereo silence(8192);
  auto reference = busyInstance(kBusy[0]);
  ASSERT_TRUE(reference);
  run(**reference, in);
  // Silence goes in, so what comes out was stored in the delay lines by the noise before it. This
  // shows that the suspended instance below really had something to lose.
  const Stereo ringing = run(**reference, silence);
  EXPECT_GT(peakMagnitude(ringing.left), 1e-3f) << "without suspend the lines still ring";

  auto off = busyInstance(kBusy[0]);
  ASSERT_TRUE(off);
  run(**off, in);
  EXPECT_EQ((*off)->dispatch(vst2::effMainsChanged, 0, 0), 0);
  // Audio is requested while the mains are still off: the effect goes on processing, and the lines
  // must already be empty at this point, not only after the next resume.
  const Stereo after = run(**off, silence);
  EXPECT_LT(peakMagnitude(after.left), 1e-20f);
  EXPECT_LT(peakMagnitude(after.right), 1e-20f);
  // Not exactly zero: the lines carry the alternating anti-denormal offset.
  EXPECT_GT(peakMagnitude(after.left), 0.0f);
  // Resuming afterwards brings nothing back.
  EXPECT_EQ((*off)->dispatch(vst2::effMainsChanged, 0, 1), 0);
  EXPECT_LT(peakMagnitude(run(**off, silence).left), 1e-20f);
}

TEST(Suspend, MainsOnChangesNothing) {
  const Stereo first = noise(8192), second = noise(8192, 99);
  auto plain = busyInstance(kBusy[1]);
  auto resumed = busyInstance(kBusy[1]);
  ASSERT_TRUE(plain && resumed);
  run(**plain, first);
  run(**resumed, first);
  // Mains on comes twice with no mains off before it. If it cleared the lines or restarted the
  // modulators, the second signal would come out differently from that of the plain instance.
  EXPECT_EQ((*resumed)->dispatch(vst2::effMainsChanged, 0, 1), 0);
  EXPECT_EQ((*resumed)->dispatch(vst2::effMainsChanged, 0, 1), 0);
  EXPECT_EQ(mismatches(run(**resumed, second), run(**plain, second)), 0u);
}

// Line 1 impulse delays of the three voices, sorted, at Delay1 1.0.
std::vector<int> longestDelays(float rate) {
  auto d = voiceDelays(rate, 1.0f, kDelay1Factors);
  // Sorted by length, so that the list can be compared as a whole with the peaks found along the
  // output.
  std::sort(d.begin(), d.end());
  return d;
}

// The rate only sets the length of the test signal, not that of the effect. Twice the longest
// delay plus 16 frames leaves room for the last voice's impulse.
std::vector<int> measuredDelays(Instance& fx, float rateForLength) {
  return peaks(run(*fx, impulse(static_cast<std::size_t>(2 * maxDelayAt(rateForLength)) + 16)).left);
}

TEST(SampleRate, BlockSizeAndRateTogetherDoNotResize) {
  auto fx = Instance::create(44100.0f);
  ASSERT_TRUE(fx);
  fx->configure(isolatedVoices(1.0f, 1.0f));
  // The rate travels in the float argument beside the block size. The call answers 1, yet the
  // delays must stay those of 44100 Hz, even after the restart.
  EXPECT_EQ((*fx)->dispatch(vst2::effSetBlockSizeAndSampleRate, 0, 512, nullptr, 48000.0f), 1);
  fx->restart();
  // The signal is long enough for 48000 Hz, so lines that had been resized after all would show
  // their longer delays here instead of losing them past the end.
  EXPECT_EQ(measuredDelays(*fx, 48000.0f), longestDelays(44100.0f));
  // A real sample-rate change does resize.
  EXPECT_EQ((*fx)->dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
  EXPECT_EQ(measuredDelays(*fx, 48000.0f), longestDelays(48000.0f));
}

class BadSampleRate : public ::testing::TestWithParam<float> {};

TEST_P(BadSampleRate, IsIgnored) {
  auto fx = Instance::create(48000.0f);
  ASSERT_TRUE(fx);
  fx->configure(isolatedVoices(1.0f, 1.0f));
  std::vector<float> before;
  for (VstInt32 i = 0; i < kParamCount; ++i) before.push_back((*fx)->getParameter(i));
  // The answer is 0 for a refused rate as well as for an accepted one, so only the measured delays
  // and the parameters tell whether the request was ignored.
  EXPECT_EQ((*fx)->dispatch(vst2::effSetSampleRate, 0, 0, nullptr, GetParam()), 0);
  EXPECT_EQ(measuredDelays(*fx, 48000.0f), longestDelays(48000.0f));
  for (VstInt32 i = 0; i < kParamCount; ++i) EXPECT_EQ((*fx)->getParameter(i), before[i]) << i;
  // And it keeps working at 48000 after a restart.
  fx->restart();
  EXPECT_EQ(measuredDelays(*fx, 48000.0f), longestDelays(48000.0f));
}

INSTANTIATE_TEST_SUITE_P(Rates, BadSampleRate,
                         ::testing::Values(kNaN, kInf, -kInf, 0.0f, -44100.0f, 999.0f, 1000.0f,
                                           1.0e8f, 2.0e7f));

TEST(SampleRate, LowestAcceptedRateWorks) {
  // 1000.01 Hz is the lowest rate at which the fastest speed still gives a
  // modulation step of at least one frame: 50-sample lines, 100-sample buffers.
  const float rate = 1000.01f;
  auto fx = Instance::create(44100.0f);
  ASSERT_TRUE(fx);
  EXPECT_EQ((*fx)->dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate), 0);
  fx->configure(isolatedVoices(1.0f, 1.0f));
  EXPECT_EQ(measuredDelays(*fx, rate), longestDelays(rate));
  // The list is sorted, so its last entry is the longest delay: 50 ms at 1000.01 Hz is 50 whole
  // samples.
  EXPECT_EQ(longestDelays(rate).back(), 50);

  // Everything at its largest: fastest speed, deepest modulation, strongest feedback.
  fx->configure({{kDelay1, 1.0f}, {kDelay2, 1.0f}, {kDepth1, 1.0f}, {kDepth2, 1.0f},
                 {kSpeed1, 1.0f}, {kSpeed2, 1.0f}, {kSlowMod, 0.0f}, {kFeedBack1, 1.0f},
                 {kFeedBack2, 0.0f}, {kRandAmt, 1.0f}, {kDryMix, 1.0f}, {kWetMix, 1.0f}});
  // 20000 frames are about 20 seconds at this rate, time enough for full feedback to build up.
  // Feedback is centred on 0.5, so 1.0 on one line and 0.0 on the other are full strength with
  // opposite signs.
  const Stereo out = run(**fx, noise(20000), 64);
  EXPECT_TRUE(allFinite(out.left) && allFinite(out.right));
  EXPECT_GT(peakMagnitude(out.left), 0.01f);
}

TEST(SampleRate, EffectsAtDifferentRatesInOneProcess) {
  struct Pair {
    float first, second;
  };
  // The second rate is higher in one pair and lower in the other, so a rate or line length shared
  // between the instances would show in both directions.
  for (const Pair& p : {Pair{44100.0f, 96000.0f}, Pair{96000.0f, 22050.0f}}) {
    SCOPED_TRACE(::testing::Message() << p.first << " Hz and " << p.second << " Hz");
    auto a = Instance::create(p.first);
    ASSERT_TRUE(a);
    a->configure(isolatedVoices(1.0f, 1.0f));
    // The second instance is made after the first has been configured, so that creating it has the
    // chance to disturb the first.
    auto b = Instance::create(p.second);
    ASSERT_TRUE(b);
    b->configure(isolatedVoices(1.0f, 1.0f));
    // Interleaved, as a host runs two tracks.
    const std::size_t frames = static_cast<std::size_t>(2 * maxDelayAt(96000.0f)) + 16;
    const Stereo in = impulse(frames);
    Stereo outA(frames), outB(frames);
    for (std::size_t start = 0; start < frames; start += 256) {
      const auto n = static_cast<VstInt32>(std::min<std::size_t>(256, frames - start));
      float* i[2] = {const_cast<float*>(in.left.data() + start),
                     const_cast<float*>(in.right.data() + start)};
      float* oa[2] = {outA.left.data() + start, outA.right.data() + start};
      float* ob[2] = {outB.left.data() + start, outB.right.data() + start};
      (*a)->processReplacing(i, oa, n);
      (*b)->processReplacing(i, ob, n);
    }
    EXPECT_EQ(peaks(outA.left), longestDelays(p.first));
    EXPECT_EQ(peaks(outB.left), longestDelays(p.second));
    auto line2 = [](float rate) {
      auto d = voiceDelays(rate, 1.0f, kDelay2Factors);
      for (int& x : d) x += 1;
      std::sort(d.begin(), d.end());
      return d;
    };
    EXPECT_EQ(peaks(outA.right), line2(p.first));
    EXPECT_EQ(peaks(outB.right), line2(p.second));
  }
}

TEST(HostileInput, NonFiniteSamplesDoNotPoisonTheDelayLines) {
  for (const Settings& settings : kBusy) {
    auto fx = busyInstance(settings);
    ASSERT_TRUE(fx);
    run(**fx, noise(4096));
    Stereo poison(512);
    // The left side cycles through NaN, +Inf and -Inf while the right alternates -Inf and NaN.
    // Frame 0 is NaN and -Inf, frame 1 +Inf and NaN, frame 2 -Inf on both sides.
    for (std::size_t n = 0; n < poison.frames(); ++n) {
      poison.left[n] = n % 3 == 0 ? kNaN : (n % 3 == 1 ? kInf : -kInf);
      poison.right[n] = n % 2 == 0 ? -kInf : kNaN;
    }
    // The output of this block is not judged, only what follows it. A NaN that entered a line with
    // feedback would otherwise keep feeding itself.
    run(**fx, poison);
    // 100 ms and more of ordinary signal: every sample is a number again,
    // and the level is that of ordinary signal.
    const Stereo after = run(**fx, noise(44100, 4242), 512);
    EXPECT_TRUE(allFinite(after.left) && allFinite(after.right));
    EXPECT_LT(peakMagnitude(after.left), 4.0f);
    EXPECT_LT(peakMagnitude(after.right), 4.0f);
    EXPECT_GT(peakMagnitude(after.left), 0.01f);
  }
}

struct ClampedAudioCase {
  float raw, clamped;
};

// A value outside 0 ... 1 sounds exactly like the value it is clamped to.
TEST(HostileInput, OutOfRangeParametersSoundLikeTheirClampedValues) {
  // NaN has no nearest bound and is expected to act as 0. 3.0e38 is close to the largest finite
  // float, so arithmetic done on it before the clamp could overflow.
  const ClampedAudioCase cases[] = {
      {1.5f, 1.0f}, {-0.5f, 0.0f}, {kNaN, 0.0f}, {kInf, 1.0f}, {-kInf, 0.0f}, {3.0e38f, 1.0f}};
  const Stereo in = noise(9000);
  for (VstInt32 index = 0; index < kParamCount; ++index) {
    for (const ClampedAudioCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << "index " << index << " value " << c.raw);
      // A fresh pair for each value, so that neither the parameter nor the sound of the previous
      // case carries over.
      auto raw = busyInstance(kBusy[1]);
      auto clamped = busyInstance(kBusy[1]);
      ASSERT_TRUE(raw && clamped);
      (*raw)->setParameter(index, c.raw);
      (*clamped)->setParameter(index, c.clamped);
      const Stereo heard = run(**raw, in, 1024);
      EXPECT_TRUE(allFinite(heard.left) && allFinite(heard.right));
      // A random amount above 0 draws from the module-wide generator, which
      // the two instances do not share in step; there only finiteness counts.
      if (index == kRandAmt && c.clamped != 0.0f) continue;
      EXPECT_EQ(mismatches(heard, run(**clamped, in, 1024)), 0u);
    }
  }
}

TEST(HostileInput, EveryParameterAtItsExtremesStaysFinite) {
  // All parameters take the same extreme together. By the clamping checked above, NaN, -Inf and -2
  // end at 0, and +Inf and 2 at 1.
  for (float value : {kNaN, kInf, -kInf, 2.0f, -2.0f}) {
    SCOPED_TRACE(value);
    auto fx = Instance::create(44100.0f);
    ASSERT_TRUE(fx);
    for (VstInt32 index = 0; index < kParamCount; ++index) (*fx)->setParameter(index, value);
    const Stereo out = run(**fx, noise(44100), 256);
    EXPECT_TRUE(allFinite(out.left) && allFinite(out.right));
    // A loose bound: full feedback may raise the level well above that of the input, but it must
    // not run away.
    EXPECT_LT(peakMagnitude(out.left), 1.0e4f);
    EXPECT_LT(peakMagnitude(out.right), 1.0e4f);
  }
}

}  // namespace
