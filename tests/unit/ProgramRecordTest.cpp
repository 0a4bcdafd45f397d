// The program record's layout and its bounds: the fields in the record's own
// order with the name last, and names too long for the record cut before
// they reach the next record of the bank, by both paths that write names.
#include "core/EnsembleEffect.h"
#include "core/EnsembleProgram.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using core::EnsembleEffect;
using core::EnsembleProgram;

std::ptrdiff_t offsetIn(const EnsembleProgram& record, const void* member) {
  return static_cast<const unsigned char*>(member) -
         reinterpret_cast<const unsigned char*>(&record);
}

TEST(ProgramRecord, FieldsStandInTheRecordsOrderWithTheNameLast) {
  // Position in the record of each parameter index's field, from 1: RandAmt
  // follows FeedBack2, SlowMod comes before NegDelay.
  const int positions[core::kNumParameters] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 14, 9, 13};
  const EnsembleProgram record;
  constexpr std::ptrdiff_t word = sizeof(engine::Shared<float>);
  static_assert(word == sizeof(float));
  for (std::int32_t index = 0; index < core::kNumParameters; ++index)
    EXPECT_EQ(offsetIn(record, &record.field(index)), (positions[index] - 1) * word) << index;
  // The name closes the record and the bank's records lie end to end: a
  // name's 25th byte would be the next program's Delay1.
  EXPECT_EQ(offsetIn(record, record.name), core::kNumParameters * word);
  EXPECT_EQ(sizeof(record.name), core::kProgramNameSize);
  EXPECT_EQ(sizeof(EnsembleProgram), core::kNumParameters * word + core::kProgramNameSize);
}

// Values whose four bytes are all non-zero, so that even a stray terminator
// in another program shows; names that fill their record.
float valueOf(std::int32_t program, std::int32_t index) {
  return std::bit_cast<float>(0x3F000000u | static_cast<std::uint32_t>(0x10 + program) << 16 |
                              static_cast<std::uint32_t>(0x20 + index) << 8 | 0x5Au);
}
std::string nameOf(std::int32_t program) {
  std::string name = "Program " + std::to_string(program) + " ";
  name.resize(core::kProgramNameSize - 1, static_cast<char>('a' + program));
  return name;
}
void valuesOf(std::int32_t program, float (&values)[core::kNumParameters]) {
  for (std::int32_t index = 0; index < core::kNumParameters; ++index)
    values[index] = valueOf(program, index);
}

// Every program but `except` holds its own values and name; `except` its own values.
void expectBankIntact(const EnsembleEffect& effect, std::int32_t except) {
  for (std::int32_t program = 0; program < core::kNumPrograms; ++program) {
    float values[core::kNumParameters];
    effect.getProgramValues(program, values);
    for (std::int32_t index = 0; index < core::kNumParameters; ++index)
      EXPECT_EQ(std::bit_cast<std::uint32_t>(values[index]),
                std::bit_cast<std::uint32_t>(valueOf(program, index)))
          << "program " << program << " parameter " << index;
    if (program == except) continue;
    char name[core::kProgramNameSize];
    effect.getProgramNameIndexed(program, name);
    EXPECT_EQ(std::string(name), nameOf(program)) << "program " << program;
  }
}

TEST(ProgramRecord, LongNamesStayInsideTheirRecordByEitherPath) {
  const std::string sixtyFour(64, 'X');
  for (bool whole : {false, true}) {
    EnsembleEffect effect;
    ASSERT_FALSE(effect.initFailed());
    for (std::int32_t program = 0; program < core::kNumPrograms; ++program) {
      float values[core::kNumParameters];
      valuesOf(program, values);
      effect.storeProgram(program, nameOf(program).c_str(), values);
    }
    for (std::int32_t target = 0; target < core::kNumPrograms; ++target) {
      for (std::size_t length : {24u, 25u, 64u}) {
        SCOPED_TRACE(::testing::Message() << "a " << length << "-character name on program "
                                          << target << (whole ? " stored whole" : " set"));
        const std::string name = sixtyFour.substr(0, length);
        if (whole) {
          float values[core::kNumParameters];
          valuesOf(target, values);
          effect.storeProgram(target, name.c_str(), values);
        } else {
          effect.setProgram(target);
          effect.setProgramName(name.c_str());
        }
        char kept[core::kProgramNameSize];
        effect.getProgramNameIndexed(target, kept);
        EXPECT_EQ(std::string(kept), sixtyFour.substr(0, core::kProgramNameSize - 1));
        expectBankIntact(effect, target);
        float values[core::kNumParameters];
        valuesOf(target, values);
        effect.storeProgram(target, nameOf(target).c_str(), values);
      }
    }
  }
}

}  // namespace
