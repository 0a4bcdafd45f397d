// Draws the editor offscreen, as it looks with given parameter values. Needs
// no window system and no plug-in format.
#pragma once

#include "core/ParameterTable.h"
#include "guikit/Frame.h"

#include <string>

namespace snapshot {

// values: the normalised parameter values in parameter order; scale: 1, 1.5 or
// 2 (600 x 100, 900 x 150 or 1200 x 200 pixels). Gives the editor's picture in
// its pixels; answers false and says why in `error` when the effect or the
// editor cannot be made.
bool drawEditorSnapshot(const float (&values)[core::kNumParameters], guikit::Frame::Image& picture,
                        std::string& error, double scale = 1.0);

}  // namespace snapshot
