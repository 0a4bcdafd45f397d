// The body of the vector kernel, compiled once per instruction set: the file
// that includes it defines QE_KERNEL_NAMESPACE, QE_KERNEL_ENTRY, QE_KERNEL_ISA,
// QE_KERNEL_NAME and QE_KERNEL_WIDTH (floats per vector) and is compiled with
// that instruction set's flags. Everything but the entry is in an anonymous
// namespace, so that no function of it is shared with code compiled for
// another instruction set.
//
// Each frame is the scalar frame of the voice, lane by lane:
//   y1 = b1[next1] + (b1[read1] - b1[next1]) * (float(countdown1) * reciprocal1)
//   b1[write1] = finite((y2 * feedback1 + antiDenormal) + in1)
//   b2[write2] = finite((y1 * feedback2 + in2) - antiDenormal)
// and the mix of the block loop. A vector's loads all come before its
// stores, which is what lets a line read the slot that the same frame
// overwrites. The tail of a run shorter than a vector, and a run in which a
// line reads what the last few frames wrote, take the same code with plain
// floats, one frame after the other.
#include "engine/BankKernel.h"

#include <cstdint>

namespace engine {
namespace QE_KERNEL_NAMESPACE {
namespace {

constexpr int kWidth = QE_KERNEL_WIDTH;

// The vector types, of the compiler's vector extension. Loads and stores go
// through the unaligned variants, typed as floats, so that the compiler
// knows they touch samples only and keeps the kernel's pointers in registers.
typedef float Floats4 __attribute__((vector_size(16)));
typedef std::int32_t Ints4 __attribute__((vector_size(16)));
typedef float UnalignedFloats4 __attribute__((vector_size(16), aligned(4)));
typedef float Floats8 __attribute__((vector_size(32)));
typedef std::int32_t Ints8 __attribute__((vector_size(32)));
typedef float UnalignedFloats8 __attribute__((vector_size(32), aligned(4)));
template <int N>
struct VectorTypes;
template <>
struct VectorTypes<4> {
  using F = Floats4;
  using I = Ints4;
  using U = UnalignedFloats4;
  static constexpr I kFrames{0, 1, 2, 3};
};
template <>
struct VectorTypes<8> {
  using F = Floats8;
  using I = Ints8;
  using U = UnalignedFloats8;
  static constexpr I kFrames{0, 1, 2, 3, 4, 5, 6, 7};
};

template <int N>
struct Lanes {
  using F = typename VectorTypes<N>::F;
  using I = typename VectorTypes<N>::I;
  using U = typename VectorTypes<N>::U;
  static F load(const float* p) { return *reinterpret_cast<const U*>(p); }
  static void store(float* p, F v) { *reinterpret_cast<U*>(p) = v; }
  // x - (+0) is x for every x, -0 included; +0 + x would turn -0 into +0.
  static F broadcast(float x) { return x - F{}; }
  // countdown, countdown - 1, ... for the lanes' frames
  static I countdowns(std::int32_t first) { return (I{} + first) - VectorTypes<N>::kFrames; }
  // +a, -a, +a, ... for the lanes' frames: the sign bit flipped in odd lanes
  static F alternating(float first) {
    const I odd = (VectorTypes<N>::kFrames & 1) << 31;
    return __builtin_bit_cast(F, __builtin_bit_cast(I, broadcast(first)) ^ odd);
  }
  static F toFloat(I v) { return __builtin_convertvector(v, F); }
  // Infinities and NaNs become +0, everything else stays as it is.
  static F finiteOrZero(F x) {
    const I bits = __builtin_bit_cast(I, x);
    const I finite = (bits & 0x7FFFFFFF) < 0x7F800000;
    return __builtin_bit_cast(F, bits & finite);
  }
  static F advanceSign(F antiDenormal) { return antiDenormal; }  // N is even
};

template <>
struct Lanes<1> {
  using F = float;
  using I = std::int32_t;
  static F load(const float* p) { return *p; }
  static void store(float* p, F v) { *p = v; }
  static F broadcast(float x) { return x; }
  static I countdowns(std::int32_t first) { return first; }
  static F alternating(float first) { return first; }
  static F toFloat(I v) { return static_cast<float>(v); }
  static F finiteOrZero(F x) { return __builtin_isfinite(x) ? x : 0.0f; }
  static F advanceSign(F antiDenormal) { return -antiDenormal; }
};

static_assert(kWidth % 2 == 0, "the sign pattern of the anti-denormal constant repeats every two frames");

// One line's moving parts over a run.
template <int N>
struct LineLanes {
  using L = Lanes<N>;
  const float* read;
  const float* next;
  float* write;
  typename L::I countdown;
  typename L::F reciprocal;

