// The per-block audio loop over the three voices: side by side or chained,
// mixed with the dry input, added into the outputs or replacing them. One
// kernel gives all four loops; the arrangement and the output mode are chosen
// once per block, the gains are read at every frame of the scalar loop and
// once per run of the vector kernel (they may be changed from another thread
// while the block runs). Requests posted to the voices from other threads
// are carried out at the start of the block.
#pragma once

#include "engine/BankKernel.h"
#include "engine/EnsembleVoice.h"
#include "engine/Shared.h"

#include <cstdint>

namespace engine {

constexpr int kVoiceCount = 3;

struct BlockGains {
  const Shared<float>* dry;  // gain of the dry input
  const Shared<float>* wet;  // gain of the voices' output, may be negative
};

// One frame of the three voices and the mix: the scalar frame, which is the
// reference for the vector kernel and takes every frame the kernel leaves.
template <bool Accumulate, bool Serial>
[[gnu::always_inline]] inline void processBankFrame(EnsembleVoice* voices,
                                                    EnsembleVoice::RunState* runs,
                                                    const float* const* inputs,
                                                    float* const* outputs, std::int32_t n,
                                                    BlockGains gains) {
  // Both inputs are read before anything of this frame is written: the host
  // may pass the same buffers as input and output.
  const float x0 = inputs[0][n];
  const float x1 = inputs[1][n];
  const float dry = gains.dry->get();
  const float wet = gains.wet->get();
  float y0;
  float y1;
  if constexpr (Serial) {
    float a0, a1, b0, b1, c0, c1;
    voices[0].renderFrame(runs[0], x0, x1, a0, a1);
    voices[1].renderFrame(runs[1], a0, a1, b0, b1);
    voices[2].renderFrame(runs[2], b0, b1, c0, c1);
    y0 = dry * x0 + wet * c0;
    y1 = dry * x1 + wet * c1;
  } else {
    float p0, p1, q0, q1, r0, r1;
    voices[0].renderFrame(runs[0], x0, x1, p0, p1);
    voices[1].renderFrame(runs[1], x0, x1, q0, q1);
    voices[2].renderFrame(runs[2], x0, x1, r0, r1);
    y0 = wet * ((r0 + q0) + p0) + dry * x0;
    y1 = wet * ((r1 + q1) + p1) + dry * x1;
  }
  if constexpr (Accumulate) {
    outputs[0][n] = y0 + outputs[0][n];
    outputs[1][n] = y1 + outputs[1][n];
  } else {
    outputs[0][n] = y0;
    outputs[1][n] = y1;
  }
}

// How a block was cut, for measurements; the module's own loop counts nothing.
struct NoBlockCounts {
  void scalarFrames(std::int32_t) {}
  void kernelRun(std::int32_t, bool) {}
};

// The block with the scalar frame alone: the reference loop.
template <bool Accumulate, bool Serial>
void processVoiceBlockScalar(EnsembleVoice* voices, const float* const* inputs,
                             float* const* outputs, std::int32_t frames, BlockGains gains) {
  EnsembleVoice::RunState runs[kVoiceCount] = {voices[0].beginRun(), voices[1].beginRun(),
                                               voices[2].beginRun()};
  for (std::int32_t n = 0; n < frames; ++n)
    processBankFrame<Accumulate, Serial>(voices, runs, inputs, outputs, n, gains);
  for (int v = 0; v < kVoiceCount; ++v) voices[v].endRun(runs[v]);
}

// The block cut into runs for the kernel, the frames between them scalar. A
// run is as long as all three voices allow, at most kMaxRunFrames: the gains
// and feedbacks are read once per run, so that a change from another thread
// is taken within that many frames, as a frame loop reading them at every
// frame may equally take it. A run in which a line reads what the last few
// frames wrote goes one frame at a time, still without the scalar frame's
// checks for steps and wraps.
constexpr std::int32_t kMaxRunFrames = 1024;
constexpr std::int32_t kMinFrameRun = 4;

template <bool Accumulate, bool Serial, typename Counts = NoBlockCounts>
void processVoiceBlockVector(EnsembleVoice* voices, const float* const* inputs,
                             float* const* outputs, std::int32_t frames, BlockGains gains,
                             const BankKernels& kernels, Counts counts = {}) {
  for (int v = 0; v < kVoiceCount; ++v) voices[v].applyPending();
  BankRun run;
  std::int32_t n = 0;
  while (n < frames) {
    std::int32_t length = frames - n < kMaxRunFrames ? frames - n : kMaxRunFrames;
    bool closeRead = false;
    for (int v = 0; v < kVoiceCount; ++v)
      run.voices[v] = &voices[v].planFor(kernels.width, length, closeRead);
    // A run one frame at a time pays for itself from a few frames on; the
    // last frames before a wrap or a step take the scalar frame.
    if (length >= (closeRead ? kMinFrameRun : kernels.width)) {
      run.in0 = inputs[0] + n;
      run.in1 = inputs[1] + n;
      run.out0 = outputs[0] + n;
      run.out1 = outputs[1] + n;
      run.dry = gains.dry->get();
      run.wet = gains.wet->get();
      run.frames = length;
      (closeRead ? kernels.frameByFrame : kernels.vectors)[Accumulate][Serial](run);
      for (int v = 0; v < kVoiceCount; ++v) voices[v].advance(length);
      counts.kernelRun(length, closeRead);
    } else {
      EnsembleVoice::RunState runs[kVoiceCount] = {voices[0].runState(), voices[1].runState(),
                                                   voices[2].runState()};
      for (std::int32_t frame = n; frame < n + length; ++frame)
        processBankFrame<Accumulate, Serial>(voices, runs, inputs, outputs, frame, gains);
      for (int v = 0; v < kVoiceCount; ++v) voices[v].endRun(runs[v]);
      counts.scalarFrames(length);
    }
    n += length;
  }
}

// A block shorter than a vector takes the scalar loop: it could hold no run
// of the kernel, and planning one would cost more than its frames.
template <bool Accumulate, bool Serial>
void processVoiceBlock(EnsembleVoice* voices, const float* const* inputs, float* const* outputs,
                       std::int32_t frames, BlockGains gains) {
  const BankKernels* kernels = activeBankKernels();
  if (kernels && frames >= kernels->width)
    processVoiceBlockVector<Accumulate, Serial>(voices, inputs, outputs, frames, gains, *kernels);
  else
    processVoiceBlockScalar<Accumulate, Serial>(voices, inputs, outputs, frames, gains);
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
