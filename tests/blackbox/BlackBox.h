// Helpers of the black-box tests: the built module opened the way a host
// opens it, one effect instance started at a sample rate, parameters set
// through the record, and audio run in blocks.
#pragma once

#include "host/PluginHost.h"
#include "formats/vst2/aeffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bb {

// Parameter indices as the host sees them.
enum Param : VstInt32 {
  kDelay1 = 0,
  kDepth1,
  kSpeed1,
  kFeedBack1,
  kDelay2,
  kDepth2,
  kSpeed2,
  kFeedBack2,
  kDryMix,
  kWetMix,
  kSerialMod,
  kNegDelay,
  kRandAmt,
  kSlowMod,
  kParamCount
};

// Every program's values when the effect starts, in parameter index order.
inline constexpr float kDefaults[kParamCount] = {0.25f, 0.75f, 0.2f, 0.15f, 0.15f, 0.55f, 0.3f,
                                                 0.25f, 0.5f,  0.5f,  1.0f, 0.0f,  0.0f,  1.0f};

inline std::unique_ptr<host::Module> openModule(const std::string& path = QE_MODULE_PATH,
                                                const std::string& entry = {}) {
  std::string error;
  auto module = host::Module::open(path, error, entry);
  if (!module) ADD_FAILURE() << error;
  return module;
}

using Settings = std::vector<std::pair<VstInt32, float>>;

// One effect of the module, started as a host starts it before audio.
class Instance {
 public:
  static std::unique_ptr<Instance> create(float sampleRate = 44100.0f, VstInt32 blockSize = 4096) {
    auto instance = std::unique_ptr<Instance>(new Instance);
    instance->module = openModule();
    if (!instance->module) return nullptr;
    std::string error;
    instance->plugin = host::Plugin::create(*instance->module, error);
    if (!instance->plugin) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    instance->plugin->start(sampleRate, blockSize);
    return instance;
  }
  ~Instance() { plugin.reset(); }  // the effect goes before its module

  host::Plugin& operator*() { return *plugin; }
  host::Plugin* operator->() { return plugin.get(); }

  void set(const Settings& settings) {
    for (const auto& [index, value] : settings) plugin->setParameter(index, value);
  }
  // Selects the current program again: every value is applied anew, the
  // delay lines are zeroed and the modulators start from the beginning.
  void restart() {
    plugin->dispatch(vst2::effSetProgram, 0, plugin->dispatch(vst2::effGetProgram));
  }
  void configure(const Settings& settings) {
    set(settings);
    restart();
  }

  std::unique_ptr<host::Module> module;
  std::unique_ptr<host::Plugin> plugin;

 private:
  Instance() = default;
};

struct Stereo {
  std::vector<float> left, right;
  explicit Stereo(std::size_t frames = 0) : left(frames, 0.0f), right(frames, 0.0f) {}
  std::size_t frames() const { return left.size(); }
  std::vector<float>& channel(int c) { return c == 0 ? left : right; }
  const std::vector<float>& channel(int c) const { return c == 0 ? left : right; }
};

// Runs `input` through the effect in blocks of `blockSize` frames, replacing
// or accumulating into `output` (which must have the input's length).
inline void run(host::Plugin& plugin, const Stereo& input, Stereo& output, std::size_t blockSize,
                bool replacing = true) {
  for (std::size_t start = 0; start < input.frames(); start += blockSize) {
    const std::size_t frames = std::min(blockSize, input.frames() - start);
    float* in[2] = {const_cast<float*>(input.left.data() + start),
                    const_cast<float*>(input.right.data() + start)};
    float* out[2] = {output.left.data() + start, output.right.data() + start};
    if (replacing)
      plugin.processReplacing(in, out, static_cast<VstInt32>(frames));
    else
      plugin.process(in, out, static_cast<VstInt32>(frames));
  }
}

inline Stereo run(host::Plugin& plugin, const Stereo& input, std::size_t blockSize = 4096) {
  Stereo output(input.frames());
  run(plugin, input, output, blockSize);
  return output;
}

