// Where the editor's controls are, in editor coordinates, for the tests that
// drive the editor with pointer input on any platform, and the clicks on its
// lights that program 0 answers with one automated parameter each.
#pragma once

#include "core/ParameterTable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testspots {

inline constexpr int kEditorWidth = 600;
inline constexpr int kEditorHeight = 100;

struct Spot {
  int x, y;
};

inline constexpr Spot kDelay1Top{54, 31}, kDelay1Right{70, 47}, kDelay1Left{38, 47},
    kDelay1Centre{54, 47};
inline constexpr Spot kFeedBack1Centre{95, 47}, kWetMixCentre{571, 47};
inline constexpr Spot kSerialLight{453, 19}, kInverseLight{453, 34}, kNegDelayLight{453, 49},
    kSlowModLight{453, 64};

// Clicks in turn from program 0 (SerialMod 1, NegDelay 0, SlowMod 1): the
// parameter each one sets, and to what.
struct LightClick {
  const char* name;
  Spot light;
  int index;
  float sent;
};
inline constexpr LightClick kLightClicks[] = {
    {"SerialMod light off", kSerialLight, core::kSerialMod, 0.0f},
    {"inverse light off (SerialMod on)", kInverseLight, core::kSerialMod, 1.0f},
    {"inverse light on (SerialMod off)", kInverseLight, core::kSerialMod, 0.0f},
    {"SerialMod light on", kSerialLight, core::kSerialMod, 1.0f},
    {"NegDelay light on", kNegDelayLight, core::kNegDelay, 1.0f},
    {"SlowMod light off", kSlowModLight, core::kSlowMod, 0.0f},
};

// How many pixels of two pictures `width` pixels wide differ, and where the first one is.
struct PixelDifference {
  int count = 0;
  int x = -1, y = -1;
};
inline PixelDifference comparePixels(const std::vector<std::uint32_t>& shown,
                                     const std::vector<std::uint32_t>& expected, int width) {
  PixelDifference difference;
  for (std::size_t i = 0; i < shown.size() && i < expected.size(); ++i) {
    if (shown[i] == expected[i]) continue;
    if (difference.count++ == 0) {
      difference.x = int(i) % width;
      difference.y = int(i) / width;
    }
  }
  return difference;
}

}  // namespace testspots
