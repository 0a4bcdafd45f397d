// The kit's pixel images: a frame's back buffer and a bitmap's picture. 32-bit pixels,
// 0xAARRGGBB as little-endian words, rows from the top. On Linux a cairo image surface
// (ARGB32); on Windows a DIB section with a memory device context of its own, which GDI
// draws into. GUI thread only.
#pragma once

#include <cstdint>

#if defined(_WIN32)
namespace guikit {
struct GdiSurface;
using Surface = GdiSurface;
}  // namespace guikit
#else
#include <cairo.h>
namespace guikit {
using Surface = cairo_surface_t;
}  // namespace guikit
#endif

namespace guikit {

// A surface of that size, all pixels 0; null only when the window system refuses one.
Surface* createSurface(int width, int height);
void destroySurface(Surface* surface);
int surfaceWidth(Surface* surface);
int surfaceHeight(Surface* surface);
// The pixels with all drawing so far done, and the bytes per row; null for an empty surface.
unsigned char* surfacePixels(Surface* surface, int& stride);
// Tells the surface that its pixels were written through surfacePixels.
void surfaceChanged(Surface* surface);
// A surface to draw from only, over `pixels` where they are (width * height words, rows
// from the top, opaque or premultiplied): nothing is copied, and the pixels must outlive
// the surface. Null when the window system refuses one.
Surface* surfaceOverPixels(const std::uint32_t* pixels, int width, int height);

}  // namespace guikit
