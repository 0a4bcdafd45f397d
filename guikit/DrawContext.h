// A drawing target for controls: a cairo context (on Windows a GDI device context) on a
// frame's back buffer or any other surface. Every operation is pixel-aligned and leaves
// the drawing state as it found it. GUI thread only.
#pragma once

#include <string_view>

#include "guikit/Font.h"
#include "guikit/Geometry.h"
#include "guikit/Surface.h"

namespace guikit {

class Bitmap;

class DrawContext {
 public:
  // Draws into `target` (not owned; must outlive the context).
  explicit DrawContext(Surface* target);
  ~DrawContext();
  DrawContext(const DrawContext&) = delete;
  DrawContext& operator=(const DrawContext&) = delete;

#if !defined(_WIN32)
  cairo_t* cairo() const { return cairo_; }
#endif
  Surface* target() const { return target_; }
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

  // Restricts drawing to `area` until the matching popClip. On Windows colours are drawn
  // opaque, whatever their alpha.
  void pushClip(const Rect& area);
  void popClip();

 private:
  Surface* target_;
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
