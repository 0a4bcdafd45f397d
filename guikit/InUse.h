// Teardown of an object that may be closed while it is in use: from inside
// one of its own calls (a host that answers a call of ours by closing us), or
// from another thread while a call is in flight. Each use is bracketed by
// enter() and leave(); close() asks for the teardown. Exactly one party is
// told to tear the object down: close() itself when nothing is in use, else
// the leave() that ends the last use. The count of uses and the close request
// are one atomic word, so checking for uses and marking the close are one
// step, whichever threads they run on.
//
// What no count can make safe is a use that starts after the teardown: once
// close() has answered `now`, or the last leave() true, the object is gone,
// and nothing may enter it again.
#pragma once

#include <atomic>
#include <cstdint>

namespace guikit {

class InUse {
 public:
  enum class Close {
    now,       // nothing in use: the caller tears the object down
    deferred,  // in use: the last leave() answers true
    again,     // a close was asked for already; nothing to do
  };

  void enter() noexcept { state_.fetch_add(kOneUse, std::memory_order_acq_rel); }
  // True when this ends the last use of an object whose close was asked for:
  // the caller tears it down now.
  [[nodiscard]] bool leave() noexcept {
    return state_.fetch_sub(kOneUse, std::memory_order_acq_rel) == (kClosing | kOneUse);
  }
  [[nodiscard]] Close close() noexcept {
    const std::uint32_t before = state_.fetch_or(kClosing, std::memory_order_acq_rel);
    if ((before & kClosing) != 0) return Close::again;
    return before == 0 ? Close::now : Close::deferred;
  }

  bool closing() const noexcept { return (state_.load(std::memory_order_acquire) & kClosing) != 0; }
  bool inUse() const noexcept { return (state_.load(std::memory_order_acquire) & ~kClosing) != 0; }

 private:
  static constexpr std::uint32_t kClosing = 0x80000000u;
  static constexpr std::uint32_t kOneUse = 1;
  std::atomic<std::uint32_t> state_{0};
};

}  // namespace guikit
