// The effect's state as one record, the same for every plug-in format: the
// current program and all sixteen programs with their names and values.
//
// Layout (little-endian, 1292 bytes):
//   0   "QVES"                  magic
//   4   uint32  version         1
//   8   uint32  current program 0 ... 15
//   12  16 programs of 80 bytes each:
//         name   24 bytes, NUL-terminated, zero-padded
//         values 14 float32, in parameter order, normalised 0 ... 1
//
// Loading refuses (answers false and changes nothing) a record of another
// size, with another magic or version, or with a current program outside
// 0 ... 15. It clamps values outside 0 ... 1 as setParameter does (NaN as 0)
// and keeps the first 23 characters of a name without a terminator. The
// record is read whole before anything is applied, so a refused record never
// leaves a half-applied state; applying stores all sixteen programs and then
// selects the current one. Neither allocates.
#pragma once

#include "core/ParameterTable.h"

#include <cstddef>
#include <cstdint>

namespace core {

class EnsembleEffect;

inline constexpr char kStateMagic[4] = {'Q', 'V', 'E', 'S'};
inline constexpr std::uint32_t kStateVersion = 1;
inline constexpr std::size_t kStateHeaderSize = 12;
inline constexpr std::size_t kStateProgramSize = kProgramNameSize + 4 * kNumParameters;
inline constexpr std::size_t kStateSize = kStateHeaderSize + kNumPrograms * kStateProgramSize;
static_assert(kStateSize == 1292);

void saveState(const EnsembleEffect& effect, std::uint8_t (&record)[kStateSize]);
bool loadState(EnsembleEffect& effect, const void* data, std::size_t size);

}  // namespace core
