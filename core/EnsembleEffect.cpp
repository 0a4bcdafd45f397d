#include "core/EnsembleEffect.h"

#include "core/Parameters.h"
#include "engine/VoiceBank.h"
#include "vst2/EditorBase.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace core {
namespace {

constexpr float bits(std::uint32_t pattern) { return std::bit_cast<float>(pattern); }

// Factors of voices 1 and 2 for each delay-line parameter; voice 0 takes 1.
// Chosen irrational-ish so that the three voices never move in step.
struct VoiceFactors {
  float voice1;
  float voice2;
};
constexpr VoiceFactors kDelay1Factors{bits(0x3F3504F3), bits(0x3F13CD3A)};    // 1/sqrt2, 1/sqrt3
constexpr VoiceFactors kDepth1Factors{bits(0x3F22F983), bits(0x3F490FDB)};    // 2/pi, pi/4
constexpr VoiceFactors kSpeed1Factors{bits(0x3F6730E8), bits(0x3F585858)};    // log10 8, log10 7
constexpr VoiceFactors kDelay2Factors{bits(0x3F24BC7D), bits(0x3F4B2FF5)};    // atan 3/4, 2^-1/3
constexpr VoiceFactors kDepth2Factors{bits(0x3F41ED46), bits(0x3F67397E)};
constexpr VoiceFactors kSpeed2Factors{bits(0x3F22F983), bits(0x3F747645)};    // 2/pi, 3/pi
constexpr float kFeedbackFactor = 0.75f;  // voices 1 and 2
constexpr float kFastSpeedRange = 10.0f;

}  // namespace

EnsembleEffect::EnsembleEffect(audioMasterCallback master)
    : AudioEffectX(master, kNumPrograms, kNumParameters),
      sizes(engine::VoiceSizes::forSampleRate(44100.0f)),
      voices{engine::EnsembleVoice{sizes}, engine::EnsembleVoice{sizes},
             engine::EnsembleVoice{sizes}} {
  programs = new (std::nothrow) EnsembleProgram[kNumPrograms];
  if (programs) {
    setProgram(0);
    setNumInputs(2);
    setNumOutputs(2);
    hasVu();
    canMono();
    canProcessReplacing();
    setUniqueID(kUniqueId);
    suspend();
  }
  initFailed = programs == nullptr;
  for (const engine::EnsembleVoice& v : voices) initFailed = initFailed || !v.hasBuffers();
  vuLevel = 0.0f;
}

EnsembleEffect::~EnsembleEffect() {
  delete[] programs;
  programs = nullptr;
  // The voices free their delay lines; the base then deletes the editor.
}

EnsembleProgram& EnsembleEffect::currentProgram() {
  return programs[curProgram.load(std::memory_order_relaxed)];
}

// Parameter changes may come from several threads at once (host automation
// on one, the editor on another). Each derived setting is therefore made from
// the stored values alone, never from the value in hand, and made again until
// no change of its inputs came in meanwhile: a change stores its value, counts
// itself, and derives; whoever derived from inputs that another change was
// replacing sees the count move and derives once more, after the other
// change's value is in. So once the changes are over, every derived setting
// is what the stored values give. No lock: this runs on audio threads too.
void EnsembleEffect::refresh(Derived which) {
  std::atomic<std::uint32_t>& counter = changes[static_cast<std::size_t>(which)];
  // Both are read-modify-writes: the first sees every change counted before
  // it with the value that change stored; the second orders what was derived
  // before any change counted after it.
  std::uint32_t seen = counter.fetch_add(1, std::memory_order_acq_rel) + 1;
  for (;;) {
    derive(which);
    const std::uint32_t now = counter.fetch_add(0, std::memory_order_acq_rel);
    if (now == seen) return;
    seen = now;
  }
}

