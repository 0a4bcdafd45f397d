// What the effect does to audio, measured from outside: impulse delays of the
// voices, the modulation's triangle, cross-feed, the dry/wet end points and
// the two voice arrangements, at the common sample rates.
#include "BlackBox.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <string>

namespace {

using namespace bb;

const float kRates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f};

std::string rateName(const ::testing::TestParamInfo<float>& info) {
  return std::to_string(static_cast<int>(info.param)) + "Hz";
}

std::vector<int> sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

bool distinct(const std::vector<int>& v) {
  const auto s = sorted(v);
  return std::adjacent_find(s.begin(), s.end()) == s.end();
}

std::vector<int> plus(std::vector<int> v, int offset) {
  for (int& x : v) x += offset;
  return v;
}

class ImpulseDelay : public ::testing::TestWithParam<float> {};

// Side by side each voice passes the impulse on after its own delay; chained,
// a single impulse comes out after the three delays added up. Line 2 starts
// at the top of its triangle, one sample further back than its base delay.
TEST_P(ImpulseDelay, ThreeImpulsesSideBySideOneAtTheSumWhenChained) {
  const float rate = GetParam();
  struct Row {
    float delay1, delay2;
  };
  const Row rows[] = {{0.25f, 0.15f}, {0.5f, 0.6f}, {1.0f, 1.0f}, {0.01f, 0.9f}, {0.1f, 0.05f}};
  for (const Row& row : rows) {
    const std::vector<int> line1 = voiceDelays(rate, row.delay1, kDelay1Factors);
    const std::vector<int> line2 = plus(voiceDelays(rate, row.delay2, kDelay2Factors), 1);
    ASSERT_TRUE(distinct(line1) && distinct(line2)) << "row needs three distinct delays";
    const std::size_t frames = static_cast<std::size_t>(3 * (maxDelayAt(rate) + 2)) + 16;
    for (bool serial : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "Delay1 " << row.delay1 << " Delay2 " << row.delay2
                                        << (serial ? " chained" : " side by side"));
      auto fx = Instance::create(rate);
      ASSERT_TRUE(fx);
      fx->configure(isolatedVoices(row.delay1, row.delay2, serial));
      const Stereo out = run(**fx, impulse(frames));
      if (serial) {
        EXPECT_EQ(peaks(out.left), std::vector<int>{std::accumulate(line1.begin(), line1.end(), 0)});
        EXPECT_EQ(peaks(out.right),
                  std::vector<int>{std::accumulate(line2.begin(), line2.end(), 0)});
      } else {
        EXPECT_EQ(peaks(out.left), sorted(line1));
        EXPECT_EQ(peaks(out.right), sorted(line2));
      }
      for (int c = 0; c < 2; ++c)
        for (int n : peaks(out.channel(c))) EXPECT_NEAR(out.channel(c)[n], 1.0f, 5e-3f) << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, ImpulseDelay, ::testing::ValuesIn(kRates), rateName);

TEST(ImpulseDelayKnown, DefaultDelayAt44100) {
  // Delay1 0.25 at 44100 Hz: voices of 552, 390 and 319 samples.
  auto fx = Instance::create(44100.0f);
  ASSERT_TRUE(fx);
  fx->configure(isolatedVoices(0.25f, 0.15f));
  const Stereo out = run(**fx, impulse(2048));
  EXPECT_EQ(peaks(out.left), (std::vector<int>{319, 390, 552}));
}

TEST(ImpulseDelayKnown, NegativeWetInvertsOnlyTheVoices) {
  auto fx = Instance::create(44100.0f);
  ASSERT_TRUE(fx);
  Settings s = isolatedVoices(0.25f, 0.15f);
  s.push_back({kDryMix, 0.5f});
  s.push_back({kNegDelay, 1.0f});
  fx->configure(s);
  const Stereo out = run(**fx, impulse(2048));
  EXPECT_EQ(out.left[0], 0.5f);
  EXPECT_EQ(peaks(out.left, 0.4f), (std::vector<int>{0, 319, 390, 552}));
  for (int n : {319, 390, 552}) EXPECT_NEAR(out.left[n], -1.0f, 5e-3f) << n;
}

// Triangle of period 2 x depth: rises from 0 to depth, falls back to 0.
double triangle(double x, int depth) {
  const double period = 2.0 * depth;
  double t = std::fmod(x, period);
  return t <= depth ? t : period - t;
}

struct LineModel {
  int delay, depth, stepLength;
  double phase;  // where on the triangle the line starts, in steps
  // Distance of the read point behind the write point at frame n.
  double distance(std::size_t n) const {
    return delay + triangle(static_cast<double>(n) / stepLength + phase, depth);
  }
  int period() const { return 2 * depth * stepLength; }
};

class Modulation : public ::testing::TestWithParam<float> {};

// Impulses sent one by one, far enough apart that their responses do not
// overlap, show where each voice's read point is at that moment: its base
// delay plus a triangle of `depth` steps up and down, one step per
// `stepLength` frames.
TEST_P(Modulation, ReadPointsFollowTheTriangle) {
  const float rate = GetParam();
  const float depthValue = 0.14142136f;  // depth squared 0.02: a few dozen samples
  const float speedValue = 0.469f;       // speed about 2.2 in the fast range
  Settings s = isolatedVoices(1.0f, 1.0f);
  for (auto& [index, value] : s) {
    if (index == kDepth1 || index == kDepth2) value = depthValue;
    if (index == kSpeed1 || index == kSpeed2) value = speedValue;
  }
  s.push_back({kSlowMod, 0.0f});

  const float depthSquared = depthValue * depthValue;
  const float speed = speedValue * speedValue * 10.0f;
  std::vector<LineModel> lines[2];
  for (int v = 0; v < 3; ++v) {
    lines[0].push_back({samplesFor(rate, 1.0f * kDelay1Factors.f[v]),
                        samplesFor(rate, depthSquared * kDepth1Factors.f[v]),
                        stepLengthFor(rate, speed * kSpeed1Factors.f[v]), 0.0});
    const int depth2 = samplesFor(rate, depthSquared * kDepth2Factors.f[v]);
    lines[1].push_back({samplesFor(rate, 1.0f * kDelay2Factors.f[v]), depth2,
                        stepLengthFor(rate, speed * kSpeed2Factors.f[v]),
                        static_cast<double>(depth2)});
  }
  int longest = 0, reach = 0;
  for (const auto& line : lines) {
    // Each voice's responses must lie in a window of its own.
    std::vector<std::pair<int, int>> windows;
    for (const LineModel& m : line) {
      windows.push_back({m.delay - 1, m.delay + m.depth + 2});
      longest = std::max(longest, m.period());
      reach = std::max(reach, m.delay + m.depth + 2);
      ASSERT_GT(m.depth, 4);
      ASSERT_GT(m.stepLength, 20);
    }
    std::sort(windows.begin(), windows.end());
    for (std::size_t i = 1; i < windows.size(); ++i)
      ASSERT_LT(windows[i - 1].second, windows[i].first);
  }
  const std::size_t spacing = static_cast<std::size_t>(reach) + 8;
  const std::size_t frames = 4 * static_cast<std::size_t>(longest) + spacing;

  auto fx = Instance::create(rate);
  ASSERT_TRUE(fx);
  fx->configure(s);
  Stereo in(frames);
  for (std::size_t t = 0; t + spacing <= frames; t += spacing) in.left[t] = in.right[t] = 1.0f;
  const Stereo out = run(**fx, in);

  int probes = 0;
  for (std::size_t t = 0; t + spacing <= frames; t += spacing, ++probes) {
    for (int c = 0; c < 2; ++c) {
      for (int v = 0; v < 3; ++v) {
        const LineModel& m = lines[c][static_cast<std::size_t>(v)];
        std::size_t best = t + static_cast<std::size_t>(m.delay - 1);
        for (std::size_t n = best; n <= t + static_cast<std::size_t>(m.delay + m.depth + 2); ++n)
          if (std::fabs(out.channel(c)[n]) > std::fabs(out.channel(c)[best])) best = n;
        const double measured = static_cast<double>(best - t);
        ASSERT_NEAR(measured, m.distance(best), 0.75)
            << "line " << c + 1 << ", voice " << v << ", impulse at frame " << t
            << " (depth " << m.depth << ", step length " << m.stepLength << ")";
        ASSERT_GT(std::fabs(out.channel(c)[best]), 0.45f);
      }
    }
  }
  EXPECT_GT(probes, 8);
}

INSTANTIATE_TEST_SUITE_P(Rates, Modulation, ::testing::ValuesIn(kRates), rateName);

struct CrossFeedCase {
  const char* name;
  bool serial;
  float feedback1, feedback2;
  bool leftReachesRight, rightReachesLeft;
};

void PrintTo(const CrossFeedCase& c, std::ostream* os) { *os << c.name; }

class CrossFeed : public ::testing::TestWithParam<CrossFeedCase> {};

// FeedBack2 carries line 1 (left) into line 2 (right), FeedBack1 the other
// way; at 0.5 the gain is 0 in every voice and the channels stay apart.
TEST_P(CrossFeed, ChannelsMeetOnlyThroughFeedback) {
  const CrossFeedCase& c = GetParam();
  for (int from = 0; from < 2; ++from) {
    auto fx = Instance::create(44100.0f);
    ASSERT_TRUE(fx);
    Settings s = isolatedVoices(0.25f, 0.15f, c.serial);
    s.push_back({kFeedBack1, c.feedback1});
    s.push_back({kFeedBack2, c.feedback2});
    fx->configure(s);
    const Stereo out = run(**fx, impulse(8192, from == 0, from == 1));
    const float leak = peakMagnitude(out.channel(1 - from));
    const bool expected = from == 0 ? c.leftReachesRight : c.rightReachesLeft;
    if (expected)
      EXPECT_GT(leak, 1e-3f) << (from == 0 ? "left to right" : "right to left");
    else
      EXPECT_LT(leak, 1e-20f) << (from == 0 ? "left to right" : "right to left");
    EXPECT_GT(peakMagnitude(out.channel(from)), 0.5f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrossFeed,
    ::testing::Values(CrossFeedCase{"NoGainSideBySide", false, 0.5f, 0.5f, false, false},
                      CrossFeedCase{"NoGainChained", true, 0.5f, 0.5f, false, false},
                      CrossFeedCase{"LeftIntoRight", false, 0.5f, 0.75f, true, false},
                      CrossFeedCase{"RightIntoLeftChained", true, 0.25f, 0.5f, false, true},
                      CrossFeedCase{"BothWaysChained", true, 1.0f, 0.0f, true, true},
                      CrossFeedCase{"DefaultGains", false, 0.15f, 0.25f, true, true}),
    [](const auto& p) { return std::string(p.param.name); });

struct MixCase {
  const char* name;
  bool serial;
  float dry, wet, negDelay;
  bool copiesInput;  // otherwise silent
};

void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

class MixEndPoints : public ::testing::TestWithParam<MixCase> {};

TEST_P(MixEndPoints, DryOnlyCopiesTheInputExactly) {
  const MixCase& c = GetParam();
  auto fx = Instance::create(44100.0f);
  ASSERT_TRUE(fx);
  fx->set({{kSerialMod, c.serial ? 1.0f : 0.0f},
           {kDryMix, c.dry},
           {kWetMix, c.wet},
           {kNegDelay, c.negDelay},
           {kSlowMod, 0.0f},
           {kSpeed1, 0.8f}});
  const Stereo in = noise(3 * 4096 + 7);
  const Stereo out = run(**fx, in, 1000);
  std::size_t wrong = 0;
  for (int ch = 0; ch < 2; ++ch)
    for (std::size_t n = 0; n < in.frames(); ++n) {
      const float want = c.copiesInput ? in.channel(ch)[n] : 0.0f;
      if (std::bit_cast<std::uint32_t>(out.channel(ch)[n]) != std::bit_cast<std::uint32_t>(want) &&
          !(want == 0.0f && out.channel(ch)[n] == 0.0f))
        ++wrong;
    }
  EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixEndPoints,
    ::testing::Values(MixCase{"DryOnlySideBySide", false, 1.0f, 0.0f, 0.0f, true},
                      MixCase{"DryOnlyChained", true, 1.0f, 0.0f, 0.0f, true},
                      MixCase{"WetCancelledByPolarity", false, 1.0f, 1.0f, 0.5f, true},
                      MixCase{"WetCancelledByPolarityChained", true, 1.0f, 0.7f, 0.5f, true},
                      MixCase{"NothingAtAll", false, 0.0f, 0.0f, 0.0f, false},
                      MixCase{"NothingAtAllChained", true, 0.0f, 1.0f, 0.5f, false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
