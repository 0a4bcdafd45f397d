// The vector kernel against the scalar frame loop, sample for sample and bit
// for bit: two banks of three voices take the same settings, requests and
// input, one through the scalar loop, the other through the block loop with
// each instruction set of this machine forced in turn.
#include "core/EnsembleEffect.h"
#include "engine/BankKernel.h"
#include "engine/VoiceBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using engine::EnsembleVoice;
using engine::KernelIsa;
using engine::VoiceSizes;

std::uint32_t bitsOf(float x) { return std::bit_cast<std::uint32_t>(x); }

// Three voices and the two gains, as the effect holds them.
struct Bank {
  explicit Bank(float rate)
      : sizes(VoiceSizes::forSampleRate(rate)),
        voices{EnsembleVoice{sizes}, EnsembleVoice{sizes}, EnsembleVoice{sizes}} {}
  VoiceSizes sizes;
  std::array<EnsembleVoice, 3> voices;
  engine::Shared<float> dry{0.5f};
  engine::Shared<float> wet{0.5f};
  engine::BlockGains gains() const { return {&dry, &wet}; }
};

// One class of settings: the values of voice 0, in samples where it counts;
// voices 1 and 2 take them a little apart so that the three never move in step.
struct Setting {
  const char* name;
  std::int32_t delay1, delay2;  // samples; 0: the largest
  bool fullDepth;               // depth of one sample, or the largest
  float speed1, speed2;         // 0 ... 10
  float random;                 // 0 ... 1
  float feedback1, feedback2;
};

float valueForSamples(float maximum, std::int32_t samples) {
  if (samples == 0) return 1.0f;
  return (static_cast<float>(samples) - 0.5f) / (maximum - 1.0f);
}

void apply(Bank& bank, const Setting& s) {
  for (int v = 0; v < 3; ++v) {
    EnsembleVoice& voice = bank.voices[static_cast<std::size_t>(v)];
    const std::int32_t spread = s.delay1 < 9 ? 0 : 3 * v;  // short delays stay exact
    voice.setDelay1(valueForSamples(bank.sizes.maxDelay, s.delay1 == 0 ? 0 : s.delay1 + spread));
    voice.setDelay2(valueForSamples(bank.sizes.maxDelay, s.delay2 == 0 ? 0 : s.delay2 + spread));
    voice.setDepth1(s.fullDepth ? 1.0f - 0.1f * static_cast<float>(v) : 0.0f);
    voice.setDepth2(s.fullDepth ? 1.0f - 0.2f * static_cast<float>(v) : 0.0f);
    const float speedFactor = 1.0f - 0.13f * static_cast<float>(v);
    voice.setSpeed1(s.speed1 * speedFactor);
    voice.setSpeed2(s.speed2 * speedFactor);
    voice.setRandomAmount(s.random);
    const float feedbackFactor = v == 0 ? 1.0f : 0.75f;
    voice.setFeedback1(s.feedback1 * feedbackFactor);
    voice.setFeedback2(s.feedback2 * feedbackFactor);
  }
}

