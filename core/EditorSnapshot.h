// Draws the editor offscreen, as it looks with given parameter values, into a
// PNG file. Needs no window system.
#pragma once

#include <string>

namespace core {

// values: the 14 normalised parameter values in parameter order.
// Answers false and says why in `error` when the picture cannot be made or written.
bool writeEditorSnapshot(const float (&values)[14], const std::string& pngPath, std::string& error);

}  // namespace core
