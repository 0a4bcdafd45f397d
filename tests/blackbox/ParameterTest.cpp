// Parameters and programs as a host reads and writes them: names, labels,
// display texts, values, program selection and names.
#include "BlackBox.h"

#include <array>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

namespace {

using namespace vst2;
using bb::Instance;

// Fed to setParameter by the clamp test, with both signs.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One row for each parameter: what a newly created effect must report for it. Texts are compared
// exactly, so the padding blanks count; every name is nine characters wide.
struct ParameterText {
  VstInt32 index;
  const char* name;
  const char* label;
  const char* defaultDisplay;
  float defaultValue;
};

// The millisecond texts are fifty times the value, so 0.25 reads 12.50 and 0.55 reads 27.50. The
// feedback texts run from -100 to 100 with 0 in the middle, so 0.25 reads -50. Neg.Delay is
// reversed and reads on at 0.
const ParameterText kParameters[] = {
    {0, " Delay1  ", " ms", "12.50", 0.25f},      {1, " Depth1  ", " ms", "37.50", 0.75f},
    {2, " Speed1  ", " ", "     20", 0.2f},       {3, "FeedBack1", " %", "    -69", 0.15f},
    {4, " Delay2  ", " ms", "7.50", 0.15f},       {5, " Depth2  ", " ms", "27.50", 0.55f},
    {6, " Speed2  ", " ", "     30", 0.3f},       {7, "FeedBack2", " %", "    -50", 0.25f},
    {8, " Dry Mix ", " %", "     50", 0.5f},      {9, " Wet Mix ", " %", "     50", 0.5f},
    {10, "SerialMod", " ", "on", 1.0f},           {11, "Neg.Delay", " ", "on", 0.0f},
    {12, "Rand. Amt", " %", "      0", 0.0f},     {13, " SlowMod ", " ", "on", 1.0f},
};

TEST(Parameters, DefaultsAsTheHostSeesThem) {
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  for (const ParameterText& p : kParameters) {
    SCOPED_TRACE(p.index);
    EXPECT_EQ((*fx)->parameterName(p.index), p.name);
    EXPECT_EQ((*fx)->parameterLabel(p.index), p.label);
    EXPECT_EQ((*fx)->parameterDisplay(p.index), p.defaultDisplay);
    EXPECT_EQ((*fx)->getParameter(p.index), p.defaultValue);
    char buffer[64];
    // Sent directly because the helpers above return only the text. The requests answer 0 even
    // though they are handled.
    EXPECT_EQ((*fx)->dispatch(effGetParamName, p.index, 0, buffer), 0);
    EXPECT_EQ((*fx)->dispatch(effGetParamLabel, p.index, 0, buffer), 0);
    EXPECT_EQ((*fx)->dispatch(effGetParamDisplay, p.index, 0, buffer), 0);
  }
}

struct DisplayCase {
  VstInt32 index;
  float value;
  const char* text;
};

// The digits lost to truncation come from the floats themselves: 0.7f lies slightly below 0.7, so
// a hundred times it is 69.99999 and reads 69, not 70. In the same way 0.29f reads 28.
const DisplayCase kDisplays[] = {
    // Integers are truncated toward zero, not rounded, and right-aligned in 7.
    {2, 0.7f, "     69"},   {2, 0.29f, "     28"},  {6, 1.0f, "    100"},  {6, 0.0f, "      0"},
    {8, 0.7f, "     69"},   {9, 0.29f, "     28"},  {12, 0.7f, "     69"}, {12, 1.0f, "    100"},
    {3, 0.5f, "      0"},   {7, 0.5f, "      0"},   {3, 0.0f, "   -100"},  {7, 1.0f, "    100"},
    {3, 0.15f, "    -69"},  {3, 0.7f, "     39"},   {7, 0.29f, "    -42"},
    // Milliseconds with two decimals.
    {0, 0.25f, "12.50"},    {0, 1.0f, "50.00"},     {0, 0.0f, "0.00"},     {1, 0.123f, "6.15"},
    {4, 0.5f, "25.00"},     {5, 0.001f, "0.05"},
    // Exact halves (0.125, 0.375, 10.125, 49.875) round to even, as "%.2f" does.
    {0, 0.0025f, "0.12"},   {1, 0.0075f, "0.38"},   {4, 0.2025f, "10.12"}, {5, 0.9975f, "49.88"},
    // Switches: SerialMod and SlowMod are on for anything but 0; NegDelay only at 0.
    {10, 0.001f, "on"},     {10, 0.0f, "off"},      {10, -0.0f, "off"},    {13, 0.001f, "on"},
    {13, 0.0f, "off"},      {11, 0.001f, "off"},    {11, 0.0f, "on"},      {11, 1.0f, "off"},
    {11, 0.5f, "off"},
};

// The suite below is instantiated without a name generator, so its cases are only numbered; this
// text tells which one failed.
void PrintTo(const DisplayCase& c, std::ostream* os) {
  *os << "index " << c.index << " value " << c.value << " -> \"" << c.text << '"';
}

class DisplayText : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayText, ShowsTheValue) {
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  (*fx)->setParameter(GetParam().index, GetParam().value);
  EXPECT_EQ((*fx)->parameterDisplay(GetParam().index), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayText, ::testing::ValuesIn(kDisplays));

TEST(Parameters, IntegerDisplaysKeepTheirWidthOverTheRange) {
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  // The parameters shown as whole numbers. 3 and 7 also go negative, so the minus sign has to fit
  // into the same seven characters.
  for (VstInt32 index : {2, 3, 6, 7, 8, 9, 12}) {
    for (int step = 0; step <= 100; ++step) {
      (*fx)->setParameter(index, static_cast<float>(step) / 100.0f);
      EXPECT_EQ((*fx)->parameterDisplay(index).size(), 7u) << index << " at step " << step;
    }
  }
}

TEST(Parameters, IndicesOutsideTheTableAreHarmless) {
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  // The first index past the table, the one before it, a distant one, and the lowest integer,
  // which would pass a check that looks only at the upper end.
  for (VstInt32 index : {14, -1, 1000, std::numeric_limits<VstInt32>::min()}) {
    SCOPED_TRACE(index);
    // The label request is left out because it does write for these indices: a single blank,
    // checked below.
    for (VstInt32 opcode : {effGetParamName, effGetParamDisplay}) {
      std::array<char, 64> buffer;
      // A filler that shows any write, even a lone terminator.
      buffer.fill('#');
      EXPECT_EQ((*fx)->dispatch(opcode, index, 0, buffer.data()), 0);
      // ASSERT ends the test at the first changed byte instead of reporting up to 64 of them.
      for (char c : buffer) ASSERT_EQ(c, '#') << "request " << opcode << " wrote into the buffer";
    }
    EXPECT_EQ((*fx)->parameterLabel(index), " ");
    EXPECT_EQ((*fx)->getParameter(index), 0.0f);
    (*fx)->setParameter(index, 0.3f);
  }
  // The writes to bad indices above must not have landed in a real parameter.
  for (const ParameterText& p : kParameters) EXPECT_EQ((*fx)->getParameter(p.index), p.defaultValue);
}

TEST(Parameters, HostValuesComeBackUnchanged) {
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  for (VstInt32 index = 0; index < bb::kParamCount; ++index) {
    // Includes 0.99999994f, the largest float below 1, and 1.0e-7f, which any coarser storage such
    // as whole steps would lose. The comparison is exact.
    for (float value : {0.0f, 1.0e-7f, 0.1f, 0.33333334f, 0.5f, 0.7f, 0.99999994f, 1.0f}) {
      (*fx)->setParameter(index, value);
      EXPECT_EQ((*fx)->getParameter(index), value) << index;
    }
  }
  // SlowMod re-applies both speeds; they keep their values.
  (*fx)->setParameter(bb::kSpeed1, 0.37f);
  (*fx)->setParameter(bb::kSpeed2, 0.61f);
  (*fx)->setParameter(bb::kSlowMod, 0.0f);
  EXPECT_EQ((*fx)->getParameter(bb::kSpeed1), 0.37f);
  EXPECT_EQ((*fx)->getParameter(bb::kSpeed2), 0.61f);
}

struct ClampCase {
  float raw;
  float stored;
};

TEST(Parameters, ValuesOutsideTheRangeAreClamped) {
  // NaN compares false with everything, so a clamp made of plain comparisons can let it through;
  // both signs must be stored as 0. 1.0000001f is the nearest float above 1.
  const ClampCase cases[] = {{1.5f, 1.0f},    {1.0000001f, 1.0f}, {-0.5f, 0.0f}, {-1.0e-30f, 0.0f},
                             {kNaN, 0.0f},    {-kNaN, 0.0f},      {kInf, 1.0f},  {-kInf, 0.0f},
                             {1.0e30f, 1.0f}, {-1.0e30f, 0.0f}};
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  for (VstInt32 index = 0; index < bb::kParamCount; ++index) {
    for (const ClampCase& c : cases) {
      (*fx)->setParameter(index, c.raw);
      const float got = (*fx)->getParameter(index);
      EXPECT_EQ(got, c.stored) << "index " << index << " value " << c.raw;
      // The texts show the clamped value too.
      const std::string shown = (*fx)->parameterDisplay(index);
      (*fx)->setParameter(index, c.stored);
      // The text for the raw value was taken first; the parameter is then set to the clamped value
      // and must show the same text.
      EXPECT_EQ(shown, (*fx)->parameterDisplay(index)) << "index " << index << " value " << c.raw;
    }
  }
}

// A locale with a decimal comma, if this system has one.
const char* commaLocale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                           "nl_NL.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8", "ru_RU.UTF-8"}) {
    // setlocale returns null for a locale that is not installed, and the search moves on to the
    // next name.
    if (std::setlocale(LC_ALL, name)) {
      // Read before the locale is set back, because the data behind localeconv() may be
      // overwritten by the next setlocale call. The function thus leaves the process in the C
      // locale whatever it finds.
      const bool comma = std::localeconv()->decimal_point[0] == ',';
      std::setlocale(LC_ALL, "C");
      if (comma) return name;
    }
  }
  return nullptr;
}

