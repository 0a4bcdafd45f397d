// A CLAP host of the tests' own: opens a .clap module as a host does (dlopen
// or LoadLibrary, the `clap_entry` record, init with the module's path, the
// plug-in factory), offers the host extensions a plug-in may ask for and
// records what the plug-in does with them, and wraps an instance's calls:
// activation, processing with input events, the extensions, state streams.
// The thread that creates a TestHost is its main thread.
#pragma once

#include "formats/clap/ClapAbi.h"
#include "host/PluginHost.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace claptest {

// A loaded module with its entry initialised; deinit and unload when it goes.
class ClapModule {
 public:
  static std::unique_ptr<ClapModule> open(const std::string& path, std::string& error);
  ~ClapModule();
  ClapModule(const ClapModule&) = delete;
  ClapModule& operator=(const ClapModule&) = delete;

  const clap_plugin_entry& entry() const { return *entry_; }
  const clap_plugin_factory* factory() const;
  const host::Module& module() const { return *module_; }

 private:
  ClapModule() = default;
  std::unique_ptr<host::Module> module_;
  const clap_plugin_entry* entry_ = nullptr;
  bool initialised_ = false;
};

// The host record and its extensions. Counts and remembers what the plug-in asks of it.
class TestHost {
 public:
  TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  const clap_host* record() const { return &record_; }
  // Whether get_extension answers these (all do unless switched off).
  bool offerParams = true, offerState = true, offerTimers = true, offerFds = true,
       offerGui = true, offerThreadCheck = true;

  std::atomic<int> rescans{0};
  std::atomic<int> flushRequests{0};
  std::atomic<int> dirtyMarks{0};
  std::atomic<int> callbackRequests{0};
  std::atomic<int> wrongThreadCalls{0};  // main-thread calls that came from elsewhere
  std::atomic<int> guiClosed{0};

  struct Timer {
    std::uint32_t periodMs;
  };
  std::map<clap_id, Timer> timers() const;
  std::map<int, clap_posix_fd_flags> fds() const;
  std::vector<std::string> extensionsAsked() const;
  // The sizes the plug-in asked for with gui.request_resize (granted), in order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> resizeRequests() const;

  bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }
  // The thread process runs on, for the thread-check extension.
  void setAudioThread(std::thread::id id) { audioThread_ = id; }

 private:
  static TestHost& of(const clap_host* host) { return *static_cast<TestHost*>(host->host_data); }
  static const void* getExtension(const clap_host* host, const char* id);
  void noteMainThreadCall();

  clap_host record_{};
  std::thread::id mainThread_;
  std::atomic<std::thread::id> audioThread_{};
  mutable std::mutex mutex_;
  std::map<clap_id, Timer> timers_;
  clap_id nextTimer_ = 1;
  std::map<int, clap_posix_fd_flags> fds_;
  std::vector<std::string> asked_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> resizeRequests_;

  static const clap_host_params kParams;
  static const clap_host_state kState;
  static const clap_host_timer_support kTimers;
  static const clap_host_posix_fd_support kFds;
  static const clap_host_gui kGui;
  static const clap_host_thread_check kThreadCheck;
};

// Events for one call, in the order added (which the caller keeps sorted by time).
class InputEvents {
 public:
  InputEvents();
  void addValue(clap_id param, double value, std::uint32_t time = 0);
  void addGesture(clap_id param, bool begin, std::uint32_t time = 0);
  void addRaw(const void* event, std::size_t size);  // any event, copied as it is
  void clear() { events_.clear(); }
  std::size_t size() const { return events_.size(); }
  const clap_input_events* list() const { return &list_; }

 private:
  std::vector<std::vector<std::uint8_t>> events_;
  clap_input_events list_{};
};

// What the plug-in pushes; refuses once `room` events are held.
class OutputEvents {
 public:
  explicit OutputEvents(std::size_t room = 1024);
  const clap_output_events* list() const { return &list_; }
  struct Event {
    std::uint16_t type;
    clap_id param;
    double value;  // for values
  };
  const std::vector<Event>& events() const { return events_; }
  void clear() { events_.clear(); }

 private:
  std::vector<Event> events_;
  std::size_t room_;
  clap_output_events list_{};
};

// State streams over a byte vector: reads and writes at most `chunk` bytes a
// call, and fail (-1) once `failAfter` bytes have passed.
class OutStream {
 public:
  explicit OutStream(std::size_t chunk = SIZE_MAX, std::size_t failAfter = SIZE_MAX);
  const clap_ostream* stream() const { return &stream_; }
  std::vector<std::uint8_t> bytes;

 private:
  std::size_t chunk_, failAfter_;
  clap_ostream stream_{};
};

class InStream {
 public:
  explicit InStream(std::vector<std::uint8_t> data, std::size_t chunk = SIZE_MAX,
                    std::size_t failAfter = SIZE_MAX);
  const clap_istream* stream() const { return &stream_; }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t position_ = 0;
  std::size_t chunk_, failAfter_;
  clap_istream stream_{};
};

// One plug-in instance made through the factory and initialised; destroyed
// (after deactivation, if active) when it goes.
class Instance {
 public:
  static std::unique_ptr<Instance> create(const ClapModule& module, TestHost& host,
                                          std::string& error);
  ~Instance();

  const clap_plugin* plugin() const { return plugin_; }
  template <typename Extension>
  const Extension* extension(const char* id) const {
    return static_cast<const Extension*>(plugin_->get_extension(plugin_, id));
  }
  const clap_plugin_params& params() const { return *params_; }
  const clap_plugin_state& state() const { return *state_; }

  bool activate(double rate, std::uint32_t minFrames = 1, std::uint32_t maxFrames = 4096);
  void deactivate();
  bool startProcessing();
  void stopProcessing();

  // One process call on stereo buffers (in and out may be the same), with events.
  clap_process_status process(float** inputs, float** outputs, std::uint32_t frames,
                              const InputEvents* events = nullptr, OutputEvents* out = nullptr);

  double value(clap_id id) const;
  std::string text(clap_id id, double value) const;
  std::vector<std::uint8_t> save() const;
  bool load(const std::vector<std::uint8_t>& bytes) const;

 private:
  Instance() = default;
  const clap_plugin* plugin_ = nullptr;
  const clap_plugin_params* params_ = nullptr;
  const clap_plugin_state* state_ = nullptr;
  bool active_ = false;
  bool processing_ = false;
};

}  // namespace claptest
