// What the renderer knows of the effect's parameters beyond what the plug-in
// tells a host: the identifier a user types for each index, and how a value
// given in the displayed unit turns back into the normalised value. Names,
// labels and display texts always come from the plug-in itself.
#pragma once

#include "core/ParameterTable.h"

#include <string>
#include <string_view>

namespace render {

// How the plug-in turns a normalised value into its display text; the
// renderer inverts it for values given with a unit.
enum class ValueRule {
  milliseconds,    // value x 50, two decimals
  percent,         // trunc(value x 100)
  bipolarPercent,  // trunc(value x 200 - 100)
  onWhenNonZero,   // switch: "on" for any value other than 0
  onWhenZero,      // switch: "on" when the value is exactly 0
};

struct ParameterKey {
  const char* identifier;  // what --set accepts, in any case
  ValueRule rule;
};

inline constexpr int kParameterCount = core::kNumParameters;
inline constexpr int kProgramCount = core::kNumPrograms;

// Indexed by parameter index.
extern const ParameterKey kParameterKeys[kParameterCount];

// The parameter index for an identifier (any case) or a decimal index, or -1.
int findParameter(std::string_view name);

// "Delay1, Depth1, ... SlowMod", for error messages.
std::string parameterIdentifiers();

// One --set NAME=VALUE, resolved.
struct Setting {
  int index = 0;
  float value = 0.0f;  // normalised, 0 ... 1
};

// Turns VALUE into a normalised value for parameter `index`: a bare number is
// normalised (0 ... 1); "12.5ms", "-40%" and "on"/"off" are in the unit the
// display shows. An integer percentage gives a value whose display shows
// exactly that integer. Answers false and says why in `error`.
bool parseValue(int index, std::string_view text, float& value, std::string& error);

// Parses "NAME=VALUE".
bool parseSetting(std::string_view argument, Setting& setting, std::string& error);

}  // namespace render
