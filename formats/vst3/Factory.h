// The VST 3 binary interface: the plug-in factory, with which a host lists a
// module's classes and creates them, in its three versions (class info 2 adds
// flags, sub-categories, vendor and versions; 3 adds UTF-16 texts and the
// host's context). GetPluginFactory answers one of these.
#pragma once

#include "formats/vst3/Base.h"

#include <cstddef>

namespace vst3 {

struct PFactoryInfo {
  enum FactoryFlags : int32 {
    kNoFlags = 0,
    kClassesDiscardable = 1 << 0,
    kLicenseCheck = 1 << 1,
    kComponentNonDiscardable = 1 << 3,
    kUnicode = 1 << 4,
  };
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};

constexpr int32 kManyInstances = 0x7FFFFFFF;  // a class's cardinality

struct PClassInfo {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};

// Class flags of PClassInfo2 and PClassInfoW.
enum ComponentFlags : uint32 {
  kDistributable = 1 << 0,  // component and controller may run apart
  kSimpleModeSupported = 1 << 1,
};

struct PClassInfo2 {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  char8 subCategories[128];  // separated by '|'
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

struct PClassInfoW {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char16 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo) == 116);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116);
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, classFlags) == 180);

class IPluginFactory : public FUnknown {
 public:
  virtual tresult QV3_API getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 QV3_API countClasses() = 0;
  virtual tresult QV3_API getClassInfo(int32 index, PClassInfo* info) = 0;
  virtual tresult QV3_API createInstance(FIDString cid, FIDString interfaceId, void** obj) = 0;
  static constexpr Uid iid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

 protected:
  ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
 public:
  virtual tresult QV3_API getClassInfo2(int32 index, PClassInfo2* info) = 0;
  static constexpr Uid iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

 protected:
  ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
 public:
  virtual tresult QV3_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult QV3_API setHostContext(FUnknown* context) = 0;
  static constexpr Uid iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

 protected:
  ~IPluginFactory3() = default;
};

// The class category of an audio effect's component, and of a controller
// class offered apart from it.
constexpr const char* kVstAudioEffectClass = "Audio Module Class";
constexpr const char* kVstComponentControllerClass = "Component Controller Class";

using GetFactoryProc = IPluginFactory* (QV3_API*)();

}  // namespace vst3
