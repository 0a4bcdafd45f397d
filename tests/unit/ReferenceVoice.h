// A plain, single-threaded voice written straight from the algorithm, with
// every request carried out at once. The engine's voice posts some requests
// to its audio thread; the tests compare the two sample for sample.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace reference {

// Members are initialised in declaration order, so maxDelay must stay ahead of maxDepth and
// bufferLength. The sum is truncated, not each half: at 22050 Hz, 1102.5 + 1102.5 gives 2205
// samples.
struct Sizes {
  float maxDelay, maxDepth;
  std::int32_t bufferLength;
  float speedBase;
  explicit Sizes(float rate)
      : maxDelay(rate * 0.05f),
        maxDepth(maxDelay),
        bufferLength(static_cast<std::int32_t>(static_cast<double>(maxDelay) +
                                               static_cast<double>(maxDepth))),
        speedBase(rate * 0.01f) {}
};

// Shared by every Voice, so a comparison has to set it back to its start value first.
inline std::int32_t randomState = 1000;

class Voice {
 public:
  explicit Voice(const Sizes& s) : sizes(s), buffer1(s.bufferLength, 0.0f), buffer2(s.bufferLength, 0.0f) {}

  struct Line {
    std::int32_t writePos = 0, readOffset = 1, modOffset = 0, delay = 1, depth = 1, peak = 1,
                 direction = 1, stepLength = 1;
    float stepReciprocal = 1.0f;
    std::int32_t countdown = 1;
  };
  Line l1, l2;
  float feedback1 = 0, feedback2 = 0, randomAmount = 0, antiDenormal = 1.0e-24f;

  // Maps 0..1 to 1..maxDelay whole samples. The read point follows only at the next step or
  // restart, which recompute readOffset.
  void setDelay(Line& l, float v) {
    l.delay = static_cast<std::int32_t>((static_cast<double>(sizes.maxDelay) - 1.0) * v) + 1;
  }
  void setDepth(Line& l, float v) {
    l.depth = static_cast<std::int32_t>((static_cast<double>(sizes.maxDepth) - 1.0) * v) + 1;
  }
  // Speed 10 at 44100 Hz gives 441 / 10.0001, truncated to 44 frames a step; the addend keeps
  // speed 0 finite. A countdown of 1 makes the next frame end the step and load the new length.
  void setSpeed(Line& l, float speed) {
    l.stepLength = static_cast<std::int32_t>(static_cast<double>(sizes.speedBase) /
                                             (static_cast<double>(speed) + 0.0001));
    l.stepReciprocal = 1.0f / static_cast<float>(l.stepLength);
    l.countdown = 1;
  }
  void clear(bool restart) {
    std::fill(buffer1.begin(), buffer1.end(), 0.0f);
    std::fill(buffer2.begin(), buffer2.end(), 0.0f);
    if (!restart) return;
    l1.peak = l1.depth;
    l1.countdown = l1.stepLength;
    l1.readOffset = l1.delay;
    l1.direction = 1;
    l1.modOffset = 0;
    l2.countdown = l2.stepLength;
    l2.direction = -1;
    l2.modOffset = l2.depth;
    l2.peak = l2.depth;
    l2.readOffset = l2.delay + l2.depth;
  }
  void step(Line& l) {
    l.countdown = l.stepLength;
    l.modOffset += l.direction;
    l.readOffset = l.delay + l.modOffset;
    if (l.direction == -1 && l.modOffset <= 0) {
      l.direction = 1;
      randomState = (randomState * 15625 + 1) & 0xFFFF;
      // State 27433 with amount 1 gives a factor of about 0.623, so a depth of 2205 peaks at 1374.
      const float factor =
          1.0f - static_cast<float>(randomState) * (1.0f / 65536.0f) * randomAmount * 0.9f;
      l.peak = static_cast<std::int32_t>(static_cast<double>(static_cast<float>(l.depth)) *
                                         static_cast<double>(factor));
    } else if (l.direction == 1 && l.modOffset >= l.peak) {
      l.direction = -1;
    }
  }
  void processFrame(float in1, float in2, float& out1, float& out2) {
    const std::int32_t L = sizes.bufferLength;
    std::int32_t i1 = l1.writePos - l1.readOffset;
    if (i1 < 0) i1 += L;
    std::int32_t i2 = l2.writePos - l2.readOffset;
    if (i2 < 0) i2 += L;
    // The neighbour is where the read point will be after the next step: a growing offset means a
    // lower index. The fraction falls from 1 towards 0 as the countdown runs, so the step itself
    // makes no jump.
    std::int32_t j1 = i1 - l1.direction;
    if (j1 < 0) j1 += L; else if (j1 >= L) j1 = 0;
    std::int32_t j2 = i2 - l2.direction;
    if (j2 < 0) j2 += L; else if (j2 >= L) j2 = 0;
    const float frac1 = static_cast<float>(l1.countdown) * l1.stepReciprocal;
    const float frac2 = static_cast<float>(l2.countdown) * l2.stepReciprocal;
    const float y1 = buffer1[j1] + (buffer1[i1] - buffer1[j1]) * frac1;
    const float y2 = buffer2[j2] + (buffer2[i2] - buffer2[j2]) * frac2;
    // The lines feed each other, from outputs both read before either write. The order of the
    // additions affects rounding and so the exact comparison.
    buffer1[l1.writePos] = (y2 * feedback1 + antiDenormal) + in1;
    if (++l1.writePos == L) l1.writePos = 0;
    buffer2[l2.writePos] = (y1 * feedback2 + in2) - antiDenormal;
    if (++l2.writePos == L) l2.writePos = 0;
    --l1.countdown;
    --l2.countdown;
    antiDenormal = -antiDenormal;
    if (l1.countdown == 0) step(l1);
    out1 = y1;
    if (l2.countdown == 0) step(l2);
    out2 = y2;
  }

  Sizes sizes;
  std::vector<float> buffer1, buffer2;
};

}  // namespace reference
