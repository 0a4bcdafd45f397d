// The effect as an LV2 plug-in: the very same EnsembleEffect the VST 2 module
// runs. Control ports carry the values in the unit their
// display shows; each change is turned into the normalised value a VST 2 host
// would hand over for the same display and goes through the effect's
// setParameter, between blocks, in port order. The first block after
// activation restarts the voices with the values the controls then hold.
//
// State (state:interface): the effect's record of all sixteen programs and
// the current one, stored as one property of a type of the plug-in's own.
// Hosts also store the control ports and set them again after a restore; a
// restore therefore leaves the ports' memory as if each port already showed
// the restored value, so that only ports that say otherwise change it.
//
// Threads: instantiate, activate, deactivate, cleanup and restore on the
// host's instantiation thread; run on its audio thread, never at the same
// time as those. save may run on any other thread, also while run does:
// run marks the stretch in which it writes the current program's values,
// and save copies again until no such stretch overlapped its copy. run
// allocates nothing, takes no lock and never waits.
#include "core/EnsembleEffect.h"
#include "core/Parameters.h"
#include "core/State.h"
#include "formats/lv2/Ports.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

namespace lv2 {
namespace {

class Lv2Effect {
 public:
  static Lv2Effect* create(double sampleRate, const LV2_Feature* const* features) {
    const float rate = static_cast<float>(sampleRate);
    if (!(rate >= core::EnsembleEffect::kMinSampleRate &&
          rate <= core::EnsembleEffect::kMaxSampleRate))
      return nullptr;
    std::unique_ptr<Lv2Effect> instance(new (std::nothrow) Lv2Effect());
    if (!instance) return nullptr;
    // The same steps as a VST 2 host's start: the effect built, then given
    // the sample rate (which re-applies program 0 and restarts the voices).
    core::EnsembleEffect& effect = instance->effect;
    if (effect.initFailed() || !effect.setSampleRate(rate)) return nullptr;
    // Without urid:map there are no keys to store the state under.
    for (; features && *features; ++features) {
      if (std::strcmp((*features)->URI, LV2_URID__map) != 0 || !(*features)->data) continue;
      const auto* map = static_cast<const LV2_URID_Map*>((*features)->data);
      instance->stateKey = map->map(map->handle, kStateKeyUri);
      instance->stateType = map->map(map->handle, kStateTypeUri);
    }
    return instance.release();  // the host's handle now, given back through cleanup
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

  LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) const {
    if (!stateKey || !stateType) return LV2_STATE_ERR_NO_FEATURE;
    std::uint8_t record[core::kStateSize];
    for (;;) {
      const std::uint32_t before = writing.load(std::memory_order_acquire);
      if ((before & 1u) == 0) {
        core::saveState(effect, record);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (writing.load(std::memory_order_relaxed) == before) break;
      }
      std::this_thread::yield();
    }
    return store(handle, stateKey, record, sizeof(record), stateType,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  }

  // A state without the record changes nothing: lilv calls restore for
  // presets that hold only port values, such as the bundle's own, and those
  // must not reset the programs. A record of another type or a damaged one
  // is refused and changes nothing either.
  LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    if (!stateKey || !stateType) return LV2_STATE_ERR_NO_FEATURE;
    std::size_t size = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    const void* record = retrieve(handle, stateKey, &size, &type, &flags);
    if (!record) return LV2_STATE_SUCCESS;
    if (type != stateType) return LV2_STATE_ERR_BAD_TYPE;
    if (!core::loadState(effect, record, size)) return LV2_STATE_ERR_UNKNOWN;
    for (std::uint32_t port = 0; port < kControlPorts; ++port) {
      const auto index = static_cast<std::int32_t>(port);
      seen[port] = true;
      lastBits[port] = std::bit_cast<std::uint32_t>(
          core::controlFromNormalised(index, effect.getParameter(index)));
    }
    return LV2_STATE_SUCCESS;
  }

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
  // The values are written between two steps of `writing` (odd while writing).
  void applyControls() {
    bool marked = false;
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
      if (!marked) {
        marked = true;
        writing.store(writing.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
      }
      effect.setParameter(index, value);
    }
    if (marked) writing.store(writing.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  core::EnsembleEffect effect;
  const float* controls[kControlPorts] = {};
  float* inputs[2] = {};
  float* outputs[2] = {};
  bool seen[kControlPorts] = {};
  std::uint32_t lastBits[kControlPorts] = {};
  bool restartPending = true;
  std::atomic<std::uint32_t> writing{0};  // written by run only
  LV2_URID stateKey = 0;
  LV2_URID stateType = 0;
};

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
  try {
    return Lv2Effect::create(sampleRate, features);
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

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store,
                           LV2_State_Handle state, std::uint32_t, const LV2_Feature* const*) {
  return static_cast<const Lv2Effect*>(handle)->save(store, state);
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle state, std::uint32_t, const LV2_Feature* const*) {
  return static_cast<Lv2Effect*>(handle)->restore(retrieve, state);
}

const LV2_State_Interface kStateInterface = {saveState, restoreState};

const void* extensionData(const char* uri) {
  return uri && std::strcmp(uri, LV2_STATE__interface) == 0 ? &kStateInterface : nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};

}  // namespace
}  // namespace lv2

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    std::uint32_t index) {
  return index == 0 ? &lv2::kDescriptor : nullptr;
}
