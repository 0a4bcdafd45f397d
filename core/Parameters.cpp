#include "core/Parameters.h"

#include "core/EnsembleProgram.h"
#include "engine/EnsembleVoice.h"
#include "vst2/Text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace core {

const ParameterInfo kParameterTable[kNumParameters] = {
    {"Delay1", " Delay1  ", " ms", DisplayRule::milliseconds},
    {"Depth1", " Depth1  ", " ms", DisplayRule::milliseconds},
    {"Speed1", " Speed1  ", " ", DisplayRule::percent},
    {"FeedBack1", "FeedBack1", " %", DisplayRule::bipolarPercent},
    {"Delay2", " Delay2  ", " ms", DisplayRule::milliseconds},
    {"Depth2", " Depth2  ", " ms", DisplayRule::milliseconds},
    {"Speed2", " Speed2  ", " ", DisplayRule::percent},
    {"FeedBack2", "FeedBack2", " %", DisplayRule::bipolarPercent},
    {"DryMix", " Dry Mix ", " %", DisplayRule::percent},
    {"WetMix", " Wet Mix ", " %", DisplayRule::percent},
    {"SerialMod", "SerialMod", " ", DisplayRule::serialSwitch},
    {"NegDelay", "Neg.Delay", " ", DisplayRule::zeroSwitch},
    {"RandAmt", "Rand. Amt", " %", DisplayRule::percent},
    {"SlowMod", " SlowMod ", " ", DisplayRule::slowSwitch},
};

void float2fixed2(float value, char* text) {
  // to_chars rounds the binary value exactly as printf's "%.2f" does, and
  // never consults the locale. 40 characters hold any float this way.
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof(digits) - 1,
                                    static_cast<double>(value), std::chars_format::fixed, 2);
  *result.ptr = 0;
  for (char* c = digits;; ++c) {
    *text++ = *c;
    if (*c == 0) break;
  }
}

void writeParameterName(std::int32_t index, char* text) {
  if (index < 0 || index >= kNumParameters) return;
  std::strcpy(text, kParameterTable[index].name);
}

void writeParameterLabel(std::int32_t index, char* label) {
  std::strcpy(label, index >= 0 && index < kNumParameters ? kParameterTable[index].label : " ");
}

void formatParameterDisplay(std::int32_t index, float value, bool switchOn, char* text) {
  switch (kParameterTable[index].rule) {
    case DisplayRule::milliseconds:
      float2fixed2(value * 50.0f, text);
      break;
    case DisplayRule::percent:
      vst2::long2string(engine::truncToInt32(static_cast<double>(value) * 100.0), text);
      break;
    case DisplayRule::bipolarPercent:
      vst2::long2string(engine::truncToInt32(static_cast<double>(value) * 200.0 - 100.0), text);
      break;
    case DisplayRule::serialSwitch:
    case DisplayRule::slowSwitch:
      std::strcpy(text, switchOn ? "on" : "off");
      break;
    case DisplayRule::zeroSwitch:
      std::strcpy(text, value == 0.0f ? "on" : "off");
      break;
  }
}

ControlRange controlRange(std::int32_t index) {
  const ParameterInfo& info = kParameterTable[index];
  switch (info.rule) {
    case DisplayRule::milliseconds:
      return {ControlUnit::milliseconds, 0.0f, 50.0f};
    case DisplayRule::percent:
      // The speeds show a bare number, the mixes and the random amount percent.
      return {std::strcmp(info.label, " %") == 0 ? ControlUnit::percent : ControlUnit::number,
              0.0f, 100.0f};
    case DisplayRule::bipolarPercent:
      return {ControlUnit::percent, -100.0f, 100.0f};
    case DisplayRule::serialSwitch:
    case DisplayRule::slowSwitch:
    case DisplayRule::zeroSwitch:
      break;
  }
  return {ControlUnit::toggle, 0.0f, 1.0f};
}

float normalisedFromControl(std::int32_t index, float control) {
  const double x = control;
  switch (kParameterTable[index].rule) {
    case DisplayRule::milliseconds:
      return static_cast<float>(x / 50.0);
    case DisplayRule::percent:
      return static_cast<float>(x / 100.0);
    case DisplayRule::bipolarPercent:
      return static_cast<float>((x + 100.0) / 200.0);
    case DisplayRule::serialSwitch:
    case DisplayRule::slowSwitch:
      return control;
    case DisplayRule::zeroSwitch:
      // "on" is shown for the value 0.
      return static_cast<float>(1.0 - x);
  }
  return control;
}

namespace {

float directControl(DisplayRule rule, float value) {
  const double v = value;
  switch (rule) {
    case DisplayRule::milliseconds:
      return static_cast<float>(v * 50.0);
    case DisplayRule::percent:
      return static_cast<float>(v * 100.0);
    case DisplayRule::bipolarPercent:
      return static_cast<float>(v * 200.0 - 100.0);
    case DisplayRule::serialSwitch:
    case DisplayRule::slowSwitch:
      return value;
    case DisplayRule::zeroSwitch:
      return static_cast<float>(1.0 - v);
  }
  return value;
}

}  // namespace

float controlFromNormalised(std::int32_t index, float value) {
  const float direct = directControl(kParameterTable[index].rule, value);
  if (!std::isfinite(direct)) return direct;
  // The shortest decimal that stands for exactly `value`, where one does:
  // 7.5 ms for 0.15, where the product rounds to 7.5000005.
  double scale = 1.0;
  for (int decimals = 0; decimals <= 6; ++decimals, scale *= 10.0) {
    const auto candidate = static_cast<float>(std::round(static_cast<double>(direct) * scale) / scale);
    if (normalisedFromControl(index, candidate) == value) return candidate;
  }
  return direct;
}

}  // namespace core