TEST(Parameters, TextsDoNotDependOnTheLocale) {
  const char* locale = commaLocale();
  if (!locale) GTEST_SKIP() << "no locale with a decimal comma is installed";
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  const float values[] = {0.0f, 0.123f, 0.25f, 0.5f, 0.7f, 1.0f};
  std::vector<std::string> inC;
  for (float v : values)
    for (VstInt32 index = 0; index < bb::kParamCount; ++index) {
      (*fx)->setParameter(index, v);
      // Text and label are joined into one string, so a single comparison in the second pass
      // covers both.
      inC.push_back((*fx)->parameterDisplay(index) + "|" + (*fx)->parameterLabel(index));
    }
  ASSERT_TRUE(std::setlocale(LC_ALL, locale));
  // The second pass must run through values and indices in the same nesting as the first, since i
  // is the only link between a text and its counterpart.
  std::size_t i = 0;
  for (float v : values)
    for (VstInt32 index = 0; index < bb::kParamCount; ++index) {
      (*fx)->setParameter(index, v);
      EXPECT_EQ((*fx)->parameterDisplay(index) + "|" + (*fx)->parameterLabel(index), inC[i++])
          << locale << ", index " << index << ", value " << v;
    }
  (*fx)->setParameter(bb::kDelay1, 0.25f);
  // A fixed text as well, because the comparison above would also pass if both passes were wrong
  // in the same way.
  EXPECT_EQ((*fx)->parameterDisplay(bb::kDelay1), "12.50") << locale;
  // The locale belongs to the whole process, so it is put back for the tests that run afterwards.
  std::setlocale(LC_ALL, "C");
}

