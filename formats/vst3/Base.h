// The VST 3 binary interface, part 1: the basic types, the result codes, the
// 16-byte interface identifiers and FUnknown, the root of every interface.
// Written from the published interface facts (identifiers, method order,
// calling convention, record layouts).
//
// Every interface is a C++ class of pure virtual methods with no virtual
// destructor, so that its table of methods is the plain list of its methods
// in declaration order, after those of its base: the C++ ABI on Linux, and
// the COM layout that MinGW's compiler gives on Windows x64.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define QV3_API __stdcall  // the format's calling convention; x64 has only one
#else
#define QV3_API
#endif

namespace vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using CString = const char8*;
using FIDString = const char8*;  // a class or platform name, NUL-terminated
using TUID = char[16];

// Result codes. Windows uses the COM values; every other system the small ones.
#if defined(_WIN32)
constexpr tresult kNoInterface = static_cast<tresult>(0x80004002L);
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = kResultOk;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057L);
constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001L);
constexpr tresult kInternalError = static_cast<tresult>(0x80004005L);
constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFL);
constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000EL);
#else
constexpr tresult kNoInterface = -1;
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = kResultOk;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;
#endif

// An interface or class identifier, written as four 32-bit words. On Windows
// its bytes are those of a COM GUID (the first word and the two halves of the
// second little-endian, the rest in order); elsewhere all four words are
// stored big-endian.
struct Uid {
  char bytes[16];

  bool matches(const char* other) const { return other && std::memcmp(bytes, other, 16) == 0; }
  const char* data() const { return bytes; }
};

constexpr char uidByte(uint32 word, int shift) { return static_cast<char>((word >> shift) & 0xFFu); }

constexpr Uid makeUid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
#if defined(_WIN32)
  return Uid{{uidByte(l1, 0), uidByte(l1, 8), uidByte(l1, 16), uidByte(l1, 24),
              uidByte(l2, 16), uidByte(l2, 24), uidByte(l2, 0), uidByte(l2, 8),
              uidByte(l3, 24), uidByte(l3, 16), uidByte(l3, 8), uidByte(l3, 0),
              uidByte(l4, 24), uidByte(l4, 16), uidByte(l4, 8), uidByte(l4, 0)}};
#else
  return Uid{{uidByte(l1, 24), uidByte(l1, 16), uidByte(l1, 8), uidByte(l1, 0),
              uidByte(l2, 24), uidByte(l2, 16), uidByte(l2, 8), uidByte(l2, 0),
              uidByte(l3, 24), uidByte(l3, 16), uidByte(l3, 8), uidByte(l3, 0),
              uidByte(l4, 24), uidByte(l4, 16), uidByte(l4, 8), uidByte(l4, 0)}};
#endif
}

// The root interface: identity and reference counting. queryInterface adds a
// reference to what it hands out; release answers the count left.
class FUnknown {
 public:
  virtual tresult QV3_API queryInterface(const TUID interfaceId, void** obj) = 0;
  virtual uint32 QV3_API addRef() = 0;
  virtual uint32 QV3_API release() = 0;
  static constexpr Uid iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

 protected:
  ~FUnknown() = default;
};

// What a component or controller is first given (initialize) and last told (terminate).
class IPluginBase : public FUnknown {
 public:
  virtual tresult QV3_API initialize(FUnknown* context) = 0;
  virtual tresult QV3_API terminate() = 0;
  static constexpr Uid iid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

 protected:
  ~IPluginBase() = default;
};

// The host itself, as the context of initialize.
class IHostApplication : public FUnknown {
 public:
  virtual tresult QV3_API getName(String128 name) = 0;
  virtual tresult QV3_API createInstance(TUID cid, TUID interfaceId, void** obj) = 0;
  static constexpr Uid iid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

 protected:
  ~IHostApplication() = default;
};

}  // namespace vst3
