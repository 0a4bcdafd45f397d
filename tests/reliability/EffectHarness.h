// What the reliability tests share: an effect made by the module's own
// factory (linked in, not loaded), driven only through its AEffect record,
// stereo blocks of audio, and small checks on sample values.
#pragma once

#include "formats/vst2/Vst2Editor.h"
#include "formats/vst2/Vst2Effect.h"
#include "formats/vst2/aeffect.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rel {

// A host that answers only the version request, as a minimal host does.
inline VstIntPtr hostCallback(AEffect* /*effect*/, VstInt32 opcode, VstInt32 /*index*/,
                              VstIntPtr /*value*/, void* /*ptr*/, float /*opt*/) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

inline AEffect* createEffect() { return vst2::createEffectInstance(hostCallback); }

inline VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index = 0,
                          VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

inline void closeEffect(AEffect* effect) {
  if (effect) dispatch(effect, vst2::effClose);
}

// Sample rate, block size and resume, as a host starts an effect.
inline void startEffect(AEffect* effect, float sampleRate, VstInt32 blockSize) {
  dispatch(effect, vst2::effMainsChanged, 0, 0);
  dispatch(effect, vst2::effSetSampleRate, 0, 0, nullptr, sampleRate);
  dispatch(effect, vst2::effSetBlockSize, 0, blockSize);
  dispatch(effect, vst2::effMainsChanged, 0, 1);
}

// Two channels of one block.
struct Stereo {
  explicit Stereo(std::size_t frames = 0) : left(frames, 0.0f), right(frames, 0.0f) {}
  std::vector<float> left, right;
  float* channels[2] = {nullptr, nullptr};
  float** ptrs() {
    channels[0] = left.data();
    channels[1] = right.data();
    return channels;
  }
  std::size_t frames() const { return left.size(); }
};

// A small deterministic generator for test signals and parameter values.
class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : state_(seed * 2862933555777941757ULL + 3037000493ULL) {}
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // Uniform in [0, 1].
  float unit() { return static_cast<float>(next() & 0xFFFFFF) / static_cast<float>(0xFFFFFF); }
  // Uniform in [-1, 1].
  float bipolar() { return 2.0f * unit() - 1.0f; }

 private:
  std::uint64_t state_;
};

inline bool allFinite(const std::vector<float>& samples) {
  for (float x : samples)
    if (!std::isfinite(x)) return false;
  return true;
}

inline float peakOf(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (float x : samples) peak = std::fmax(peak, std::fabs(x));
  return peak;
}

}  // namespace rel
