// The editor's picture, drawn offscreen.
#pragma once

#include "tools/render/ParameterKeys.h"

#include <array>
#include <string>

namespace render {

// Draws the editor with these normalised values as a PNG into `descriptor`, at
// `scale` (1, 1.5 or 2); `name` is what messages call the file.
bool writeEditorSnapshot(const std::array<float, kParameterCount>& values, int descriptor,
                         const std::string& name, double scale, std::string& error);

}  // namespace render
