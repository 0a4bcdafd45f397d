// The editor's picture, drawn offscreen.
#pragma once

#include "tools/render/ParameterKeys.h"

#include <array>
#include <string>

namespace render {

// Draws the editor with these normalised values into a PNG file.
bool writeEditorSnapshot(const std::array<float, kParameterCount>& values, const std::string& path,
                         std::string& error);

}  // namespace render
