// PNG pictures written to an open descriptor (a pending file's), with a
// message that names the file and the cause when a write fails.
#pragma once

#include <cairo.h>

#include <string>

namespace render {

// Encodes `surface` as PNG into `descriptor`. On failure `error` names the
// file as `name` and says why ("No space left on device"), not cairo's
// "error while writing to output stream".
bool writePng(cairo_surface_t* surface, int descriptor, const std::string& name, std::string& error);

}  // namespace render
