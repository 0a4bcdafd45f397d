/*
 * Checks the engine's voice at three levels: the sizes and step lengths derived from sample rate
 * and settings, single behaviours such as turning, clearing and changing buffers, and whole output
 * streams against reference::Voice. Tests set a voice up through its setters and clear, then call
 * applyPending or processFrame before they read state that a posted request changes. The random
 * generator is shared between voices, so tests that depend on its draws reset it first. Expected
 * numbers are worked out from the rate, mostly 44100 Hz, where a line holds 4410 samples.
 */
#include "engine/EnsembleVoice.h"
#include "tests/unit/ReferenceVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using engine::EnsembleVoice;
using engine::VoiceSizes;

// largestDelay is the whole-sample delay at setting 1, which can lie below maxDelay: at 22050 Hz,
// 1101.5 truncates to 1101, plus 1 is 1102. The buffer still has 2205 samples, one more than twice
// that.
struct SizingCase {
  float rate;
  float maxDelay;
  std::int32_t bufferLength;
  std::int32_t largestDelay;
  float speedBase;
};

class VoiceSizing : public ::testing::TestWithParam<SizingCase> {};

TEST_P(VoiceSizing, SizesAndSetterRangesFollowTheSampleRate) {
  const SizingCase c = GetParam();
  const VoiceSizes sizes = VoiceSizes::forSampleRate(c.rate);
  EXPECT_EQ(sizes.maxDelay, c.maxDelay);
  EXPECT_EQ(sizes.maxDepth, c.maxDelay);
  EXPECT_EQ(sizes.bufferLength, c.bufferLength);
  EXPECT_EQ(sizes.speedBase, c.speedBase);

  EnsembleVoice voice(sizes);
  ASSERT_TRUE(voice.hasBuffers());
  voice.setDelay1(0.0f);
  voice.setDepth1(0.0f);
  // Setting 0 still means one sample. A distance of 0 would read the slot about to be written,
  // which holds the oldest sample, not the newest.
  EXPECT_EQ(voice.line1State().delay, 1);
  EXPECT_EQ(voice.line1State().depth, 1);
  voice.setDelay1(1.0f);
  voice.setDepth2(1.0f);
  EXPECT_EQ(voice.line1State().delay, c.largestDelay);
  EXPECT_EQ(voice.line2State().depth, c.largestDelay);
}

INSTANTIATE_TEST_SUITE_P(Rates, VoiceSizing,
                         ::testing::Values(SizingCase{22050.0f, 1102.5f, 2205, 1102, 220.5f},
                                           SizingCase{44100.0f, 2205.0f, 4410, 2205, 441.0f},
                                           SizingCase{48000.0f, 2400.0f, 4800, 2400, 480.0f},
                                           SizingCase{96000.0f, 4800.0f, 9600, 4800, 960.0f}));

TEST(Voice, StepLengthFromSpeed) {
  const VoiceSizes sizes = VoiceSizes::forSampleRate(44100.0f);
  EnsembleVoice voice(sizes);
  struct {
    float speed;
    std::int32_t stepLength;
  } const cases[] = {{0.0f, 4410000}, {10.0f, 44}, {0.04f, 10997}, {1.0f, 440}};
  // Division results are truncated, not rounded: speed 0.04 gives 441 / 0.0401 = 10997.5 and so
  // 10997, and speed 1 gives 440.96 and so 440.
  for (const auto& c : cases) {
    voice.setSpeed1(c.speed);
    // The speed change is carried out here, before the line's state is read. The countdown of 1
    // then lets the next frame start a step of the new length.
    voice.applyPending();
    EXPECT_EQ(voice.line1State().stepLength, c.stepLength) << c.speed;
    EXPECT_EQ(voice.line1State().stepReciprocal, 1.0f / static_cast<float>(c.stepLength));
    EXPECT_EQ(voice.line1State().countdown, 1);
  }
}

TEST(Voice, RandomPeaksFollowTheSharedGenerator) {
  engine::resetRandomStateForTesting(1000);
  // 1000 * 15625 + 1 = 15625001, whose low 16 bits are 27433; each result is the next call's
  // input.
  EXPECT_EQ(engine::nextRandomState(), 27433);
  EXPECT_EQ(engine::nextRandomState(), 35186);
  EXPECT_EQ(engine::nextRandomState(), 65283);

  // Line 2 starts falling from the top and turns first: it draws the first peak.
  engine::resetRandomStateForTesting(1000);
  const VoiceSizes sizes = VoiceSizes::forSampleRate(44100.0f);
  EnsembleVoice voice(sizes);
  voice.setDepth1(1.0f);
  voice.setDepth2(1.0f);
  voice.setSpeed1(10.0f);
  voice.setSpeed2(10.0f);
  voice.setRandomAmount(1.0f);
  voice.clear(true);
  // The loop below looks at the direction before its first frame, so the restart must already have
  // been carried out.
  voice.applyPending();
  float a, b;
  while (voice.line2State().direction == -1) voice.processFrame(0.0f, 0.0f, a, b);
  EXPECT_EQ(voice.line2State().peak, 1374);
  EXPECT_EQ(voice.line2State().modOffset, 0);
}

