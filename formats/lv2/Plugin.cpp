// The effect as an LV2 plug-in: the very same EnsembleEffect the VST 2 module
// runs. Control ports carry the values in the unit their
// display shows; each change is turned into the normalised value a VST 2 host
// would hand over for the same display and goes through the effect's
// setParameter, between blocks, in port order. The first block after
// activation restarts the voices with the values the controls then hold.
//
// Threads: instantiate, activate, deactivate and cleanup on the host's
// instantiation thread; run on its audio thread, never at the same time as
// those. run allocates nothing and takes no lock.
#include "core/EnsembleEffect.h"
#include "core/Parameters.h"
#include "formats/lv2/Ports.h"

#include <lv2/core/lv2.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

namespace lv2 {
namespace {

class Lv2Effect {
 public:
  static Lv2Effect* create(double sampleRate) {
    const float rate = static_cast<float>(sampleRate);
    if (!(rate >= core::EnsembleEffect::kMinSampleRate &&
          rate <= core::EnsembleEffect::kMaxSampleRate))
      return nullptr;
    auto* instance = new (std::nothrow) Lv2Effect();
    if (!instance) return nullptr;
    // The same steps as a VST 2 host's start: the effect built, then given
    // the sample rate (which re-applies program 0 and restarts the voices).
    core::EnsembleEffect& effect = instance->effect;
    if (effect.initFailed() || !effect.setSampleRate(rate)) {
      delete instance;
      return nullptr;
    }
    return instance;
  }

  void connect(std::uint32_t port, void* data) {
    if (port < kControlPorts)
      controls[port] = static_cast<const float*>(data);
    else if (port == kInputLeft || port == kInputRight)
      inputs[port - kInputLeft] = static_cast<float*>(data);
    else if (port == kOutputLeft || port == kOutputRight)
      outputs[port - kOutputLeft] = static_cast<float*>(data);
  }

  // The first block after activation starts as a VST 2 host's first block
  // does when it has set the parameters before the sample rate: all values
  // applied again, delay lines silent, modulation restarted.
  void activate() { restartPending = true; }

  void run(std::uint32_t frames) {
    applyControls();
    if (restartPending) {
      restartPending = false;
      effect.setProgram(effect.getProgram());
    }
    if (!inputs[0] || !inputs[1] || !outputs[0] || !outputs[1]) return;
    // The block loop takes 32-bit frame counts; longer blocks go in pieces.
    constexpr std::uint32_t kLongest = 1u << 30;
    std::uint32_t done = 0;
    while (done < frames) {
      const std::uint32_t piece = frames - done < kLongest ? frames - done : kLongest;
      float* in[2] = {inputs[0] + done, inputs[1] + done};
      float* out[2] = {outputs[0] + done, outputs[1] + done};
      effect.processReplacing(in, out, static_cast<std::int32_t>(piece));
      done += piece;
    }
  }

 private:
  Lv2Effect() = default;

  // Only controls that moved reach the effect, as a VST 2 host sets only the
  // parameters that change: setting a speed again restarts its modulation step.
  void applyControls() {
    for (std::uint32_t port = 0; port < kControlPorts; ++port) {
      if (!controls[port]) continue;
      const float control = *controls[port];
      const std::uint32_t bits = std::bit_cast<std::uint32_t>(control);
      if (seen[port] && bits == lastBits[port]) continue;
      seen[port] = true;
      lastBits[port] = bits;
      const auto index = static_cast<std::int32_t>(port);
      const float value = core::normalisedFromControl(index, control);
      if (value == effect.getParameter(index)) continue;
      effect.setParameter(index, value);
    }
  }

  core::EnsembleEffect effect;
  const float* controls[kControlPorts] = {};
  float* inputs[2] = {};
  float* outputs[2] = {};
  bool seen[kControlPorts] = {};
  std::uint32_t lastBits[kControlPorts] = {};
  bool restartPending = true;
};

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const*) {
  try {
    return Lv2Effect::create(sampleRate);
  } catch (...) {
    return nullptr;
  }
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
  static_cast<Lv2Effect*>(handle)->connect(port, data);
}

void activate(LV2_Handle handle) { static_cast<Lv2Effect*>(handle)->activate(); }

void run(LV2_Handle handle, std::uint32_t frames) { static_cast<Lv2Effect*>(handle)->run(frames); }

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete static_cast<Lv2Effect*>(handle); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};

}  // namespace
}  // namespace lv2

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    std::uint32_t index) {
  return index == 0 ? &lv2::kDescriptor : nullptr;
}
