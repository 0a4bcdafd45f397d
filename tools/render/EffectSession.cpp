/*
 * Finds the effect's shared object on disk, loads it and wraps one running instance. open() chains
 * loading, creation, an identity check and effOpen, and hands over a session only when all of them
 * succeed, so the other methods can use plugin_ without a null check. Calls then pass through to
 * the dispatcher or the parameter functions; prepare() belongs before resume(), and process()
 * between resume() and suspend(). The sole state kept here besides the two owned objects is
 * running_, which lets the destructor suspend an effect that is still switched on.
 */
#include "tools/render/EffectSession.h"

#include "core/ParameterTable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits.h>

#ifndef QR_MODULE_FROM_BIN
// Must not be empty, because findDefaultModule() reads its first character to tell an absolute
// folder from one relative to the executable's folder.
#define QR_MODULE_FROM_BIN "../lib/vst"
#endif

namespace render {
namespace {

constexpr const char* kModuleFile = "QuorvaneEnsemble.so";

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool isFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::string findDefaultModule(std::string& error) {
  char exe[PATH_MAX];
  // readlink() writes no terminator; the size is one less than the buffer so that the '\0' added
  // below has room.
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (length <= 0) {
    error = "cannot tell where the renderer is installed; give --module PATH";
    return {};
  }
  exe[length] = '\0';
  const std::string here = folderOf(exe);
  const std::string installed = QR_MODULE_FROM_BIN;
  std::string candidates[2];
  // An absolute install folder replaces the executable's folder, a relative one is appended to it:
  // /usr/bin with the default gives /usr/bin/../lib/vst/QuorvaneEnsemble.so.
  candidates[0] = installed.front() == '/' ? installed : here;
  if (installed.front() != '/') candidates[0].append("/").append(installed);
  candidates[0].append("/").append(kModuleFile);
  // Two levels up from the executable's folder: /b/tools/render leads to
  // /b/module/QuorvaneEnsemble.so. The installed place is tried first, so it wins when both files
  // exist.
  candidates[1] = folderOf(folderOf(here));
  candidates[1].append("/module/").append(kModuleFile);
  for (const std::string& candidate : candidates)
    if (isFile(candidate)) return candidate;
  error = "cannot find the module ";
  error.append(kModuleFile).append(" (looked in");
  for (const std::string& candidate : candidates) error.append(" ").append(folderOf(candidate));
  error.append("); give --module PATH");
  return {};
}

std::unique_ptr<EffectSession> EffectSession::open(const std::string& modulePath,
                                                   std::string& error) {
  std::string why;
  auto module = host::Module::open(modulePath, why);
  if (!module) {
    error = "cannot load the module: " + why;
    return nullptr;
  }
  auto plugin = host::Plugin::create(*module, why);
  if (!plugin) {
    error = "cannot create the effect: " + why;
    return nullptr;
  }
  const AEffect* effect = plugin->effect();
  // values() and describe() loop to kParameterCount and process() hands over the caller's channel
  // pointers unchecked, so a module with other counts, or without processReplacing, must be turned
  // away here.
  if (effect->numParams != kParameterCount || effect->numPrograms != kProgramCount ||
      effect->numInputs != 2 ||
      effect->numOutputs != 2 || !(effect->flags & vst2::effFlagsCanReplacing) ||
      !effect->processReplacing) {
    error = modulePath + " is not Quorvane Ensemble (" + std::to_string(effect->numParams) +
            " parameters, " + std::to_string(effect->numInputs) + " in, " +
            std::to_string(effect->numOutputs) + " out)";
    return nullptr;
  }
  // Sent after the check, so a refused module does not receive effOpen.
  plugin->dispatch(vst2::effOpen);
  return std::unique_ptr<EffectSession>(new EffectSession(std::move(module), std::move(plugin)));
}

EffectSession::~EffectSession() {
  // The effect is switched off before it is closed, even when the caller left early on an error.
  if (running_) suspend();
  plugin_.reset();  // effClose before the code is unloaded
}

int EffectSession::programCount() const { return plugin_->effect()->numPrograms; }

bool EffectSession::selectProgram(int program, std::string& error) {
  // Checked here so that the user gets a message naming the option and the valid range; nothing is
  // dispatched for a number outside it.
  if (program < 0 || program >= programCount()) {
    error = "--program " + std::to_string(program) + " is out of range; the effect has programs 0-" +
            std::to_string(programCount() - 1);
    return false;
  }
  plugin_->dispatch(vst2::effSetProgram, 0, program);
  return true;
}

void EffectSession::apply(const std::vector<Setting>& settings) {
  // Settings go out in list order, so when an index occurs twice the effect receives the later
  // value last. Indices and values are passed on unchecked; parseSetting() yields both in range.
  for (const Setting& setting : settings) plugin_->setParameter(setting.index, setting.value);
}

void EffectSession::prepare(double sampleRate, int maxBlock) {
  // The rate travels in the dispatcher's float argument, the block size in its integer value
  // argument.
  plugin_->dispatch(vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
  plugin_->dispatch(vst2::effSetBlockSize, 0, maxBlock);
}

void EffectSession::resume() {
  plugin_->dispatch(vst2::effMainsChanged, 0, 1);
  running_ = true;
}

void EffectSession::suspend() {
  plugin_->dispatch(vst2::effMainsChanged, 0, 0);
  running_ = false;
}

void EffectSession::process(float** inputs, float** outputs, int frames) {
  plugin_->processReplacing(inputs, outputs, frames);
}

std::array<float, kParameterCount> EffectSession::values() {
  std::array<float, kParameterCount> result{};
  for (int i = 0; i < kParameterCount; ++i) result[i] = plugin_->getParameter(i);
  return result;
}

EffectSession::ParameterView EffectSession::parameter(int index) {
  return {plugin_->parameterName(index), plugin_->parameterDisplay(index),
          plugin_->parameterLabel(index), plugin_->getParameter(index)};
}

int EffectSession::currentProgram() {
  return static_cast<int>(plugin_->dispatch(vst2::effGetProgram));
}

std::string EffectSession::programName() { return plugin_->programName(); }

std::string EffectSession::describe() {
  std::string text;
  char line[512];
  std::snprintf(line, sizeof(line), "program %d \"%s\"\n\n", currentProgram(),
                programName().c_str());
  text += line;
  std::snprintf(line, sizeof(line), "%5s  %-10s  %-11s  %-8s  %s\n", "index", "identifier", "name",
                "value", "display");
  text += line;
  for (int i = 0; i < kParameterCount; ++i) {
    const ParameterView shown = parameter(i);
    // The quotes are joined to the name first so that the column padding falls after the closing
    // quote and shows where the name really ends.
    const std::string name = "\"" + shown.name + "\"";
    std::snprintf(line, sizeof(line), "%5d  %-10s  %-11s  %8.6f  \"%s%s\"\n", i,
                  kParameterKeys[i].identifier, name.c_str(), static_cast<double>(shown.value),
                  shown.display.c_str(), shown.label.c_str());
    text += line;
  }
  return text;
}

double EffectSession::defaultTailSeconds() {
  // Each pass round a voice's feedback loop takes at most its longest delay,
  // Delay + Depth (each 0 ... 50 ms), and scales the signal by the feedback
  // gain (value x 2 - 1). The tail lasts until the recirculation has fallen by
  // 96 dB: the chained voices one after the other, side-by-side voices the
  // longer of the two.
  constexpr double kShortest = 2.0;
  // In decay(), a gain of 1 or more would make the logarithm zero or positive and the formula
  // meaningless, so it answers with this limit.
  constexpr double kLongest = 60.0;  // also the answer at +-100 % feedback
  // Keeps a pass above zero when all delays and depths are 0; otherwise the decay would come out
  // as zero whatever the feedback.
  constexpr double kShortestPass = 0.01;
  // Natural logarithm of the amplitude ratio for -96 dB, about -11.05. Divided by ln(gain) it
  // gives the number of passes needed.
  const double fall = std::log(std::pow(10.0, -96.0 / 20.0));
  auto value = [&](std::int32_t index) { return static_cast<double>(plugin_->getParameter(index)); };
  const double pass =
      std::max({kShortestPass, 0.05 * (value(core::kDelay1) + value(core::kDepth1)),
                0.05 * (value(core::kDelay2) + value(core::kDepth2))});
  // One pass for the first trip through the delay, then as many as the fall takes. With a pass of
  // 0.05 s and a feedback value of 0.95, the gain is 0.9 and the result 0.05 + 0.05 x 104.9, about
  // 5.3 s. The sign of the feedback does not matter, hence fabs. Both voices use the longer of
  // their two passes. A gain near 0 returns early, because its logarithm runs off to minus
  // infinity.
  auto decay = [&](std::int32_t feedback) {
    const double gain = std::fabs(2.0 * value(feedback) - 1.0);
    if (gain < 1e-6) return pass;
    if (gain >= 1.0) return kLongest;
    return pass + pass * fall / std::log(gain);
  };
  const double first = decay(core::kFeedBack1);
  const double second = decay(core::kFeedBack2);
  const bool chained = value(core::kSerialMod) != 0.0;
  const double tail = chained ? first + second : std::max(first, second);
  return std::clamp(tail, kShortest, kLongest);
}

}  // namespace render
