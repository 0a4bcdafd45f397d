// A drawing target for controls: a cairo context (on Windows a GDI device context) on a
// frame's back buffer or any other surface. Every operation is pixel-aligned and leaves
// the drawing state as it found it. GUI thread only.
//
// A context has a scale: callers give logical pixels, and the context draws at
// toDevice(x, scale) on its surface: the pictures drawn for that scale (or, where a bitmap
// has none, its own enlarged), text at the scaled size and outlines floor(scale) pixels wide.
#pragma once

#include <string_view>

#include "guikit/Font.h"
#include "guikit/Geometry.h"
#include "guikit/Surface.h"

namespace guikit {

class Bitmap;

class DrawContext {
 public:
  // Draws into `target` (not owned; must outlive the context) at `scale` (> 0).
  explicit DrawContext(Surface* target, double scale = 1.0);
  ~DrawContext();
  DrawContext(const DrawContext&) = delete;
  DrawContext& operator=(const DrawContext&) = delete;

#if !defined(_WIN32)
  cairo_t* cairo() const { return cairo_; }
#endif
  Surface* target() const { return target_; }
  double scale() const { return scale_; }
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
  // The width of one line of text in the font, in logical pixels.
  double textWidth(std::string_view text, const Font& font);

  // Restricts drawing to `area` until the matching popClip. On Windows colours are drawn
  // opaque, whatever their alpha.
  void pushClip(const Rect& area);
  void popClip();

 private:
  // The device outline width: whole pixels, at least one.
  int lineWidth() const;

  Surface* target_;
  double scale_;
#if defined(_WIN32)
  // The HFONT of `font`, made once and kept while the same font is asked for.
  void* fontHandle(const Font& font);
  void* font_ = nullptr;
  Font fontKey_;
#else
  cairo_t* cairo_;
#endif
};

}  // namespace guikit
