/*
 * Replaces the global operator new and delete with versions that go through a few shared helpers
 * over the C heap. Each new form asks shouldFail first and reaches take only if the answer is no,
 * so an injected failure touches neither the heap nor the live count. The delete forms end in
 * release or releaseAligned, which lower that count again. The counters are process-wide atomics,
 * and arm has to run before allocations are counted.
 */
#include "tests/reliability/CountingAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace rel::alloc {
namespace {

// Constant-initialized, so an operator new that runs during another file's static initialization
// already finds valid values.
std::atomic<bool> gArmed{false};
std::atomic<long> gCounted{0};
std::atomic<long> gFailAt{-1};
std::atomic<bool> gFailed{false};
std::atomic<long> gLive{0};

// Answers true when this allocation is the one to fail.
bool shouldFail() {
  if (!gArmed.load(std::memory_order_relaxed)) return false;
  // fetch_add gives the value before the increment: after arm(2) the positions run 0, 1, 2, so the
  // third allocation fails and counted() reads 3. Later positions are past the mark, so the retry
  // succeeds.
  const long position = gCounted.fetch_add(1, std::memory_order_relaxed);
  if (position != gFailAt.load(std::memory_order_relaxed)) return false;
  gFailed.store(true, std::memory_order_relaxed);
  return true;
}

void* take(std::size_t size, std::size_t alignment) {
  // malloc(0) may answer null, which allocateOrThrow would take for exhausted memory.
  if (size == 0) size = 1;
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size);
  } else {
    // Rounds up to a multiple of the alignment, as aligned_alloc may require: 100 bytes at
    // alignment 64 become 128.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
#if defined(_WIN32)
    block = _aligned_malloc(rounded, alignment);  // the C runtime has no aligned_alloc
#else
    block = std::aligned_alloc(alignment, rounded);
#endif
  }
  if (block) gLive.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
  if (shouldFail()) throw std::bad_alloc();
  void* block = take(size, alignment);
  if (!block) throw std::bad_alloc();
  return block;
}

void* allocateOrNull(std::size_t size, std::size_t alignment) noexcept {
  if (shouldFail()) return nullptr;
  return take(size, alignment);
}

void release(void* block) noexcept {
  // Deleting null is legal and must not lower the live count.
  if (!block) return;
  gLive.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

// A block from an aligned new.
void releaseAligned(void* block, std::size_t alignment) noexcept {
#if defined(_WIN32)
  if (!block) return;
  // Same threshold as in take: these blocks came from malloc, and _aligned_free must not get them.
  if (alignment <= alignof(std::max_align_t)) return release(block);
  gLive.fetch_sub(1, std::memory_order_relaxed);
  _aligned_free(block);
#else
  (void)alignment;
  // free accepts blocks from both malloc and aligned_alloc.
  release(block);
#endif
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

// Counting is switched on last, after the old results are cleared. gLive is kept, because blocks
// from before may still be deleted; compare live() with an earlier reading.
void arm(long failAt) {
  gCounted.store(0);
  gFailAt.store(failAt);
  gFailed.store(false);
  gArmed.store(true);
}

// Leaves gCounted as it is, so counted() can still be read afterwards.
bool disarm() {
  gArmed.store(false);
  return gFailed.load();
}

long counted() { return gCounted.load(); }
long live() { return gLive.load(); }

}  // namespace rel::alloc

using rel::alloc::allocateOrNull;
using rel::alloc::allocateOrThrow;
using rel::alloc::kPlain;
using rel::alloc::release;
using rel::alloc::releaseAligned;

void* operator new(std::size_t size) { return allocateOrThrow(size, kPlain); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t align) {
  return allocateOrThrow(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return allocateOrThrow(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocateOrNull(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocateOrNull(size, static_cast<std::size_t>(align));
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
// The nothrow deletes run when a constructor throws after the matching nothrow new.
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t align) noexcept {
  releaseAligned(block, static_cast<std::size_t>(align));
}
void operator delete[](void* block, std::align_val_t align) noexcept {
  releaseAligned(block, static_cast<std::size_t>(align));
}
void operator delete(void* block, std::size_t, std::align_val_t align) noexcept {
  releaseAligned(block, static_cast<std::size_t>(align));
}
void operator delete[](void* block, std::size_t, std::align_val_t align) noexcept {
  releaseAligned(block, static_cast<std::size_t>(align));
}
void operator delete(void* block, std::align_val_t align, const std::nothrow_t&) noexcept {
  releaseAligned(block, static_cast<std::size_t>(align));
}
void operator delete[](void* block, std::align_val_t align, const std::nothrow_t&) noexcept {
  releaseAligned(block, static_cast<std::size_t>(align));
}