TEST(Parameters, HostChangesAreNotReportedBack) {
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  (*fx)->clearCalls();
  // Runs from one below the first index to one past the last, so ignored writes are covered too.
  for (VstInt32 index = -1; index <= bb::kParamCount; ++index) (*fx)->setParameter(index, 0.6f);
  (*fx)->dispatch(effSetProgram, 0, 2);
  // Only calls made since clearCalls() are looked at. Other requests to the host are allowed;
  // automation is not, as the host already knows what it changed.
  for (const host::HostCall& call : (*fx)->calls())
    EXPECT_NE(call.opcode, audioMasterAutomate) << "automation reported for index " << call.index;
}

TEST(Programs, SixteenProgramsNamedAlike) {
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  EXPECT_EQ((*fx)->dispatch(effGetProgram), 0);
  for (VstIntPtr p = 0; p < 16; ++p) {
    (*fx)->dispatch(effSetProgram, 0, p);
    EXPECT_EQ((*fx)->dispatch(effGetProgram), p);
    EXPECT_EQ((*fx)->programName(), "Quorvane Ensemble") << p;
    for (const ParameterText& param : kParameters)
      EXPECT_EQ((*fx)->getParameter(param.index), param.defaultValue) << "program " << p;
  }
}

TEST(Programs, ChangesStayWithTheirProgram) {
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  (*fx)->setParameter(bb::kDelay1, 0.8f);
  (*fx)->setParameter(bb::kNegDelay, 1.0f);
  (*fx)->dispatch(effSetProgram, 0, 5);
  // Program 5 still has its defaults, so the changes made under program 0 did not follow the
  // selection.
  EXPECT_EQ((*fx)->getParameter(bb::kDelay1), 0.25f);
  EXPECT_EQ((*fx)->parameterDisplay(bb::kNegDelay), "on");
  (*fx)->setParameter(bb::kSerialMod, 0.0f);
  (*fx)->dispatch(effSetProgram, 0, 0);
  EXPECT_EQ((*fx)->getParameter(bb::kDelay1), 0.8f);
  EXPECT_EQ((*fx)->getParameter(bb::kNegDelay), 1.0f);
  // Coming back to program 0 must restore the texts with the values: 0.8 of 50 ms reads 40.00.
  // SerialMod still reads on, since it was switched off in program 5 only.
  EXPECT_EQ((*fx)->parameterDisplay(bb::kDelay1), "40.00");
  EXPECT_EQ((*fx)->parameterDisplay(bb::kNegDelay), "off");
  EXPECT_EQ((*fx)->parameterDisplay(bb::kSerialMod), "on");
  (*fx)->dispatch(effSetProgram, 0, 5);
  EXPECT_EQ((*fx)->parameterDisplay(bb::kSerialMod), "off");
}

