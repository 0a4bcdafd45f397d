/*
 * Converts normalised parameter values to display text and control values, and typed text back to
 * normalised values, each by the display rule in the parameter's table row. directControl maps
 * forward and normalisedFromControl is its inverse; controlFromNormalised tests rounded results of
 * the first against the second, and parseParameterText corrects the inverse for the truncating
 * display. A rule's factors are repeated in the formatter, both mappings and, for percentages, the
 * parser, so they have to change together.
 */
#include "core/Parameters.h"

#include "engine/EnsembleVoice.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace core {

void float2fixed2(float value, char* text) {
  // to_chars rounds the binary value exactly as printf's "%.2f" does, and
  // never consults the locale. 40 characters hold any float this way.
  char digits[64];
  // The range ends one byte short of the buffer to leave room for the terminator, since to_chars
  // writes none itself.
  const auto result = std::to_chars(digits, digits + sizeof(digits) - 1,
                                    static_cast<double>(value), std::chars_format::fixed, 2);
  *result.ptr = 0;
  for (char* c = digits;; ++c) {
    *text++ = *c;
    if (*c == 0) break;
  }
}

void long2string(std::int32_t value, char* text) {
  if (value >= 100000000) {
    std::strcpy(text, " Huge!  ");
    return;
  }
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof(digits), value);
  const std::size_t length = static_cast<std::size_t>(result.ptr - digits);
  const std::size_t padding = length < 7 ? 7 - length : 0;
  char field[24];
  std::memset(field, ' ', padding);
  std::memcpy(field + padding, digits, length);
  std::size_t total = padding + length;
  // Below 100000000 a positive number has at most eight digits, so only negatives are cut:
  // -12345678 becomes -1234567.
  if (total > 8) total = 8;
  field[total] = 0;
  std::memcpy(text, field, total + 1);
}

void writeParameterName(std::int32_t index, char* text) {
  if (index < 0 || index >= kNumParameters) return;
  std::strcpy(text, kParameters[index].name);
}

void writeParameterLabel(std::int32_t index, char* label) {
  std::strcpy(label, index >= 0 && index < kNumParameters ? kParameters[index].label : " ");
}

void formatParameterDisplay(std::int32_t index, float value, bool switchOn, char* text) {
  switch (kParameters[index].rule) {
    case DisplayRule::milliseconds:
      float2fixed2(value * 50.0f, text);
      break;
    case DisplayRule::percent:
      long2string(engine::truncToInt32(static_cast<double>(value) * 100.0), text);
      break;
    case DisplayRule::bipolarPercent:
      long2string(engine::truncToInt32(static_cast<double>(value) * 200.0 - 100.0), text);
      break;
    case DisplayRule::serialSwitch:
    case DisplayRule::slowSwitch:
      std::strcpy(text, switchOn ? "on" : "off");
      break;
    case DisplayRule::zeroSwitch:
      // Only zero itself, of either sign, shows "on"; 0.01 shows "off". switchOn plays no part
      // here.
      std::strcpy(text, value == 0.0f ? "on" : "off");
      break;
  }
}

ControlRange controlRange(std::int32_t index) {
  const ParameterRow& row = kParameters[index];
  return {row.unit, row.minimum, row.maximum};
}

float normalisedFromControl(std::int32_t index, float control) {
  const double x = control;
  switch (kParameters[index].rule) {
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
  const float direct = directControl(kParameters[index].rule, value);
  if (!std::isfinite(direct)) return direct;
  // The shortest decimal that stands for exactly `value`, where one does:
  // 7.5 ms for 0.15, where the product rounds to 7.5000005.
  double scale = 1.0;
  // Coarsest rounding first, so the first match is the shortest. For 0.15, whole numbers give 8,
  // which maps back to 0.16; one decimal gives 7.5, which maps back to 0.15 and is returned.
  for (int decimals = 0; decimals <= 6; ++decimals, scale *= 10.0) {
    const auto candidate = static_cast<float>(std::round(static_cast<double>(direct) * scale) / scale);
    if (normalisedFromControl(index, candidate) == value) return candidate;
  }
  return direct;
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Nudges `value` by the smallest steps until trunc(value x scale + offset),
// computed as the display does, shows `shown`: an integer typed into a
// percentage display comes back as that integer.
float matchTruncatedDisplay(float value, double scale, double offset, double shown) {
  // A typed 29 % gives the float 0.28999999, which truncates to 28; one step up gives 0.29000002
  // and 29. A typed -40 on the bipolar scale gives 0.3 as a float, which displays -39, so that one
  // steps down. The step limit ends the loop even without a match.
  for (int step = 0; step < 64; ++step) {
    const double displayed = std::trunc(static_cast<double>(value) * scale + offset);
    if (displayed == shown) break;
    value = std::nextafter(value, displayed < shown ? 2.0f : -1.0f);
  }
  return value;
}

// Compares the unterminated range begin ... end with a whole word. Only the typed side is folded
// to lower case, so `word` must be lower case already.
bool sameWord(const char* begin, const char* end, const char* word) {
  for (; begin != end; ++begin, ++word) {
    char c = *begin;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (*word == 0 || c != *word) return false;
  }
  return *word == 0;
}

}  // namespace

// Works out a control value first, limits it to the row's range, then maps it to normalised; the
// output is written only after every check has passed.
bool parseParameterText(std::int32_t index, const char* text, float& normalised) {
  if (index < 0 || index >= kNumParameters || !text) return false;
  const ParameterRow& row = kParameters[index];
  const char* begin = text;
  while (isSpace(*begin)) ++begin;
  const char* end = begin;
  while (*end != 0) ++end;
  while (end != begin && isSpace(end[-1])) --end;
  float control = 0.0f;
  if (row.isSwitch && sameWord(begin, end, "on")) {
    // 1 means "on" as displayed; for a zeroSwitch row normalisedFromControl turns it into the
    // normalised 0.
    control = 1.0f;
  } else if (row.isSwitch && sameWord(begin, end, "off")) {
    control = 0.0f;
  } else {
    if (begin != end && *begin == '+') ++begin;  // from_chars takes no plus sign
    // The fixed format takes no exponent: "1e3" parses as 1 and leaves "e3" to the unit check.
    const auto parsed = std::from_chars(begin, end, control, std::chars_format::fixed);
    // from_chars accepts the words "inf" and "nan" without an error, hence the separate test.
    if (parsed.ec != std::errc() || !std::isfinite(control)) return false;
    const char* unit = parsed.ptr;
    while (unit != end && isSpace(*unit)) ++unit;
    const char* label = row.label;
    while (isSpace(*label)) ++label;
    // The unit may be left out, but a row whose label is blank refuses any trailing text.
    if (unit != end && (*label == 0 || !sameWord(unit, end, label))) return false;
    if (row.isSwitch && control != 0.0f && control != 1.0f) return false;
    if (control < row.minimum) control = row.minimum;
    if (control > row.maximum) control = row.maximum;
  }
  float value = normalisedFromControl(index, control);
  // Percentage displays show whole numbers only, so a typed 12.5 has no display to match and keeps
  // its plain mapping.
  if (control == std::trunc(control)) {
    if (row.rule == DisplayRule::percent) value = matchTruncatedDisplay(value, 100.0, 0.0, control);
    if (row.rule == DisplayRule::bipolarPercent)
      value = matchTruncatedDisplay(value, 200.0, -100.0, control);
  }
  normalised = clampToUnit(value);
  return true;
}

}  // namespace core