  LineLanes(const LineRunView& view, std::int32_t offset)
      : read(view.read + offset),
        next(view.next + offset),
        write(view.write + offset),
        countdown(L::countdowns(view.countdown - offset)),
        reciprocal(L::broadcast(view.stepReciprocal)) {}

  typename L::F output() const {
    const typename L::F older = L::load(next);
    const typename L::F newer = L::load(read);
    const typename L::F frac = L::toFloat(countdown) * reciprocal;
    return older + (newer - older) * frac;
  }
  void advance() {
    read += N;
    next += N;
    write += N;
    countdown -= N;
  }
};

template <int N>
struct VoiceLanes {
  using L = Lanes<N>;
  using F = typename L::F;
  LineLanes<N> line1;
  LineLanes<N> line2;
  F feedback1;
  F feedback2;
  F antiDenormal;

  // `offset`: frames into the run.
  VoiceLanes(const VoiceRunView& view, std::int32_t offset)
      : line1(view.line1, view.done + offset),
        line2(view.line2, view.done + offset),
        feedback1(L::broadcast(view.feedback1)),
        feedback2(L::broadcast(view.feedback2)),
        // Runs and vectors start on even frames of the run: the sign at an
        // even offset is the run's first.
        antiDenormal(L::alternating(view.antiDenormal)) {}

