// The LV2 plug-in's identity and port layout, shared by the DSP, the UI and
// the generator of the bundle's description. Control port i is parameter i.
#pragma once

#include <cstdint>

namespace lv2 {

inline constexpr const char* kPluginUri = "urn:quorvane:ensemble";
inline constexpr const char* kUiUri = "urn:quorvane:ensemble#ui";

inline constexpr std::uint32_t kControlPorts = 14;  // ports 0 ... 13
inline constexpr std::uint32_t kInputLeft = 14;
inline constexpr std::uint32_t kInputRight = 15;
inline constexpr std::uint32_t kOutputLeft = 16;
inline constexpr std::uint32_t kOutputRight = 17;
inline constexpr std::uint32_t kPortCount = 18;

}  // namespace lv2
