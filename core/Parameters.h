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

// Writes value with two decimals ("%.2f"), independent of the C locale.
void float2fixed2(float value, char* text);

}  // namespace core
