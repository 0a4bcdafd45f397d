// A value handed between threads one whole word at a time: the writer stores
// it in one store, a reader on another thread sees either the old or the new
// value. No ordering beyond that is implied; on x86-64 these are plain moves.
#pragma once

#include <atomic>

namespace engine {

template <typename T>
class Shared {
 public:
  static_assert(std::atomic<T>::is_always_lock_free, "must be one machine word");
  constexpr Shared() : value_(T{}) {}
  constexpr explicit Shared(T value) : value_(value) {}
  Shared(const Shared& other) : value_(other.get()) {}
  Shared& operator=(const Shared& other) {
    set(other.get());
    return *this;
  }
  Shared& operator=(T value) {
    set(value);
    return *this;
  }
  T get() const { return value_.load(std::memory_order_relaxed); }
  void set(T value) { value_.store(value, std::memory_order_relaxed); }
  operator T() const { return get(); }  // reads like the value it holds

 private:
  std::atomic<T> value_;
};

}  // namespace engine
