// Draws the editor offscreen, as it looks with given parameter values, into a
// PNG file. Needs no window system and no plug-in format.
#pragma once

#include "core/ParameterTable.h"

#include <string>

namespace snapshot {

// values: the normalised parameter values in parameter order.
// Answers false and says why in `error` when the picture cannot be made or written.
bool writeEditorSnapshot(const float (&values)[core::kNumParameters], const std::string& pngPath,
                         std::string& error);

}  // namespace snapshot
