// Host side of the VST 2 interface: opens a plug-in module the way a host
// does (dlopen or LoadLibrary, entry point lookup), supplies a host callback that records
// every call the plug-in makes, and wraps the dispatcher and audio calls.
// Used by the black-box tests, the renderer and the benchmarks.
#pragma once

#include "formats/vst2/aeffect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

using EntryPoint = AEffect* (*)(audioMasterCallback);

// One loaded module file. Closing it (destruction) unloads the code, so every
// Plugin made from it must be gone first.
class Module {
 public:
  // Opens `path` with dlopen (LoadLibrary on Windows; the path is UTF-8) and
  // resolves `entryName`, or, when it is empty, "VSTPluginMain" first and
  // then "main", as hosts do. On failure answers null and says why in `error`.
  static std::unique_ptr<Module> open(const std::string& path, std::string& error,
                                      const std::string& entryName = {});
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  EntryPoint entry() const { return entry_; }
  const std::string& entryName() const { return entryName_; }
  const std::string& path() const { return path_; }
  // Looks up any exported symbol, for tests of what the module exports.
  void* symbol(const char* name) const;
  // Whether `address` lies in this module's own code or data.
  bool contains(const void* address) const;

 private:
  Module(void* handle, EntryPoint entryPoint, std::string name, std::string file)
      : handle_(handle), entry_(entryPoint), entryName_(std::move(name)), path_(std::move(file)) {}
  void* handle_;
  EntryPoint entry_;
  std::string entryName_;
  std::string path_;
};

// One call the plug-in made into the host.
struct HostCall {
  AEffect* effect;
  VstInt32 opcode;
  VstInt32 index;
  VstIntPtr value;
  void* ptr;
  float opt;
  std::thread::id thread;
};

class Plugin;

struct HostOptions {
  VstIntPtr versionAnswer = 2400;  // answer to audioMasterVersion; 0 makes main refuse
  // Run for every call the plug-in makes once its record exists, after the
  // call is recorded and before it is answered, on the calling thread: a
  // host's own work there (its event loop, say), which may call the plug-in
  // back with any request, effClose included.
  std::function<void(Plugin&, const HostCall&)> reaction;
};

// One effect instance created through a module's entry point. Thread-safe
// recording; the wrapped calls are as thread-safe as the plug-in itself.
class Plugin {
 public:
  // Calls the entry point with this host's callback. Answers null when the
  // entry point answers null or the record's magic is wrong (`error` says so).
  static std::unique_ptr<Plugin> create(const Module& module, std::string& error,
                                        HostOptions options = {});
  ~Plugin();  // sends effClose unless close() already did
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  AEffect* effect() const { return effect_; }

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                     void* ptr = nullptr, float opt = 0.0f);
  void setParameter(VstInt32 index, float value);
  float getParameter(VstInt32 index);
  void process(float** inputs, float** outputs, VstInt32 frames);
  void processReplacing(float** inputs, float** outputs, VstInt32 frames);
  void close();  // effClose; the record is gone afterwards

  // Convenience wrappers around the text requests; each uses a zeroed 256-byte buffer.
  std::string parameterName(VstInt32 index);
  std::string parameterLabel(VstInt32 index);
  std::string parameterDisplay(VstInt32 index);
  std::string programName();

  // Standard start-up a host does before audio: sample rate, block size, resume.
  void start(float sampleRate, VstInt32 blockSize);

  std::vector<HostCall> calls() const;
  void clearCalls();

  // The host callback given to the entry point. Public for tests that call an
  // entry point themselves.
  static VstIntPtr callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                            void* ptr, float opt);

 private:
  explicit Plugin(HostOptions options) : options_(options) {}
  void record(const HostCall& call);

  HostOptions options_;
  AEffect* effect_ = nullptr;
  mutable std::mutex callsMutex_;
  std::vector<HostCall> calls_;
};

// Stereo buffers shaped the way the audio calls want them.
class StereoBuffer {
 public:
  explicit StereoBuffer(std::size_t frames = 0) { resize(frames); }
  void resize(std::size_t frames) {
    left_.assign(frames, 0.0f);
    right_.assign(frames, 0.0f);
    channels_[0] = left_.data();
    channels_[1] = right_.data();
  }
  std::size_t frames() const { return left_.size(); }
  float** channels() { return channels_; }
  std::vector<float>& left() { return left_; }
  std::vector<float>& right() { return right_; }
  std::vector<float>& channel(int c) { return c == 0 ? left_ : right_; }

 private:
  std::vector<float> left_, right_;
  float* channels_[2] = {nullptr, nullptr};
};

}  // namespace host
