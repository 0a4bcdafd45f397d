// Long offline renders at 44.1 kHz: one with a parameter or program change at
// every block, one with silence after loud input. The audio must stay finite
// and bounded, and no subnormal number may appear in the output or the delay
// lines: a line whose recirculating signal decays into subnormals gets many
// times slower on x86, and the effect relies on its alternating anti-denormal
// offset, not on the processor's flush-to-zero mode, to keep them away. The
// tests check that flush-to-zero and denormals-are-zero are off while they run.
//
// The cost per block of the first and the last minute (medians of the thread's
// CPU time) is reported, not asserted: timing belongs to the benchmarks. The
// length of audio is given with --audio-seconds=N (default 600).
#include "core/ParameterTable.h"
#include "tests/reliability/EffectHarness.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numbers>
#include <string>
#include <vector>

namespace {

using rel::dispatch;

constexpr float kRate = 44100.0f;
constexpr std::size_t kBlock = 441;  // 100 blocks a second
constexpr int kBlocksPerSecond = 100;
constexpr int kMinuteSeconds = 60;
constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;

long gAudioSeconds = 600;

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The tenth percentile: what a block costs when nothing else disturbs it. A
// slowdown of the effect itself moves every block, and so this too.
double typical(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 10];
}

// ns per block, by second of audio.
struct CostLog {
  std::vector<double> perSecond;
  double firstMinute() const {
    return typical({perSecond.begin(), perSecond.begin() + kMinuteSeconds});
  }
  double lastMinute() const {
    return typical({perSecond.end() - kMinuteSeconds, perSecond.end()});
  }
};

// How much slower this processor runs a chain of multiplications on
// subnormal numbers than on normal ones, for the report. Where it is close to
// 1 the cost comparison cannot see subnormals; the subnormal counts still can.
double subnormalPenalty() {
  auto time = [](float start) {
    volatile float seed = start;
    volatile float gains[2] = {0.5f, 2.0f};
    float x = seed;
    const float down = gains[0];
    const float up = gains[1];
    const double began = threadSeconds();
    for (int i = 0; i < 5000000; ++i) x = (x * down) * up;
    const double spent = threadSeconds() - began;
    seed = x;
    return spent;
  };
  return time(1e-39f) / time(1e-30f);
}

// Subnormal samples held in the effect's six delay lines now.
long subnormalsInLines(AEffect* effect) {
  const core::EnsembleEffect* ensemble =
      &static_cast<const vst2::Vst2Effect*>(vst2::AudioEffect::fromAeffect(effect))->effect();
  const std::int32_t length = ensemble->voiceSizes().bufferLength;
  long count = 0;
  for (int v = 0; v < 3; ++v)
    for (const float* line : {ensemble->voice(v).line1Buffer(), ensemble->voice(v).line2Buffer()})
      for (std::int32_t i = 0; i < length; ++i)
        if (std::fpclassify(line[i]) == FP_SUBNORMAL) ++count;
  return count;
}

struct RunResult {
  CostLog cost;
  bool finite = true;
  float peak = 0.0f;
  float lastMinutePeak = 0.0f;
  long subnormalsInLastMinute = 0;
};

// Renders `seconds` of audio; `before` is called before each block with the block's number.
template <typename Input, typename Before>
RunResult render(AEffect* effect, long seconds, Input input, Before before) {
  RunResult result;
  rel::Stereo in(kBlock);
  rel::Stereo out(kBlock);
  long block = 0;
  for (long second = 0; second < seconds; ++second) {
    const bool lastMinute = second >= seconds - kMinuteSeconds;
    double busy = 0.0;
    for (int b = 0; b < kBlocksPerSecond; ++b, ++block) {
      input(block, in);
      const double start = threadSeconds();
      before(block);
      effect->processReplacing(effect, in.ptrs(), out.ptrs(), static_cast<VstInt32>(kBlock));
      busy += threadSeconds() - start;
      for (const std::vector<float>* channel : {&out.left, &out.right}) {
        for (float x : *channel) {
          if (!std::isfinite(x)) result.finite = false;
          result.peak = std::fmax(result.peak, std::fabs(x));
          if (lastMinute) {
            result.lastMinutePeak = std::fmax(result.lastMinutePeak, std::fabs(x));
            if (std::fpclassify(x) == FP_SUBNORMAL) ++result.subnormalsInLastMinute;
          }
        }
      }
    }
    result.cost.perSecond.push_back(1e9 * busy / kBlocksPerSecond);
  }
  return result;
}

class LongRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(gAudioSeconds, 2 * kMinuteSeconds) << "--audio-seconds must cover two minutes";
    csr = _mm_getcsr();
    ASSERT_EQ(csr & (kFlushToZero | kDenormalsAreZero), 0u)
        << "flush-to-zero or denormals-are-zero is on: the run would not show subnormals";
    effect = rel::createEffect();
    ASSERT_NE(effect, nullptr);
    rel::startEffect(effect, kRate, static_cast<VstInt32>(kBlock));
  }
  void TearDown() override {
    rel::closeEffect(effect);
    // Only the control bits; the low six are sticky exception flags.
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, csr & ~0x3Fu)
        << "the effect changed the floating-point control register";
  }
  void report(const char* name, const RunResult& result) {
    const double first = result.cost.firstMinute();
    const double last = result.cost.lastMinute();
    std::printf("%s: %ld s of audio; ns per %zu-frame block: first minute %.0f, last minute %.0f "
                "(ratio %.3f); peak %.4g, last-minute peak %.4g; subnormal penalty of this "
                "machine %.1fx\n",
                name, gAudioSeconds, kBlock, first, last, last / first, double(result.peak),
                double(result.lastMinutePeak), subnormalPenalty());
    RecordProperty("first_minute_ns_per_block", static_cast<int>(first));
    RecordProperty("last_minute_ns_per_block", static_cast<int>(last));
  }
  AEffect* effect = nullptr;
  unsigned csr = 0;
};

TEST_F(LongRun, AParameterOrProgramChangeAtEveryBlockKeepsTheAudioBounded) {
  rel::Lcg signal(5);
  rel::Lcg control(6);
  double phase = 0.0;
  const RunResult result = render(
      effect, gAudioSeconds,
      [&](long, rel::Stereo& in) {
        for (std::size_t i = 0; i < kBlock; ++i) {
          phase += 2.0 * std::numbers::pi * 220.0 / kRate;
          if (phase > 2.0 * std::numbers::pi) phase -= 2.0 * std::numbers::pi;
          const float tone = 0.5f * static_cast<float>(std::sin(phase));
          in.left[i] = tone + 0.25f * signal.bipolar();
          in.right[i] = -tone + 0.25f * signal.bipolar();
        }
      },
      [&](long block) {
        if (block % 16 == 15)
          dispatch(effect, vst2::effSetProgram, 0, static_cast<VstIntPtr>(control.next() % 16));
        else
          effect->setParameter(effect, static_cast<VstInt32>(control.next() % core::kNumParameters), control.unit());
      });
  report("parameter change every block", result);
  EXPECT_TRUE(result.finite);
  // The input peaks at 0.75 and the lines are cleared at every program change,
  // every 16 blocks: even feedback of gain 1 cannot build far beyond that.
  EXPECT_LT(result.peak, 1e4f);
  EXPECT_GT(result.peak, 0.1f) << "the effect fell silent";
  EXPECT_EQ(result.subnormalsInLastMinute, 0);
}

TEST_F(LongRun, SilenceAfterLoudInputDecaysWithoutSubnormals) {
  // Long, strongly fed-back lines that ring on after the input stops.
  const float settings[][2] = {{0, 0.8f},  {1, 0.6f}, {3, 0.95f}, {4, 0.7f}, {5, 0.5f},
                               {7, 0.05f}, {8, 0.0f}, {9, 1.0f},  {10, 1.0f}};
  for (const auto& setting : settings)
    effect->setParameter(effect, static_cast<VstInt32>(setting[0]), setting[1]);
  constexpr long kLoudBlocks = 5 * kBlocksPerSecond;
  rel::Lcg signal(7);
  const RunResult result = render(
      effect, gAudioSeconds,
      [&](long block, rel::Stereo& in) {
        if (block < kLoudBlocks) {
          for (std::size_t i = 0; i < kBlock; ++i) {
            in.left[i] = signal.bipolar();
            in.right[i] = signal.bipolar();
          }
        } else if (block == kLoudBlocks) {
          std::fill(in.left.begin(), in.left.end(), 0.0f);
          std::fill(in.right.begin(), in.right.end(), 0.0f);
        }
      },
      [](long) {});
  report("silence after loud input", result);
  EXPECT_TRUE(result.finite);
  EXPECT_GT(result.peak, 0.5f) << "the loud part did not come through";
  EXPECT_LT(result.peak, 100.0f);
  // What is left is the anti-denormal offset circulating: far below hearing,
  // far above the subnormal range.
  EXPECT_LT(result.lastMinutePeak, 1e-20f);
  EXPECT_EQ(result.subnormalsInLastMinute, 0);
  EXPECT_EQ(subnormalsInLines(effect), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string option = "--audio-seconds=";
    if (arg.rfind(option, 0) == 0) gAudioSeconds = std::strtol(arg.c_str() + option.size(), nullptr, 10);
  }
  return RUN_ALL_TESTS();
}
