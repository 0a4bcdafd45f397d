/*
 * Loads a plug-in module, finds its entry point and drives one effect through the record that the
 * entry point returns. Calls to the plug-in go through the record's function pointers. Calls from
 * it arrive at the static callback, which finds the owning Plugin in a process-wide registry, or
 * through a per-thread pointer while the entry point is still running. create() enters the record
 * in the registry and close() takes it out.
 */
#include "host/PluginHost.h"

#include "host/ModuleLoader.h"

#include <cstring>
#include <map>

namespace host {
namespace {

// Which Plugin an effect record belongs to. The first call of an entry point
// (the version request) comes before the record exists; it is recorded
// against the Plugin being created on this thread.
std::mutex registryMutex;
// Holds a record from the end of create() until close() has sent effClose. Read and changed only
// under registryMutex.
std::map<const AEffect*, Plugin*> registry;
thread_local Plugin* constructing = nullptr;

}  // namespace

std::unique_ptr<Module> Module::open(const std::string& path, std::string& error,
                                     const std::string& entryName) {
  std::string why;
  void* handle = loader::load(path, why);
  if (!handle) {
    error = "cannot load " + path + ": " + why;
    return nullptr;
  }
  const char* names[] = {"VSTPluginMain", "main"};
  std::string found;
  void* entry = nullptr;
  // A name given by the caller is the only one tried; there is no fallback to the usual two.
  if (!entryName.empty()) {
    entry = loader::find(handle, entryName.c_str());
    found = entryName;
  } else {
    for (const char* name : names) {
      entry = loader::find(handle, name);
      if (entry) {
        found = name;
        break;
      }
    }
  }
  if (!entry) {
    error = path + " has no VST 2 entry point (" +
            (entryName.empty() ? std::string("VSTPluginMain or main") : entryName) + ")";
    // No Module owns the handle yet, so it has to be unloaded by hand here.
    loader::unload(handle);
    return nullptr;
  }
  return std::unique_ptr<Module>(
      new Module(handle, reinterpret_cast<EntryPoint>(entry), found, path));
}

Module::~Module() { loader::unload(handle_); }

void* Module::symbol(const char* name) const { return loader::find(handle_, name); }

std::unique_ptr<Plugin> Plugin::create(const Module& module, std::string& error,
                                       HostOptions options) {
  std::unique_ptr<Plugin> plugin(new Plugin(options));
  // Set only around the entry point call, so that the version request made inside it finds this
  // Plugin although the registry has no record for it yet.
  constructing = plugin.get();
  AEffect* effect = module.entry()(&Plugin::callback);
  constructing = nullptr;
  if (!effect) {
    error = "the entry point " + module.entryName() + " of " + module.path() + " answered null";
    return nullptr;
  }
  // effect_ is still null here, so destroying the Plugin sends no effClose through a record that
  // failed the check.
  if (effect->magic != vst2::kEffectMagic) {
    error = module.path() + " answered a record without the VST magic";
    return nullptr;
  }
  plugin->effect_ = effect;
  std::lock_guard<std::mutex> lock(registryMutex);
  registry[effect] = plugin.get();
  return plugin;
}

Plugin::~Plugin() { close(); }

void Plugin::close() {
  // Makes a second close() do nothing, as when the destructor runs after an explicit close or
  // after a failed create().
  if (!effect_) return;
  AEffect* effect = effect_;
  // Sent while the record is still registered, so calls the plug-in makes during its shutdown
  // still reach this Plugin. Afterwards the pointer serves only as the key to erase.
  effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
  effect_ = nullptr;
  std::lock_guard<std::mutex> lock(registryMutex);
  registry.erase(effect);
}

VstIntPtr Plugin::callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                           void* ptr, float opt) {
  Plugin* plugin = nullptr;
  {
    // Held for the lookup only. The reaction below may end in close(), which locks the same
    // non-recursive mutex and would otherwise deadlock.
    std::lock_guard<std::mutex> lock(registryMutex);
    auto found = registry.find(effect);
    if (found != registry.end()) plugin = found->second;
  }
  if (!plugin) plugin = constructing;
  if (plugin) {
    const HostCall call{effect, opcode, index, value, ptr, opt, std::this_thread::get_id()};
    plugin->record(call);
    // effect_ is null until create() has accepted the record, so the early version request is
    // recorded but triggers no reaction.
    if (plugin->effect_ && plugin->options_.reaction) plugin->options_.reaction(*plugin, call);
  }
  switch (opcode) {
    case vst2::audioMasterVersion:
      return plugin ? plugin->options_.versionAnswer : 2400;
    default:
      return 0;
  }
}

void Plugin::record(const HostCall& call) {
  std::lock_guard<std::mutex> lock(callsMutex_);
  calls_.push_back(call);
}

std::vector<HostCall> Plugin::calls() const {
  std::lock_guard<std::mutex> lock(callsMutex_);
  return calls_;
}

void Plugin::clearCalls() {
  std::lock_guard<std::mutex> lock(callsMutex_);
  calls_.clear();
}

VstIntPtr Plugin::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                           float opt) {
  // Goes through close() so that the record is also forgotten and the destructor does not send
  // effClose again. The answer is 1 whatever the plug-in returned.
  if (opcode == vst2::effClose) {
    close();
    return 1;
  }
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Plugin::setParameter(VstInt32 index, float value) {
  effect_->setParameter(effect_, index, value);
}

float Plugin::getParameter(VstInt32 index) { return effect_->getParameter(effect_, index); }

void Plugin::process(float** inputs, float** outputs, VstInt32 frames) {
  effect_->process(effect_, inputs, outputs, frames);
}

void Plugin::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
  effect_->processReplacing(effect_, inputs, outputs, frames);
}

namespace {
// The zeroed buffer turns a request the plug-in ignores into an empty string. The last byte is
// forced to zero, so the result has at most 255 characters.
std::string textRequest(Plugin& plugin, VstInt32 opcode, VstInt32 index) {
  char buffer[256];
  std::memset(buffer, 0, sizeof(buffer));
  plugin.dispatch(opcode, index, 0, buffer, 0.0f);
  buffer[sizeof(buffer) - 1] = 0;
  return buffer;
}
}  // namespace

std::string Plugin::parameterName(VstInt32 index) {
  return textRequest(*this, vst2::effGetParamName, index);
}
std::string Plugin::parameterLabel(VstInt32 index) {
  return textRequest(*this, vst2::effGetParamLabel, index);
}
std::string Plugin::parameterDisplay(VstInt32 index) {
  return textRequest(*this, vst2::effGetParamDisplay, index);
}
std::string Plugin::programName() { return textRequest(*this, vst2::effGetProgramName, 0); }

// The rate and block size are set while the effect is still switched off; effMainsChanged with
// value 1 switches it on last.
void Plugin::start(float sampleRate, VstInt32 blockSize) {
  dispatch(vst2::effOpen);
  dispatch(vst2::effSetSampleRate, 0, 0, nullptr, sampleRate);
  dispatch(vst2::effSetBlockSize, 0, blockSize);
  dispatch(vst2::effMainsChanged, 0, 1);
}

}  // namespace host
