// A replacement of the global operator new and delete (every form) for the
// allocation-failure tests: it counts the allocations made while armed and
// makes the one at a chosen position fail, by throwing std::bad_alloc or, for
// the nothrow forms, by answering null. It also counts the blocks alive, so a
// test can see that a failed operation gave back everything it took.
//
// Linked into one test binary only: the replacement holds for the whole
// process. Single-threaded use.
#pragma once

namespace rel::alloc {

// From now on count allocations; the one at position `failAt` (0 = the next
// one) fails. A negative position fails none.
void arm(long failAt);
// Stops counting. Answers whether the chosen allocation was reached and failed.
bool disarm();
// Allocations counted since the last arm.
long counted();
// Blocks from operator new not yet deleted.
long live();

// Counts and fails allocations while it lives.
class Armed {
 public:
  explicit Armed(long failAt) { arm(failAt); }
  ~Armed() { finish(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
  // Disarms (once) and answers whether the failure was injected.
  bool finish() {
    if (active_) {
      failed_ = disarm();
      active_ = false;
    }
    return failed_;
  }

 private:
  bool active_ = true;
  bool failed_ = false;
};

}  // namespace rel::alloc
