#include "core/EnsembleEffect.h"

#include "core/Parameters.h"
#include "engine/VoiceBank.h"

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
constexpr VoiceFactors kFeedbackFactors{0.75f, 0.75f};
constexpr float kFastSpeedRange = 10.0f;

// How a delay-line parameter's stored value becomes voice 0's setting; voices
// 1 and 2 take that setting times their factors.
enum class Shape {
  plain,    // the value itself (delays)
  squared,  // value x value (depths)
  speed,    // value x value, x 10 in the fast range
  bipolar,  // 2 x value - 1 (feedbacks)
};

// One parameter that sets one delay-line setting of all three voices.
struct LineRow {
  std::int32_t parameter;
  Shape shape;
  VoiceFactors factors;
  void (engine::EnsembleVoice::*set)(float);
};

// Indexed by the derived settings delay1 ... feedback2, which are also the
// parameter indices 0 ... 7.
constexpr LineRow kLineRows[] = {
    {kDelay1, Shape::plain, kDelay1Factors, &engine::EnsembleVoice::setDelay1},
    {kDepth1, Shape::squared, kDepth1Factors, &engine::EnsembleVoice::setDepth1},
    {kSpeed1, Shape::speed, kSpeed1Factors, &engine::EnsembleVoice::setSpeed1},
    {kFeedBack1, Shape::bipolar, kFeedbackFactors, &engine::EnsembleVoice::setFeedback1},
    {kDelay2, Shape::plain, kDelay2Factors, &engine::EnsembleVoice::setDelay2},
    {kDepth2, Shape::squared, kDepth2Factors, &engine::EnsembleVoice::setDepth2},
    {kSpeed2, Shape::speed, kSpeed2Factors, &engine::EnsembleVoice::setSpeed2},
    {kFeedBack2, Shape::bipolar, kFeedbackFactors, &engine::EnsembleVoice::setFeedback2},
};

constexpr bool lineRowsFollowTheTable() {
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kLineRows)); ++i)
    if (kLineRows[i].parameter != i) return false;
  return std::size(kLineRows) == 8;
}
static_assert(lineRowsFollowTheTable(), "the line rows are parameters 0 ... 7, in order");

}  // namespace

EnsembleEffect::EnsembleEffect()
    : sizes(engine::VoiceSizes::forSampleRate(44100.0f)),
      voices{engine::EnsembleVoice{sizes}, engine::EnsembleVoice{sizes},
             engine::EnsembleVoice{sizes}} {
  programs = new (std::nothrow) EnsembleProgram[kNumPrograms];
  if (programs) {
    setProgram(0);
    suspend();
  }
  initFailed_ = programs == nullptr;
  for (const engine::EnsembleVoice& v : voices) initFailed_ = initFailed_ || !v.hasBuffers();
}

EnsembleEffect::~EnsembleEffect() {
  delete[] programs;
  programs = nullptr;
  // The voices free their delay lines.
}

EnsembleProgram& EnsembleEffect::currentProgram() {
  return programs[curProgram.load(std::memory_order_relaxed)];
}

const EnsembleProgram& EnsembleEffect::currentProgram() const {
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
  const auto row = static_cast<std::size_t>(which);
  if (row < std::size(kLineRows)) {
    const LineRow& line = kLineRows[row];
    const float value = program.field(line.parameter).get();
    float setting = value;
    switch (line.shape) {
      case Shape::plain:
        break;
      case Shape::squared:
        setting = value * value;
        break;
      case Shape::speed: {
        const float squared = value * value;
        setting = program.SlowMod.get() != 0.0f ? squared : squared * kFastSpeedRange;
        (line.parameter == kSpeed1 ? speed1Value : speed2Value).set(setting);
        break;
      }
      case Shape::bipolar:
        setting = 2.0f * value - 1.0f;
        break;
    }
    (voices[0].*line.set)(setting);
    (voices[1].*line.set)(setting * line.factors.voice1);
    (voices[2].*line.set)(setting * line.factors.voice2);
    return;
  }
  switch (which) {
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
    default:
      break;
  }
}

void EnsembleEffect::setParameter(std::int32_t index, float value) {
  value = clampToUnit(value);
  if (index >= 0 && index < kNumParameters && programs) {
    currentProgram().field(index).set(value);
    apply(index);
  }
  notify(index, value);
}

// What parameter `index` feeds, derived again from the current program.
void EnsembleEffect::apply(std::int32_t index) {
  if (index < static_cast<std::int32_t>(std::size(kLineRows))) {
    refresh(static_cast<Derived>(index));
    return;
  }
  switch (index) {
    case kDryMix: break;  // the audio path reads the program's value directly
    case kWetMix:
    case kNegDelay: refresh(Derived::wet); break;
    case kSerialMod: refresh(Derived::serial); break;
    case kRandAmt: refresh(Derived::random); break;
    case kSlowMod:
      // Both speeds again, in the new range; the listener hears of them as
      // of changes of their own, with their stored values.
      refresh(Derived::slow);
      refresh(Derived::speed1);
      notify(kSpeed1, currentProgram().Speed1.get());
      refresh(Derived::speed2);
      notify(kSpeed2, currentProgram().Speed2.get());
      break;
    default:
      break;
  }
}

float EnsembleEffect::getParameter(std::int32_t index) const {
  if (index < 0 || index >= kNumParameters || !programs) return 0.0f;
  return currentProgram().field(index).get();
}