const Setting kSettings[] = {
    {"program 0 like", 552, 331, true, 0.04f, 0.09f, 0.0f, -0.7f, -0.5f},
    {"delay 1", 1, 1, false, 10.0f, 10.0f, 1.0f, -0.9f, 0.9f},
    {"delay 2", 2, 2, false, 3.0f, 7.0f, 0.0f, 1.0f, -1.0f},
    {"delay 7", 7, 7, false, 0.0f, 10.0f, 1.0f, 0.5f, 0.5f},
    {"delay 8", 8, 8, false, 10.0f, 0.0f, 0.0f, -1.0f, -1.0f},
    {"delay 9", 9, 9, false, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {"delays 7 and 9, full depth", 7, 9, true, 10.0f, 10.0f, 1.0f, -1.0f, 1.0f},
    {"many samples, full depth, fast", 300, 1200, true, 10.0f, 9.0f, 1.0f, 0.9f, -0.9f},
    {"largest delays, full depth", 0, 0, true, 0.0f, 0.01f, 0.0f, -1.0f, 1.0f},
    {"largest delays, no depth, fast", 0, 0, false, 10.0f, 10.0f, 1.0f, 1.0f, -1.0f},
    {"speed 0, depth 1", 100, 50, false, 0.0f, 0.0f, 0.0f, 0.3f, -0.3f},
    {"slow", 40, 700, true, 0.04f, 0.02f, 1.0f, -0.6f, 0.2f},
    {"no feedback", 30, 31, true, 2.0f, 5.0f, 0.5f, 0.0f, 0.0f},
};

const std::int32_t kBlockSizes[] = {1,   2,   3,   5,   7,   8,    9,    15,   16,  17,
                                    31,  32,  33,  63,  64,  100,  127,  128,  255, 256,
                                    257, 511, 512, 513, 1000, 1023, 1024, 2047, 4096, 777};

struct Signal {
  explicit Signal(std::size_t frames) : left(frames), right(frames) {}
  std::vector<float> left, right;
  float** channels() {
    ptrs[0] = left.data();
    ptrs[1] = right.data();
    return ptrs;
  }
  float* ptrs[2] = {};
};

// Noise of the given level; at a level near the anti-denormal constant's
// (1e-24) the constant's sign shows in every sample that a line writes.
void fillNoise(Signal& s, std::mt19937& random, bool oddValues, float level = 1.0f) {
  std::uniform_real_distribution<float> unit(-level, level);
  for (std::size_t i = 0; i < s.left.size(); ++i) {
    s.left[i] = unit(random);
    s.right[i] = unit(random);
  }
  if (oddValues && !s.left.empty()) {
    // Values the lines must not keep: they enter as zeros.
    const float odd[] = {NAN, INFINITY, -INFINITY, 3.0e38f, -0.0f};
    s.left[random() % s.left.size()] = odd[random() % 5];
    s.right[random() % s.right.size()] = odd[random() % 5];
  }
}

// Runs one block on `bank` with `isa` (scalar: the reference loop).
void runBlock(Bank& bank, KernelIsa isa, bool accumulate, bool serial, const float* const* in,
              float* const* out, std::int32_t frames) {
  ASSERT_TRUE(engine::forceBankKernels(isa));
  if (accumulate)
    engine::processVoiceBank<true>(bank.voices.data(), serial, in, out, frames, bank.gains());
  else
    engine::processVoiceBank<false>(bank.voices.data(), serial, in, out, frames, bank.gains());
}

void expectSameState(const Bank& kernel, const Bank& reference, const std::string& where) {
  for (std::size_t v = 0; v < 3; ++v) {
    for (int line = 1; line <= 2; ++line) {
      const auto a = line == 1 ? kernel.voices[v].line1State() : kernel.voices[v].line2State();
      const auto b = line == 1 ? reference.voices[v].line1State() : reference.voices[v].line2State();
      ASSERT_EQ(a.writePos, b.writePos) << where;
      ASSERT_EQ(a.readOffset, b.readOffset) << where;
      ASSERT_EQ(a.modOffset, b.modOffset) << where;
      ASSERT_EQ(a.peak, b.peak) << where;
      ASSERT_EQ(a.direction, b.direction) << where;
      ASSERT_EQ(a.countdown, b.countdown) << where;
    }
    ASSERT_EQ(bitsOf(kernel.voices[v].antiDenormalValue()),
              bitsOf(reference.voices[v].antiDenormalValue()))
        << where;
    // What the lines hold, bit for bit: a difference there may not reach
    // the outputs for a long time, or ever.
    const auto length = static_cast<std::size_t>(reference.sizes.bufferLength);
    ASSERT_EQ(std::memcmp(kernel.voices[v].line1Buffer(), reference.voices[v].line1Buffer(),
                          length * sizeof(float)), 0)
        << where << ": line 1 of voice " << v;
    ASSERT_EQ(std::memcmp(kernel.voices[v].line2Buffer(), reference.voices[v].line2Buffer(),
                          length * sizeof(float)), 0)
        << where << ": line 2 of voice " << v;
  }
}

// One block on both banks from the same state of the shared peak generator.
void runBoth(Bank& kernel, Bank& reference, KernelIsa isa, bool accumulate, bool serial,
             bool inPlace, Signal& input, std::int32_t frames, std::mt19937& random,
             std::int32_t& randomState, const std::string& where) {
  Signal outKernel(static_cast<std::size_t>(frames));
  Signal outReference(static_cast<std::size_t>(frames));
  fillNoise(outKernel, random, false);  // what process adds to
  outReference = outKernel;
  Signal inKernel = input;
  Signal inReference = input;
  float* const* kernelOut = inPlace ? inKernel.channels() : outKernel.channels();
  float* const* referenceOut = inPlace ? inReference.channels() : outReference.channels();

  engine::resetRandomStateForTesting(randomState);
  runBlock(reference, KernelIsa::scalar, accumulate, serial, inReference.channels(), referenceOut,
           frames);
  const std::int32_t referenceState = engine::nextRandomState();
  engine::resetRandomStateForTesting(randomState);
  runBlock(kernel, isa, accumulate, serial, inKernel.channels(), kernelOut, frames);
  ASSERT_EQ(engine::nextRandomState(), referenceState) << where << ": peaks drawn differently";
  randomState = referenceState;

  for (std::int32_t n = 0; n < frames; ++n) {
    for (int c = 0; c < 2; ++c) {
      ASSERT_EQ(bitsOf(kernelOut[c][n]), bitsOf(referenceOut[c][n]))
          << where << " frame " << n << " channel " << c;
    }
  }
  expectSameState(kernel, reference, where);
}

class BankKernel : public ::testing::TestWithParam<KernelIsa> {
 protected:
  void SetUp() override {
    if (!engine::cpuHasIsa(GetParam())) GTEST_SKIP() << "this CPU lacks " << engine::isaName(GetParam());
  }
  void TearDown() override { engine::forceBankKernels(KernelIsa::avx2) || engine::forceBankKernels(KernelIsa::sse2); }
};

// Every class of settings at every sample rate, both arrangements, adding
// and replacing, separate and in-place buffers, blocks of every size, loud
// and at the level of the anti-denormal constant, whose sign alternation the
// kernel must keep in the vectors, the tails and the frame-by-frame runs.
TEST_P(BankKernel, MatchesTheScalarLoopForEveryClassOfSetting) {
  const KernelIsa isa = GetParam();
  for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f}) {
    for (const Setting& setting : kSettings) {
      for (int mode = 0; mode < 8; ++mode) {
        const float level = mode < 4 ? 1.0f : 3.0e-24f;
        const bool accumulate = (mode & 1) != 0;
        const bool serial = (mode & 2) != 0;
        Bank kernel(rate);
        Bank reference(rate);
        apply(kernel, setting);
        apply(reference, setting);
        for (Bank* bank : {&kernel, &reference})
          for (EnsembleVoice& voice : bank->voices) voice.clear(true);
        std::mt19937 random(static_cast<unsigned>(rate) + static_cast<unsigned>(mode));
        std::int32_t randomState = 1000;
        // Enough frames for every index to wrap a few times.
        std::int32_t done = 0;
        for (std::size_t b = 0; done < 3 * kernel.sizes.bufferLength + 4096; ++b) {
          const std::int32_t frames = kBlockSizes[(b * 7 + static_cast<std::size_t>(mode)) %
                                                  std::size(kBlockSizes)];
          Signal input(static_cast<std::size_t>(frames));
          fillNoise(input, random, b % 5 == 4, level);
          const std::string where = std::string(setting.name) + " at " +
                                    std::to_string(static_cast<int>(rate)) + " Hz, mode " +
                                    std::to_string(mode) + ", block " + std::to_string(b);
          runBoth(kernel, reference, isa, accumulate, serial, b % 3 == 1, input, frames, random,
                  randomState, where);
          if (HasFatalFailure()) return;
          done += frames;
        }
      }
    }
  }
}

