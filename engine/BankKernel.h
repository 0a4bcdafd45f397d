// The vector kernel of the block loop: many frames of the three voices at a
// time, for a stretch of frames in which no line takes a modulation step, no
// buffer index wraps and every line reads only samples written before the
// vector that reads them. Over such a run the read point moves one sample per
// frame and the interpolation fraction is countdown x reciprocal with the
// countdown falling by one, so each lane does exactly the float operations of
// the scalar frame, in the same order, and rounds the same.
//
// The block loop (VoiceBank.h) cuts a block into runs and leaves the steps
// and wraps to the scalar frame. A run in which a line reads what the last
// few frames wrote goes frame by frame, with the same code on plain floats. One source (BankKernelBody.inl) is compiled once per
// instruction set; the instruction set is chosen once per process from what
// the CPU has. Nothing here depends on anything else of the engine, so that
// no inline function of another header is ever compiled with the wider
// instruction set.
//
// Threads: the kernels run on the audio thread; the choice is made on first
// use, and a test may force another one between blocks.
#pragma once

#include <cstdint>

namespace engine {

// One line over a plan: where its first frame reads, reads the neighbour and
// writes, and its countdown at that frame. The slots of the plan's last
// frame are still inside the buffer.
struct LineRunView {
  const float* read;       // read point, first frame
  const float* next;       // the neighbour it glides from, first frame
  float* write;            // slot the first frame writes
  std::int32_t countdown;  // frames to the next step, first frame; > frames of the plan
  float stepReciprocal;
};

// One voice over a plan, which may take several runs: a run starts `done`
// frames after the plan's first frame. The lines' part stays as it was made,
// so that a run costs the planner one count and no rewritten view.
struct VoiceRunView {
  LineRunView line1;
  LineRunView line2;
  float feedback1;     // gain of line 2's output into line 1, for the whole run
  float feedback2;
  float antiDenormal;  // value at the run's first frame; the sign alternates per frame
  std::int32_t done;   // frames of the plan already run
};

// A run of frames of the bank: inputs and outputs start at the run's first frame.
struct BankRun {
  const float* in0;
  const float* in1;
  float* out0;
  float* out1;
  float dry;  // gains for the whole run
  float wet;
  std::int32_t frames;
  const VoiceRunView* voices[3];
};

using BankRunKernel = void (*)(const BankRun& run);

enum class KernelIsa { scalar, sse2, avx2 };

struct BankKernels {
  KernelIsa isa;
  const char* name;
  // Frames per vector: runs in which a line reads closer than this behind
  // its write point go frame by frame.
  std::int32_t width;
  BankRunKernel vectors[2][2];       // [accumulate][serial]
  BankRunKernel frameByFrame[2][2];  // the same, one frame after the other
};

// The kernels for one instruction set; each is compiled in a file of its own.
const BankKernels& bankKernelsSse2();
const BankKernels& bankKernelsAvx2();

// What the block loop uses: null for the scalar frame alone. Chosen once per
// process, the widest the CPU runs.
const BankKernels* activeBankKernels();
bool cpuHasIsa(KernelIsa isa);
const char* isaName(KernelIsa isa);
// For tests and benchmarks: use the given instruction set from the next block
// on (scalar: the scalar frame alone). False if the CPU lacks it.
bool forceBankKernels(KernelIsa isa);

}  // namespace engine
