// The effect object in-process: parameter mapping onto the voices, derived
// fields, texts and the listener's notifications.
#include "core/EnsembleEffect.h"
#include "core/Parameters.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using core::EnsembleEffect;

// Records the parameter changes the effect passes on to its listener.
class RecordingListener : public core::ParameterListener {
 public:
  // Appends without filtering, so the tests can check the order of the calls and their count as
  // well as the values.
  void parameterChanged(std::int32_t index, float value) override { heard.emplace_back(index, value); }
  std::vector<std::pair<std::int32_t, float>> heard;
};

// Expected state of one voice. Delays and depths are whole numbers and the feedbacks are floats
// compared for exact equality, so a change in rounding fails the test.
struct VoiceExpectation {
  int voice;
  std::int32_t delay1, depth1, delay2, depth2;
  float feedback1, feedback2;
};

TEST(Mapping, DefaultProgramReachesTheThreeVoices) {
  EnsembleEffect effect;
  ASSERT_FALSE(effect.initFailed());
  // Delays trunc((2205 - 1) x v) + 1 of the scaled values at 44100 Hz.
  const VoiceExpectation expected[] = {
      {0, 552, 1240, 331, 667, -0.699999988f, -0.5f},
      {1, 390, 790, 213, 506, -0.524999976f, -0.375f},
      {2, 319, 974, 263, 603, -0.524999976f, -0.375f},
  };
  // Voice 0 shows the mapping most directly: Delay1 defaults to 0.25, and trunc(2204 x 0.25) + 1 =
  // 552. Its depths fit the same formula with the setting squared: 0.75 squared is 0.5625, which
  // gives 1240. The feedback setting 0.15 becomes 2 x 0.15 - 1 = -0.7, and voices 1 and 2 get
  // three quarters of that, -0.525.
  for (const auto& e : expected) {
    const auto& voice = effect.voice(e.voice);
    EXPECT_EQ(voice.line1State().delay, e.delay1) << e.voice;
    EXPECT_EQ(voice.line1State().depth, e.depth1) << e.voice;
    EXPECT_EQ(voice.line2State().delay, e.delay2) << e.voice;
    EXPECT_EQ(voice.line2State().depth, e.depth2) << e.voice;
    EXPECT_EQ(voice.feedback1Value(), e.feedback1) << e.voice;
    EXPECT_EQ(voice.feedback2Value(), e.feedback2) << e.voice;
    EXPECT_EQ(voice.randomAmountValue(), 0.0f);
  }
  // The default speeds 0.2 and 0.3 arrive squared, as 0.04 and 0.09, while slow mode is on.
  EXPECT_EQ(effect.speed1ValueValue(), 0.0400000028f);
  EXPECT_EQ(effect.speed2ValueValue(), 0.0900000036f);
  EXPECT_EQ(effect.wetPolarityValue(), 1.0f);
  EXPECT_EQ(effect.wetGainValue(), 0.5f);
  EXPECT_TRUE(effect.serialModeValue());
  EXPECT_TRUE(effect.slowModeValue());
}

TEST(Mapping, SpeedRangeFollowsSlowModeAndNotifiesInOrder) {
  EnsembleEffect effect;
  RecordingListener listener;
  effect.setListener(&listener);
  auto* editor = &listener;
  // Speed 0.04 at slow range: step length trunc(441 / 0.0400001028) = 11024 frames.
  effect.setParameter(core::kSlowMod, 0.0f);
  // Leaving slow mode multiplies the same squared setting by ten: 0.2 x 0.2 x 10 = 0.4.
  EXPECT_EQ(effect.speed1ValueValue(), 0.400000036f);
  // Both speeds are announced again with their settings unchanged, and before the switch itself.
  // The whole list is compared, so an extra or reordered notification fails too.
  const std::vector<std::pair<std::int32_t, float>> order = {
      {core::kSpeed1, 0.2f}, {core::kSpeed2, 0.3f}, {core::kSlowMod, 0.0f}};
  EXPECT_EQ(editor->heard, order);

  effect.setParameter(core::kSpeed1, 1.0f);
  effect.setParameter(core::kSpeed2, 1.0f);
  EXPECT_EQ(effect.speed1ValueValue(), 10.0f);
  // Step lengths of 10, 9.0309 and 8.45098019 and of 10, 6.36619759, 9.54929638 at speedBase 441.
  const std::int32_t line1[] = {44, 48, 52};
  // Each entry is 441 divided by that voice's speed, truncated: 441 / 9.0309 = 48.8 gives 48, and
  // 441 / 6.36619759 = 69.3 gives 69.
  const std::int32_t line2[] = {44, 69, 46};
  for (int v = 0; v < 3; ++v) {
    // The cast is needed to call applyPending() through the reference from voice(), and is well
    // defined because the effect itself is not const. The call comes before the step lengths are
    // read.
    engine::EnsembleVoice& voice = const_cast<engine::EnsembleVoice&>(effect.voice(v));
    voice.applyPending();
    EXPECT_EQ(voice.line1State().stepLength, line1[v]) << v;
    EXPECT_EQ(voice.line2State().stepLength, line2[v]) << v;
  }
}

