// Where the controls stand on the background, in frame pixels.
#pragma once

#include "core/ParameterTable.h"
#include "guikit/Geometry.h"

namespace editor {

struct KnobPlacement {
  int index;            // parameter
  guikit::Rect knob;    // left, top, right, bottom
  int displayOffset;    // display's left edge from the knob's
  int displayWidth;
};

// In the order of creation. Knobs are 36 x 36; within a section 41 pixels apart.
inline constexpr KnobPlacement kKnobs[] = {
    {core::kDelay1, {36, 29, 72, 65}, -16, 44},     // Delay, left
    {core::kFeedBack1, {77, 29, 113, 65}, -6, 34},     // Feedback, left
    {core::kDepth1, {118, 29, 154, 65}, -9, 44},    // Depth, left
    {core::kSpeed1, {159, 29, 195, 65}, -1, 41},    // Speed, left
    {core::kDelay2, {229, 29, 265, 65}, -16, 44},   // Delay, right
    {core::kFeedBack2, {270, 29, 306, 65}, -6, 34},    // Feedback, right
    {core::kDepth2, {311, 29, 347, 65}, -9, 44},    // Depth, right
    {core::kSpeed2, {352, 29, 388, 65}, -1, 41},    // Speed, right
    {core::kRandAmt, {399, 29, 435, 65}, 1, 34},    // Random
    {core::kDryMix, {512, 29, 548, 65}, 1, 34},     // Dry
    {core::kWetMix, {553, 29, 589, 65}, 1, 34},     // Wet
};

inline constexpr int kKnobImages = 43;
inline constexpr int kKnobImageHeight = 36;
inline constexpr int kDisplayHeight = 12;

struct LightPlacement {
  int tag;
  int entry;  // in the control table
};

// The light column, top to bottom, each 15 pixels below the one before.
inline constexpr guikit::Point kFirstLight{447, 16};
inline constexpr int kLightSpacing = 15;
inline constexpr LightPlacement kLights[] = {
    {core::kSerialMod, core::kSerialMod},   // SerialMod: voices chained
    {-core::kSerialMod, core::kNumParameters},  // the inverse light: voices side by side
    {core::kNegDelay, core::kNegDelay},   // NegDelay
    {core::kSlowMod, core::kSlowMod},   // SlowMod
};

// Every parameter has one control: a knob for each continuous one, a light
// for each switch (and SerialMod a second, inverse light).
constexpr bool layoutCoversTheTable() {
  for (int index = 0; index < core::kNumParameters; ++index) {
    int knobs = 0;
    int lights = 0;
    for (const KnobPlacement& knob : kKnobs) knobs += knob.index == index ? 1 : 0;
    for (const LightPlacement& light : kLights) lights += light.tag == index ? 1 : 0;
    const bool isSwitch = core::kParameters[index].isSwitch;
    if (knobs != (isSwitch ? 0 : 1) || lights != (isSwitch ? 1 : 0)) return false;
  }
  for (const LightPlacement& light : kLights)
    if (light.tag >= 0 && light.entry != light.tag) return false;
  return true;
}
static_assert(layoutCoversTheTable(), "one knob per continuous parameter, one light per switch");

}  // namespace editor
