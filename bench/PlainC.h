/* The ensemble as a plain C programmer would write it, for comparison: the
   state in structs, one loop over the frames with each voice's frame written
   inline, compiled as C at -O2 with the same float operations in the same
   order as the engine, so the same samples (the benchmark checks). */
#ifndef QE_BENCH_PLAIN_C_H
#define QE_BENCH_PLAIN_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  float* buffer; /* length samples */
  int32_t length;
  int32_t writePos, readOffset, modOffset, delay, depth, peak, direction, stepLength, countdown;
  float stepReciprocal;
} PlainLine;

typedef struct {
  PlainLine line1, line2;
  float feedback1, feedback2, randomAmount, antiDenormal;
} PlainVoice;

typedef struct {
  PlainVoice voices[3];
  int serial;
  float dry, wet;
  int32_t randomState;
} PlainBank;

void plain_bank_process(PlainBank* bank, const float* const* inputs, float* const* outputs,
                        int32_t frames);

#ifdef __cplusplus
}
#endif

#endif
