// Control values in displayed units (for plug-in formats whose controls carry
// real numbers) and the normalised values they stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>

#include "core/EnsembleEffect.h"
#include "core/EnsembleProgram.h"
#include "core/Parameters.h"

namespace core {
namespace {

struct ControlCase {
  std::int32_t index;
  float control;
  float normalised;
};

TEST(ControlValues, DisplayedUnitsMapOntoTheValuesTheDisplayShows) {
  const ControlCase cases[] = {
      {kDelay1, 12.5f, 0.25f},   {kDepth1, 50.0f, 1.0f},     {kSpeed1, 70.0f, 0.7f},
      {kFeedBack1, -70.0f, 0.15f}, {kFeedBack2, 100.0f, 1.0f}, {kFeedBack2, -100.0f, 0.0f},
      {kDryMix, 25.0f, 0.25f},   {kRandAmt, 0.0f, 0.0f},     {kSerialMod, 1.0f, 1.0f},
      {kSlowMod, 0.0f, 0.0f},    {kNegDelay, 1.0f, 0.0f},    {kNegDelay, 0.0f, 1.0f},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(kParameters[c.index].identifier);
    EXPECT_EQ(normalisedFromControl(c.index, c.control), c.normalised);
    EXPECT_EQ(controlFromNormalised(c.index, c.normalised), c.control);
  }
  // Out of range and NaN pass through for the effect to clamp.
  EXPECT_EQ(normalisedFromControl(kDelay1, 100.0f), 2.0f);
  EXPECT_TRUE(std::isnan(normalisedFromControl(kNegDelay, NAN)));
}

TEST(ControlValues, EveryDefaultHasAShortControlValueThatMapsBackExactly) {
  const EnsembleProgram defaults;
  for (std::int32_t index = 0; index < kNumParameters; ++index) {
    SCOPED_TRACE(kParameters[index].identifier);
    const float value = defaults.field(index).get();
    const float control = controlFromNormalised(index, value);
    EXPECT_EQ(normalisedFromControl(index, control), value);
    // At most one decimal: 7.5, not 7.5000005.
    EXPECT_EQ(std::round(control * 10.0f) / 10.0f, control);
  }
}

// A 32-bit control in displayed units is coarser than the normalised value
// near the ends of some ranges (-99.95 % against 0.00025); the control given
// for a value is still the one that comes back closest to it.
TEST(ControlValues, AnyValueGetsTheControlThatComesBackClosest) {
  for (std::int32_t index = 0; index < kNumParameters; ++index) {
    if (controlRange(index).unit == ControlUnit::toggle) continue;
    for (int step = 0; step <= 4000; ++step) {
      const float value = static_cast<float>(step) / 4000.0f;
      const float control = controlFromNormalised(index, value);
      const auto error = [&](float c) { return std::fabs(normalisedFromControl(index, c) - value); };
      ASSERT_LE(error(control), error(std::nextafter(control, -1000.0f)))
          << kParameters[index].identifier << " " << value;
      ASSERT_LE(error(control), error(std::nextafter(control, 1000.0f)))
          << kParameters[index].identifier << " " << value;
    }
  }
}

struct TextCase {
  std::int32_t index;
  const char* text;
  bool accepted;
  float normalised;  // when accepted
};

TEST(TextEntry, NumbersUnitsAndSwitchWords) {
  const TextCase cases[] = {
      {kDelay1, "12.5", true, 0.25f},       {kDelay1, " 12.5 ms ", true, 0.25f},
      {kDelay1, "12.5ms", true, 0.25f},     {kDelay1, "12.5 %", false, 0.0f},
      {kDelay1, "80", true, 1.0f},          {kDelay1, "-3", true, 0.0f},
      {kFeedBack1, "-50%", true, 0.25f},    {kFeedBack1, "-100", true, 0.0f},
      {kSpeed1, "+50", true, 0.5f},         {kSpeed1, "70 ms", false, 0.0f},
      {kSerialMod, "on", true, 1.0f},       {kSerialMod, "OFF", true, 0.0f},
      {kSerialMod, "1", true, 1.0f},        {kSerialMod, "0.5", false, 0.0f},
      {kNegDelay, "on", true, 0.0f},        {kNegDelay, "off", true, 1.0f},
      {kDryMix, "", false, 0.0f},           {kDryMix, "fifty", false, 0.0f},
      {kDryMix, "nan", false, 0.0f},        {kDryMix, "inf", false, 0.0f},
      {kDryMix, "50 % more", false, 0.0f},  {kDelay1, "on", false, 0.0f},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(kParameters[c.index].identifier) + " \"" + c.text + "\"");
    float normalised = -7.0f;
    EXPECT_EQ(parseParameterText(c.index, c.text, normalised), c.accepted);
    EXPECT_EQ(normalised, c.accepted ? c.normalised : -7.0f);
  }
  // An integer typed into a truncating display shows as that integer, though
  // 0.7 x 100 and 0.3 x 200 - 100 truncate to 69 and -39.
  EnsembleEffect effect;
  for (const auto& [index, text, shown] :
       {std::tuple{kSpeed1, "70", "     70"}, std::tuple{kFeedBack1, "-40 %", "    -40"}}) {
    float normalised = 0.0f;
    ASSERT_TRUE(parseParameterText(index, text, normalised)) << text;
    effect.setParameter(index, normalised);
    char display[64] = {};
    effect.getParameterDisplay(index, display);
    EXPECT_STREQ(display, shown);
  }
  float untouched = -7.0f;
  EXPECT_FALSE(parseParameterText(kNumParameters, "1", untouched));
  EXPECT_FALSE(parseParameterText(-1, "1", untouched));
  EXPECT_FALSE(parseParameterText(kDelay1, nullptr, untouched));
  EXPECT_EQ(untouched, -7.0f);
}

// What the effect displays, typed back in, displays the same.
TEST(TextEntry, EveryDisplayTextComesBackAsTheSameText) {
  EnsembleEffect effect;
  ASSERT_FALSE(effect.initFailed());
  for (std::int32_t index = 0; index < kNumParameters; ++index) {
    for (int step = 0; step <= 200; ++step) {
      effect.setParameter(index, static_cast<float>(step) / 200.0f);
      char shown[64] = {};
      char label[16] = {};
      effect.getParameterDisplay(index, shown);
      effect.getParameterLabel(index, label);
      const std::string typed = std::string(shown) + label;
      float normalised = -1.0f;
      ASSERT_TRUE(effect.parameterFromText(index, typed.c_str(), normalised))
          << kParameters[index].identifier << " \"" << typed << "\"";
      effect.setParameter(index, normalised);
      char again[64] = {};
      effect.getParameterDisplay(index, again);
      ASSERT_STREQ(again, shown) << kParameters[index].identifier << " step " << step;
    }
  }
}

}  // namespace
}  // namespace core