// Random settings, gains, clears, restarts, speed changes, new sample rates
// with new buffers and switches of the instruction set between blocks of
// random sizes, as program, parameter and rate changes arrive: the plan that
// the block loop carries from block to block is made anew whenever one of
// them makes it stale.
TEST_P(BankKernel, MatchesTheScalarLoopThroughChangesBetweenBlocks) {
  const KernelIsa isa = GetParam();
  const KernelIsa other = isa == KernelIsa::avx2 ? KernelIsa::sse2 : KernelIsa::avx2;
  const bool switchIsa = engine::cpuHasIsa(other);
  for (float rate : {44100.0f, 96000.0f}) {
    Bank kernel(rate);
    Bank reference(rate);
    std::mt19937 random(static_cast<unsigned>(rate) + 17u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::int32_t randomState = 1000;
    for (int round = 0; round < 1500; ++round) {
      const float v = unit(random);
      const int action = static_cast<int>(random() % 17);
      for (Bank* bank : {&kernel, &reference}) {
        EnsembleVoice& voice = bank->voices[static_cast<std::size_t>(round % 3)];
        switch (action) {
          case 0: voice.setDelay1(v * v * v); break;
          case 1: voice.setDelay2(v * v); break;
          case 2: voice.setDepth1(v * v); break;
          case 3: voice.setDepth2(v); break;
          case 4: voice.setSpeed1(v * 10.0f); break;
          case 5: voice.setSpeed2(v * v * 10.0f); break;
          case 6: voice.setFeedback1(2.0f * v - 1.0f); break;
          case 7: voice.setFeedback2(1.0f - 2.0f * v); break;
          case 8: voice.setRandomAmount(v); break;
          case 9:
            for (EnsembleVoice& each : bank->voices) each.clear(true);
            break;
          case 10:
            for (EnsembleVoice& each : bank->voices) each.clear(false);
            break;
          case 11: bank->wet.set(2.0f * v - 1.0f); break;
          case 12: bank->dry.set(v); break;
          case 16: {
            // As the effect changes its rate: new sizes, new zeroed buffers.
            const float rates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f};
            bank->sizes = VoiceSizes::forSampleRate(rates[static_cast<int>(v * 4.99f)]);
            for (EnsembleVoice& each : bank->voices)
              each.adoptBuffers(EnsembleVoice::allocateBuffer(bank->sizes.bufferLength),
                                EnsembleVoice::allocateBuffer(bank->sizes.bufferLength));
            break;
          }
          default: break;
        }
      }
      if (action < 13 || action == 16) continue;
      const std::int32_t frames = action == 15 ? kBlockSizes[random() % std::size(kBlockSizes)]
                                               : static_cast<std::int32_t>(random() % 700);
      Signal input(static_cast<std::size_t>(frames));
      fillNoise(input, random, round % 50 == 0);
      const KernelIsa use = switchIsa && round % 5 == 3 ? other : isa;
      runBoth(kernel, reference, use, (round & 1) != 0, (round & 2) != 0, (round & 4) != 0,
              input, frames, random, randomState,
              "rate " + std::to_string(static_cast<int>(rate)) + " round " + std::to_string(round));
      if (HasFatalFailure()) return;
    }
  }
}

