/*
 * Writes all programs of an effect into a fixed-size byte record and restores them from one.
 * Numbers pass through putU32 and getU32 byte by byte, floats as their bit patterns, so the record
 * does not depend on the machine's byte order or alignment. loadState checks the header and parses
 * every program into local records before it touches the effect.
 */
#include "core/State.h"

#include "core/EnsembleEffect.h"
#include "core/Parameters.h"

#include <bit>
#include <cstring>

namespace core {
namespace {

void putU32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t getU32(const std::uint8_t* at) {
  std::uint32_t value = 0;
  // Widened before the shift: a byte promoted to int would reach the sign bit when shifted by 24.
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return value;
}

// Working form in memory only; its fields are copied one by one because the values need their byte
// order fixed.
struct ProgramRecord {
  char name[kProgramNameSize];
  float values[kNumParameters];
};

}  // namespace

void saveState(const EnsembleEffect& effect, std::uint8_t (&record)[kStateSize]) {
  std::memset(record, 0, sizeof(record));
  std::memcpy(record, kStateMagic, sizeof(kStateMagic));
  putU32(record + 4, kStateVersion);
  putU32(record + 8, static_cast<std::uint32_t>(effect.getProgram()));
  for (std::int32_t program = 0; program < kNumPrograms; ++program) {
    // Program 2, for example, starts at 12 + 2 * 80 = 172.
    std::uint8_t* at = record + kStateHeaderSize + static_cast<std::size_t>(program) * kStateProgramSize;
    // Zeroed first, so that name bytes the effect does not write are saved as zeros.
    ProgramRecord stored{};
    effect.getProgramNameIndexed(program, stored.name);
    effect.getProgramValues(program, stored.values);
    std::memcpy(at, stored.name, kProgramNameSize);
    for (std::int32_t index = 0; index < kNumParameters; ++index)
      putU32(at + kProgramNameSize + 4 * static_cast<std::size_t>(index),
             std::bit_cast<std::uint32_t>(stored.values[index]));
  }
}

bool loadState(EnsembleEffect& effect, const void* data, std::size_t size) {
  if (!data || size != kStateSize) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (std::memcmp(bytes, kStateMagic, sizeof(kStateMagic)) != 0) return false;
  if (getU32(bytes + 4) != kStateVersion) return false;
  const std::uint32_t current = getU32(bytes + 8);
  // Compared unsigned, before the conversion to a signed index, so 0xFFFFFFFF is refused instead
  // of becoming -1.
  if (current >= static_cast<std::uint32_t>(kNumPrograms)) return false;

  // Nothing below refuses the record any more; bad values and names are repaired as they are
  // parsed.
  ProgramRecord programs[kNumPrograms];
  for (std::int32_t program = 0; program < kNumPrograms; ++program) {
    const std::uint8_t* at =
        bytes + kStateHeaderSize + static_cast<std::size_t>(program) * kStateProgramSize;
    ProgramRecord& parsed = programs[program];
    std::memcpy(parsed.name, at, kProgramNameSize);
    parsed.name[kProgramNameSize - 1] = 0;
    for (std::int32_t index = 0; index < kNumParameters; ++index)
      parsed.values[index] = clampToUnit(std::bit_cast<float>(
          getU32(at + kProgramNameSize + 4 * static_cast<std::size_t>(index))));
  }

  // The current program selected first, so that storing the others applies
  // nothing; then stored last, which applies it.
  const auto selected = static_cast<std::int32_t>(current);
  effect.setProgram(selected);
  for (std::int32_t program = 0; program < kNumPrograms; ++program)
    if (program != selected) effect.storeProgram(program, programs[program].name, programs[program].values);
  effect.storeProgram(selected, programs[selected].name, programs[selected].values);
  return true;
}

}  // namespace core
