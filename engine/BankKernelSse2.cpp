// The vector kernel for the x86-64 baseline: SSE2, vectors of four floats.
#define QE_KERNEL_NAMESPACE sse2
#define QE_KERNEL_ENTRY bankKernelsSse2
#define QE_KERNEL_ISA KernelIsa::sse2
#define QE_KERNEL_NAME "sse2"
#define QE_KERNEL_WIDTH 4
#include "engine/BankKernelBody.inl"