void EnsembleEffect::derive(Derived which) {
  const EnsembleProgram& program = currentProgram();
  switch (which) {
    case Derived::delay1: {
      const float value = program.Delay1.get();
      voices[0].setDelay1(value);
      voices[1].setDelay1(value * kDelay1Factors.voice1);
      voices[2].setDelay1(value * kDelay1Factors.voice2);
      break;
    }
    case Derived::depth1: {
      const float value = program.Depth1.get();
      const float squared = value * value;
      voices[0].setDepth1(squared);
      voices[1].setDepth1(squared * kDepth1Factors.voice1);
      voices[2].setDepth1(squared * kDepth1Factors.voice2);
      break;
    }
    case Derived::speed1: {
      const float value = program.Speed1.get();
      const float squared = value * value;
      const float speed = program.SlowMod.get() != 0.0f ? squared : squared * kFastSpeedRange;
      speed1Value.set(speed);
      voices[0].setSpeed1(speed);
      voices[1].setSpeed1(speed * kSpeed1Factors.voice1);
      voices[2].setSpeed1(speed * kSpeed1Factors.voice2);
      break;
    }
    case Derived::feedback1: {
      const float bipolar = 2.0f * program.FeedBack1.get() - 1.0f;
      const float scaled = bipolar * kFeedbackFactor;
      voices[0].setFeedback1(bipolar);
      voices[1].setFeedback1(scaled);
      voices[2].setFeedback1(scaled);
      break;
    }
    case Derived::delay2: {
      const float value = program.Delay2.get();
      voices[0].setDelay2(value);
      voices[1].setDelay2(value * kDelay2Factors.voice1);
      voices[2].setDelay2(value * kDelay2Factors.voice2);
      break;
    }
    case Derived::depth2: {
      const float value = program.Depth2.get();
      const float squared = value * value;
      voices[0].setDepth2(squared);
      voices[1].setDepth2(squared * kDepth2Factors.voice1);
      voices[2].setDepth2(squared * kDepth2Factors.voice2);
      break;
    }
    case Derived::speed2: {
      const float value = program.Speed2.get();
      const float squared = value * value;
      const float speed = program.SlowMod.get() != 0.0f ? squared : squared * kFastSpeedRange;
      speed2Value.set(speed);
      voices[0].setSpeed2(speed);
      voices[1].setSpeed2(speed * kSpeed2Factors.voice1);
      voices[2].setSpeed2(speed * kSpeed2Factors.voice2);
      break;
    }
    case Derived::feedback2: {
      const float bipolar = 2.0f * program.FeedBack2.get() - 1.0f;
      const float scaled = bipolar * kFeedbackFactor;
      voices[0].setFeedback2(bipolar);
      voices[1].setFeedback2(scaled);
      voices[2].setFeedback2(scaled);
      break;
    }
    case Derived::wet: {
      const float polarity = 1.0f - 2.0f * program.NegDelay.get();
      wetPolarity.set(polarity);
      wetGain.set(program.WetMix.get() * polarity);
      break;
    }
    case Derived::serial:
      serialMode.set(program.SerialMod.get() != 0.0f);
      break;
    case Derived::random: {
      const float amount = program.RandAmt.get();
      for (engine::EnsembleVoice& v : voices) v.setRandomAmount(amount);
      break;
    }
    case Derived::slow:
      slowMode.set(program.SlowMod.get() != 0.0f);
      break;
    case Derived::count:
      break;
  }
}

void EnsembleEffect::setParameter(VstInt32 index, float value) {
  value = clampToUnit(value);
  if (index >= 0 && index < kNumParameters && programs) {
    currentProgram().field(index).set(value);
    switch (index) {
      case kDelay1: refresh(Derived::delay1); break;
      case kDepth1: refresh(Derived::depth1); break;
      case kSpeed1: refresh(Derived::speed1); break;
      case kFeedBack1: refresh(Derived::feedback1); break;
      case kDelay2: refresh(Derived::delay2); break;
      case kDepth2: refresh(Derived::depth2); break;
      case kSpeed2: refresh(Derived::speed2); break;
      case kFeedBack2: refresh(Derived::feedback2); break;
      case kDryMix: break;  // the audio path reads the program's value directly
      case kWetMix:
      case kNegDelay: refresh(Derived::wet); break;
      case kSerialMod: refresh(Derived::serial); break;
      case kRandAmt: refresh(Derived::random); break;
      case kSlowMod:
        // Both speeds again, in the new range; the editor hears of them as
        // of changes of their own, with their stored values.
        refresh(Derived::slow);
        refresh(Derived::speed1);
        if (editor) editor->setParameter(kSpeed1, currentProgram().Speed1.get());
        refresh(Derived::speed2);
        if (editor) editor->setParameter(kSpeed2, currentProgram().Speed2.get());
        break;
      default:
        break;
    }
  }
  if (editor) editor->setParameter(index, value);
}

