/*
 * Plays the host's part for a VST 3 bundle: it loads the binary inside the bundle, runs the
 * module's entry function, fetches the factory and supplies the objects a plug-in calls back into.
 * Those objects keep edits, parameter points, state bytes and resize requests in memory, where the
 * caller can inspect them. The edit list is guarded by a mutex; the parameter queues, streams and
 * frame lists are not. Event handlers and timers registered with the frame fire only inside
 * runFor, on the thread that calls it.
 */
#include "host/Vst3Host.h"

#include "host/ModuleLoader.h"

#include <algorithm>
#include <cstring>

#if !defined(_WIN32)
#include <poll.h>
#endif

namespace host::vst3h {

// Stops at a zero unit or at `capacity`, so the text needs no terminator when it fills its array.
// Each 16-bit unit becomes one to three bytes: 0xE9 gives C3 A9, and 0x20AC gives E2 82 AC.
std::string toUtf8(const char16* text, std::size_t capacity) {
  std::string out;
  for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
    const char32_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void fromUtf8(const std::string& text, char16* out, std::size_t capacity) {
  std::size_t n = 0;
  // `n + 1 < capacity` keeps one place free for the terminator: a capacity of 128 takes at most
  // 127 units. `capacity` must be at least 1, because the terminator is written in every case.
  for (std::size_t i = 0; i < text.size() && n + 1 < capacity;) {
    const auto byte = static_cast<unsigned char>(text[i]);
    char32_t c = byte;
    std::size_t length = 1;
    if (byte >= 0xE0) {
      c = byte & 0x0F;
      length = 3;
    } else if (byte >= 0xC0) {
      c = byte & 0x1F;
      length = 2;
    }
    // The lead byte gave the top bits; each following byte adds six. E2 82 AC goes 0x2, 0x82,
    // 0x20AC. The bound on i + k stops a sequence cut off at the end of the text from reading past
    // it.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out[n++] = static_cast<char16>(c);
    i += length;
  }
  out[n] = 0;
}

// Derives the binary's path from the bundle's own name. On Linux "plugins/Foo.vst3/" loses its
// trailing slash, yields the name "Foo" and gives "plugins/Foo.vst3/Contents/x86_64-linux/Foo.so".
std::string Bundle::modulePathIn(const std::string& bundle) {
  std::string folder = bundle;
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  const std::size_t slash = folder.find_last_of("/\\");
  std::string name = folder.substr(slash == std::string::npos ? 0 : slash + 1);
  // A name that is nothing but ".vst3" is kept, since removing the ending would leave no file
  // name.
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0) name.resize(name.size() - 5);
#if defined(_WIN32)
  return folder + "/Contents/x86_64-win/" + name + ".vst3";
#else
  return folder + "/Contents/x86_64-linux/" + name + ".so";
#endif
}

std::unique_ptr<Bundle> Bundle::open(const std::string& bundle, std::string& error) {
  std::unique_ptr<Bundle> result(new Bundle);
  result->modulePath_ = modulePathIn(bundle);
  std::string why;
  result->handle_ = loader::load(result->modulePath_, why);
  if (!result->handle_) {
    error = "cannot load " + result->modulePath_ + ": " + why;
    return nullptr;
  }
  // What a host calls first: ModuleEntry with the module's handle on Linux,
  // InitDll on Windows. Either answers false to refuse.
#if defined(_WIN32)
  using InitDll = bool(QV3_API*)();
  auto init = reinterpret_cast<InitDll>(loader::find(result->handle_, "InitDll"));
  if (!init || !init()) {
    error = result->modulePath_ + ": InitDll is missing or failed";
    loader::unload(result->handle_);
    // Cleared so that the destructor returns at once: a module whose entry function is missing or
    // refused must not get the exit call, nor a second unload.
    result->handle_ = nullptr;
    return nullptr;
  }
#else
  using ModuleEntry = bool (*)(void*);
  auto entry = reinterpret_cast<ModuleEntry>(loader::find(result->handle_, "ModuleEntry"));
  if (!entry || !entry(result->handle_)) {
    error = result->modulePath_ + ": ModuleEntry is missing or failed";
    loader::unload(result->handle_);
    // As on Windows, a null handle keeps the destructor from calling the exit function or
    // unloading again.
    result->handle_ = nullptr;
    return nullptr;
  }
#endif
  auto getFactory = reinterpret_cast<GetFactoryProc>(loader::find(result->handle_, "GetPluginFactory"));
  result->factory_ = getFactory ? getFactory() : nullptr;
  if (!result->factory_) {
    error = result->modulePath_ + ": no factory from GetPluginFactory";
    return nullptr;  // the destructor calls the module's exit
  }
  return result;
}

// The order matters: the factory's code lives in the module, so it is released before the module's
// exit function runs, and the unload comes last. Objects obtained from the factory must be gone
// before this. The exit function is optional.
Bundle::~Bundle() {
  if (!handle_) return;
  if (factory_) factory_->release();
#if defined(_WIN32)
  using ExitDll = bool(QV3_API*)();
  if (auto exit = reinterpret_cast<ExitDll>(loader::find(handle_, "ExitDll"))) exit();
#else
  using ModuleExit = bool (*)();
  if (auto exit = reinterpret_cast<ModuleExit>(loader::find(handle_, "ModuleExit"))) exit();
#endif
  loader::unload(handle_);
}

void* Bundle::symbol(const char* name) const { return loader::find(handle_, name); }

tresult HostApplication::getName(String128 name) {
  fromUtf8("Quorvane test host", name);
  return kResultOk;
}

tresult HostApplication::createInstance(TUID, TUID, void** obj) {
  // The output is nulled so that a caller that ignores the result finds no stale pointer.
  if (obj) *obj = nullptr;
  return kNotImplemented;
}

tresult ComponentHandler::beginEdit(ParamID id) {
  record({Edit::begin, id, 0.0, std::this_thread::get_id()});
  return kResultOk;
}
tresult ComponentHandler::performEdit(ParamID id, ParamValue value) {
  record({Edit::perform, id, value, std::this_thread::get_id()});
  return kResultOk;
}
tresult ComponentHandler::endEdit(ParamID id) {
  record({Edit::end, id, 0.0, std::this_thread::get_id()});
  return kResultOk;
}
tresult ComponentHandler::restartComponent(int32 flags) {
  // A restart concerns no single parameter, so the id is 0 and the flags travel in the value
  // field; a double holds every int32 exactly.
  record({Edit::restart, 0, static_cast<double>(flags), std::this_thread::get_id()});
  return kResultOk;
}

void ComponentHandler::record(const Edit& edit) {
  {
    // The lock ends before the reaction runs, so the reaction may call edits() or clear() without
    // deadlocking.
    const std::lock_guard<std::mutex> lock(mutex_);
    edits_.push_back(edit);
  }
  if (reaction) reaction(edit);
}

std::vector<Edit> ComponentHandler::edits() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return edits_;
}

