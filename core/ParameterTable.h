// The effect's parameters, stated once: their order and count, and for each
// its identifier, the name and label a host shows, how its display text is
// made, the unit and range of that text as a control, its default and whether
// it is a switch. Everything else that knows of the parameters (the effect,
// the editor's layout, the plug-in formats' port and parameter lists, the
// renderer's keys, tests) takes them from here or checks itself against this
// table at compile time. Depends on nothing, so any part may include it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core {

enum ParameterIndex : std::int32_t {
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
  kNumParameters
};

constexpr std::int32_t kNumPrograms = 16;
constexpr std::size_t kProgramNameSize = 24;  // 23 characters and the terminator

enum class DisplayRule {
  milliseconds,    // value x 50, two decimals
  percent,         // trunc(value x 100), integer
  bipolarPercent,  // trunc(value x 200 - 100), integer
  serialSwitch,    // "on" while the voices are chained
  slowSwitch,      // "on" while the slow speed range is on
  zeroSwitch,      // "on" when the value is exactly 0
};

// The unit of the display text, for plug-in formats whose controls carry real
// numbers: milliseconds, percent, the bare speed number, and switches as 0
// (off) or 1 (on) of the display's sense.
enum class ControlUnit { milliseconds, percent, number, toggle };

struct ParameterRow {
  const char* identifier;  // as the program record and the renderer's keys name it
  const char* name;        // exactly 9 characters, spaces included
  const char* label;       // unit, appended to the display text
  DisplayRule rule;
  ControlUnit unit;
  float minimum;           // of the control value
  float maximum;
  float defaultValue;      // normalised, as every program starts
  bool isSwitch;           // two states only: 0 and 1
};

inline constexpr ParameterRow kParameters[kNumParameters] = {
    {"Delay1", " Delay1  ", " ms", DisplayRule::milliseconds, ControlUnit::milliseconds, 0.0f, 50.0f, 0.25f, false},
    {"Depth1", " Depth1  ", " ms", DisplayRule::milliseconds, ControlUnit::milliseconds, 0.0f, 50.0f, 0.75f, false},
    {"Speed1", " Speed1  ", " ", DisplayRule::percent, ControlUnit::number, 0.0f, 100.0f, 0.2f, false},
    {"FeedBack1", "FeedBack1", " %", DisplayRule::bipolarPercent, ControlUnit::percent, -100.0f, 100.0f, 0.15f, false},
    {"Delay2", " Delay2  ", " ms", DisplayRule::milliseconds, ControlUnit::milliseconds, 0.0f, 50.0f, 0.15f, false},
    {"Depth2", " Depth2  ", " ms", DisplayRule::milliseconds, ControlUnit::milliseconds, 0.0f, 50.0f, 0.55f, false},
    {"Speed2", " Speed2  ", " ", DisplayRule::percent, ControlUnit::number, 0.0f, 100.0f, 0.3f, false},
    {"FeedBack2", "FeedBack2", " %", DisplayRule::bipolarPercent, ControlUnit::percent, -100.0f, 100.0f, 0.25f, false},
    {"DryMix", " Dry Mix ", " %", DisplayRule::percent, ControlUnit::percent, 0.0f, 100.0f, 0.5f, false},
    {"WetMix", " Wet Mix ", " %", DisplayRule::percent, ControlUnit::percent, 0.0f, 100.0f, 0.5f, false},
    {"SerialMod", "SerialMod", " ", DisplayRule::serialSwitch, ControlUnit::toggle, 0.0f, 1.0f, 1.0f, true},
    {"NegDelay", "Neg.Delay", " ", DisplayRule::zeroSwitch, ControlUnit::toggle, 0.0f, 1.0f, 0.0f, true},
    {"RandAmt", "Rand. Amt", " %", DisplayRule::percent, ControlUnit::percent, 0.0f, 100.0f, 0.0f, false},
    {"SlowMod", " SlowMod ", " ", DisplayRule::slowSwitch, ControlUnit::toggle, 0.0f, 1.0f, 1.0f, true},
};

// For compile-time checks of copies of the table: equal C strings.
constexpr bool sameText(const char* a, const char* b) {
  for (; *a != 0 || *b != 0; ++a, ++b)
    if (*a != *b) return false;
  return true;
}

// The index of an identifier, or -1: lets a copy name its parameters and
// have the compiler check the index it uses.
constexpr std::int32_t parameterIndexOf(const char* identifier) {
  for (std::int32_t index = 0; index < kNumParameters; ++index)
    if (sameText(kParameters[index].identifier, identifier)) return index;
  return -1;
}

namespace table_checks {
constexpr bool rowsAreSound() {
  for (const ParameterRow& row : kParameters) {
    std::size_t length = 0;
    while (row.name[length] != 0) ++length;
    if (length != 9) return false;
    if (row.isSwitch != (row.unit == ControlUnit::toggle)) return false;
    if (!(row.defaultValue >= 0.0f && row.defaultValue <= 1.0f)) return false;
  }
  return true;
}
static_assert(rowsAreSound(), "every name has 9 characters, switches are toggles, defaults in 0 ... 1");
static_assert(parameterIndexOf("Delay1") == kDelay1 && parameterIndexOf("Depth1") == kDepth1 &&
              parameterIndexOf("Speed1") == kSpeed1 && parameterIndexOf("FeedBack1") == kFeedBack1 &&
              parameterIndexOf("Delay2") == kDelay2 && parameterIndexOf("Depth2") == kDepth2 &&
              parameterIndexOf("Speed2") == kSpeed2 && parameterIndexOf("FeedBack2") == kFeedBack2 &&
              parameterIndexOf("DryMix") == kDryMix && parameterIndexOf("WetMix") == kWetMix &&
              parameterIndexOf("SerialMod") == kSerialMod && parameterIndexOf("NegDelay") == kNegDelay &&
              parameterIndexOf("RandAmt") == kRandAmt && parameterIndexOf("SlowMod") == kSlowMod,
              "the index names follow the rows");
}  // namespace table_checks

}  // namespace core
