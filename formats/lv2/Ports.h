// The LV2 plug-in's identity and port layout, shared by the DSP, the UI and
// the generator of the bundle's description. Control port i is parameter i.
#pragma once

#include "core/ParameterTable.h"

#include <cstdint>

namespace lv2 {

inline constexpr const char* kPluginUri = "urn:quorvane:ensemble";
inline constexpr const char* kUiUri = "urn:quorvane:ensemble#ui";

inline constexpr std::uint32_t kControlPorts = core::kNumParameters;  // ports 0 ... 13
inline constexpr std::uint32_t kInputLeft = kControlPorts;
inline constexpr std::uint32_t kInputRight = kInputLeft + 1;
inline constexpr std::uint32_t kOutputLeft = kInputLeft + 2;
inline constexpr std::uint32_t kOutputRight = kInputLeft + 3;
inline constexpr std::uint32_t kPortCount = kInputLeft + 4;
// Stored sessions name ports by symbol, hosts by index: the layout stays.
static_assert(kInputLeft == 14 && kPortCount == 18, "the port indices of released bundles");

}  // namespace lv2