TEST(Mapping, WetGainCombinesMixAndPolarity) {
  EnsembleEffect effect;
  struct {
    std::int32_t index;
    float value;
    float wetGain;
  } const steps[] = {
      {core::kNegDelay, 1.0f, -0.5f}, {core::kWetMix, 0.8f, -0.8f}, {core::kNegDelay, 0.5f, 0.0f},
      {core::kWetMix, 0.3f, 0.0f},    {core::kNegDelay, 0.0f, 0.3f},
  };
  // The rows build on each other, since one effect keeps its settings throughout. The gain is mix
  // x (1 - 2 x NegDelay): 0.8 x -1 = -0.8 in the second row, and at NegDelay 0.5 the gain stays 0
  // whatever the mix.
  for (const auto& s : steps) {
    effect.setParameter(s.index, s.value);
    EXPECT_EQ(effect.wetGainValue(), s.wetGain) << s.index << " " << s.value;
  }
}

TEST(Mapping, SwitchesAndOutOfRangeInput) {
  EnsembleEffect effect;
  RecordingListener listener;
  effect.setListener(&listener);
  auto* editor = &listener;
  struct {
    float value;
    bool serial;
  } const serial[] = {{0.001f, true}, {0.0f, false}, {-0.0f, false}, {1.0f, true}, {NAN, false},
                      {-5.0f, false}, {INFINITY, true}};
  // Anything above zero switches on, however small; negative zero, negatives and NaN switch off.
  for (const auto& s : serial) {
    effect.setParameter(core::kSerialMod, s.value);
    EXPECT_EQ(effect.serialModeValue(), s.serial) << s.value;
  }
  // Host values outside 0 ... 1 are clamped before they are stored or mapped.
  const struct {
    float given;
    float stored;
  } clamps[] = {{2.0f, 1.0f}, {-1.0f, 0.0f}, {NAN, 0.0f}, {-INFINITY, 0.0f}, {INFINITY, 1.0f}};
  for (const auto& c : clamps) {
    effect.setParameter(core::kDelay1, c.given);
    EXPECT_EQ(effect.getParameter(core::kDelay1), c.stored) << c.given;
    // The clamped ends map to the limits themselves: 0 gives trunc(0) + 1 = 1, and 1 gives 2204 +
    // 1 = 2205.
    EXPECT_LE(effect.voice(0).line1State().delay, 2205);
    EXPECT_GE(effect.voice(0).line1State().delay, 1);
  }
  // Unknown indices change nothing, and the editor still hears of them.
  editor->heard.clear();
  const float before = effect.getParameter(core::kDepth2);
  effect.setParameter(core::kNumParameters, 0.3f);
  effect.setParameter(-1, 0.3f);
  EXPECT_EQ(effect.getParameter(core::kDepth2), before);
  EXPECT_EQ(effect.getParameter(core::kNumParameters), 0.0f);
  EXPECT_EQ(effect.getParameter(-1), 0.0f);
  // One entry for each of the two calls above, which is why the record was cleared first.
  EXPECT_EQ(editor->heard.size(), 2u);
}

std::string display(EnsembleEffect& effect, std::int32_t index) {
  // The preset text shows whether the effect wrote anything: for an unknown index it comes back as
  // it was.
  char text[64] = "unchanged";
  effect.getParameterDisplay(index, text);
  return text;
}

