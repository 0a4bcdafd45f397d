// The per-block audio loop over the three voices: side by side or chained,
// mixed with the dry input, added into the outputs or replacing them. One
// kernel gives all four loops; the arrangement and the output mode are chosen
// once per block, the gains are read at every frame (they may be changed from
// another thread while the block runs). Requests posted to the voices from
// other threads are carried out at the start of the block.
#pragma once

#include "engine/EnsembleVoice.h"
#include "engine/Shared.h"

#include <cstdint>

namespace engine {

constexpr int kVoiceCount = 3;

struct BlockGains {
  const Shared<float>* dry;  // gain of the dry input
  const Shared<float>* wet;  // gain of the voices' output, may be negative
};

template <bool Accumulate, bool Serial>
void processVoiceBlock(EnsembleVoice* voices, const float* const* inputs, float* const* outputs,
                       std::int32_t frames, BlockGains gains) {
  const float* in0 = inputs[0];
  const float* in1 = inputs[1];
  float* out0 = outputs[0];
  float* out1 = outputs[1];
  EnsembleVoice& voice0 = voices[0];
  EnsembleVoice& voice1 = voices[1];
  EnsembleVoice& voice2 = voices[2];
  EnsembleVoice::RunState run0 = voice0.beginRun();
  EnsembleVoice::RunState run1 = voice1.beginRun();
  EnsembleVoice::RunState run2 = voice2.beginRun();
  for (std::int32_t n = 0; n < frames; ++n) {
    // Both inputs are read before anything of this frame is written: the
    // host may pass the same buffers as input and output.
    const float x0 = in0[n];
    const float x1 = in1[n];
    const float dry = gains.dry->get();
    const float wet = gains.wet->get();
    float y0;
    float y1;
    if constexpr (Serial) {
      float a0, a1, b0, b1, c0, c1;
      voice0.renderFrame(run0, x0, x1, a0, a1);
      voice1.renderFrame(run1, a0, a1, b0, b1);
      voice2.renderFrame(run2, b0, b1, c0, c1);
      y0 = dry * x0 + wet * c0;
      y1 = dry * x1 + wet * c1;
    } else {
      float p0, p1, q0, q1, r0, r1;
      voice0.renderFrame(run0, x0, x1, p0, p1);
      voice1.renderFrame(run1, x0, x1, q0, q1);
      voice2.renderFrame(run2, x0, x1, r0, r1);
      y0 = wet * ((r0 + q0) + p0) + dry * x0;
      y1 = wet * ((r1 + q1) + p1) + dry * x1;
    }
    if constexpr (Accumulate) {
      out0[n] = y0 + out0[n];
      out1[n] = y1 + out1[n];
    } else {
      out0[n] = y0;
      out1[n] = y1;
    }
  }
  voice0.endRun(run0);
  voice1.endRun(run1);
  voice2.endRun(run2);
}

// Runs one block; frames <= 0 touches nothing.
template <bool Accumulate>
void processVoiceBank(EnsembleVoice* voices, bool serial, const float* const* inputs,
                      float* const* outputs, std::int32_t frames, BlockGains gains) {
  if (frames <= 0) return;
  if (serial)
    processVoiceBlock<Accumulate, true>(voices, inputs, outputs, frames, gains);
  else
    processVoiceBlock<Accumulate, false>(voices, inputs, outputs, frames, gains);
}

}  // namespace engine
