// The plug-in side of the COM-style objects: a reference count and a
// queryInterface that hands out each of a class's interfaces by its id.
#pragma once

#include "formats/vst3/Base.h"

#include <atomic>

namespace vst3 {

// Answers `interfaceId` from the interfaces listed (FUnknown and, for one
// that derives from another, the base too, as the caller lists them), adding
// a reference. Each entry pairs an id with the object's pointer as that
// interface.
struct InterfaceEntry {
  const Uid* id;
  void* pointer;
};

template <std::size_t N>
tresult answerQuery(const InterfaceEntry (&entries)[N], const TUID interfaceId, void** obj,
                    FUnknown* self) {
  if (!obj) return kInvalidArgument;
  for (const InterfaceEntry& entry : entries) {
    if (entry.id->matches(interfaceId)) {
      *obj = entry.pointer;
      self->addRef();
      return kResultOk;
    }
  }
  *obj = nullptr;
  return kNoInterface;
}

// A thread-safe reference count; the object deletes itself when it reaches 0
// (see the classes' release).
class RefCount {
 public:
  uint32 add() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32 remove() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

 private:
  std::atomic<uint32> count_{1};
};

// Copies ASCII text into a UTF-16 buffer of `capacity` units, cut to fit.
inline void copyText(const char* text, char16* out, std::size_t capacity) {
  std::size_t n = 0;
  for (; text[n] != 0 && n + 1 < capacity; ++n) out[n] = static_cast<char16>(static_cast<unsigned char>(text[n]));
  out[n] = 0;
}

// A NUL-terminated copy that always fits `capacity` bytes.
inline void copyText(const char* text, char* out, std::size_t capacity) {
  std::size_t n = 0;
  for (; text[n] != 0 && n + 1 < capacity; ++n) out[n] = text[n];
  out[n] = 0;
}

}  // namespace vst3
