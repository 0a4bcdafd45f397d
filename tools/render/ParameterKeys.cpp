/*
 * Turns what a user types for a parameter into an index and a normalised value. parseSetting()
 * splits NAME=VALUE, findParameter() resolves the name and parseValue() reads the value by the
 * rule stored in kParameterKeys, which also words the error messages. The table repeats
 * identifiers and rules held in the core table, and a compile-time comparison stops the build when
 * the two differ. There is no mutable state; results and error texts go back through reference
 * arguments.
 */
#include "tools/render/ParameterKeys.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace render {

// Row order is the parameter index, so a row may only move together with its row in the core
// table. The two switches that read "on" at different values, SerialMod and NegDelay, show why the
// rule is stored per row.
constexpr ParameterKey kParameterKeys[kParameterCount] = {
    {"Delay1", ValueRule::milliseconds},      {"Depth1", ValueRule::milliseconds},
    {"Speed1", ValueRule::percent},           {"FeedBack1", ValueRule::bipolarPercent},
    {"Delay2", ValueRule::milliseconds},      {"Depth2", ValueRule::milliseconds},
    {"Speed2", ValueRule::percent},           {"FeedBack2", ValueRule::bipolarPercent},
    {"DryMix", ValueRule::percent},           {"WetMix", ValueRule::percent},
    {"SerialMod", ValueRule::onWhenNonZero},  {"NegDelay", ValueRule::onWhenZero},
    {"RandAmt", ValueRule::percent},          {"SlowMod", ValueRule::onWhenNonZero},
};

namespace {

// The keys are the renderer's own knowledge of the plug-in; they follow the
// effect's parameter table, identifier and display rule, row by row.
constexpr ValueRule ruleOf(core::DisplayRule rule) {
  // Two display rules fold into onWhenNonZero: they may show different texts, but a typed on or
  // off means the same value for both.
  switch (rule) {
    case core::DisplayRule::milliseconds: return ValueRule::milliseconds;
    case core::DisplayRule::percent: return ValueRule::percent;
    case core::DisplayRule::bipolarPercent: return ValueRule::bipolarPercent;
    case core::DisplayRule::serialSwitch:
    case core::DisplayRule::slowSwitch: return ValueRule::onWhenNonZero;
    case core::DisplayRule::zeroSwitch: return ValueRule::onWhenZero;
  }
  // Reached only by a value outside the cases above; it also gives every path of the function a
  // result.
  return ValueRule::percent;
}

// Compares text as well as rule for each index, so a swapped pair of rows is caught even when both
// have the same rule.
constexpr bool keysFollowTheTable() {
  for (int index = 0; index < kParameterCount; ++index) {
    if (!core::sameText(kParameterKeys[index].identifier, core::kParameters[index].identifier))
      return false;
    if (kParameterKeys[index].rule != ruleOf(core::kParameters[index].rule)) return false;
  }
  return true;
}
static_assert(keysFollowTheTable(), "the renderer's keys follow the parameter table");

std::string lowercase(std::string_view text) {
  std::string result(text);
  // The cast matters: tolower() is undefined for negative values, which a plain char can hold for
  // non-ASCII bytes.
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// Returns a narrower view of the same characters, so the caller's text must outlive the result.
// Text of nothing but spaces becomes an empty view.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool isSwitch(ValueRule rule) {
  return rule == ValueRule::onWhenNonZero || rule == ValueRule::onWhenZero;
}

// What a value of this parameter looks like, for error messages.
std::string example(ValueRule rule) {
  switch (rule) {
    case ValueRule::milliseconds: return "a value 0...1 or 0...50 ms, such as 12.5ms";
    case ValueRule::percent: return "a value 0...1 or 0...100 %, such as 40%";
    case ValueRule::bipolarPercent: return "a value 0...1 or -100...100 %, such as -40%";
    case ValueRule::onWhenNonZero:
    case ValueRule::onWhenZero: return "on, off or a value 0...1";
  }
  return {};
}

// Nudges `value` by the smallest steps until trunc(value x scale + offset),
// computed as the plug-in's display does, shows `shown`.
float matchTruncatedDisplay(float value, double scale, double offset, double shown) {
  // Typing 29% gives the float 0.28999999, which displays as 28; one step up gives 0.29000002 and
  // 29. For -40% the float 0.30000001 displays as -39, because trunc() rounds towards zero, and
  // one step down gives -40. The step limit ends the search if no match turns up.
  for (int step = 0; step < 64; ++step) {
    const double displayed = std::trunc(static_cast<double>(value) * scale + offset);
    if (displayed == shown) break;
    value = std::nextafter(value, displayed < shown ? 2.0f : -1.0f);
  }
  // The steps aim at 2 and -1 so that they can move past either end; this brings the result back
  // into the normalised range.
  return std::fmin(1.0f, std::fmax(0.0f, value));
}

}  // namespace