// Deterministic noise in -0.5 ... 0.5 (never -0.0).
inline Stereo noise(std::size_t frames, std::uint32_t seed = 12345) {
  Stereo s(frames);
  std::uint32_t x = seed;
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return static_cast<float>(x >> 8) / 16777216.0f - 0.5f + 1.0f / 33554432.0f;
  };
  for (std::size_t n = 0; n < frames; ++n) {
    s.left[n] = next();
    s.right[n] = next();
  }
  return s;
}

inline Stereo impulse(std::size_t frames, bool left = true, bool right = true) {
  Stereo s(frames);
  if (frames > 0) {
    s.left[0] = left ? 1.0f : 0.0f;
    s.right[0] = right ? 1.0f : 0.0f;
  }
  return s;
}

// Frames whose magnitude exceeds `threshold`.
inline std::vector<int> peaks(const std::vector<float>& signal, float threshold = 0.5f) {
  std::vector<int> found;
  for (std::size_t n = 0; n < signal.size(); ++n)
    if (std::fabs(signal[n]) > threshold) found.push_back(static_cast<int>(n));
  return found;
}

inline float peakMagnitude(const std::vector<float>& signal, std::size_t from = 0) {
  float m = 0.0f;
  for (std::size_t n = from; n < signal.size(); ++n) m = std::max(m, std::fabs(signal[n]));
  return m;
}

inline bool allFinite(const std::vector<float>& signal) {
  return std::all_of(signal.begin(), signal.end(), [](float x) { return std::isfinite(x); });
}

// The published sizes of the delay lines at a sample rate.
inline float maxDelayAt(float rate) { return rate * 0.05f; }
inline float speedBaseAt(float rate) { return rate * 0.01f; }
// Delay or depth in samples of a line given the (already scaled) value.
inline int samplesFor(float rate, float value) {
  return static_cast<int>((static_cast<double>(maxDelayAt(rate)) - 1.0) *
                          static_cast<double>(value)) + 1;
}
inline int stepLengthFor(float rate, float speed) {
  return static_cast<int>(static_cast<double>(speedBaseAt(rate)) /
                          (static_cast<double>(speed) + 0.0001));
}

// Voice factors of voices 0, 1, 2 for the delay-line parameters.
struct Factors {
  float f[3];
};
inline constexpr Factors kDelay1Factors{{1.0f, 0.70710677f, 0.57735026f}};
inline constexpr Factors kDepth1Factors{{1.0f, 0.63661975f, 0.7853982f}};
inline constexpr Factors kSpeed1Factors{{1.0f, 0.90309f, 0.845098f}};
inline constexpr Factors kDelay2Factors{{1.0f, 0.6435011f, 0.7937005f}};
inline constexpr Factors kDepth2Factors{{1.0f, 0.75752676f, 0.903221f}};
inline constexpr Factors kSpeed2Factors{{1.0f, 0.63661975f, 0.95492965f}};

// Base delays of the three voices of line 1 (Delay1) or line 2 (Delay2).
inline std::vector<int> voiceDelays(float rate, float value, const Factors& factors) {
  std::vector<int> d;
  for (float f : factors.f) d.push_back(samplesFor(rate, value * f));
  return d;
}

// Voices isolated from each other: side by side, no feedback, wet only,
// no modulation movement for 100 seconds (speed 0) and the smallest depth.
inline Settings isolatedVoices(float delay1, float delay2, bool serial = false) {
  return {{kDelay1, delay1},   {kDelay2, delay2},    {kDepth1, 0.0f},    {kDepth2, 0.0f},
          {kSpeed1, 0.0f},     {kSpeed2, 0.0f},      {kFeedBack1, 0.5f}, {kFeedBack2, 0.5f},
          {kDryMix, 0.0f},     {kWetMix, 1.0f},      {kNegDelay, 0.0f},  {kRandAmt, 0.0f},
          {kSerialMod, serial ? 1.0f : 0.0f}};
}

}  // namespace bb
