// The effect object the host talks to through the VST 2 record. Owns the
// sixteen programs and the three voices with their delay lines (sized
// together, per effect). It builds no editor of its own: the VST 2 module
// attaches one (createEffectInstance), which the base then owns; other
// wrappers run the effect without one.
//
// Threads: created and deleted on the host thread of main and effClose;
// process and processReplacing on the audio thread; parameter and program
// changes on any thread, concurrently with audio. Every value the audio
// thread reads is a single word. setSampleRate must not overlap audio.
#pragma once

#include "core/EnsembleProgram.h"
#include "engine/EnsembleVoice.h"
#include "engine/Shared.h"
#include "vst2/AudioEffect.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace core {

constexpr VstInt32 kUniqueId = vst2::fourCharCode('R', 'N', 'B', 'C');

class EnsembleEffect : public vst2::AudioEffectX {
 public:
  explicit EnsembleEffect(audioMasterCallback master);
  ~EnsembleEffect() override;

  bool initFailedFlag() const { return initFailed; }

  void setParameter(VstInt32 index, float value) override;
  float getParameter(VstInt32 index) override;
  void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  void setProgram(VstInt32 program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  void getParameterLabel(VstInt32 index, char* label) override;
  void getParameterDisplay(VstInt32 index, char* text) override;
  void getParameterName(VstInt32 index, char* text) override;
  float getVu() override;
  void setSampleRate(float rate) override;
  void suspend() override;

  // Views for tests and diagnostics.
  const engine::EnsembleVoice& voice(int index) const { return voices[static_cast<std::size_t>(index)]; }
  const engine::VoiceSizes& voiceSizes() const { return sizes; }
  bool serialModeValue() const { return serialMode.get(); }
  bool slowModeValue() const { return slowMode.get(); }
  float wetPolarityValue() const { return wetPolarity.get(); }
  float wetGainValue() const { return wetGain.get(); }
  float speed1ValueValue() const { return speed1Value.get(); }
  float speed2ValueValue() const { return speed2Value.get(); }

  // Sample rates outside this range leave the effect as it was.
  static constexpr float kMinSampleRate = 1000.01f;
  static constexpr float kMaxSampleRate = 10.0e6f;

 private:
  EnsembleProgram& currentProgram();
  // The settings derived from stored parameter values, each made from its own inputs.
  enum class Derived {
    delay1, depth1, speed1, feedback1, delay2, depth2, speed2, feedback2,
    wet,     // wetPolarity and wetGain, from WetMix and NegDelay
    serial,  // serialMode
    random,  // the voices' random amount
    slow,    // slowMode
    count
  };
  // Derives `which` from the current program, again until no concurrent change intervened.
  void refresh(Derived which);
  void derive(Derived which);
  template <bool Accumulate>
  void runBlock(float** inputs, float** outputs, VstInt32 sampleFrames);

  bool initFailed = false;
  EnsembleProgram* programs = nullptr;  // kNumPrograms records, one allocation
  engine::VoiceSizes sizes;             // delay-line sizes shared by the voices
  std::array<engine::EnsembleVoice, 3> voices;
  float vuLevel = 0.0f;
  engine::Shared<bool> serialMode;      // voices chained (true) or side by side
  engine::Shared<bool> slowMode;        // slow speed range
  engine::Shared<float> wetPolarity;    // +1 ... -1
  engine::Shared<float> wetGain;        // wet level x polarity
  engine::Shared<float> speed1Value;    // voice 0's line-1 speed
  engine::Shared<float> speed2Value;    // voice 0's line-2 speed
  // Changes counted per derived setting (see refresh).
  std::array<std::atomic<std::uint32_t>, static_cast<std::size_t>(Derived::count)> changes{};
};

// What the VST 2 module's entry points answer: a new effect's record, with its
// editor attached, or null. Lives with the module, not with the effect.
AEffect* createEffectInstance(audioMasterCallback audioMaster);

}  // namespace core
