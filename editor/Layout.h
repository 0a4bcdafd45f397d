// Where the controls stand on the background, in frame pixels.
#pragma once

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
    {0, {36, 29, 72, 65}, -16, 44},     // Delay, left
    {3, {77, 29, 113, 65}, -6, 34},     // Feedback, left
    {1, {118, 29, 154, 65}, -9, 44},    // Depth, left
    {2, {159, 29, 195, 65}, -1, 41},    // Speed, left
    {4, {229, 29, 265, 65}, -16, 44},   // Delay, right
    {7, {270, 29, 306, 65}, -6, 34},    // Feedback, right
    {5, {311, 29, 347, 65}, -9, 44},    // Depth, right
    {6, {352, 29, 388, 65}, -1, 41},    // Speed, right
    {12, {399, 29, 435, 65}, 1, 34},    // Random
    {8, {512, 29, 548, 65}, 1, 34},     // Dry
    {9, {553, 29, 589, 65}, 1, 34},     // Wet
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
    {10, 10},   // SerialMod: voices chained
    {-10, 14},  // the inverse light: voices side by side
    {11, 11},   // NegDelay
    {13, 13},   // SlowMod
};

}  // namespace editor