TEST(Voice, DepthOfOneSampleKeepsModulating) {
  const VoiceSizes sizes = VoiceSizes::forSampleRate(44100.0f);
  EnsembleVoice voice(sizes);
  voice.setDepth1(0.0f);
  voice.setSpeed1(10.0f);
  voice.clear(true);
  std::vector<std::int32_t> offsets;
  float a, b;
  for (int frame = 0; frame < 44 * 6; ++frame) {
    voice.processFrame(0.0f, 0.0f, a, b);
    // The countdown is back at 44 only in the frame that has just stepped, so this records one
    // offset per step, six in 264 frames.
    if (voice.line1State().countdown == 44) offsets.push_back(voice.line1State().modOffset);
  }
  // With a depth of one sample the line must turn at every step; sticking at either end would
  // repeat a number.
  EXPECT_EQ(offsets, (std::vector<std::int32_t>{1, 0, 1, 0, 1, 0}));
}

TEST(Voice, ClearWithoutRestartKeepsTheModulator) {
  const VoiceSizes sizes = VoiceSizes::forSampleRate(44100.0f);
  EnsembleVoice voice(sizes);
  voice.setDelay1(0.3f);
  voice.setDepth1(0.5f);
  voice.setSpeed1(3.0f);
  voice.setSpeed2(7.0f);
  voice.clear(true);
  float a, b;
  for (int frame = 0; frame < 5000; ++frame) voice.processFrame(1.0f, -1.0f, a, b);
  // Plain auto makes copies, so these keep the state from before the clear even if the accessors
  // return references.
  const auto before1 = voice.line1State();
  const auto before2 = voice.line2State();
  voice.clear(false);
  // Carries out the clear without running a frame. A frame would write to the lines and move the
  // countdown, and the checks for exact zeros and unchanged state would fail.
  voice.applyPending();
  const auto after1 = voice.line1State();
  EXPECT_EQ(after1.modOffset, before1.modOffset);
  EXPECT_EQ(after1.direction, before1.direction);
  EXPECT_EQ(after1.peak, before1.peak);
  EXPECT_EQ(after1.countdown, before1.countdown);
  EXPECT_EQ(after1.writePos, before1.writePos);
  EXPECT_EQ(voice.line2State().readOffset, before2.readOffset);
  for (std::int32_t i = 0; i < sizes.bufferLength; ++i) {
    ASSERT_EQ(voice.line1Buffer()[i], 0.0f);
    ASSERT_EQ(voice.line2Buffer()[i], 0.0f);
  }
}

TEST(Voice, SilenceStaysAwayFromSubnormals) {
  const VoiceSizes sizes = VoiceSizes::forSampleRate(44100.0f);
  EnsembleVoice voice(sizes);
  // A signal going once round both lines is scaled by -0.81, so without the tiny added offset
  // silence would decay into subnormal numbers.
  voice.setFeedback1(0.9f);
  voice.setFeedback2(-0.9f);
  voice.setDelay1(0.01f);
  voice.setDelay2(0.02f);
  voice.clear(true);
  float a = 0, b = 0;
  for (int frame = 0; frame < 44100; ++frame) {
    voice.processFrame(0.0f, 0.0f, a, b);
    // Exact zero is allowed because the cleared lines are read before anything written arrives.
    // The limit of 1e-30 lies far above the smallest normal float, about 1.2e-38.
    ASSERT_TRUE(a == 0.0f || std::fabs(a) >= 1.0e-30f) << frame;
  }
  // After one second the tail should sit near the 1e-24 offset: the lower bound shows that it is
  // still there, the upper one that feedback has not built it up.
  EXPECT_GT(std::fabs(a) + std::fabs(b), 1.0e-26f);
  EXPECT_LT(std::fabs(a) + std::fabs(b), 1.0e-22f);
}

TEST(Voice, NonFiniteInputDoesNotStayInTheLines) {
  const VoiceSizes sizes = VoiceSizes::forSampleRate(44100.0f);
  EnsembleVoice voice(sizes);
  // At full feedback nothing fades, so a NaN or infinity that got into a line would keep going
  // round between the two.
  voice.setFeedback1(1.0f);
  voice.setFeedback2(1.0f);
  voice.setDelay1(0.2f);
  voice.setDelay2(0.4f);
  voice.setDepth1(0.1f);
  voice.setSpeed1(1.0f);
  voice.clear(true);
  float a, b;
  // The last value is finite but close to the float maximum of about 3.4e38, so adding feedback to
  // it can overflow.
  const float bad[] = {NAN, INFINITY, -INFINITY, 3.0e38f};
  for (float x : bad) voice.processFrame(x, x, a, b);
  // One buffer length of ordinary input overwrites every slot before the outputs are checked.
  // Inputs of opposite sign cancel over a round trip, so full feedback does not make the signal
  // itself grow.
  for (std::int32_t frame = 0; frame < sizes.bufferLength; ++frame) voice.processFrame(0.5f, -0.5f, a, b);
  for (int frame = 0; frame < 10000; ++frame) {
    voice.processFrame(0.5f, -0.5f, a, b);
    ASSERT_TRUE(std::isfinite(a) && std::isfinite(b)) << frame;
  }
}