int findParameter(std::string_view name) {
  name = trim(name);
  if (name.empty()) return -1;
  int index = -1;
  const auto parsed = std::from_chars(name.data(), name.data() + name.size(), index);
  // The whole text must be digits to count as an index. Text such as "3x" goes on to the name
  // search, while a number outside the table answers -1 at once.
  if (parsed.ec == std::errc() && parsed.ptr == name.data() + name.size())
    return index >= 0 && index < kParameterCount ? index : -1;
  const std::string wanted = lowercase(name);
  for (int i = 0; i < kParameterCount; ++i)
    if (lowercase(kParameterKeys[i].identifier) == wanted) return i;
  return -1;
}

std::string parameterIdentifiers() {
  std::string list;
  for (const ParameterKey& key : kParameterKeys) {
    if (!list.empty()) list += ", ";
    list += key.identifier;
  }
  return list;
}

// The index must be valid, as it selects the table row unchecked. On failure `value` is left as it
// was.
bool parseValue(int index, std::string_view text, float& value, std::string& error) {
  const ParameterKey& key = kParameterKeys[index];
  // Kept before trimming, so the message quotes the value as the user typed it.
  const std::string shown(text);
  text = trim(text);
  const std::string word = lowercase(text);
  auto fail = [&](const std::string& why) {
    error = std::string(key.identifier) + "=" + shown + ": " + why + "; give " + example(key.rule);
    return false;
  };

  if (word == "on" || word == "off") {
    if (!isSwitch(key.rule)) return fail("not a switch");
    const bool on = word == "on";
    // For NegDelay, on when zero, "on" gives 0 and "off" gives 1; for SerialMod it is the other
    // way round.
    value = (key.rule == ValueRule::onWhenZero) == on ? 0.0f : 1.0f;
    return true;
  }

  double number = 0.0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;  // from_chars takes no plus sign
  const auto parsed = std::from_chars(begin, end, number);
  // from_chars also accepts "inf" and "nan", which would slip through or confuse the range checks
  // below.
  if (parsed.ec != std::errc() || !std::isfinite(number)) return fail("not a number");
  // Whatever follows the number is the unit: "12.5 MS" leaves " MS", which becomes "ms".
  const std::string unit = lowercase(trim(std::string_view(parsed.ptr, end - parsed.ptr)));

  if (unit.empty()) {
    // A bare number is not taken as a percentage or a time: "40" is refused, "0.4" and "40%" are
    // accepted for a percent parameter.
    if (number < 0.0 || number > 1.0) return fail("out of range");
    value = static_cast<float>(number);
    return true;
  }
  if (unit == "ms") {
    if (key.rule != ValueRule::milliseconds) return fail("wrong unit ms");
    if (number < 0.0 || number > 50.0) return fail("out of range");
    // 12.5 ms becomes 12.5 / 50 = 0.25.
    value = std::fmin(1.0f, static_cast<float>(number / 50.0));
    return true;
  }
  if (unit == "%") {
    // Only whole percentages are nudged to match the display; 12.5% cannot be shown exactly by a
    // truncating display and keeps the nearest float.
    const bool integral = number == std::trunc(number);
    if (key.rule == ValueRule::percent) {
      if (number < 0.0 || number > 100.0) return fail("out of range");
      value = static_cast<float>(number / 100.0);
      if (integral) value = matchTruncatedDisplay(value, 100.0, 0.0, number);
      return true;
    }
    if (key.rule == ValueRule::bipolarPercent) {
      if (number < -100.0 || number > 100.0) return fail("out of range");
      // Maps -100 ... 100 to 0 ... 1, so 0% lands on 0.5 and -40% on 0.3.
      value = static_cast<float>((number + 100.0) / 200.0);
      if (integral) value = matchTruncatedDisplay(value, 200.0, -100.0, number);
      return true;
    }
    return fail("wrong unit %");
  }
  return fail("unknown unit '" + unit + "'");
}

bool parseSetting(std::string_view argument, Setting& setting, std::string& error) {
  // The first '=' splits the argument; a second one stays in the value and is refused there.
  const auto equals = argument.find('=');
  if (equals == std::string_view::npos) {
    error = "--set " + std::string(argument) + ": expected NAME=VALUE";
    return false;
  }
  const std::string_view name = argument.substr(0, equals);
  const int index = findParameter(name);
  if (index < 0) {
    error = "unknown parameter '" + std::string(trim(name)) + "'; valid names: " +
            parameterIdentifiers() + " (or an index 0-" + std::to_string(kParameterCount - 1) +
            ")";
    return false;
  }
  // Set before the value is parsed, so `setting` is complete only when the answer is true.
  setting.index = index;
  return parseValue(index, argument.substr(equals + 1), setting.value, error);
}

}  // namespace render