TEST(Programs, RenamingStaysWithTheProgram) {
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  (*fx)->dispatch(effSetProgram, 0, 3);
  // A writable array, because the request takes its text through a non-const pointer.
  char name[] = "Abc";
  EXPECT_EQ((*fx)->dispatch(effSetProgramName, 0, 0, name), 0);
  EXPECT_EQ((*fx)->programName(), "Abc");
  // Both neighbours of program 3 and the two ends of the bank.
  for (VstIntPtr p : {0, 2, 4, 15}) {
    (*fx)->dispatch(effSetProgram, 0, p);
    EXPECT_EQ((*fx)->programName(), "Quorvane Ensemble") << p;
  }
  (*fx)->dispatch(effSetProgram, 0, 3);
  EXPECT_EQ((*fx)->programName(), "Abc");
}

TEST(Programs, LongNamesAreCutTo23Characters) {
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  struct NameCase {
    std::string given, kept;
  };
  const std::string forty = "0123456789abcdefghijABCDEFGHIJ0123456789";
  // In turn: far too long, exactly fitting, one character too long, and empty, which must be kept
  // as an empty name.
  const NameCase cases[] = {{forty, forty.substr(0, 23)},
                            {forty.substr(0, 23), forty.substr(0, 23)},
                            {forty.substr(0, 24), forty.substr(0, 23)},
                            {"", ""}};
  for (const NameCase& c : cases) {
    std::vector<char> given(c.given.begin(), c.given.end());
    // The vector ends right at this terminator, so the effect is given no spare bytes behind the
    // name.
    given.push_back(0);
    (*fx)->dispatch(effSetProgramName, 0, 0, given.data());
    // The name comes back in a buffer of the 24 bytes a host reserves.
    std::array<char, 48> buffer;
    buffer.fill('#');
    EXPECT_EQ((*fx)->dispatch(effGetProgramName, 0, 0, buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.data()), c.kept);
    // 23 characters and a terminator fill bytes 0 to 23, so everything from 24 on must still hold
    // the filler.
    for (std::size_t i = 24; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << i;
  }
  // The neighbouring program record is intact.
  (*fx)->dispatch(effSetProgram, 0, 1);
  // Program 1 follows the record that was just renamed four times, so an overrun would show in its
  // name or its first value.
  EXPECT_EQ((*fx)->programName(), "Quorvane Ensemble");
  EXPECT_EQ((*fx)->getParameter(bb::kDelay1), 0.25f);
}

// A name longer than a program record holds must not reach the record after
// it. Every program is given values whose four bytes are all non-zero and a
// name that fills its record, so that even a stray terminator shows.
TEST(Programs, LongNamesStayInsideTheirRecord) {
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  auto valueOf = [](VstIntPtr program, VstInt32 index) {
    // Program 0, index 0 gives 0x3F10205A, about 0.563; program 15, index 13 gives 0x3F1F2D5A,
    // about 0.622. All lie between 0.5 and 1, so clamping leaves them alone, and the program and
    // index bytes make every value different.
    const std::uint32_t bits = 0x3F000000u | static_cast<std::uint32_t>(0x10 + program) << 16 |
                               static_cast<std::uint32_t>(0x20 + index) << 8 | 0x5Au;
    return std::bit_cast<float>(bits);
  };
  auto nameOf = [](VstIntPtr program) {
    std::string name = "Program " + std::to_string(program) + " ";
    // Pads to the full 23 characters with a letter of the program's own: program 3 becomes
    // "Program 3 " followed by thirteen times d.
    name.resize(23, static_cast<char>('a' + program));
    return name;
  };
  // All records are filled before any long name is sent, so damage to any of them can be seen.
  for (VstIntPtr p = 0; p < 16; ++p) {
    (*fx)->dispatch(effSetProgram, 0, p);
    for (VstInt32 index = 0; index < bb::kParamCount; ++index)
      (*fx)->setParameter(index, valueOf(p, index));
    std::string name = nameOf(p);
    (*fx)->dispatch(effSetProgramName, 0, 0, name.data());
  }
  const std::string sixtyFour(64, 'X');
  for (VstIntPtr target = 0; target < 16; ++target) {
    // One character too many, two too many, and far too many.
    for (std::size_t length : {24u, 25u, 64u}) {
      SCOPED_TRACE(::testing::Message() << "a " << length << "-character name on program "
                                        << target);
      (*fx)->dispatch(effSetProgram, 0, target);
      std::string name = sixtyFour.substr(0, length);
      (*fx)->dispatch(effSetProgramName, 0, 0, name.data());
      EXPECT_EQ((*fx)->programName(), sixtyFour.substr(0, 23));
      for (VstIntPtr p = 0; p < 16; ++p) {
        // The target has just been renamed, so its name is checked above and its values after this
        // loop.
        if (p == target) continue;
        (*fx)->dispatch(effSetProgram, 0, p);
        EXPECT_EQ((*fx)->programName(), nameOf(p)) << "program " << p;
        // Values are compared as bit patterns, so a single changed byte counts and is visible in
        // the message.
        for (VstInt32 index = 0; index < bb::kParamCount; ++index)
          EXPECT_EQ(std::bit_cast<std::uint32_t>((*fx)->getParameter(index)),
                    std::bit_cast<std::uint32_t>(valueOf(p, index)))
              << "program " << p << " parameter " << index;
      }
      (*fx)->dispatch(effSetProgram, 0, target);
      // The loop above left another program selected, so the target was selected again first. Its
      // own values must survive the long name too.
      for (VstInt32 index = 0; index < bb::kParamCount; ++index)
        EXPECT_EQ(std::bit_cast<std::uint32_t>((*fx)->getParameter(index)),
                  std::bit_cast<std::uint32_t>(valueOf(target, index)))
            << "its own parameter " << index;
      // Puts the full-length name back, because the next rounds expect every program but their
      // target to carry its nameOf() name.
      std::string restored = nameOf(target);
      (*fx)->dispatch(effSetProgramName, 0, 0, restored.data());
    }
  }
}

}  // namespace