  void process(F in1, F in2, F& out1, F& out2) {
    const F y1 = line1.output();
    const F y2 = line2.output();
    L::store(line1.write, L::finiteOrZero((y2 * feedback1 + antiDenormal) + in1));
    L::store(line2.write, L::finiteOrZero((y1 * feedback2 + in2) - antiDenormal));
    line1.advance();
    line2.advance();
    antiDenormal = L::advanceSign(antiDenormal);
    out1 = y1;
    out2 = y2;
  }
};

template <int N, bool Accumulate, bool Serial>
std::int32_t processFrames(const BankRun& run, std::int32_t first, std::int32_t count) {
  using L = Lanes<N>;
  using F = typename L::F;
  VoiceLanes<N> voice0(*run.voices[0], first);
  VoiceLanes<N> voice1(*run.voices[1], first);
  VoiceLanes<N> voice2(*run.voices[2], first);
  const F dry = L::broadcast(run.dry);
  const F wet = L::broadcast(run.wet);
  const float* const in0 = run.in0;
  const float* const in1 = run.in1;
  float* const out0 = run.out0;
  float* const out1 = run.out1;
  std::int32_t n = first;
  for (; n + N <= first + count; n += N) {
    const F x0 = L::load(in0 + n);
    const F x1 = L::load(in1 + n);
    F y0;
    F y1;
    if constexpr (Serial) {
      F a0, a1, b0, b1, c0, c1;
      voice0.process(x0, x1, a0, a1);
      voice1.process(a0, a1, b0, b1);
      voice2.process(b0, b1, c0, c1);
      y0 = dry * x0 + wet * c0;
      y1 = dry * x1 + wet * c1;
    } else {
      F p0, p1, q0, q1, r0, r1;
      voice0.process(x0, x1, p0, p1);
      voice1.process(x0, x1, q0, q1);
      voice2.process(x0, x1, r0, r1);
      y0 = wet * ((r0 + q0) + p0) + dry * x0;
      y1 = wet * ((r1 + q1) + p1) + dry * x1;
    }
    if constexpr (Accumulate) {
      L::store(out0 + n, y0 + L::load(out0 + n));
      L::store(out1 + n, y1 + L::load(out1 + n));
    } else {
      L::store(out0 + n, y0);
      L::store(out1 + n, y1);
    }
  }
  return n;
}

// The whole vectors of a run, one voice after the other over a chunk of
// frames, the voices' outputs kept in small arrays between the passes. A pass
// holds one voice's state in registers (six pointers, two countdowns and
// reciprocals, two feedbacks, the anti-denormal pattern); the three voices'
// together do not fit in sixteen vector registers, and spilling them cost
// more than the arrays do. Within a run no line steps, so the order in which
// the voices run changes nothing but the order of the same float operations
// on separate data. Inputs are read in every pass and the outputs written in
// the last, after the chunk's inputs have all been read: the host may pass
// the same buffers for both.
constexpr std::int32_t kChunkFrames = 256;
static_assert(kChunkFrames % kWidth == 0);

template <bool Accumulate, bool Serial>
std::int32_t processVectorsByVoice(const BankRun& run) {
  using L = Lanes<kWidth>;
  using F = typename L::F;
  VoiceLanes<kWidth> voice0(*run.voices[0], 0);
  VoiceLanes<kWidth> voice1(*run.voices[1], 0);
  VoiceLanes<kWidth> voice2(*run.voices[2], 0);
  const F dry = L::broadcast(run.dry);
  const F wet = L::broadcast(run.wet);
  const float* const in0 = run.in0;
  const float* const in1 = run.in1;
  float* const out0 = run.out0;
  float* const out1 = run.out1;
  // Chained: voice 0's output, then voice 1's. Side by side: voice 0's and voice 1's.
  alignas(32) float first0[kChunkFrames];
  alignas(32) float first1[kChunkFrames];
  alignas(32) float second0[kChunkFrames];
  alignas(32) float second1[kChunkFrames];
  const std::int32_t vectors = run.frames - run.frames % kWidth;
  for (std::int32_t start = 0; start < vectors; start += kChunkFrames) {
    const std::int32_t count = vectors - start < kChunkFrames ? vectors - start : kChunkFrames;
    const float* const x0 = in0 + start;
    const float* const x1 = in1 + start;
    for (std::int32_t n = 0; n < count; n += kWidth) {
      F a0, a1;
      voice0.process(L::load(x0 + n), L::load(x1 + n), a0, a1);
      L::store(first0 + n, a0);
      L::store(first1 + n, a1);
    }
    for (std::int32_t n = 0; n < count; n += kWidth) {
      F b0, b1;
      if constexpr (Serial)
        voice1.process(L::load(first0 + n), L::load(first1 + n), b0, b1);
      else
        voice1.process(L::load(x0 + n), L::load(x1 + n), b0, b1);
      L::store(second0 + n, b0);
      L::store(second1 + n, b1);
    }
    float* const y0 = out0 + start;
    float* const y1 = out1 + start;
    for (std::int32_t n = 0; n < count; n += kWidth) {
      const F dry0 = dry * L::load(x0 + n);
      const F dry1 = dry * L::load(x1 + n);
      F mix0, mix1;
      if constexpr (Serial) {
        F c0, c1;
        voice2.process(L::load(second0 + n), L::load(second1 + n), c0, c1);
        mix0 = dry0 + wet * c0;
        mix1 = dry1 + wet * c1;
      } else {
        F r0, r1;
        voice2.process(L::load(x0 + n), L::load(x1 + n), r0, r1);
        mix0 = wet * ((r0 + L::load(second0 + n)) + L::load(first0 + n)) + dry0;
        mix1 = wet * ((r1 + L::load(second1 + n)) + L::load(first1 + n)) + dry1;
      }
      if constexpr (Accumulate) {
        L::store(y0 + n, mix0 + L::load(y0 + n));
        L::store(y1 + n, mix1 + L::load(y1 + n));
      } else {
        L::store(y0 + n, mix0);
        L::store(y1 + n, mix1);
      }
    }
  }
  return vectors;
}

// The tail starts where the vectors stopped, a whole number of vectors and so
// an even number of frames into the run: its first sign is the run's first.
template <bool Accumulate, bool Serial>
void processRun(const BankRun& run) {
  const std::int32_t done = processVectorsByVoice<Accumulate, Serial>(run);
  if (done < run.frames) processFrames<1, Accumulate, Serial>(run, done, run.frames - done);
}

template <bool Accumulate, bool Serial>
void processRunFrameByFrame(const BankRun& run) {
  processFrames<1, Accumulate, Serial>(run, 0, run.frames);
}

}  // namespace
}  // namespace QE_KERNEL_NAMESPACE

const BankKernels& QE_KERNEL_ENTRY() {
  static constexpr BankKernels table{
      QE_KERNEL_ISA,
      QE_KERNEL_NAME,
      QE_KERNEL_NAMESPACE::kWidth,
      {{QE_KERNEL_NAMESPACE::processRun<false, false>, QE_KERNEL_NAMESPACE::processRun<false, true>},
       {QE_KERNEL_NAMESPACE::processRun<true, false>, QE_KERNEL_NAMESPACE::processRun<true, true>}},
      {{QE_KERNEL_NAMESPACE::processRunFrameByFrame<false, false>,
        QE_KERNEL_NAMESPACE::processRunFrameByFrame<false, true>},
       {QE_KERNEL_NAMESPACE::processRunFrameByFrame<true, false>,
        QE_KERNEL_NAMESPACE::processRunFrameByFrame<true, true>}}};
  return table;
}

}  // namespace engine
