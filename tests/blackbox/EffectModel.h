// A model of the whole effect as a host sees it, written from the effect's
// description and nothing else: three voices of two cross-fed delay lines,
// the parameter mapping onto them, the sixteen programs, the random peaks and
// the mix, chained or side by side. Every request is carried out at once, on
// one thread, in plain scalar code; the black-box tests run it beside the
// built module and compare the output bit for bit.
//
// Arithmetic: every float operation below is one 32-bit operation in the
// order written (the tests are built without contraction into FMA, like the
// module); where the description evaluates an expression in double precision
// before truncating it to an integer, so does the model.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace model {

// What all voices of one loaded module share: the sizes of the delay lines,
// set by the last sample-rate change, and the state of the peak generator,
// 1000 when the module is loaded and never reset.
struct ModuleState {
  float maxDelay = 0.0f;     // samples
  float maxDepth = 0.0f;     // samples
  std::int32_t lineLength = 0;  // samples in every delay buffer
  float speedBase = 0.0f;    // numerator of the step length, frames
  std::int32_t peakState = 1000;
  long peaksDrawn = 0;  // how often the model drew a peak: what a test exercised

  void size(float rate) {
    maxDelay = rate * 0.05f;
    maxDepth = rate * 0.05f;
    lineLength = static_cast<std::int32_t>(static_cast<double>(maxDelay) +
                                           static_cast<double>(maxDepth));
    speedBase = rate * 0.01f;
  }
  std::int32_t nextPeakState() {
    peakState = (peakState * 15625 + 1) & 0xFFFF;
    ++peaksDrawn;
    return peakState;
  }
};

// One delay line with its triangle modulator. Distances are in samples
// behind the write point; the modulator moves the distance by one sample
// every `stepFrames` frames and the read glides linearly in between.
struct Line {
  std::vector<float> samples;
  std::int32_t write = 0;
  std::int32_t distance = 1;      // delay + offset as of the last step or restart
  std::int32_t offset = 0;        // triangle position, 0 ... peak
  std::int32_t baseDelay = 1;
  std::int32_t depth = 1;
  std::int32_t peak = 1;
  std::int32_t rising = 1;        // +1 rising, -1 falling
  std::int32_t stepFrames = 1;
  float stepInverse = 1.0f;
  std::int32_t framesToStep = 1;

  // One modulation step; a turn at the bottom draws the next peak.
  void step(ModuleState& module, float randomAmount) {
    framesToStep = stepFrames;
    offset += rising;
    distance = baseDelay + offset;
    if (rising == -1 && offset <= 0) {
      rising = 1;
      const std::int32_t state = module.nextPeakState();
      float shortening = static_cast<float>(state) * (1.0f / 65536.0f);
      shortening = shortening * randomAmount;
      shortening = shortening * 0.9f;
      const float factor = 1.0f - shortening;
      peak = static_cast<std::int32_t>(static_cast<double>(static_cast<float>(depth)) *
                                       static_cast<double>(factor));
    } else if (rising == 1 && offset >= peak) {
      rising = -1;
    }
  }
};

class Voice {
 public:
  Line left, right;  // line 1 carries channel 0, line 2 channel 1
  float leftFeedback = 0.0f;   // gain of the right line's output into the left line
  float rightFeedback = 0.0f;  // gain of the left line's output into the right line
  float randomAmount = 0.0f;
  float guard = 1.0e-24f;      // the alternating anti-denormal offset

  void resize(const ModuleState& module) {
    left.write = 0;
    right.write = 0;
    left.samples.assign(static_cast<std::size_t>(module.lineLength), 0.0f);
    right.samples.assign(static_cast<std::size_t>(module.lineLength), 0.0f);
  }
  static std::int32_t samplesOf(float largest, float value) {
    return static_cast<std::int32_t>((static_cast<double>(largest) - 1.0) *
                                     static_cast<double>(value)) + 1;
  }
  static void setSpeed(const ModuleState& module, Line& line, float speed) {
    line.stepFrames = static_cast<std::int32_t>(static_cast<double>(module.speedBase) /
                                                (static_cast<double>(speed) + 0.0001));
    line.stepInverse = 1.0f / static_cast<float>(line.stepFrames);
    line.framesToStep = 1;
  }
  void clear(bool restart) {
    std::fill(left.samples.begin(), left.samples.end(), 0.0f);
    std::fill(right.samples.begin(), right.samples.end(), 0.0f);
    if (!restart) return;
    left.peak = left.depth;
    left.framesToStep = left.stepFrames;
    left.distance = left.baseDelay;
    left.rising = 1;
    left.offset = 0;
    right.framesToStep = right.stepFrames;
    right.rising = -1;
    right.offset = right.depth;
    right.peak = right.depth;
    right.distance = right.baseDelay + right.depth;
  }

