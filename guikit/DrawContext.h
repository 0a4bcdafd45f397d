// A drawing target for controls: a cairo context on a frame's back buffer (or on any
// image surface). Every operation is pixel-aligned and leaves the cairo state as it found it.
// GUI thread only.
#pragma once

#include <cairo.h>

#include <string_view>

#include "guikit/Font.h"
#include "guikit/Geometry.h"

namespace guikit {

class Bitmap;

class DrawContext {
 public:
  // Draws into `target` (not owned; must outlive the context).
  explicit DrawContext(cairo_surface_t* target);
  ~DrawContext();
  DrawContext(const DrawContext&) = delete;
  DrawContext& operator=(const DrawContext&) = delete;

  cairo_t* cairo() const { return cairo_; }
  cairo_surface_t* target() const { return target_; }
  // False once cairo has put the context in an error state; the owner then makes a new one.
  bool isUsable() const;

  void fillRect(const Rect& area, Color color);
  // A one-pixel outline on the rectangle's edge pixels.
  void frameRect(const Rect& area, Color color);
  // Opaque copy of the bitmap's pixels: `source` lands at dest's top-left, and only pixels
  // the bitmap has are written (nothing is read outside it).
  void copyBitmap(const Bitmap* bitmap, const Rect& dest, Point source);
  // One line of text, vertically centred in `box`, clipped to it; no background.
  // Bytes that are not valid UTF-8 are read as Latin-1.
  void drawText(std::string_view text, const Rect& box, const Font& font, Color color,
                HoriAlign align);

  // Restricts drawing to `area` until the matching popClip.
  void pushClip(const Rect& area);
  void popClip();

 private:
  cairo_surface_t* target_;
  cairo_t* cairo_;
};

}  // namespace guikit
