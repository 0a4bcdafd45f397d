// The editor's edits on their way to the host: a fixed ring of records that
// one thread (the main thread, where the editor runs) fills and one other
// (the thread of process or flush) empties. Wait-free on both ends, no
// allocation after construction. A full ring drops the new edit's value but
// never a gesture's begin or end, which have room kept for them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace clapfmt {

struct Edit {
  enum Kind : std::uint8_t { begin, value, end };
  Kind kind;
  std::int32_t index;  // parameter
  float normalised;    // for `value`
};

class EditQueue {
 public:
  static constexpr std::uint32_t kCapacity = 256;  // a power of two

  // [producer] False when there is no room.
  bool push(const Edit& edit) {
    const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
    const std::uint32_t used = tail - head_.load(std::memory_order_acquire);
    // The last places are kept for begins and ends, so that no gesture is left open.
    const std::uint32_t limit = edit.kind == Edit::value ? kCapacity - kReserved : kCapacity;
    if (used >= limit) return false;
    ring_[tail % kCapacity] = edit;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // [consumer] False when empty.
  bool pop(Edit& edit) {
    const std::uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    edit = ring_[head % kCapacity];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // [consumer] The first edit without taking it.
  bool peek(Edit& edit) const {
    const std::uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    edit = ring_[head % kCapacity];
    return true;
  }

 private:
  static constexpr std::uint32_t kReserved = 32;
  std::array<Edit, kCapacity> ring_{};
  std::atomic<std::uint32_t> head_{0};  // next to take, written by the consumer
  std::atomic<std::uint32_t> tail_{0};  // next to fill, written by the producer
};

}  // namespace clapfmt