void EnsembleEffect::setProgram(std::int32_t program) {
  if (program < 0 || program >= kNumPrograms || !programs) return;
  curProgram.store(program, std::memory_order_relaxed);
  // Pairs with the fence in storeProgram: of a store of this program's values
  // and this selection, at least one sees the other (see there).
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // Applied, not stored again: a program change on one thread never writes
  // into a program that another thread selected or changed meanwhile. Each
  // derived setting is made from whatever program is current when it is
  // made, so once the changes are over they all come from the current one.
  const EnsembleProgram& selected = programs[program];
  for (std::int32_t index = 0; index < kNumParameters; ++index) {
    apply(index);
    notify(index, selected.field(index).get());
  }
  for (engine::EnsembleVoice& v : voices) v.clear(true);
}

namespace {

// A name may be set on one thread while another sets or reads it: its
// characters are stored and loaded one whole character at a time, so that a
// reader sees each either old or new and always finds the terminator within
// the record (the last character is never anything else).
void storeName(char* target, const char* name) {
  std::size_t length = 0;
  while (length < kProgramNameSize - 1 && name[length] != 0) ++length;
  for (std::size_t i = 0; i < length; ++i)
    std::atomic_ref<char>(target[i]).store(name[i], std::memory_order_relaxed);
  std::atomic_ref<char>(target[length]).store(0, std::memory_order_relaxed);
}

void loadName(const char* source, char* name) {
  std::size_t length = 0;
  if (source) {
    for (; length < kProgramNameSize - 1; ++length) {
      const char c =
          std::atomic_ref<char>(const_cast<char&>(source[length])).load(std::memory_order_relaxed);
      if (c == 0) break;
      name[length] = c;
    }
  }
  name[length] = 0;
}

}  // namespace

void EnsembleEffect::setProgramName(const char* name) {
  if (!programs) return;
  storeName(currentProgram().name, name);
}

void EnsembleEffect::getProgramName(char* name) const {
  loadName(programs ? currentProgram().name : nullptr, name);
}

void EnsembleEffect::getProgramNameIndexed(std::int32_t program, char* name) const {
  const bool valid = programs && program >= 0 && program < kNumPrograms;
  loadName(valid ? programs[program].name : nullptr, name);
}

void EnsembleEffect::getProgramValues(std::int32_t program, float (&values)[kNumParameters]) const {
  const bool valid = programs && program >= 0 && program < kNumPrograms;
  for (std::int32_t index = 0; index < kNumParameters; ++index)
    values[index] = valid ? programs[program].field(index).get() : 0.0f;
}

void EnsembleEffect::storeProgram(std::int32_t program, const char* name,
                                  const float (&values)[kNumParameters]) {
  if (!programs || program < 0 || program >= kNumPrograms) return;
  EnsembleProgram& target = programs[program];
  storeName(target.name, name);
  for (std::int32_t index = 0; index < kNumParameters; ++index)
    target.field(index).set(clampToUnit(values[index]));
  // A selection of this program on another thread may be under way: either
  // it derives from the values just stored, or the load below sees it and the
  // values are applied here. Without the two fences each could miss the other.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (program == getProgram()) setProgram(program);
}

void EnsembleEffect::getParameterName(std::int32_t index, char* text) const {
  writeParameterName(index, text);
}

void EnsembleEffect::getParameterLabel(std::int32_t index, char* label) const {
  writeParameterLabel(index, label);
}

void EnsembleEffect::getParameterDisplay(std::int32_t index, char* text) const {
  if (index < 0 || index >= kNumParameters || !programs) return;
  const float value = currentProgram().field(index).get();
  const DisplayRule rule = kParameters[index].rule;
  const bool switchOn = rule == DisplayRule::serialSwitch ? serialMode.get()
                        : rule == DisplayRule::slowSwitch ? slowMode.get()
                                                          : false;
  formatParameterDisplay(index, value, switchOn, text);
}

bool EnsembleEffect::parameterFromText(std::int32_t index, const char* text,
                                       float& normalised) const {
  return parseParameterText(index, text, normalised);
}

bool EnsembleEffect::setSampleRate(float rate) {
  if (!std::isfinite(rate) || rate < kMinSampleRate || rate > kMaxSampleRate) return false;
  // All six new buffers first: if any cannot be had, nothing changes.
  const engine::VoiceSizes newSizes = engine::VoiceSizes::forSampleRate(rate);
  float* newBuffers[6] = {};
  bool complete = true;
  for (float*& buffer : newBuffers) {
    buffer = engine::EnsembleVoice::allocateBuffer(newSizes.bufferLength.get());
    complete = complete && buffer != nullptr;
  }
  if (!complete) {
    for (float* buffer : newBuffers) engine::EnsembleVoice::freeBuffer(buffer);
    return false;
  }
  sampleRate = rate;
  sizes = newSizes;
  // The new buffers come zeroed; the program's restart clears them anyway.
  for (std::size_t v = 0; v < voices.size(); ++v)
    voices[v].adoptBuffers(newBuffers[2 * v], newBuffers[2 * v + 1]);
  setProgram(curProgram.load(std::memory_order_relaxed));
  return true;
}

void EnsembleEffect::suspend() {
  for (engine::EnsembleVoice& v : voices) v.clear(false);
}

template <bool Accumulate>
void EnsembleEffect::runBlock(float** inputs, float** outputs, std::int32_t frames) {
  const bool serial = serialMode.get();
  const EnsembleProgram& program = currentProgram();
  engine::processVoiceBank<Accumulate>(voices.data(), serial, inputs, outputs, frames,
                                       engine::BlockGains{&program.DryMix, &wetGain});
}

void EnsembleEffect::process(float** inputs, float** outputs, std::int32_t frames) {
  runBlock<true>(inputs, outputs, frames);
}

void EnsembleEffect::processReplacing(float** inputs, float** outputs, std::int32_t frames) {
  runBlock<false>(inputs, outputs, frames);
}

}  // namespace core
