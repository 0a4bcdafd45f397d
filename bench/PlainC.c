/*
 * Runs three chorus voices over a block, one frame at a time, either chained or side by side, and
 * mixes them with the dry input. In a frame each voice reads its two delay lines, writes the input
 * plus the other line's output back into them, and moves a line's read offset when its countdown
 * runs out. The voices draw from one random state in the bank, so the order of voices and lines is
 * part of the result, as is the order of the float additions.
 */
#include "bench/PlainC.h"

#include <math.h>

static inline __attribute__((always_inline)) void step(PlainLine* l, float randomAmount,
                                                     int32_t* randomState) {
  /* The step length must be at least 1: the callers test the countdown for exactly 0 after
     decrementing it. */
  l->countdown = l->stepLength;
  l->modOffset += l->direction;
  l->readOffset = l->delay + l->modOffset;
  if (l->readOffset > l->length) l->readOffset = l->length;
  if (l->direction == -1 && l->modOffset <= 0) {
    float factor;
    l->direction = 1;
    *randomState = (*randomState * 15625 + 1) & 0xFFFF;
    /* With a state of 32768 and a random amount of 1 the factor is 0.55, so a depth of 101 gives a
       peak of 55 after truncation. */
    factor = 1.0f - (float)*randomState * (1.0f / 65536.0f) * randomAmount * 0.9f;
    l->peak = (int32_t)((double)(float)l->depth * (double)factor);
  } else if (l->direction == 1 && l->modOffset >= l->peak) {
    l->direction = -1;
  }
}

static inline float readLine(const PlainLine* l) {
  int32_t at = l->writePos - l->readOffset;
  int32_t neighbour;
  float frac;
  if (at < 0) at += l->length;
  /* The neighbour is where the next step will move the read position, so fading towards it makes
     the offset glide instead of jump. */
  neighbour = at - l->direction;
  if (neighbour < 0)
    neighbour += l->length;
  else if (neighbour >= l->length)
    neighbour = 0;
  frac = (float)l->countdown * l->stepReciprocal;
  return l->buffer[neighbour] + (l->buffer[at] - l->buffer[neighbour]) * frac;
}

/* Keeps an infinity or NaN from circulating in the feedback for good. */
static float finiteOrZero(float x) { return isfinite(x) ? x : 0.0f; }

/* Everything inlined: the loop below is one function. */
static inline __attribute__((always_inline)) void voiceFrame(PlainVoice* v, int32_t* randomState,
                                                           float in1, float in2, float* out1,
                                                           float* out2) {
  /* Both lines are read before either is written, since each one feeds the other. */
  const float y1 = readLine(&v->line1);
  const float y2 = readLine(&v->line2);
  v->line1.buffer[v->line1.writePos] = finiteOrZero((y2 * v->feedback1 + v->antiDenormal) + in1);
  if (++v->line1.writePos == v->line1.length) v->line1.writePos = 0;
  v->line2.buffer[v->line2.writePos] = finiteOrZero((y1 * v->feedback2 + in2) - v->antiDenormal);
  if (++v->line2.writePos == v->line2.length) v->line2.writePos = 0;
  --v->line1.countdown;
  --v->line2.countdown;
  v->antiDenormal = -v->antiDenormal;
  if (v->line1.countdown == 0) step(&v->line1, v->randomAmount, randomState);
  if (v->line2.countdown == 0) step(&v->line2, v->randomAmount, randomState);
  *out1 = y1;
  *out2 = y2;
}

void plain_bank_process(PlainBank* bank, const float* const* inputs, float* const* outputs,
                        int32_t frames) {
  const float dry = bank->dry, wet = bank->wet;
  int32_t n;
  for (n = 0; n < frames; ++n) {
    /* Both inputs are read before the outputs are written, so a block may be processed in place. */
    const float x0 = inputs[0][n], x1 = inputs[1][n];
    float y0, y1;
    if (bank->serial) {
      float a0, a1, b0, b1, c0, c1;
      voiceFrame(&bank->voices[0], &bank->randomState, x0, x1, &a0, &a1);
      voiceFrame(&bank->voices[1], &bank->randomState, a0, a1, &b0, &b1);
      voiceFrame(&bank->voices[2], &bank->randomState, b0, b1, &c0, &c1);
      y0 = dry * x0 + wet * c0;
      y1 = dry * x1 + wet * c1;
    } else {
      float p0, p1, q0, q1, r0, r1;
      voiceFrame(&bank->voices[0], &bank->randomState, x0, x1, &p0, &p1);
      voiceFrame(&bank->voices[1], &bank->randomState, x0, x1, &q0, &q1);
      voiceFrame(&bank->voices[2], &bank->randomState, x0, x1, &r0, &r1);
      y0 = wet * ((r0 + q0) + p0) + dry * x0;
      y1 = wet * ((r1 + q1) + p1) + dry * x1;
    }
    outputs[0][n] = y0;
    outputs[1][n] = y1;
  }
}
