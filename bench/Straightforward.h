// The ensemble written the straightforward way, for comparison: each voice an
// object whose state lives in its members, one call per voice and frame,
// indices wrapped with a comparison, no posted requests, no run state in
// locals, no vectors. The same arithmetic as the engine, so the same samples,
// which the benchmark checks before it times anything.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace straightforward {

// One sequence shared by all voices of all banks, so running a second bank in between changes the
// numbers the first one draws.
inline std::int32_t randomState = 1000;

// One delay line; `buffer` holds `length` samples.
struct Line {
  std::vector<float> storage;
  // Points into `storage`. A copied Line still points at the original's samples until it is aimed
  // at its own.
  float* buffer = nullptr;
  std::int32_t length = 0;
  // Clears the line and may move its samples, so pointers taken earlier become stale. The write
  // position is left alone.
  void resize(std::int32_t samples) {
    storage.assign(static_cast<std::size_t>(samples), 0.0f);
    buffer = storage.data();
    length = samples;
  }
  std::int32_t writePos = 0, readOffset = 1, modOffset = 0, delay = 1, depth = 1, peak = 1,
               direction = 1, stepLength = 1, countdown = 1;
  float stepReciprocal = 1.0f;
};

class Voice {
 public:
  Line line1, line2;
  float feedback1 = 0.0f, feedback2 = 0.0f, randomAmount = 0.0f, antiDenormal = 1.0e-24f;

  // Starts the two lines at opposite ends of their sweep: with delay 100 and depth 40, line1 reads
  // at 100 and moves up while line2 reads at 140 and moves down. Call it after the sizes and
  // settings are in place.
  void restart() {
    for (Line* l : {&line1, &line2}) std::fill(l->buffer, l->buffer + l->length, 0.0f);
    line1.peak = line1.depth;
    line1.countdown = line1.stepLength;
    line1.readOffset = line1.delay;
    line1.direction = 1;
    line1.modOffset = 0;
    line2.countdown = line2.stepLength;
    line2.direction = -1;
    line2.modOffset = line2.depth;
    line2.peak = line2.depth;
    line2.readOffset = line2.delay + line2.depth;
  }

  void step(Line& l) {
    l.countdown = l.stepLength;
    l.modOffset += l.direction;
    l.readOffset = l.delay + l.modOffset;
    // Reading wraps by adding the length once, which is enough only while the offset does not
    // exceed the length.
    if (l.readOffset > l.length) l.readOffset = l.length;
    if (l.direction == -1 && l.modOffset <= 0) {
      l.direction = 1;
      // The largest product, 65535 * 15625 + 1, is 1023984376 and still fits in 32 signed bits.
      randomState = (randomState * 15625 + 1) & 0xFFFF;
      const float factor =
          1.0f - static_cast<float>(randomState) * (1.0f / 65536.0f) * randomAmount * 0.9f;
      l.peak = static_cast<std::int32_t>(static_cast<double>(static_cast<float>(l.depth)) *
                                         static_cast<double>(factor));
    } else if (l.direction == 1 && l.modOffset >= l.peak) {
      l.direction = -1;
    }
  }

  float read(const Line& l) const {
    const std::int32_t length = l.length;
    std::int32_t at = l.writePos - l.readOffset;
    if (at < 0) at += length;
    std::int32_t neighbour = at - l.direction;
    if (neighbour < 0)
      neighbour += length;
    else if (neighbour >= length)
      neighbour = 0;
    // With a step length of 4 and a reciprocal of 0.25 the weight of the current sample goes 1,
    // 0.75, 0.5, 0.25 before the next step takes over at the neighbour.
    const float frac = static_cast<float>(l.countdown) * l.stepReciprocal;
    return l.buffer[neighbour] + (l.buffer[at] - l.buffer[neighbour]) * frac;
  }

  static float finite(float x) { return std::isfinite(x) ? x : 0.0f; }

  void processFrame(float in1, float in2, float& out1, float& out2) {
    const float y1 = read(line1);
    const float y2 = read(line2);
    // The tiny offset changes sign each frame and enters the two lines with opposite signs, which
    // keeps decaying feedback out of the slow denormal range.
    line1.buffer[line1.writePos] = finite((y2 * feedback1 + antiDenormal) + in1);
    if (++line1.writePos == line1.length) line1.writePos = 0;
    line2.buffer[line2.writePos] = finite((y1 * feedback2 + in2) - antiDenormal);
    if (++line2.writePos == line2.length) line2.writePos = 0;
    --line1.countdown;
    --line2.countdown;
    antiDenormal = -antiDenormal;
    // line1 goes first: if both lines turn in the same frame, each draws a random number, and
    // swapping them would swap the peaks.
    if (line1.countdown == 0) step(line1);
    if (line2.countdown == 0) step(line2);
    out1 = y1;
    out2 = y2;
  }
};

struct Bank {
  Voice voices[3];
  bool serial = true;
  float dry = 0.5f, wet = 0.5f;

  void process(const float* const* in, float* const* out, std::int32_t frames) {
    for (std::int32_t n = 0; n < frames; ++n) {
      const float x0 = in[0][n], x1 = in[1][n];
      float y0, y1;
      if (serial) {
        float a0, a1, b0, b1, c0, c1;
        voices[0].processFrame(x0, x1, a0, a1);
        voices[1].processFrame(a0, a1, b0, b1);
        voices[2].processFrame(b0, b1, c0, c1);
        y0 = dry * x0 + wet * c0;
        y1 = dry * x1 + wet * c1;
      } else {
        float p0, p1, q0, q1, r0, r1;
        voices[0].processFrame(x0, x1, p0, p1);
        voices[1].processFrame(x0, x1, q0, q1);
        voices[2].processFrame(x0, x1, r0, r1);
        // The brackets fix the order of the additions; float sums depend on it, and the benchmark
        // compares the results bit for bit.
        y0 = wet * ((r0 + q0) + p0) + dry * x0;
        y1 = wet * ((r1 + q1) + p1) + dry * x1;
      }
      out[0][n] = y0;
      out[1][n] = y1;
    }
  }
};

}  // namespace straightforward