void ComponentHandler::clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  edits_.clear();
}

tresult ParameterChanges::Queue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
  if (index < 0 || index >= count) return kInvalidArgument;
  sampleOffset = points[static_cast<std::size_t>(index)].first;
  value = points[static_cast<std::size_t>(index)].second;
  return kResultOk;
}

// Points are kept in the order they arrive and are not sorted by offset. A full queue answers
// kResultFalse and leaves `index` alone.
tresult ParameterChanges::Queue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
  if (count >= kMaxPoints) return kResultFalse;
  points[static_cast<std::size_t>(count)] = {sampleOffset, value};
  index = count++;
  return kResultOk;
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
  if (index < 0 || index >= count_) return nullptr;
  return &queues_[static_cast<std::size_t>(index)];
}

// Keeps one queue per parameter: a known id gets its existing queue back, with the points already
// in it. Null means that all kMaxQueues places are taken.
IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
  for (int32 i = 0; i < count_; ++i) {
    if (queues_[static_cast<std::size_t>(i)].id == id) {
      index = i;
      return &queues_[static_cast<std::size_t>(i)];
    }
  }
  if (count_ >= kMaxQueues) return nullptr;
  Queue& queue = queues_[static_cast<std::size_t>(count_)];
  queue.id = id;
  // Emptied on claiming, so points from an earlier use of this place cannot reappear under the new
  // id.
  queue.count = 0;
  index = count_++;
  return &queue;
}

