// The vector kernel for CPUs with AVX2: vectors of eight floats. Compiled
// with -mavx2 (no FMA: every product is rounded before its sum) and run only
// where the CPU has AVX2.
#define QE_KERNEL_NAMESPACE avx2
#define QE_KERNEL_ENTRY bankKernelsAvx2
#define QE_KERNEL_ISA KernelIsa::avx2
#define QE_KERNEL_NAME "avx2"
#define QE_KERNEL_WIDTH 8
#include "engine/BankKernelBody.inl"
