// Control values in displayed units (for plug-in formats whose controls carry
// real numbers) and the normalised values they stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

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

}  // namespace
}  // namespace core