float EnsembleEffect::getParameter(VstInt32 index) {
  if (index < 0 || index >= kNumParameters || !programs) return 0.0f;
  return currentProgram().field(index).get();
}

void EnsembleEffect::setProgram(VstInt32 program) {
  // Host requests arrive already range-checked; the guard keeps any other
  // caller away from memory outside the bank.
  if (program < 0 || program >= kNumPrograms || !programs) return;
  curProgram.store(program, std::memory_order_relaxed);
  EnsembleProgram& selected = programs[program];
  for (VstInt32 index = 0; index < kNumParameters; ++index)
    setParameter(index, selected.field(index).get());
  for (engine::EnsembleVoice& v : voices) v.clear(true);
}

// A name may be set on one thread while another sets or reads it: its
// characters are stored and loaded one whole character at a time, so that a
// reader sees each either old or new and always finds the terminator within
// the record (the last character is never anything else).
void EnsembleEffect::setProgramName(char* name) {
  if (!programs) return;
  char* target = currentProgram().name;
  std::size_t length = 0;
  while (length < kProgramNameSize - 1 && name[length] != 0) ++length;
  for (std::size_t i = 0; i < length; ++i)
    std::atomic_ref<char>(target[i]).store(name[i], std::memory_order_relaxed);
  std::atomic_ref<char>(target[length]).store(0, std::memory_order_relaxed);
}

void EnsembleEffect::getProgramName(char* name) {
  std::size_t length = 0;
  if (programs) {
    char* source = currentProgram().name;
    for (; length < kProgramNameSize - 1; ++length) {
      const char c = std::atomic_ref<char>(source[length]).load(std::memory_order_relaxed);
      if (c == 0) break;
      name[length] = c;
    }
  }
  name[length] = 0;
}

void EnsembleEffect::getParameterName(VstInt32 index, char* text) {
  writeParameterName(index, text);
}

void EnsembleEffect::getParameterLabel(VstInt32 index, char* label) {
  writeParameterLabel(index, label);
}

void EnsembleEffect::getParameterDisplay(VstInt32 index, char* text) {
  if (index < 0 || index >= kNumParameters || !programs) return;
  const float value = currentProgram().field(index).get();
  const DisplayRule rule = kParameterTable[index].rule;
  const bool switchOn = rule == DisplayRule::serialSwitch ? serialMode.get()
                        : rule == DisplayRule::slowSwitch ? slowMode.get()
                                                          : false;
  formatParameterDisplay(index, value, switchOn, text);
}

float EnsembleEffect::getVu() {
  const float level = vuLevel;
  vuLevel = 0.0f;
  return level;
}

void EnsembleEffect::setSampleRate(float rate) {
  if (!std::isfinite(rate) || rate < kMinSampleRate || rate > kMaxSampleRate) return;
  // All six new buffers first: if any cannot be had, nothing changes.
  const engine::VoiceSizes newSizes = engine::VoiceSizes::forSampleRate(rate);
  float* newBuffers[6] = {};
  bool complete = true;
  for (float*& buffer : newBuffers) {
    buffer = engine::EnsembleVoice::allocateBuffer(newSizes.bufferLength);
    complete = complete && buffer != nullptr;
  }
  if (!complete) {
    for (float* buffer : newBuffers) engine::EnsembleVoice::freeBuffer(buffer);
    return;
  }
  sampleRate = rate;
  sizes = newSizes;
  // The new buffers come zeroed; the program's restart clears them anyway.
  for (std::size_t v = 0; v < voices.size(); ++v)
    voices[v].adoptBuffers(newBuffers[2 * v], newBuffers[2 * v + 1]);
  setProgram(curProgram.load(std::memory_order_relaxed));
}

void EnsembleEffect::suspend() {
  for (engine::EnsembleVoice& v : voices) v.clear(false);
}

template <bool Accumulate>
void EnsembleEffect::runBlock(float** inputs, float** outputs, VstInt32 sampleFrames) {
  const bool serial = serialMode.get();
  const EnsembleProgram& program = currentProgram();
  engine::processVoiceBank<Accumulate>(voices.data(), serial, inputs, outputs, sampleFrames,
                                       engine::BlockGains{&program.DryMix, &wetGain});
}

void EnsembleEffect::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
  runBlock<true>(inputs, outputs, sampleFrames);
}

void EnsembleEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
  runBlock<false>(inputs, outputs, sampleFrames);
}

}  // namespace core
