// The effect as the product's own API, apart from any plug-in format: the
// sixteen programs, the parameters (normalised values, texts, text entry),
// the sample rate, suspend and resume, and the audio in both the adding and
// the replacing mode. Owns the three voices with their delay lines (sized
// together, per effect). Each plug-in format wraps one of these.
//
// Threads: created and deleted on one control thread; process and
// processReplacing on the audio thread. What may overlap what:
//  - parameter changes, program changes (setProgram, storeProgram) and
//    renames, on any threads, with each other and with audio: every value the
//    audio thread reads is a single word, and once the calls are over each
//    program holds the values last set in it and the settings the audio uses
//    are derived from the current program (a program change applies the
//    program without storing into it);
//  - setSampleRate with parameter and program changes on other threads (the
//    delay-line sizes are single words too, and the rate change re-applies
//    the current program after storing them), but not with audio, suspend,
//    resume or another setSampleRate;
//  - suspend and resume not with audio.
#pragma once

#include "core/EnsembleProgram.h"
#include "core/ParameterTable.h"
#include "engine/EnsembleVoice.h"
#include "engine/Shared.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace core {

// Told of every parameter change, on the thread that made it, after the
// change took effect: a parameter set, each value a program change applies,
// and (for SlowMod) both speeds, whose derived values the range changes.
class ParameterListener {
 public:
  virtual ~ParameterListener() = default;
  virtual void parameterChanged(std::int32_t index, float value) = 0;
};

class EnsembleEffect {
 public:
  // At 44.1 kHz, program 0 applied, suspended.
  EnsembleEffect();
  ~EnsembleEffect();
  EnsembleEffect(const EnsembleEffect&) = delete;
  EnsembleEffect& operator=(const EnsembleEffect&) = delete;

  // Delay lines or programs could not be had: the effect must not be used.
  bool initFailed() const { return initFailed_; }

  // Clamps (see clampToUnit), stores in the current program, derives the
  // voices' settings. Indices outside 0 ... 13 change nothing but are still
  // passed on to the listener.
  void setParameter(std::int32_t index, float normalised);
  float getParameter(std::int32_t index) const;  // 0 outside 0 ... 13
  void getParameterName(std::int32_t index, char* text) const;     // the 9-character name
  void getParameterLabel(std::int32_t index, char* label) const;   // " ms", " %", " "
  void getParameterDisplay(std::int32_t index, char* text) const;  // without the label
  bool parameterFromText(std::int32_t index, const char* text, float& normalised) const;

  // Selects a program: its 14 values applied in index order, the delay lines
  // silenced. Programs outside 0 ... 15 are ignored.
  void setProgram(std::int32_t program);
  std::int32_t getProgram() const { return curProgram.load(std::memory_order_relaxed); }
  void setProgramName(const char* name);  // at most 23 characters kept
  void getProgramName(char* name) const;  // kProgramNameSize bytes
  void getProgramNameIndexed(std::int32_t program, char* name) const;  // "" outside 0 ... 15
  void getProgramValues(std::int32_t program, float (&values)[kNumParameters]) const;
  // Stores a program whole, its values clamped as setParameter clamps;
  // applies them when it is the current one.
  void storeProgram(std::int32_t program, const char* name, const float (&values)[kNumParameters]);

  // Rates outside kMinSampleRate ... kMaxSampleRate, or whose delay lines
  // cannot be had, leave the effect as it was (false). A new rate re-applies
  // the current program.
  bool setSampleRate(float rate);
  float getSampleRate() const { return sampleRate; }
  static constexpr float kMinSampleRate = 1000.01f;
  static constexpr float kMaxSampleRate = 10.0e6f;

  void suspend();  // the delay lines silenced, the modulation kept
  void resume() {}

  void process(float** inputs, float** outputs, std::int32_t frames);           // adds into outputs
  void processReplacing(float** inputs, float** outputs, std::int32_t frames);  // overwrites outputs

  // Set before the effect is shared between threads; null for none.
  void setListener(ParameterListener* listener) { listener_ = listener; }

  // Views for tests and diagnostics.
  const engine::EnsembleVoice& voice(int index) const { return voices[static_cast<std::size_t>(index)]; }
  const engine::VoiceSizes& voiceSizes() const { return sizes; }
  bool serialModeValue() const { return serialMode.get(); }
  bool slowModeValue() const { return slowMode.get(); }
  float wetPolarityValue() const { return wetPolarity.get(); }
  float wetGainValue() const { return wetGain.get(); }
  float speed1ValueValue() const { return speed1Value.get(); }
  float speed2ValueValue() const { return speed2Value.get(); }

 private:
  EnsembleProgram& currentProgram();
  const EnsembleProgram& currentProgram() const;
  // The settings derived from stored parameter values, each made from its own inputs.
  enum class Derived {
    delay1, depth1, speed1, feedback1, delay2, depth2, speed2, feedback2,  // parameters 0 ... 7
    wet,     // wetPolarity and wetGain, from WetMix and NegDelay
    serial,  // serialMode
    random,  // the voices' random amount
    slow,    // slowMode
    count
  };
  static_assert(static_cast<std::int32_t>(Derived::delay1) == kDelay1 &&
                    static_cast<std::int32_t>(Derived::depth1) == kDepth1 &&
                    static_cast<std::int32_t>(Derived::speed1) == kSpeed1 &&
                    static_cast<std::int32_t>(Derived::feedback1) == kFeedBack1 &&
                    static_cast<std::int32_t>(Derived::delay2) == kDelay2 &&
                    static_cast<std::int32_t>(Derived::depth2) == kDepth2 &&
                    static_cast<std::int32_t>(Derived::speed2) == kSpeed2 &&
                    static_cast<std::int32_t>(Derived::feedback2) == kFeedBack2,
                "a delay-line parameter's index names its derived setting");
  void apply(std::int32_t index);
  // Derives `which` from the current program, again until no concurrent change intervened.
  void refresh(Derived which);
  void derive(Derived which);
  void notify(std::int32_t index, float value) {
    if (listener_) listener_->parameterChanged(index, value);
  }
  template <bool Accumulate>
  void runBlock(float** inputs, float** outputs, std::int32_t frames);

  bool initFailed_ = false;
  float sampleRate = 44100.0f;
  // Written by program changes on any thread, read by the audio thread.
  std::atomic<std::int32_t> curProgram{0};
  EnsembleProgram* programs = nullptr;  // kNumPrograms records, one allocation
  engine::VoiceSizes sizes;             // delay-line sizes shared by the voices
  std::array<engine::EnsembleVoice, 3> voices;
  engine::Shared<bool> serialMode;      // voices chained (true) or side by side
  engine::Shared<bool> slowMode;        // slow speed range
  engine::Shared<float> wetPolarity;    // +1 ... -1
  engine::Shared<float> wetGain;        // wet level x polarity
  engine::Shared<float> speed1Value;    // voice 0's line-1 speed
  engine::Shared<float> speed2Value;    // voice 0's line-2 speed
  // Changes counted per derived setting (see refresh).
  std::array<std::atomic<std::uint32_t>, static_cast<std::size_t>(Derived::count)> changes{};
  ParameterListener* listener_ = nullptr;
};

}  // namespace core