void ParameterChanges::add(ParamID id, int32 offset, double value) {
  int32 index = 0;
  // `index` first receives the queue's place and then the point's; neither is needed here. A point
  // that finds no room is dropped silently.
  if (IParamValueQueue* queue = addParameterData(id, index)) queue->addPoint(offset, value, index);
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  // The subtraction is unsigned and relies on position_ never passing the end, which seek()
  // enforces. With 10 bytes and position 8, a request for 4 copies 2. At the end the count is 0
  // and the result is still kResultOk.
  const std::size_t count = std::min(static_cast<std::size_t>(numBytes), bytes_.size() - position_);
  if (count) std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += count;
  if (numBytesRead) *numBytesRead = static_cast<int32>(count);
  return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  const auto count = static_cast<std::size_t>(numBytes);
  // Overwrites in place and grows only past the end: writing 4 bytes at position 8 of 10 replaces
  // two and extends the stream to 12.
  if (bytes_.size() < position_ + count) bytes_.resize(position_ + count);
  if (count) std::memcpy(bytes_.data() + position_, buffer, count);
  position_ += count;
  if (numBytesWritten) *numBytesWritten = numBytes;
  return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64 base = 0;
  if (mode == kIBSeekCur) base = static_cast<int64>(position_);
  if (mode == kIBSeekEnd) base = static_cast<int64>(bytes_.size());
  const int64 target = base + pos;
  // The end itself is a valid target, so that writing can append, but nothing beyond it is. With
  // 10 bytes, -4 from the end gives 6, while +1 is refused and the position stays put.
  if (target < 0 || target > static_cast<int64>(bytes_.size())) return kInvalidArgument;
  position_ = static_cast<std::size_t>(target);
  if (result) *result = target;
  return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
  if (!pos) return kInvalidArgument;
  *pos = static_cast<int64>(position_);
  return kResultOk;
}

tresult PlugFrame::resizeView(IPlugView* view, ViewRect* newSize) {
  if (!view || !newSize) return kInvalidArgument;
  // The request is only noted; the view gets no call back from here.
  resizes.push_back(*newSize);
  return kResultOk;
}

tresult PlugFrame::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
  if (!handler || fd < 0) return kInvalidArgument;
  handlers_.push_back({handler, fd});
  return kResultOk;
}

tresult PlugFrame::unregisterEventHandler(IEventHandler* handler) {
  const auto before = handlers_.size();
  // Removes every registration of this handler, whichever descriptors it was given with. A handler
  // that was not registered answers kInvalidArgument.
  std::erase_if(handlers_, [handler](const Handler& h) { return h.handler == handler; });
  return handlers_.size() < before ? kResultOk : kInvalidArgument;
}

tresult PlugFrame::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
  // An interval of 0 is refused; such a timer would be due on every pass of runFor.
  if (!handler || milliseconds == 0) return kInvalidArgument;
  const std::chrono::milliseconds interval(milliseconds);
  timers_.push_back({handler, interval, std::chrono::steady_clock::now() + interval});
  return kResultOk;
}

tresult PlugFrame::unregisterTimer(ITimerHandler* handler) {
  const auto before = timers_.size();
  std::erase_if(timers_, [handler](const Timer& t) { return t.handler == handler; });
  return timers_.size() < before ? kResultOk : kInvalidArgument;
}

// Runs the event loop until `done` answers true or the time is up. Each pass checks `done`, waits
// up to 5 ms for descriptors, fires the due timers and then calls `turn`. Timers are therefore no
// finer than a pass, and a duration of zero runs none.
void PlugFrame::runFor(std::chrono::milliseconds duration, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    if (done && done()) return;
    // Copies: a handler may unregister itself or others.
#if !defined(_WIN32)
    std::vector<pollfd> fds;
    const std::vector<Handler> handlers = handlers_;
    for (const Handler& h : handlers) fds.push_back({h.fd, POLLIN, 0});
    // With no handlers registered this is simply a 5 ms sleep.
    poll(fds.data(), fds.size(), 5);
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // An earlier handler in this pass may have unregistered this one, so the live list is asked
      // before the copied pointer is called.
      const bool stillThere = std::any_of(handlers_.begin(), handlers_.end(), [&](const Handler& h) {
        return h.handler == handlers[i].handler;
      });
      if ((fds[i].revents & POLLIN) && stillThere) handlers[i].handler->onFDIsSet(handlers[i].fd);
    }
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
#endif
    const auto now = std::chrono::steady_clock::now();
    const std::vector<Timer> timers = timers_;
    for (const Timer& t : timers) {
      // The due time is read from and written to the live entry, because the copy is discarded
      // after this pass. A timer that an earlier callback removed is skipped.
      auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& x) { return x.handler == t.handler; });
      if (it == timers_.end() || it->due > now) continue;
      // Set before the callback, which may change timers_ and invalidate `it`. Counting from `now`
      // drops missed ticks: a 20 ms timer due at 100 but reached at 165 fires once and is next due
      // at 185.
      it->due = now + it->interval;
      t.handler->onTimer();
    }
    if (turn) turn();
  }
}

}  // namespace host::vst3h
