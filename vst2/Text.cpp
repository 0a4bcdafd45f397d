/*
 * Turns an integer into padded, length-limited text, built locally before being copied to the
 * caller's buffer.
 */
#include "vst2/Text.h"

#include <charconv>
#include <cstring>

namespace vst2 {

void long2string(VstInt32 value, char* text) {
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
  // Only long negatives exceed 8: -12345678 has 9 characters and becomes "-1234567".
  if (total > 8) total = 8;
  field[total] = 0;
  // Counting the terminator, text needs room for 9 bytes.
  std::memcpy(text, field, total + 1);
}

}  // namespace vst2
