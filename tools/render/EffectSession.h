// One instance of the effect, loaded from its module file through the entry
// point and driven only through the effect record and its dispatcher, as a
// host drives it. Used on the main thread only.
#pragma once

#include "host/PluginHost.h"
#include "tools/render/ParameterKeys.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace render {

// The sample rates the effect accepts, in Hz.
inline constexpr double kMinSampleRate = 1000.01;
inline constexpr double kMaxSampleRate = 10.0e6;

// Where the module is when nobody says: beside the renderer, in the install
// layout (<prefix>/bin → <prefix>/lib/vst, or the folder the build was
// configured to install it into) or the build layout (<build>/tools/render →
// <build>/module). Empty, with `error` set, if absent.
std::string findDefaultModule(std::string& error);

class EffectSession {
 public:
  // Loads the module, creates the effect and opens it. Refuses a module that
  // is not this effect (other parameter or channel counts).
  static std::unique_ptr<EffectSession> open(const std::string& modulePath, std::string& error);
  ~EffectSession();
  EffectSession(const EffectSession&) = delete;
  EffectSession& operator=(const EffectSession&) = delete;

  int programCount() const;
  bool selectProgram(int program, std::string& error);
  void apply(const std::vector<Setting>& settings);

  // Sample rate and largest block, before audio.
  void prepare(double sampleRate, int maxBlock);
  void resume();   // effMainsChanged 1
  void suspend();  // effMainsChanged 0
  void process(float** inputs, float** outputs, int frames);

  // The normalised values, read back from the effect.
  std::array<float, kParameterCount> values();

  // One parameter as the effect shows it.
  struct ParameterView {
    std::string name;     // effGetParamName
    std::string display;  // effGetParamDisplay
    std::string label;    // effGetParamLabel
    float value;          // getParameter
  };
  ParameterView parameter(int index);
  int currentProgram();
  std::string programName();
  // The parameter table as the effect shows it, with the current program.
  std::string describe();
  // Tail long enough for the delay lines to empty with the current feedback.
  double defaultTailSeconds();

 private:
  EffectSession(std::unique_ptr<host::Module> module, std::unique_ptr<host::Plugin> plugin)
      : module_(std::move(module)), plugin_(std::move(plugin)) {}
  std::unique_ptr<host::Module> module_;  // must outlive plugin_
  std::unique_ptr<host::Plugin> plugin_;
  bool running_ = false;
};

}  // namespace render