  void frame(ModuleState& module, float in0, float in1, float& out0, float& out1) {
    const std::int32_t length = module.lineLength;
    auto readIndex = [length](const Line& line) {
      std::int32_t i = line.write - line.distance;
      return i < 0 ? i + length : i;
    };
    auto neighbour = [length](std::int32_t i, const Line& line) {
      std::int32_t j = i - line.rising;
      if (j < 0) return j + length;
      return j >= length ? 0 : j;
    };
    auto glide = [](const Line& line, std::int32_t i, std::int32_t j) {
      const float fraction = static_cast<float>(line.framesToStep) * line.stepInverse;
      const float difference = line.samples[i] - line.samples[j];
      const float moved = difference * fraction;
      return line.samples[j] + moved;
    };
    const std::int32_t iLeft = readIndex(left);
    const std::int32_t iRight = readIndex(right);
    const float yLeft = glide(left, iLeft, neighbour(iLeft, left));
    const float yRight = glide(right, iRight, neighbour(iRight, right));

    float intoLeft = yRight * leftFeedback;
    intoLeft = intoLeft + guard;
    left.samples[left.write] = intoLeft + in0;
    if (++left.write == length) left.write = 0;
    float intoRight = yLeft * rightFeedback;
    intoRight = intoRight + in1;
    right.samples[right.write] = intoRight - guard;
    if (++right.write == length) right.write = 0;

    --left.framesToStep;
    --right.framesToStep;
    guard = -guard;
    if (left.framesToStep == 0) left.step(module, randomAmount);
    out0 = yLeft;
    if (right.framesToStep == 0) right.step(module, randomAmount);
    out1 = yRight;
  }
};

// Parameter indices as the host numbers them.
enum Index : std::int32_t {
  Delay1, Depth1, Speed1, FeedBack1, Delay2, Depth2, Speed2, FeedBack2,
  DryMix, WetMix, SerialMod, NegDelay, RandAmt, SlowMod, Count
};

// The fixed factors of voices 1 and 2 per delay-line parameter, given as the
// bit patterns of the 32-bit floats; voice 0 takes 1.
struct VoiceFactors {
  std::uint32_t voice1, voice2;
};
inline float factorOf(std::uint32_t bits) { return std::bit_cast<float>(bits); }
inline constexpr VoiceFactors kDelay1Factors{0x3F3504F3u, 0x3F13CD3Au};
inline constexpr VoiceFactors kDepth1Factors{0x3F22F983u, 0x3F490FDBu};
inline constexpr VoiceFactors kSpeed1Factors{0x3F6730E8u, 0x3F585858u};
inline constexpr VoiceFactors kDelay2Factors{0x3F24BC7Du, 0x3F4B2FF5u};
inline constexpr VoiceFactors kDepth2Factors{0x3F41ED46u, 0x3F67397Eu};
inline constexpr VoiceFactors kSpeed2Factors{0x3F22F983u, 0x3F747645u};

struct Program {
  std::array<float, Count> values{0.25f, 0.75f, 0.2f, 0.15f, 0.15f, 0.55f, 0.3f,
                                  0.25f, 0.5f,  0.5f,  1.0f, 0.0f,  0.0f,  1.0f};
};

// One effect instance, from the entry point on.
class Effect {
 public:
  explicit Effect(ModuleState& module) : module_(module) {
    module_.size(44100.0f);
    for (Voice& v : voices_) v.resize(module_);
    selectProgram(0);
    suspend();
  }

  void setSampleRate(float rate) {
    module_.size(rate);
    for (Voice& v : voices_) {
      v.resize(module_);
      v.clear(false);
    }
    selectProgram(current_);
  }
  void suspend() {
    for (Voice& v : voices_) v.clear(false);
  }
  void selectProgram(std::int32_t index) {
    current_ = index;
    for (std::int32_t i = 0; i < Count; ++i) setParameter(i, programs_[current_].values[i]);
    for (Voice& v : voices_) v.clear(true);
  }
  float parameter(std::int32_t index) const { return programs_[current_].values[index]; }

