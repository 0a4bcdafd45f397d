// One instance of the effect as a CLAP plug-in: the record the host holds,
// the effect, the editor, and the extensions' answers. The C callbacks in
// ClapPlugin.cpp find the instance through the record and forward here.
//
// Threads (CLAP's own rules): creation, init, destroy, activate, deactivate,
// every parameter query, state, latency, tail, the GUI calls, timers and file
// descriptors on the host's main thread; start_processing, stop_processing,
// reset and process on its audio thread; params.flush on the audio thread
// while the plug-in is active, otherwise on the main thread. The audio thread
// allocates nothing and takes no locks: the host's parameter events go
// straight into the effect (whose values are single words), and the editor's
// edits reach the audio thread's output events through a wait-free queue.
#pragma once

#include "core/EnsembleEffect.h"
#include "formats/clap/ClapAbi.h"
#include "formats/clap/EditQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace clapfmt {

extern const clap_plugin_descriptor kDescriptor;

class ClapGui;

class ClapPlugin : private core::ParameterListener {
 public:
  // Null when the effect cannot be made (no memory for its delay lines).
  static ClapPlugin* create(const clap_host* host);
  ~ClapPlugin() override;

  const clap_plugin* record() const { return &record_; }
  static ClapPlugin* from(const clap_plugin* plugin) {
    return static_cast<ClapPlugin*>(plugin->plugin_data);
  }

  // [main]
  bool init();
  bool activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
  void deactivate();
  // [audio]
  bool startProcessing();
  void stopProcessing();
  void reset();
  clap_process_status process(const clap_process& process);
  // [main while inactive, audio while active]
  void flush(const clap_input_events* in, const clap_output_events* out);

  // Parameters, in the units of the display texts. [main]
  bool paramInfo(std::uint32_t index, clap_param_info& info) const;
  bool paramValue(clap_id id, double& value) const;
  bool valueToText(clap_id id, double value, char* text, std::uint32_t capacity) const;
  bool textToValue(clap_id id, const char* text, double& value) const;

  // State: the core's record. [main]
  bool saveState(const clap_ostream& stream) const;
  bool loadState(const clap_istream& stream);

  // Frames the delay lines may still sound after the input falls silent. [main, audio]
  std::uint32_t tail() const;

  core::EnsembleEffect& effect() { return effect_; }
  // The editor's side, made at the first gui.create. [main]
  ClapGui& gui();
  const clap_host* host() const { return host_; }

  // From the editor, on the main thread: a drag's begin, values and end, told
  // to the host with the next process or flush.
  void beginEdit(std::int32_t index);
  void performEdit(std::int32_t index, float normalised);
  void endEdit(std::int32_t index);

  const clap_host_timer_support* hostTimers() const { return hostTimers_; }
  const clap_host_posix_fd_support* hostFds() const { return hostFds_; }
  const clap_host_gui* hostGui() const { return hostGui_; }

 private:
  explicit ClapPlugin(const clap_host* host);
  void parameterChanged(std::int32_t index, float value) override;  // [any]
  // Applies one of the host's events; [audio] or the flush's thread.
  void applyEvent(const clap_event_header& event);
  void sendEdits(const clap_output_events* out);
  void askForFlush();
  void render(float* const (&in)[2], float* const (&out)[2], std::uint32_t from, std::uint32_t to);

  clap_plugin record_;
  const clap_host* host_;
  const clap_host_params* hostParams_ = nullptr;
  const clap_host_state* hostState_ = nullptr;
  const clap_host_timer_support* hostTimers_ = nullptr;
  const clap_host_posix_fd_support* hostFds_ = nullptr;
  const clap_host_gui* hostGui_ = nullptr;
  core::EnsembleEffect effect_;
  bool active_ = false;                 // [main] between activate and deactivate
  std::atomic<bool> processing_{false};  // between start and stop processing
  EditQueue edits_;                      // editor → host, main thread to audio thread
  std::unique_ptr<ClapGui> gui_;         // [main] made once, kept to the end
  std::atomic<ClapGui*> listeningGui_{nullptr};  // gui_, for the threads that change values
};

}  // namespace clapfmt