// Gains of either sign of zero, and subnormal ones, reach every lane as they
// are: a wet gain of -0.0 (no wet level, inverted polarity) keeps the sign of
// each zero product, which shows where the dry term is a zero too.
TEST_P(BankKernel, ZeroAndSubnormalGainsKeepTheirBits) {
  const KernelIsa isa = GetParam();
  const float subnormal = std::bit_cast<float>(0x00000321u);
  struct Gains {
    float dry, wet, feedback;
  };
  const Gains cases[] = {
      {0.0f, -0.0f, 0.5f},   {-0.0f, -0.0f, 0.5f},     {0.5f, -0.0f, -0.0f},
      {-0.0f, 0.0f, -0.0f},  {0.0f, -subnormal, 0.7f}, {-subnormal, subnormal, -subnormal},
  };
  for (const Gains& g : cases) {
    for (int mode = 0; mode < 4; ++mode) {
      Bank kernel(44100.0f);
      Bank reference(44100.0f);
      for (Bank* bank : {&kernel, &reference}) {
        apply(*bank, kSettings[0]);
        for (EnsembleVoice& voice : bank->voices) {
          voice.setFeedback1(g.feedback);
          voice.setFeedback2(-g.feedback);
          voice.clear(true);
        }
        bank->dry.set(g.dry);
        bank->wet.set(g.wet);
      }
      std::mt19937 random(static_cast<unsigned>(mode) + 99u);
      std::int32_t randomState = 1000;
      for (int b = 0; b < 6; ++b) {
        const std::int32_t frames = b == 0 ? 700 : 1024;
        Signal input(static_cast<std::size_t>(frames));
        fillNoise(input, random, false);
        // Zeros of both signs among the noise, and a silent stretch.
        for (std::size_t n = 0; n < input.left.size(); n += 3) input.left[n] = n % 2 ? -0.0f : 0.0f;
        if (b == 3) std::fill(input.right.begin(), input.right.end(), -0.0f);
        runBoth(kernel, reference, isa, (mode & 1) != 0, (mode & 2) != 0, false, input, frames,
                random, randomState,
                "dry " + std::to_string(bitsOf(g.dry)) + " wet " + std::to_string(bitsOf(g.wet)) +
                    " mode " + std::to_string(mode) + " block " + std::to_string(b));
        if (HasFatalFailure()) return;
      }
    }
  }
}