TEST(Texts, DisplayRules) {
  EnsembleEffect effect;
  const char* defaults[] = {"12.50", "37.50", "     20", "    -69", "7.50", "27.50", "     30",
                            "    -50", "     50", "     50", "on", "on", "      0", "on"};
  // The loop below indexes this array by parameter, so a parameter added without its text must
  // stop the build rather than read past the end.
  static_assert(std::size(defaults) == core::kNumParameters);
  for (std::int32_t i = 0; i < core::kNumParameters; ++i) EXPECT_EQ(display(effect, i), defaults[i]) << i;

  struct {
    std::int32_t index;
    float value;
    const char* text;
  } const cases[] = {
      {core::kSpeed1, 0.7f, "     69"},   {core::kDryMix, 0.29f, "     28"},
      {core::kFeedBack2, 0.5f, "      0"}, {core::kFeedBack1, 0.0f, "   -100"},
      {core::kWetMix, 1.0f, "    100"},  {core::kDelay2, 1.0f, "50.00"},
      {core::kDepth1, 0.0f, "0.00"},       {core::kNegDelay, 0.001f, "off"},
      {core::kNegDelay, 1.0f, "off"},      {core::kSerialMod, 0.0f, "off"},
      {core::kSlowMod, 0.001f, "on"},
  };
  // Percentages are truncated, not rounded, so 0.7f shows 69 and 0.29f shows 28. NegDelay reads
  // the other way round from the other switches: "on" at exactly zero, "off" for anything above.
  for (const auto& c : cases) {
    effect.setParameter(c.index, c.value);
    EXPECT_EQ(display(effect, c.index), c.text) << c.index << " " << c.value;
  }
  EXPECT_EQ(display(effect, core::kNumParameters), "unchanged");
  EXPECT_EQ(display(effect, -1), "unchanged");
  char label[8] = "x";
  // Unlike the display text, the label is overwritten for an unknown index, with a single space.
  effect.getParameterLabel(core::kNumParameters, label);
  EXPECT_STREQ(label, " ");
}

TEST(Texts, SameInEveryLocale) {
  // Linux names, then the Windows C runtime's.
  const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8",
                                "German_Germany.1252", "French_France.1252"};
  const char* found = nullptr;
  for (const char* name : commaLocales)
    if (std::setlocale(LC_ALL, name)) {
      // setlocale returns null for a locale that is not installed. The first one that succeeds
      // stays set for the whole process, so the search stops there.
      found = name;
      break;
    }
  if (!found) GTEST_SKIP() << "no locale with a decimal comma installed";
  EnsembleEffect effect;
  EXPECT_EQ(display(effect, core::kDelay1), "12.50");
  // Puts the process back to the "C" locale so that tests run later do not inherit the decimal
  // comma.
  std::setlocale(LC_ALL, "C");
}

TEST(Texts, IntegerHelper) {
  struct {
    std::int32_t value;
    const char* text;
  } const cases[] = {{0, "      0"},       {-69, "    -69"},      {1234567, "1234567"},
                     {-1234567, "-1234567"}, {99999999, "99999999"}, {100000000, " Huge!  "},
                     {-2147483647 - 1, "-2147483"}};
  // Numbers are right-aligned to seven characters and may grow to eight. Above 99999999 a fixed
  // text takes their place, while the lowest 32-bit value is cut to its first eight characters.
  for (const auto& c : cases) {
    char text[32];
    core::long2string(c.value, text);
    EXPECT_STREQ(text, c.text) << c.value;
  }
}

TEST(Programs, NamesAreBoundedAndStayWithTheirProgram) {
  EnsembleEffect effect;
  effect.setProgram(3);
  char name[] = "A name far longer than twenty-three characters";
  effect.setProgramName(name);
  char got[64];
  effect.getProgramName(got);
  // Twenty-three characters are kept, the trailing space being the last of them.
  EXPECT_STREQ(got, "A name far longer than ");
  effect.setProgram(4);
  effect.getProgramName(got);
  EXPECT_STREQ(got, "Quorvane Ensemble");
  // Numbers just outside the bank are ignored, so program 4 stays selected.
  effect.setProgram(-1);
  effect.setProgram(16);
  EXPECT_EQ(effect.getProgram(), 4);
  effect.setProgram(3);
  effect.getProgramName(got);
  EXPECT_STREQ(got, "A name far longer than ");
}

}  // namespace