// Settings computed for longer buffers (a change that raced a sample-rate
// change) must not take a line's read point outside its buffer: not when the
// buffers shrink under a running line, not at a restart asked for before or
// after they shrink.
TEST(Voice, ReadDistanceStaysWithinShorterBuffers) {
  for (int restartFirst = 0; restartFirst < 2; ++restartFirst) {
    VoiceSizes sizes = VoiceSizes::forSampleRate(44100.0f);
    EnsembleVoice voice(sizes);
    voice.setDelay2(1.0f);
    voice.setDepth2(1.0f);
    // At speed 0 a step lasts 4410000 frames, so no step recomputes the read distance during the
    // test.
    voice.setSpeed2(0.0f);
    voice.clear(true);
    voice.applyPending();
    ASSERT_EQ(voice.line2State().readOffset, 4410);

    // Leaves a restart waiting while the buffers are exchanged; the other pass asks for it
    // afterwards.
    if (restartFirst) voice.clear(true);
    sizes = VoiceSizes::forSampleRate(22050.0f);
    voice.adoptBuffers(EnsembleVoice::allocateBuffer(sizes.bufferLength),
                       EnsembleVoice::allocateBuffer(sizes.bufferLength));
    EXPECT_LE(voice.line2State().readOffset, sizes.bufferLength) << restartFirst;
    if (!restartFirst) voice.clear(true);  // with the delay and depth set for 44100 Hz
    voice.applyPending();
    // Delay and depth still add up to 4410, so a restart has to limit the distance to the new
    // length of 2205.
    EXPECT_EQ(voice.line2State().readOffset, sizes.bufferLength) << restartFirst;
    float a = 0.0f, b = 0.0f;
    // Two buffer lengths take the write position past the end twice, so the wrapped read index is
    // used at every slot.
    for (int frame = 0; frame < 2 * sizes.bufferLength; ++frame) voice.processFrame(0.25f, -0.25f, a, b);
    EXPECT_TRUE(std::isfinite(a) && std::isfinite(b));
  }
}

// The engine's voice against the plain one, through random sequences of
// settings, clears and frames: posted requests must come out exactly as if
// they had been carried out at once, in order.
TEST(Voice, MatchesThePlainAlgorithmThroughAnySequenceOfRequests) {
  for (float rate : {22050.0f, 44100.0f, 96000.0f}) {
    const VoiceSizes sizes = VoiceSizes::forSampleRate(rate);
    const reference::Sizes referenceSizes(rate);
    EnsembleVoice voice(sizes);
    reference::Voice plain(referenceSizes);
    // Both generators outlive the voices and were moved on by the previous rate, so they must
    // start level or the peaks would differ.
    engine::resetRandomStateForTesting(1000);
    reference::randomState = 1000;
    // A fixed seed for each rate makes a failing round repeatable.
    std::mt19937 random(static_cast<unsigned>(rate));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Actions 11 to 13 all run frames, 3 in 14 on average, so several requests often pile up
    // between two frames and their order matters.
    std::uniform_int_distribution<int> action(0, 13);
    for (int round = 0; round < 4000; ++round) {
      const float v = unit(random);
      switch (action(random)) {
        case 0: voice.setDelay1(v); plain.setDelay(plain.l1, v); break;
        case 1: voice.setDelay2(v); plain.setDelay(plain.l2, v); break;
        case 2: voice.setDepth1(v * v); plain.setDepth(plain.l1, v * v); break;
        case 3: voice.setDepth2(v); plain.setDepth(plain.l2, v); break;
        case 4: voice.setSpeed1(v * 10.0f); plain.setSpeed(plain.l1, v * 10.0f); break;
        case 5: voice.setSpeed2(v * v * 10.0f); plain.setSpeed(plain.l2, v * v * 10.0f); break;
        case 6: voice.setFeedback1(2.0f * v - 1.0f); plain.feedback1 = 2.0f * v - 1.0f; break;
        case 7: voice.setFeedback2(1.0f - 2.0f * v); plain.feedback2 = 1.0f - 2.0f * v; break;
        case 8: voice.setRandomAmount(v); plain.randomAmount = v; break;
        case 9: voice.clear(true); plain.clear(true); break;
        case 10: voice.clear(false); plain.clear(false); break;
        default: {
          // Short runs of fewer than 300 frames, at times none, put requests at many points within
          // a step.
          const int frames = static_cast<int>(v * 300.0f);
          for (int f = 0; f < frames; ++f) {
            const float in1 = unit(random) - 0.5f;
            const float in2 = unit(random) - 0.5f;
            float a1, a2, b1, b2;
            voice.processFrame(in1, in2, a1, a2);
            plain.processFrame(in1, in2, b1, b2);
            // Equality is exact, so even a different order of float operations in one voice would
            // show.
            ASSERT_EQ(a1, b1) << "rate " << rate << " round " << round;
            ASSERT_EQ(a2, b2) << "rate " << rate << " round " << round;
          }
        }
      }
    }
  }
}

}  // namespace
