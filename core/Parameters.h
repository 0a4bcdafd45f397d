// The parameter table: what the host shows for each parameter index (name,
// label, display rule), and the text formatting the display rules use. The
// texts are written the same in every locale.
#pragma once

#include <cstdint>

namespace core {

enum class DisplayRule {
  milliseconds,    // value x 50, two decimals
  percent,         // trunc(value x 100), integer
  bipolarPercent,  // trunc(value x 200 - 100), integer
  serialSwitch,    // "on" while the voices are chained
  slowSwitch,      // "on" while the slow speed range is on
  zeroSwitch,      // "on" when the value is exactly 0
};

struct ParameterInfo {
  const char* identifier;  // as the program record names it
  const char* name;        // exactly 9 characters, spaces included
  const char* label;       // unit, appended to the display text
  DisplayRule rule;
};

extern const ParameterInfo kParameterTable[];

// Host values outside 0 ... 1 would reach beyond the delay buffers: every
// value entering the effect is clamped, NaN counting as 0. -0.0 stays as it is.
inline float clampToUnit(float value) {
  if (!(value >= 0.0f)) return 0.0f;
  return value > 1.0f ? 1.0f : value;
}

// Writes value with two decimals ("%.2f"), independent of the C locale.
void float2fixed2(float value, char* text);

// The name text of `index`; any other index leaves `text` as it was.
void writeParameterName(std::int32_t index, char* text);
// The label of `index`; a single space for any other index.
void writeParameterLabel(std::int32_t index, char* label);

// The display text of parameter `index` (0 ... 13) holding the normalised
// `value`, by its rule. `switchOn` is the state of the serial or slow switch,
// for those two rules; the effect passes its own flags.
void formatParameterDisplay(std::int32_t index, float value, bool switchOn, char* text);

// The same values in the unit the display text shows, for plug-in formats
// whose controls carry real numbers: milliseconds, percent, the bare speed
// number, and switches as 0 (off) or 1 (on) of the display's sense.
enum class ControlUnit { milliseconds, percent, number, toggle };

struct ControlRange {
  ControlUnit unit;
  float minimum;
  float maximum;
};

ControlRange controlRange(std::int32_t index);

// The normalised value that the display `control` stands for: exactly the
// value a VST 2 host would hand the effect for it. Computed in double
// precision from the 32-bit control value and rounded once. Values outside
// the range map outside 0 ... 1 and NaN stays NaN, for the effect to deal
// with as with any bad parameter value.
float normalisedFromControl(std::int32_t index, float control);

// The control value that shows normalised `value`: the shortest decimal that
// maps back to exactly `value` where there is one (7.5 rather than
// 7.5000005), otherwise the product rounded once, which maps back to within
// a unit in the last place.
float controlFromNormalised(std::int32_t index, float value);

}  // namespace core
