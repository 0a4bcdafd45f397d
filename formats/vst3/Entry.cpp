// The module's entry points and its factory. Hosts call the module entry
// first (ModuleEntry on Linux, InitDll on Windows), then GetPluginFactory,
// and the module exit last; nothing else leaves the module.
#include "formats/vst3/EffectPlugin.h"
#include "formats/vst3/Factory.h"

#include <cstring>
#include <iterator>
#include <type_traits>

#if defined(_WIN32)
#include <windows.h>

#include "guikit/Platform.h"
#endif

#ifndef QE_VERSION_TEXT
#error "QE_VERSION_TEXT names the product's version"
#endif

namespace vst3 {
namespace {

constexpr const char* kVendor = "Quorvane";
constexpr const char* kClassName = "Quorvane Ensemble";
constexpr const char* kSubCategories = "Fx|Modulation";
constexpr const char* kSdkVersion = "VST 3.7.0";  // the interface version these declarations follow

// The one class, in any of the three class records (the later two add the
// sub-categories, vendor and versions; the last one in UTF-16).
template <typename Info>
tresult describe(int32 index, Info* info) {
  if (index != 0 || !info) return kInvalidArgument;
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->cid, kEffectClassId.bytes, sizeof info->cid);
  info->cardinality = kManyInstances;
  copyText(kVstAudioEffectClass, info->category, std::size(info->category));
  copyText(kClassName, info->name, std::size(info->name));
  if constexpr (!std::is_same_v<Info, PClassInfo>) {
    copyText(kSubCategories, info->subCategories, std::size(info->subCategories));
    copyText(kVendor, info->vendor, std::size(info->vendor));
    copyText(QE_VERSION_TEXT, info->version, std::size(info->version));
    copyText(kSdkVersion, info->sdkVersion, std::size(info->sdkVersion));
  }
  return kResultOk;
}

// One factory for the module's lifetime; counting references does not end it.
class EffectFactory final : public IPluginFactory3 {
 public:
  tresult QV3_API queryInterface(const TUID interfaceId, void** obj) override {
    const InterfaceEntry entries[] = {
        {&FUnknown::iid, static_cast<FUnknown*>(this)},
        {&IPluginFactory::iid, static_cast<IPluginFactory*>(this)},
        {&IPluginFactory2::iid, static_cast<IPluginFactory2*>(this)},
        {&IPluginFactory3::iid, static_cast<IPluginFactory3*>(this)},
    };
    return answerQuery(entries, interfaceId, obj, this);
  }
  uint32 QV3_API addRef() override { return 1; }
  uint32 QV3_API release() override { return 1; }

  tresult QV3_API getFactoryInfo(PFactoryInfo* info) override {
    if (!info) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    copyText(kVendor, info->vendor, sizeof info->vendor);
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
  }

  int32 QV3_API countClasses() override { return 1; }

  tresult QV3_API getClassInfo(int32 index, PClassInfo* info) override { return describe(index, info); }
  // No kDistributable: component and controller are one object.
  tresult QV3_API getClassInfo2(int32 index, PClassInfo2* info) override { return describe(index, info); }
  tresult QV3_API getClassInfoUnicode(int32 index, PClassInfoW* info) override { return describe(index, info); }

  tresult QV3_API setHostContext(FUnknown*) override { return kResultOk; }

  tresult QV3_API createInstance(FIDString cid, FIDString interfaceId, void** obj) override {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!kEffectClassId.matches(cid)) return kNoInterface;
    EffectPlugin* plugin = nullptr;
    try {
      plugin = new EffectPlugin;
    } catch (...) {
      return kOutOfMemory;
    }
    if (plugin->initFailed()) {
      plugin->release();
      return kOutOfMemory;
    }
    const tresult result = plugin->queryInterface(interfaceId, obj);
    plugin->release();  // the host's reference, if any, is the one the query added
    return result;
  }
};

EffectFactory factory;

}  // namespace
}  // namespace vst3

#if defined(_WIN32)
// The exports are listed in the module's .def file.
#define QE_EXPORT extern "C"

// Keeps the module instance handle, which the GUI kit needs for the pictures
// and its window class. On unload (not at process exit) the window class goes too.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  guikit::setModuleInstance(instance);
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) guikit::releaseWindowClass();
  return TRUE;
}

QE_EXPORT bool QV3_API InitDll() { return true; }
QE_EXPORT bool QV3_API ExitDll() { return true; }
#else
#define QE_EXPORT extern "C" __attribute__((visibility("default")))

QE_EXPORT bool ModuleEntry(void*) { return true; }
QE_EXPORT bool ModuleExit() { return true; }
#endif

QE_EXPORT vst3::IPluginFactory* QV3_API GetPluginFactory() { return &vst3::factory; }