// A run's vectors may end at any frame before a wrap: every remainder of a
// run's length by the vector width comes up, and each gives the same samples.
TEST_P(BankKernel, RunsEndAtEveryOffsetOfAVector) {
  const KernelIsa isa = GetParam();
  ASSERT_TRUE(engine::forceBankKernels(isa));
  const std::int32_t width = engine::activeBankKernels()->width;
  struct Remainders {
    std::set<std::int32_t>* seen;
    std::int32_t width;
    void scalarFrames(std::int32_t) {}
    void kernelRun(std::int32_t frames, bool closeRead) {
      if (!closeRead) seen->insert(frames % width);
    }
  };
  std::set<std::int32_t> seen;
  for (std::int32_t shift = 0; shift < 2 * width; ++shift) {
    Bank kernel(44100.0f);
    Bank reference(44100.0f);
    apply(kernel, kSettings[0]);
    apply(reference, kSettings[0]);
    std::mt19937 random(static_cast<unsigned>(shift));
    Signal input(static_cast<std::size_t>(shift));
    fillNoise(input, random, false);
    Signal out(static_cast<std::size_t>(shift));
    std::int32_t randomState = 1000;
    runBoth(kernel, reference, isa, false, true, false, input, shift, random, randomState, "shift");
    const std::int32_t frames = 3 * kernel.sizes.bufferLength;
    Signal longInput(static_cast<std::size_t>(frames));
    fillNoise(longInput, random, false);
    Signal kernelOut(static_cast<std::size_t>(frames));
    Signal referenceOut(static_cast<std::size_t>(frames));
    engine::processVoiceBlockScalar<false, true>(reference.voices.data(), longInput.channels(),
                                                 referenceOut.channels(), frames, reference.gains());
    engine::processVoiceBlockVector<false, true>(kernel.voices.data(), longInput.channels(),
                                                 kernelOut.channels(), frames, kernel.gains(),
                                                 *engine::activeBankKernels(),
                                                 Remainders{&seen, width});
    for (std::int32_t n = 0; n < frames; ++n)
      ASSERT_EQ(bitsOf(kernelOut.left[static_cast<std::size_t>(n)]),
                bitsOf(referenceOut.left[static_cast<std::size_t>(n)]))
          << "shift " << shift << " frame " << n;
    expectSameState(kernel, reference, "after the long block");
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(width));
}

// A change of one setting from another thread while the kernel runs a block
// comes out as the scalar loop would give it with the change at some frame.
TEST_P(BankKernel, ChangeFromAnotherThreadTakesEffectAtAFrame) {
  const KernelIsa isa = GetParam();
  constexpr std::int32_t kFrames = 4096;
  constexpr int kBlocks = 3;
  constexpr std::int32_t kTotal = kFrames * kBlocks;
  enum Target { feedback, wetGain };
  for (Target target : {feedback, wetGain}) {
    for (int trial = 0; trial < 6; ++trial) {
      std::mt19937 random(static_cast<unsigned>(trial) * 3u + static_cast<unsigned>(target));
      Signal input(kTotal);
      fillNoise(input, random, false);
      const Setting setting{"near", 20, 30, false, 0.5f, 0.7f, 0.0f, 0.9f, -0.8f};
      auto change = [target](Bank& bank) {
        if (target == feedback)
          bank.voices[1].setFeedback1(-0.25f);
        else
          bank.wet.set(-0.75f);
      };
      auto render = [&](Bank& bank, KernelIsa use, std::int32_t changeAt, Signal& out) {
        apply(bank, setting);
        for (EnsembleVoice& voice : bank.voices) voice.clear(true);
        engine::resetRandomStateForTesting(1000);
        const float* in[2] = {input.left.data(), input.right.data()};
        float* o[2] = {out.left.data(), out.right.data()};
        for (std::int32_t n = 0; n < kTotal;) {
          if (n == changeAt) change(bank);
          const std::int32_t end = n < changeAt ? changeAt : kTotal;
          const float* inAt[2] = {in[0] + n, in[1] + n};
          float* outAt[2] = {o[0] + n, o[1] + n};
          runBlock(bank, use, false, true, inAt, outAt, end - n);
          n = end;
        }
      };

      // The kernel, with the change made by another thread during one of its blocks.
      Bank kernel(44100.0f);
      apply(kernel, setting);
      for (EnsembleVoice& voice : kernel.voices) voice.clear(true);
      engine::resetRandomStateForTesting(1000);
      ASSERT_TRUE(engine::forceBankKernels(isa));
      Signal kernelOut(kTotal);
      std::atomic<bool> started{false};
      const auto wait = std::chrono::nanoseconds(random() % 20000);
      std::thread changer([&] {
        while (!started.load()) {
        }
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
        }
        change(kernel);
      });
      for (int b = 0; b < kBlocks; ++b) {
        const float* in[2] = {input.left.data() + b * kFrames, input.right.data() + b * kFrames};
        float* out[2] = {kernelOut.left.data() + b * kFrames, kernelOut.right.data() + b * kFrames};
        if (b == 1) started.store(true);
        engine::processVoiceBank<false>(kernel.voices.data(), true, in, out, kFrames, kernel.gains());
      }
      changer.join();

      // The first frame that differs from the unchanged loop bounds where the change was seen.
      Bank unchanged(44100.0f);
      Signal plain(kTotal);
      render(unchanged, KernelIsa::scalar, kTotal, plain);
      std::int32_t firstDifference = kTotal;
      for (std::int32_t n = 0; n < kTotal && firstDifference == kTotal; ++n)
        if (bitsOf(plain.left[static_cast<std::size_t>(n)]) != bitsOf(kernelOut.left[static_cast<std::size_t>(n)]) ||
            bitsOf(plain.right[static_cast<std::size_t>(n)]) != bitsOf(kernelOut.right[static_cast<std::size_t>(n)]))
          firstDifference = n;
      bool found = false;
      for (std::int32_t at = firstDifference; at >= 0 && at + 80 >= firstDifference && !found; --at) {
        Bank candidate(44100.0f);
        Signal out(kTotal);
        render(candidate, KernelIsa::scalar, at, out);
        found = out.left == kernelOut.left && out.right == kernelOut.right;
      }
      EXPECT_TRUE(found) << "target " << target << " trial " << trial << ": no frame of change gives "
                         << "the kernel's output (first difference at frame " << firstDifference << ")";
    }
  }
}

