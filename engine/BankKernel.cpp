#include "engine/BankKernel.h"

#include <atomic>

namespace engine {
namespace {

const BankKernels* widestKernels() {
  return cpuHasIsa(KernelIsa::avx2) ? &bankKernelsAvx2() : &bankKernelsSse2();
}

// Chosen when the module is loaded, before any block can run; relaxed, since
// the kernels are constant tables and any of them gives the same samples.
std::atomic<const BankKernels*> activeKernels{widestKernels()};

}  // namespace

bool cpuHasIsa(KernelIsa isa) {
  // Also safe before the C++ runtime's own constructors have run. The check
  // includes the operating system's support for the wide registers.
  __builtin_cpu_init();
  switch (isa) {
    case KernelIsa::scalar:
    case KernelIsa::sse2:
      return true;  // the x86-64 baseline
    case KernelIsa::avx2:
      return __builtin_cpu_supports("avx2") != 0;
  }
  return false;
}

const char* isaName(KernelIsa isa) {
  switch (isa) {
    case KernelIsa::scalar: return "scalar";
    case KernelIsa::sse2: return "sse2";
    case KernelIsa::avx2: return "avx2";
  }
  return "?";
}

const BankKernels* activeBankKernels() { return activeKernels.load(std::memory_order_relaxed); }

bool forceBankKernels(KernelIsa isa) {
  if (!cpuHasIsa(isa)) return false;
  const BankKernels* chosen = nullptr;
  if (isa == KernelIsa::sse2) chosen = &bankKernelsSse2();
  if (isa == KernelIsa::avx2) chosen = &bankKernelsAvx2();
  activeKernels.store(chosen, std::memory_order_relaxed);
  return true;
}

}  // namespace engine
