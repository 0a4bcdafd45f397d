// Host side of the VST 3 interface: opens a bundle the way a host does (the
// module in Contents/<architecture>/, its module entry called, then
// GetPluginFactory), and the host's own objects a plug-in talks to: the host
// application, a component handler that records every edit, parameter-change
// queues, a memory stream, and a frame with the Linux run loop that drives an
// editor's file descriptors and timers. Used by the VST 3 test hosts.
#pragma once

#include "formats/vst3/Controller.h"
#include "formats/vst3/Factory.h"
#include "formats/vst3/Processor.h"
#include "formats/vst3/Stream.h"
#include "formats/vst3/View.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace host::vst3h {

using namespace ::vst3;

// A counted reference to an interface: releases it when it goes.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) : ptr_(adopted) {}  // takes over a reference already counted
  Ref(const Ref& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->addRef();
  }
  Ref& operator=(Ref other) {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~Ref() { reset(); }
  void reset() {
    if (ptr_) ptr_->release();
    ptr_ = nullptr;
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

// Asks `object` for interface T; empty when it answers no.
template <typename T>
Ref<T> query(FUnknown* object) {
  void* out = nullptr;
  if (!object || object->queryInterface(T::iid.data(), &out) != kResultOk || !out) return {};
  return Ref<T>(static_cast<T*>(out));
}

std::string toUtf8(const char16* text, std::size_t capacity = 128);
void fromUtf8(const std::string& text, char16* out, std::size_t capacity = 128);

// One loaded bundle. Closing it (destruction) calls the module's exit and
// unloads the code: every object made from it must be gone first.
class Bundle {
 public:
  // `bundle` is the NAME.vst3 folder; the module inside it is
  // Contents/x86_64-linux/NAME.so (Contents/x86_64-win/NAME.vst3 on Windows).
  static std::unique_ptr<Bundle> open(const std::string& bundle, std::string& error);
  ~Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  IPluginFactory* factory() const { return factory_; }
  const std::string& modulePath() const { return modulePath_; }
  void* symbol(const char* name) const;
  static std::string modulePathIn(const std::string& bundle);

 private:
  Bundle() = default;
  void* handle_ = nullptr;
  IPluginFactory* factory_ = nullptr;
  std::string modulePath_;
};

// Objects of the host's own are counted but live as long as their owner; they
// answer FUnknown and their own interfaces.
template <typename... Interfaces>
class HostObject : public Interfaces... {
 public:
  tresult QV3_API queryInterface(const TUID interfaceId, void** obj) override {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (FUnknown::iid.matches(interfaceId)) *obj = static_cast<FUnknown*>(static_cast<First*>(this));
    ((Interfaces::iid.matches(interfaceId) && !*obj ? (*obj = static_cast<Interfaces*>(this)) : nullptr), ...);
    if (!*obj) return kNoInterface;
    addRef();
    return kResultOk;
  }
  uint32 QV3_API addRef() override { return ++count_; }
  uint32 QV3_API release() override { return --count_; }
  uint32 references() const { return count_; }

 protected:
  virtual ~HostObject() = default;

 private:
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  std::atomic<uint32> count_{1};
};

class HostApplication final : public HostObject<IHostApplication> {
 public:
  tresult QV3_API getName(String128 name) override;
  tresult QV3_API createInstance(TUID, TUID, void** obj) override;
};

// What the controller told the host.
struct Edit {
  enum Kind { begin, perform, end, restart } kind;
  ParamID id;
  double value;  // perform: the value; restart: the flags
  std::thread::id thread;
};

class ComponentHandler final : public HostObject<IComponentHandler> {
 public:
  tresult QV3_API beginEdit(ParamID id) override;
  tresult QV3_API performEdit(ParamID id, ParamValue value) override;
  tresult QV3_API endEdit(ParamID id) override;
  tresult QV3_API restartComponent(int32 flags) override;

  std::vector<Edit> edits() const;
  void clear();
  // Run after every call is recorded, on the calling thread: a host's own
  // work there (closing the editor, say).
  std::function<void(const Edit&)> reaction;

 private:
  void record(const Edit& edit);
  mutable std::mutex mutex_;
  std::vector<Edit> edits_;
};

// The changes of one block, in fixed storage: filling and reading them
// allocates nothing, for the realtime host.
class ParameterChanges final : public HostObject<IParameterChanges> {
 public:
  static constexpr int kMaxQueues = 32;
  static constexpr int kMaxPoints = 64;

  class Queue final : public HostObject<IParamValueQueue> {
   public:
    ParamID QV3_API getParameterId() override { return id; }
    int32 QV3_API getPointCount() override { return count; }
    tresult QV3_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    tresult QV3_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override;
    ParamID id = 0;
    int32 count = 0;
    std::array<std::pair<int32, double>, kMaxPoints> points{};
  };

  int32 QV3_API getParameterCount() override { return count_; }
  IParamValueQueue* QV3_API getParameterData(int32 index) override;
  IParamValueQueue* QV3_API addParameterData(const ParamID& id, int32& index) override;

  // A point at `offset`, in the queue of `id` (made when needed).
  void add(ParamID id, int32 offset, double value);
  void clear() { count_ = 0; }

 private:
  std::array<Queue, kMaxQueues> queues_;
  int32 count_ = 0;
};

class MemoryStream final : public HostObject<IBStream> {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  tresult QV3_API read(void* buffer, int32 numBytes, int32* numBytesRead) override;
  tresult QV3_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
  tresult QV3_API seek(int64 pos, int32 mode, int64* result) override;
  tresult QV3_API tell(int64* pos) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  void rewind() { position_ = 0; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// The editor's frame, and on Linux the host's run loop behind it: file
// descriptors and timers registered by the view, served by runFor() on the
// calling (GUI) thread.
class PlugFrame final : public HostObject<IPlugFrame, IRunLoop> {
 public:
  tresult QV3_API resizeView(IPlugView* view, ViewRect* newSize) override;
  tresult QV3_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) override;
  tresult QV3_API unregisterEventHandler(IEventHandler* handler) override;
  tresult QV3_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) override;
  tresult QV3_API unregisterTimer(ITimerHandler* handler) override;

  // Serves ready descriptors and due timers until `duration` has passed or
  // `done` answers true.
  void runFor(std::chrono::milliseconds duration, const std::function<bool()>& done = {});
  std::size_t handlerCount() const { return handlers_.size(); }
  std::size_t timerCount() const { return timers_.size(); }
  std::vector<ViewRect> resizes;
  // Run once per turn of runFor, after the handlers: a host's own work.
  std::function<void()> turn;

 private:
  struct Handler {
    IEventHandler* handler;
    FileDescriptor fd;
  };
  struct Timer {
    ITimerHandler* handler;
    std::chrono::milliseconds interval;
    std::chrono::steady_clock::time_point due;
  };
  std::vector<Handler> handlers_;
  std::vector<Timer> timers_;
};

}  // namespace host::vst3h
