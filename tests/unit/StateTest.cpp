// The state record: what it holds, and what a damaged record does (nothing).
#include "core/EnsembleEffect.h"
#include "core/State.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace core {
namespace {

using Record = std::vector<std::uint8_t>;

// Returns the record as a vector, so tests can compare, lengthen, shorten or patch it.
Record saved(const EnsembleEffect& effect) {
  std::uint8_t record[kStateSize];
  saveState(effect, record);
  return Record(record, record + kStateSize);
}

// Everything the record stands for, read back through the effect's own API.
struct Snapshot {
  std::int32_t current = 0;
  std::string names[kNumPrograms];
  float values[kNumPrograms][kNumParameters] = {};
  float applied[kNumParameters] = {};  // what the audio path uses
  // Values are compared by their bytes, so -0.0 differs from 0.0 and a NaN equals an identical
  // NaN, unlike with float comparison.
  bool operator==(const Snapshot& other) const {
    if (current != other.current) return false;
    for (int p = 0; p < kNumPrograms; ++p)
      if (names[p] != other.names[p] ||
          std::memcmp(values[p], other.values[p], sizeof(values[p])) != 0)
        return false;
    return std::memcmp(applied, other.applied, sizeof(applied)) == 0;
  }
};

// Reads both the stored programs and the applied parameters, so a load that updates one without
// the other shows up as a difference.
Snapshot snapshotOf(const EnsembleEffect& effect) {
  Snapshot s;
  s.current = effect.getProgram();
  for (std::int32_t p = 0; p < kNumPrograms; ++p) {
    char name[kProgramNameSize];
    effect.getProgramNameIndexed(p, name);
    s.names[p] = name;
    effect.getProgramValues(p, s.values[p]);
  }
  for (std::int32_t i = 0; i < kNumParameters; ++i) s.applied[i] = effect.getParameter(i);
  return s;
}

// An effect whose programs all differ from the defaults and from each other.
void scramble(EnsembleEffect& effect, int seed) {
  // setProgram comes first because setParameter and setProgramName act on the current program.
  // Values are sixteenths from 0 to 1, exact in a float: program 1, parameter 2, seed 1 gives 14 /
  // 16 = 0.875. As 7 and 17 share no factor, a parameter differs between all the programs.
  for (std::int32_t p = 0; p < kNumPrograms; ++p) {
    effect.setProgram(p);
    for (std::int32_t i = 0; i < kNumParameters; ++i)
      effect.setParameter(i, static_cast<float>((p * 7 + i * 3 + seed) % 17) / 16.0f);
    const std::string name = "Program " + std::to_string(p + 10 * seed);
    effect.setProgramName(name.c_str());
  }
  // Seeds 1, 2 and 3 leave programs 6, 7 and 8 current, so a record and its target never start on
  // the same one.
  effect.setProgram(5 + seed % 7);
}

// Writes the lowest byte first whatever the machine's byte order, as the record stores its
// numbers.
void putU32(Record& record, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) record[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

// Byte offset of one stored value: the header, the whole programs before it, this program's name,
// then four bytes for each earlier value.
std::size_t valueAt(int program, int index) {
  return kStateHeaderSize + std::size_t(program) * kStateProgramSize + kProgramNameSize +
         4 * std::size_t(index);
}

TEST(State, RoundTripBringsBackEveryProgramNameAndTheCurrentOne) {
  EnsembleEffect source;
  scramble(source, 1);
  const Record record = saved(source);
  // Four magic bytes, then version 1 as a little-endian 32-bit number. The current program follows
  // at byte 8; seed 1 selects 5 + 1 % 7 = 6.
  EXPECT_EQ(std::memcmp(record.data(), "QVES\x01\0\0\0", 8), 0);
  EXPECT_EQ(record[8], 6);

  EnsembleEffect target;
  ASSERT_TRUE(loadState(target, record.data(), record.size()));
  EXPECT_EQ(snapshotOf(target), snapshotOf(source));
  EXPECT_EQ(saved(target), record);
  // The current program's values reach the voices as a program change would.
  EnsembleEffect selected;
  // This effect reaches the same settings through the setters alone, so equal gains and delays
  // show that loading also updates what is derived from the values.
  scramble(selected, 1);
  EXPECT_EQ(target.wetGainValue(), selected.wetGainValue());
  EXPECT_EQ(target.speed1ValueValue(), selected.speed1ValueValue());
  EXPECT_EQ(target.voice(2).line1State().delay, selected.voice(2).line1State().delay);
}

TEST(State, DamagedRecordsChangeNothing) {
  EnsembleEffect source;
  scramble(source, 2);
  const Record good = saved(source);
  struct Damage {
    const char* what;
    Record record;
  };
  // Each record departs from the good one in a single respect, so a refusal can be traced to that
  // check.
  std::vector<Damage> damages;
  damages.push_back({"empty", Record{}});
  damages.push_back({"one byte short", Record(good.begin(), good.end() - 1)});
  Record longer = good;
  longer.push_back(0);
  damages.push_back({"one byte long", longer});
  Record magic = good;
  magic[0] = 'X';
  damages.push_back({"other magic", magic});
  Record version = good;
  putU32(version, 4, 2);
  damages.push_back({"version 2", version});
  Record zeroVersion = good;
  putU32(zeroVersion, 4, 0);
  damages.push_back({"version 0", zeroVersion});
  Record current = good;
  // Programs run from 0 to 15, so 16 is the first index out of range.
  putU32(current, 8, 16);
  damages.push_back({"current program 16", current});
  Record negative = good;
  // All bits set reads as -1 when signed; a check of the upper bound alone would let it through.
  putU32(negative, 8, 0xFFFFFFFFu);
  damages.push_back({"current program -1", negative});

  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    EnsembleEffect target;
    // Seed 3 differs from the record's seed 2 in values, names and current program, so even a
    // partly applied record would change the snapshot.
    scramble(target, 3);
    const Snapshot before = snapshotOf(target);
    EXPECT_FALSE(loadState(target, damage.record.data(), damage.record.size()));
    EXPECT_EQ(snapshotOf(target), before);
  }
  EnsembleEffect target;
  // The size is right here, so only the null pointer can cause the refusal.
  EXPECT_FALSE(loadState(target, nullptr, kStateSize));
}

TEST(State, ValuesOutOfRangeAreClampedAndNaNIsZero) {
  EnsembleEffect source;
  Record record = saved(source);
  const struct {
    int program, index;
    float stored, loaded;
  } cases[] = {
      {0, kDelay1, 2.0f, 1.0f},     {0, kDepth1, -1.0f, 0.0f},       {0, kDryMix, NAN, 0.0f},
      {3, kWetMix, INFINITY, 1.0f}, {15, kRandAmt, -INFINITY, 0.0f}, {15, kSlowMod, -0.0f, -0.0f},
      {7, kSpeed2, 0.375f, 0.375f},
  };
  // Patching the bytes puts values into the record without going through setParameter, so the
  // checks made on loading are what is tested.
  for (const auto& c : cases) putU32(record, valueAt(c.program, c.index), std::bit_cast<std::uint32_t>(c.stored));
  EnsembleEffect target;
  ASSERT_TRUE(loadState(target, record.data(), record.size()));
  for (const auto& c : cases) {
    float values[kNumParameters];
    target.getProgramValues(c.program, values);
    // Comparing bits tells -0.0 from 0.0: the stored -0.0 is in range and must keep its sign.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(values[c.index]), std::bit_cast<std::uint32_t>(c.loaded))
        << c.program << " " << c.index;
  }
  EXPECT_EQ(target.getParameter(kDryMix), 0.0f);  // program 0 is current
  // The stored 2.0 must be clamped before it reaches the voice: 2204 * 1 + 1 = 2205, where 2.0
  // would give 4409.
  EXPECT_EQ(target.voice(0).line1State().delay, 2205);  // Delay1 1 at 44.1 kHz
}

TEST(State, NamesWithoutTerminatorKeepTwentyThreeCharacters) {
  EnsembleEffect source;
  Record record = saved(source);
  const std::size_t at = kStateHeaderSize + 4 * kStateProgramSize;  // program 4
  // Fills the whole field, leaving no terminator; loading has to give up the last character to
  // make room for one.
  std::memset(record.data() + at, 'N', kProgramNameSize);
  // A name with bytes after its terminator: the terminator ends it.
  const std::size_t next = at + kStateProgramSize;
  // The count of 13 covers five letters, the terminator and seven bytes of garbage; a string copy
  // would stop at the terminator.
  std::memcpy(record.data() + next, "Short\0garbage", 13);
  EnsembleEffect target;
  ASSERT_TRUE(loadState(target, record.data(), record.size()));
  char name[kProgramNameSize];
  target.getProgramNameIndexed(4, name);
  EXPECT_EQ(std::string(name), std::string(23, 'N'));
  target.getProgramNameIndexed(5, name);
  EXPECT_STREQ(name, "Short");
  target.getProgramNameIndexed(16, name);
  EXPECT_STREQ(name, "");
  // Saved again, the record is well formed: zero-padded names.
  const Record again = saved(target);
  // Byte 23 is the last of the name field and held an N before. Byte 6 of the next name held the
  // first garbage letter, so zero there shows that the leftovers are not saved again.
  EXPECT_EQ(again[at + 23], 0);
  EXPECT_EQ(again[next + 6], 0);
}

}  // namespace
}  // namespace core
