// The parameters' texts and value mappings, by the rows of the parameter
// table: names, labels, display texts, and the values of the controls that
// formats with real-number controls show. The texts are written the same in
// every locale.
#pragma once

#include "core/ParameterTable.h"

#include <cstdint>

namespace core {

// Host values outside 0 ... 1 would reach beyond the delay buffers: every
// value entering the effect is clamped, NaN counting as 0. -0.0 stays as it is.
inline float clampToUnit(float value) {
  if (!(value >= 0.0f)) return 0.0f;
  return value > 1.0f ? 1.0f : value;
}

// Writes value with two decimals ("%.2f"), independent of the C locale.
void float2fixed2(float value, char* text);

// An integer as the display shows it: right-aligned in a field of 7 ("%7d"),
// cut after 8 characters; 100000000 and above give " Huge!  ".
void long2string(std::int32_t value, char* text);

// The name text of `index`; any other index leaves `text` as it was.
void writeParameterName(std::int32_t index, char* text);
// The label of `index`; a single space for any other index.
void writeParameterLabel(std::int32_t index, char* label);

// The display text of parameter `index` (0 ... 13) holding the normalised
// `value`, by its rule. `switchOn` is the state of the serial or slow switch,
// for those two rules; the effect passes its own flags.
void formatParameterDisplay(std::int32_t index, float value, bool switchOn, char* text);

struct ControlRange {
  ControlUnit unit;
  float minimum;
  float maximum;
};

ControlRange controlRange(std::int32_t index);

// The normalised value that the display `control` stands for: exactly the
// value a host of normalised parameters would hand the effect for it.
// Computed in double precision from the 32-bit control value and rounded
// once. Values outside the range map outside 0 ... 1 and NaN stays NaN, for
// the effect to deal with as with any bad parameter value.
float normalisedFromControl(std::int32_t index, float control);

// The control value that shows normalised `value`: the shortest decimal that
// maps back to exactly `value` where there is one (7.5 rather than
// 7.5000005), otherwise the product rounded once, which maps back to within
// a unit in the last place.
float controlFromNormalised(std::int32_t index, float value);

// Text a user typed for parameter `index`, in the display's unit: a number
// ("12.5", "-40"), optionally followed by the unit ("12.5 ms", "-40%"), or for
// a switch "on" / "off" (and 1 / 0, in the display's sense). Surrounding
// spaces are ignored; a number outside the control's range is taken as its
// nearest end. Answers false, leaving `normalised` as it was, for anything else.
bool parseParameterText(std::int32_t index, const char* text, float& normalised);

}  // namespace core