  void setParameter(std::int32_t index, float v) {
    if (index < 0 || index >= Count) return;
    programs_[current_].values[index] = v;
    const float square = v * v;
    const float gain = 2.0f * v - 1.0f;
    switch (index) {
      case Delay1:
        scaled(v, kDelay1Factors, [this](Voice& voice, float x) {
          voice.left.baseDelay = Voice::samplesOf(module_.maxDelay, x);
        });
        break;
      case Depth1:
        scaled(square, kDepth1Factors, [this](Voice& voice, float x) {
          voice.left.depth = Voice::samplesOf(module_.maxDepth, x);
        });
        break;
      case Speed1:
        speedLeft_ = slow_ ? square : square * 10.0f;
        scaled(speedLeft_, kSpeed1Factors,
               [this](Voice& voice, float x) { Voice::setSpeed(module_, voice.left, x); });
        break;
      case FeedBack1:
        feedback(gain, [](Voice& voice, float g) { voice.leftFeedback = g; });
        break;
      case Delay2:
        scaled(v, kDelay2Factors, [this](Voice& voice, float x) {
          voice.right.baseDelay = Voice::samplesOf(module_.maxDelay, x);
        });
        break;
      case Depth2:
        scaled(square, kDepth2Factors, [this](Voice& voice, float x) {
          voice.right.depth = Voice::samplesOf(module_.maxDepth, x);
        });
        break;
      case Speed2:
        speedRight_ = slow_ ? square : square * 10.0f;
        scaled(speedRight_, kSpeed2Factors,
               [this](Voice& voice, float x) { Voice::setSpeed(module_, voice.right, x); });
        break;
      case FeedBack2:
        feedback(gain, [](Voice& voice, float g) { voice.rightFeedback = g; });
        break;
      case DryMix:
        break;
      case WetMix:
        wet_ = v * polarity_;
        break;
      case SerialMod:
        chained_ = v != 0.0f;
        break;
      case NegDelay:
        polarity_ = 1.0f - 2.0f * v;
        wet_ = programs_[current_].values[WetMix] * polarity_;
        break;
      case RandAmt:
        for (Voice& voice : voices_) voice.randomAmount = v;
        break;
      case SlowMod:
        slow_ = v != 0.0f;
        setParameter(Speed1, programs_[current_].values[Speed1]);
        setParameter(Speed2, programs_[current_].values[Speed2]);
        break;
    }
  }

  // One block; `replacing` overwrites the outputs, otherwise the effect's
  // output is added to what they hold.
  void process(const float* in0, const float* in1, float* out0, float* out1, std::int32_t frames,
               bool replacing) {
    const bool chained = chained_;
    const Program& program = programs_[current_];
    for (std::int32_t n = 0; n < frames; ++n) {
      const float x0 = in0[n], x1 = in1[n];
      const float dry = program.values[DryMix];
      const float wet = wet_;
      float y0, y1;
      if (chained) {
        float a0, a1, b0, b1, c0, c1;
        voices_[0].frame(module_, x0, x1, a0, a1);
        voices_[1].frame(module_, a0, a1, b0, b1);
        voices_[2].frame(module_, b0, b1, c0, c1);
        y0 = dry * x0 + wet * c0;
        y1 = dry * x1 + wet * c1;
      } else {
        float p0, p1, q0, q1, r0, r1;
        voices_[0].frame(module_, x0, x1, p0, p1);
        voices_[1].frame(module_, x0, x1, q0, q1);
        voices_[2].frame(module_, x0, x1, r0, r1);
        const float sum0 = (r0 + q0) + p0;
        const float sum1 = (r1 + q1) + p1;
        y0 = wet * sum0 + dry * x0;
        y1 = wet * sum1 + dry * x1;
      }
      out0[n] = replacing ? y0 : y0 + out0[n];
      out1[n] = replacing ? y1 : y1 + out1[n];
    }
  }

 private:
  // Voice 0 takes x, voices 1 and 2 x times their factor.
  template <typename Apply>
  void scaled(float x, const VoiceFactors& factors, Apply apply) {
    apply(voices_[0], x);
    apply(voices_[1], x * factorOf(factors.voice1));
    apply(voices_[2], x * factorOf(factors.voice2));
  }
  template <typename Apply>
  void feedback(float gain, Apply apply) {
    apply(voices_[0], gain);
    const float reduced = gain * 0.75f;
    apply(voices_[1], reduced);
    apply(voices_[2], reduced);
  }

  ModuleState& module_;
  std::array<Voice, 3> voices_;
  std::array<Program, 16> programs_;
  std::int32_t current_ = 0;
  bool chained_ = true;
  bool slow_ = true;
  float polarity_ = 1.0f;
  float wet_ = 0.5f;
  float speedLeft_ = 0.0f;
  float speedRight_ = 0.0f;
};

}  // namespace model
