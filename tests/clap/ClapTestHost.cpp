/*
 * Plays the host's side of CLAP for the tests: it loads a module, answers the calls a plug-in
 * makes into its host, and supplies the event lists and byte streams that pass between them.
 * ClapModule::open comes first; Instance::create then takes the factory from it, makes and
 * initialises one plug-in, and drives it from there on. CLAP's callbacks are plain C functions, so
 * host_data and each ctx pointer lead back to the C++ object, which must stay at its address while
 * the plug-in can use it. TestHost records what it is asked and leaves the judging to the tests.
 */
#include "tests/clap/ClapTestHost.h"

#include <algorithm>

namespace claptest {

// --- module --------------------------------------------------------------------

std::unique_ptr<ClapModule> ClapModule::open(const std::string& path, std::string& error) {
  auto module = std::unique_ptr<ClapModule>(new ClapModule);
  module->module_ = host::Module::open(path, error, "clap_entry");
  if (!module->module_) return nullptr;
  module->entry_ = static_cast<const clap_plugin_entry*>(module->module_->symbol("clap_entry"));
  if (!module->entry_) {
    error = path + " has no clap_entry";
    return nullptr;
  }
  // Checked before init, so that no function of the entry is called until its version is known to
  // fit.
  if (!clap_version_is_compatible(module->entry_->clap_version)) {
    error = path + " speaks an incompatible CLAP version";
    return nullptr;
  }
  if (!module->entry_->init || !module->entry_->init(path.c_str())) {
    error = path + ": clap_entry.init failed";
    return nullptr;
  }
  // Set only once init has succeeded. The early returns above destroy the module too, and this
  // flag keeps the destructor from calling deinit without a matching init.
  module->initialised_ = true;
  return module;
}

ClapModule::~ClapModule() {
  // A destructor's body runs before the members are released, so module_ still holds the library
  // while deinit executes.
  if (initialised_ && entry_->deinit) entry_->deinit();
}

const clap_plugin_factory* ClapModule::factory() const {
  // Passes on a null answer, which Instance::create checks for.
  return static_cast<const clap_plugin_factory*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// --- host ------------------------------------------------------------------------

const clap_host_params TestHost::kParams = {
    [](const clap_host* host, clap_param_rescan_flags) {
      // A call from the wrong thread is noted and still counted, so a test can check the two
      // separately.
      of(host).noteMainThreadCall();
      ++of(host).rescans;
    },
    [](const clap_host* host, clap_id, clap_param_clear_flags) { of(host).noteMainThreadCall(); },
    [](const clap_host* host) { ++of(host).flushRequests; },  // any thread
};

const clap_host_state TestHost::kState = {[](const clap_host* host) {
  of(host).noteMainThreadCall();
  ++of(host).dirtyMarks;
}};

const clap_host_timer_support TestHost::kTimers = {
    [](const clap_host* host, std::uint32_t period, clap_id* id) {
      TestHost& self = of(host);
      self.noteMainThreadCall();
      // Refused before anything is stored, since a timer whose id cannot be returned could never
      // be unregistered.
      if (!id) return false;
      std::lock_guard lock(self.mutex_);
      *id = self.nextTimer_++;
      // Only the period is recorded; registering starts nothing that would fire the timer.
      self.timers_[*id] = {period};
      return true;
    },
    [](const clap_host* host, clap_id id) {
      TestHost& self = of(host);
      self.noteMainThreadCall();
      std::lock_guard lock(self.mutex_);
      // True only if the timer existed, so unregistering it twice answers false the second time.
      return self.timers_.erase(id) == 1;
    },
};

const clap_host_posix_fd_support TestHost::kFds = {
    [](const clap_host* host, int fd, clap_posix_fd_flags flags) {
      TestHost& self = of(host);
      self.noteMainThreadCall();
      std::lock_guard lock(self.mutex_);
      // emplace leaves an existing entry alone, so registering a descriptor twice answers false
      // and keeps the first flags. Changing them is the job of the next callback.
      return self.fds_.emplace(fd, flags).second;
    },
    [](const clap_host* host, int fd, clap_posix_fd_flags flags) {
      TestHost& self = of(host);
      self.noteMainThreadCall();
      std::lock_guard lock(self.mutex_);
      auto found = self.fds_.find(fd);
      if (found == self.fds_.end()) return false;
      found->second = flags;
      return true;
    },
    [](const clap_host* host, int fd) {
      TestHost& self = of(host);
      self.noteMainThreadCall();
      std::lock_guard lock(self.mutex_);
      return self.fds_.erase(fd) == 1;
    },
};

const clap_host_gui TestHost::kGui = {
    [](const clap_host* host) { of(host).noteMainThreadCall(); },
    [](const clap_host* host, std::uint32_t width, std::uint32_t height) {
      TestHost& self = of(host);
      self.noteMainThreadCall();
      std::lock_guard lock(self.mutex_);
      // The request is noted and granted, but the plug-in is not called back with the new size.
      self.resizeRequests_.push_back({width, height});
      return true;
    },
    [](const clap_host*) { return false; },
    [](const clap_host*) { return false; },
    [](const clap_host* host, bool) {
      of(host).noteMainThreadCall();
      ++of(host).guiClosed;
    },
};

const clap_host_thread_check TestHost::kThreadCheck = {
    [](const clap_host* host) { return of(host).onMainThread(); },
    [](const clap_host* host) {
      // Compares with whichever thread is stored in audioThread_. If that is also the main thread,
      // both checks answer true.
      return std::this_thread::get_id() == of(host).audioThread_.load();
    },
};

// The thread that constructs the host counts as its main thread from then on.
TestHost::TestHost() : mainThread_(std::this_thread::get_id()) {
  record_.clap_version = CLAP_VERSION_DECLARED;
  record_.host_data = this;
  record_.name = "Quorvane test host";
  record_.vendor = "Quorvane";
  record_.url = "";
  record_.version = "1";
  record_.get_extension = getExtension;
  // Restart and process requests have no effect, and a callback request is only counted. Nothing
  // here calls the plug-in in return.
  record_.request_restart = [](const clap_host*) {};
  record_.request_process = [](const clap_host*) {};
  record_.request_callback = [](const clap_host* host) { ++of(host).callbackRequests; };
}

const void* TestHost::getExtension(const clap_host* host, const char* id) {
  TestHost& self = of(host);
  {
    std::lock_guard lock(self.mutex_);
    // Noted before the offer flags are looked at, so refused and unknown ids are listed too. Null
    // gets a text of its own, because a std::string must not be built from a null pointer.
    self.asked_.emplace_back(id ? id : "(null)");
  }
  if (!id) return nullptr;
  const std::string name = id;
  // The flags are read outside the lock, so a test should set them before the plug-in starts
  // asking.
  if (name == CLAP_EXT_PARAMS && self.offerParams) return &kParams;
  if (name == CLAP_EXT_STATE && self.offerState) return &kState;
  if (name == CLAP_EXT_TIMER_SUPPORT && self.offerTimers) return &kTimers;
  if (name == CLAP_EXT_POSIX_FD_SUPPORT && self.offerFds) return &kFds;
  if (name == CLAP_EXT_GUI && self.offerGui) return &kGui;
  if (name == CLAP_EXT_THREAD_CHECK && self.offerThreadCheck) return &kThreadCheck;
  return nullptr;
}

void TestHost::noteMainThreadCall() {
  // Counts instead of failing on the spot, so the callback still completes and the test checks the
  // total later.
  if (!onMainThread()) ++wrongThreadCalls;
}

std::map<clap_id, TestHost::Timer> TestHost::timers() const {
  // The copy is made under the lock, so the caller can walk through it while callbacks change the
  // original. The three getters below do the same.
  std::lock_guard lock(mutex_);
  return timers_;
}

std::map<int, clap_posix_fd_flags> TestHost::fds() const {
  std::lock_guard lock(mutex_);
  return fds_;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> TestHost::resizeRequests() const {
  std::lock_guard lock(mutex_);
  return resizeRequests_;
}

std::vector<std::string> TestHost::extensionsAsked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

// --- events ------------------------------------------------------------------------

InputEvents::InputEvents() {
  // The list refers to this object by address, so it is valid only while the object lives and
  // stays in place.
  list_.ctx = this;
  list_.size = [](const clap_input_events* list) {
    return static_cast<std::uint32_t>(static_cast<const InputEvents*>(list->ctx)->events_.size());
  };
  list_.get = [](const clap_input_events* list, std::uint32_t index) -> const clap_event_header* {
    const auto& events = static_cast<const InputEvents*>(list->ctx)->events_;
    if (index >= events.size()) return nullptr;
    // Points into the stored bytes without copying. Adding more events does not disturb it,
    // because a vector that is moved keeps its buffer, but removing the event does.
    return reinterpret_cast<const clap_event_header*>(events[index].data());
  };
}

// The event must provide size readable bytes. The storage is rounded up, so 20 bytes take (20 + 7)
// / 8 * 8 = 24, the last four staying zero.
void InputEvents::addRaw(const void* event, std::size_t size) {
  // Kept in 8-byte units, so that every event is aligned as its doubles want.
  std::vector<std::uint8_t> bytes((size + 7) / 8 * 8);
  std::memcpy(bytes.data(), event, size);
  events_.push_back(std::move(bytes));
}

// Events are kept in the order they are added and are not sorted by time. CLAP expects ascending
// times, so callers must add them that way.
void InputEvents::addValue(clap_id param, double value, std::uint32_t time) {
  clap_event_param_value event{};
  event.header = {sizeof(event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  event.param_id = param;
  // In CLAP -1 matches anything, so the change applies to the parameter as a whole and not to one
  // note, port, channel or key.
  event.note_id = -1;
  event.port_index = -1;
  event.channel = -1;
  event.key = -1;
  event.value = value;
  addRaw(&event, sizeof(event));
}

void InputEvents::addGesture(clap_id param, bool begin, std::uint32_t time) {
  clap_event_param_gesture event{};
  event.header = {sizeof(event), time, CLAP_CORE_EVENT_SPACE_ID,
                  begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END, 0};
  event.param_id = param;
  addRaw(&event, sizeof(event));
}

OutputEvents::OutputEvents(std::size_t room) : room_(room) {
  // Reserved up front, so that try_push does not allocate when it is called during processing.
  events_.reserve(room);
  list_.ctx = this;
  list_.try_push = [](const clap_output_events* list, const clap_event_header* header) {
    auto& self = *static_cast<OutputEvents*>(list->ctx);
    // A full list refuses the event and keeps what it has. With a room of 0, every push is
    // refused.
    if (!header || self.events_.size() >= self.room_) return false;
    // The id and value stay at these placeholders for other event types, and for events too short
    // for the struct their type calls for.
    Event event{header->type, CLAP_INVALID_ID, 0.0};
    // The size is checked before the cast, so that no field is read beyond what the sender
    // supplied.
    if (header->type == CLAP_EVENT_PARAM_VALUE && header->size >= sizeof(clap_event_param_value)) {
      const auto* change = reinterpret_cast<const clap_event_param_value*>(header);
      event.param = change->param_id;
      event.value = change->value;
    } else if ((header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                header->type == CLAP_EVENT_PARAM_GESTURE_END) &&
               header->size >= sizeof(clap_event_param_gesture)) {
      event.param = reinterpret_cast<const clap_event_param_gesture*>(header)->param_id;
    }
    // Only type, id and value are kept, so the sender's event need not outlive the call.
    self.events_.push_back(event);
    return true;
  };
}

// --- streams ---------------------------------------------------------------------------

OutStream::OutStream(std::size_t chunk, std::size_t failAfter) : chunk_(chunk), failAfter_(failAfter) {
  stream_.ctx = this;
  stream_.write = [](const clap_ostream* stream, const void* buffer, std::uint64_t size) -> std::int64_t {
    auto& self = *static_cast<OutStream*>(stream->ctx);
    if (self.bytes.size() >= self.failAfter_) return -1;
    // Takes the smallest of what is offered, the chunk and what is left before the failure. With a
    // chunk of 100 and failAfter 12, the first write takes 12 bytes and the next answers -1. The
    // check above keeps the subtraction from wrapping.
    const std::size_t count = std::min<std::uint64_t>(
        {size, self.chunk_, self.failAfter_ - self.bytes.size()});
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    self.bytes.insert(self.bytes.end(), data, data + count);
    return static_cast<std::int64_t>(count);
  };
}

InStream::InStream(std::vector<std::uint8_t> data, std::size_t chunk, std::size_t failAfter)
    : data_(std::move(data)), chunk_(chunk), failAfter_(failAfter) {
  stream_.ctx = this;
  stream_.read = [](const clap_istream* stream, void* buffer, std::uint64_t size) -> std::int64_t {
    auto& self = *static_cast<InStream*>(stream->ctx);
    // Tested before the end of the data, so with failAfter equal to the data's size the reader
    // gets all bytes and then an error instead of an end.
    if (self.position_ >= self.failAfter_) return -1;
    // The count never exceeds what is left, so position_ cannot pass the end of the data. At the
    // end it is 0, which CLAP readers take as the end of the stream.
    const std::size_t count = std::min<std::uint64_t>(
        {size, self.chunk_, self.data_.size() - self.position_, self.failAfter_ - self.position_});
    if (count == 0) return 0;  // an empty vector's data() may be null
    std::memcpy(buffer, self.data_.data() + self.position_, count);
    self.position_ += count;
    return static_cast<std::int64_t>(count);
  };
}

// --- instance ------------------------------------------------------------------------------

std::unique_ptr<Instance> Instance::create(const ClapModule& module, TestHost& host,
                                           std::string& error) {
  const clap_plugin_factory* factory = module.factory();
  if (!factory || factory->get_plugin_count(factory) < 1) {
    error = "no plug-in factory, or no plug-in in it";
    return nullptr;
  }
  const clap_plugin_descriptor* descriptor = factory->get_plugin_descriptor(factory, 0);
  auto instance = std::unique_ptr<Instance>(new Instance);
  instance->plugin_ = factory->create_plugin(factory, host.record(), descriptor->id);
  if (!instance->plugin_) {
    error = "create_plugin answered null";
    return nullptr;
  }
  if (!instance->plugin_->init(instance->plugin_)) {
    // Destroyed here and then set to null, so that the destructor does not destroy it a second
    // time.
    instance->plugin_->destroy(instance->plugin_);
    instance->plugin_ = nullptr;
    error = "init failed";
    return nullptr;
  }
  // Fetched once, after init, and kept; the other methods use both pointers without checking them.
  instance->params_ = instance->extension<clap_plugin_params>(CLAP_EXT_PARAMS);
  instance->state_ = instance->extension<clap_plugin_state>(CLAP_EXT_STATE);
  if (!instance->params_ || !instance->state_) {
    error = "no params or state extension";
    // The plug-in is already initialised here, and leaving lets ~Instance destroy it.
    return nullptr;
  }
  return instance;
}

Instance::~Instance() {
  if (!plugin_) return;
  // CLAP requires this order: stop processing, deactivate, destroy. The flags skip the steps whose
  // counterpart never succeeded.
  if (processing_) stopProcessing();
  if (active_) deactivate();
  plugin_->destroy(plugin_);
}

bool Instance::activate(double rate, std::uint32_t minFrames, std::uint32_t maxFrames) {
  // Keeps the plug-in's answer, so the destructor does not deactivate after a failed activation.
  active_ = plugin_->activate(plugin_, rate, minFrames, maxFrames);
  return active_;
}

void Instance::deactivate() {
  // Processing must have been stopped before; this method does not do it.
  plugin_->deactivate(plugin_);
  active_ = false;
}

bool Instance::startProcessing() {
  processing_ = plugin_->start_processing(plugin_);
  return processing_;
}

void Instance::stopProcessing() {
  plugin_->stop_processing(plugin_);
  processing_ = false;
}

clap_process_status Instance::process(float** inputs, float** outputs, std::uint32_t frames,
                                      const InputEvents* events, OutputEvents* out) {
  // Shared by all calls without events, which works because the list is only read.
  static const InputEvents kNone;
  // Has no room, so output events are refused when the caller wants none.
  OutputEvents discard(0);
  // One stereo port with 32-bit data: the 64-bit pointer is null, and latency and constant mask
  // are 0. Both channel arrays need at least frames samples.
  clap_audio_buffer input{inputs, nullptr, 2, 0, 0};
  clap_audio_buffer output{outputs, nullptr, 2, 0, 0};
  clap_process call{};
  // A value of -1 tells the plug-in that no steady clock is available. The transport stays null
  // from the initialisation above.
  call.steady_time = -1;
  call.frames_count = frames;
  call.audio_inputs = &input;
  call.audio_outputs = &output;
  call.audio_inputs_count = 1;
  call.audio_outputs_count = 1;
  call.in_events = (events ? events : &kNone)->list();
  call.out_events = (out ? out : &discard)->list();
  return plugin_->process(plugin_, &call);
}

double Instance::value(clap_id id) const {
  // Far outside the ranges the tests expect, so a refused query shows up as a failed comparison.
  double value = -12345.0;
  params_->get_value(plugin_, id, &value);
  return value;
}

std::string Instance::text(clap_id id, double value) const {
  char text[256] = {};
  // A refusal becomes a text that fits no display, so tests can compare strings directly.
  if (!params_->value_to_text(plugin_, id, value, text, sizeof(text))) return "(refused)";
  return text;
}

std::vector<std::uint8_t> Instance::save() const {
  OutStream stream;
  // A failed save gives an empty vector, so callers that index into the result must check its size
  // first.
  if (!state_->save(plugin_, stream.stream())) return {};
  return stream.bytes;
}

bool Instance::load(const std::vector<std::uint8_t>& bytes) const {
  // The stream works on data of its own, so the caller's bytes stay unchanged and can be compared
  // afterwards.
  InStream stream(bytes);
  return state_->load(plugin_, stream.stream());
}

}  // namespace claptest
