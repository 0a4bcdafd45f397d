// The vector kernel for the x86-64 baseline: SSE2, vectors of four floats,
// two to a step so that a step covers eight frames as with AVX2.
#define QE_KERNEL_NAMESPACE sse2
#define QE_KERNEL_ENTRY bankKernelsSse2
#define QE_KERNEL_ISA KernelIsa::sse2
#define QE_KERNEL_NAME "sse2"
#define QE_KERNEL_WIDTH 8
#include "engine/BankKernelBody.inl"
