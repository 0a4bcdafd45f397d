// The LV2 plug-in's identity and port layout, shared by the DSP, the UI and
// the generator of the bundle's description. Control port i is parameter i.
#pragma once

#include "core/ParameterTable.h"

#include <cstdint>

namespace lv2 {

inline constexpr const char* kPluginUri = "urn:quorvane:ensemble";
inline constexpr const char* kUiUri = "urn:quorvane:ensemble#ui";
// The state's one property: the effect's record (core/State.h), as bytes.
inline constexpr const char* kStateKeyUri = "urn:quorvane:ensemble#programs";
inline constexpr const char* kStateTypeUri = "urn:quorvane:ensemble#ProgramRecord";
// The default program as a preset, and the stereo port groups.
inline constexpr const char* kDefaultPresetUri = "urn:quorvane:ensemble#default";
inline constexpr const char* kInputGroupUri = "urn:quorvane:ensemble#in";
inline constexpr const char* kOutputGroupUri = "urn:quorvane:ensemble#out";

inline constexpr std::uint32_t kControlPorts = core::kNumParameters;  // ports 0 ... 13
inline constexpr std::uint32_t kInputLeft = kControlPorts;
inline constexpr std::uint32_t kInputRight = kInputLeft + 1;
inline constexpr std::uint32_t kOutputLeft = kInputLeft + 2;
inline constexpr std::uint32_t kOutputRight = kInputLeft + 3;
inline constexpr std::uint32_t kPortCount = kInputLeft + 4;
// Stored sessions name ports by symbol, hosts by index: the layout stays.
static_assert(kInputLeft == 14 && kPortCount == 18, "the port indices of released bundles");

}  // namespace lv2