// Program changes racing the kernel on another thread leave nothing behind
// that a restart does not clear: afterwards the effect sounds exactly like a
// twin that only ever ran the scalar loop.
TEST_P(BankKernel, ProgramChangesFromAnotherThreadDuringBlocks) {
  const KernelIsa isa = GetParam();
  core::EnsembleEffect racing;
  core::EnsembleEffect twin;
  constexpr std::int32_t kFrames = 512;
  Signal input(kFrames);
  std::mt19937 random(5);
  Signal outRacing(kFrames);
  Signal outTwin(kFrames);
  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int i = 0; !done.load(); ++i) {
      racing.setProgram(i % 16);
      racing.setParameter(static_cast<std::int32_t>(i % core::kNumParameters), static_cast<float>(i % 7) / 6.0f);
    }
  });
  for (int b = 0; b < 400; ++b) {
    fillNoise(input, random, false);
    for (core::EnsembleEffect* effect : {&racing, &twin}) {
      ASSERT_TRUE(engine::forceBankKernels(effect == &racing ? isa : KernelIsa::scalar));
      effect->processReplacing(input.channels(), (effect == &racing ? outRacing : outTwin).channels(),
                               b % 2 ? kFrames : 37);
    }
  }
  done.store(true);
  changer.join();
  // The racing thread also changed the programs' values: give the racing
  // effect the twin's program 6 and select it again, which restarts it.
  twin.setProgram(6);
  racing.setProgram(6);
  for (std::int32_t index = 0; index < core::kNumParameters; ++index) racing.setParameter(index, twin.getParameter(index));
  racing.setProgram(6);
  for (int b = 0; b < 40; ++b) {
    fillNoise(input, random, false);
    for (core::EnsembleEffect* effect : {&racing, &twin}) {
      engine::resetRandomStateForTesting(1000 + b);
      ASSERT_TRUE(engine::forceBankKernels(effect == &racing ? isa : KernelIsa::scalar));
      effect->processReplacing(input.channels(), (effect == &racing ? outRacing : outTwin).channels(),
                               kFrames);
    }
    ASSERT_EQ(outRacing.left, outTwin.left) << "block " << b;
    ASSERT_EQ(outRacing.right, outTwin.right) << "block " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(Isas, BankKernel, ::testing::Values(KernelIsa::sse2, KernelIsa::avx2),
                         [](const ::testing::TestParamInfo<KernelIsa>& param) {
                           return std::string(engine::isaName(param.param));
                         });

}  // namespace
