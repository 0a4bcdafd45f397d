/*
 * Draws fills, outlines, pictures and text with cairo on image surfaces, and creates and wraps
 * those surfaces. A drawing call takes logical pixels, converts its rectangle to device pixels
 * with toDevice, and gives cairo whole device coordinates; the cairo matrix itself stays unscaled.
 * Colour, font, clip and operator changes sit between cairo_save and cairo_restore, so one call
 * does not affect the next. The exception is pushClip, whose saved state stays open until popClip.
 */
#include "guikit/DrawContext.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "guikit/Bitmap.h"

namespace guikit {

namespace {

void setColor(cairo_t* cr, Color color) {
  cairo_set_source_rgba(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0,
                        color.alpha / 255.0);
}

void addRect(cairo_t* cr, const Rect& area) {
  cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
}

// cairo refuses text that is not UTF-8 and would put the context in an error state, so
// malformed sequences are re-read byte by byte as Latin-1 (what a value formatter
// written for a Windows code page produces for "°" or "µ").
std::string toUtf8(std::string_view text) {
  std::string out;
  // A byte read as Latin-1 becomes two bytes, so twice the input length is the most the result can
  // need.
  out.reserve(text.size() * 2);
  auto latin1 = [&out](unsigned char byte) {
    // Splits the byte into a two-byte sequence: 0xB0 (the degree sign) gives 0xC0 | 2 = 0xC2, then
    // 0x80 | 0x30 = 0xB0.
    out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
  };
  std::size_t index = 0;
  while (index < text.size()) {
    const auto lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++index;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      minimum = 0x10000;
    }
    // A stray continuation byte matches no lead pattern and keeps length 0; a sequence cut off by
    // the end of the text fails here too, so the loop below cannot read past the end.
    bool valid = length != 0 && index + length <= text.size();
    // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    std::uint32_t code = valid ? (lead & (0x7F >> length)) : 0;
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[index + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // Well-formed bytes can still be invalid: overlong forms (C0 80 decodes to 0, below the
    // minimum 0x80), surrogates and codes above 0x10FFFF.
    valid = valid && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (valid) {
      out.append(text.substr(index, length));
      index += length;
    } else {
      // Only the lead byte is consumed, so a valid character starting at the very next byte is
      // still recognised.
      latin1(lead);
      ++index;
    }
  }
  return out;
}

// The font's face and its size at the scale.
void selectFont(cairo_t* cr, const Font& font, double scale) {
  cairo_select_font_face(cr, font.family.empty() ? "sans-serif" : font.family.c_str(),
                         CAIRO_FONT_SLANT_NORMAL,
                         font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, (font.pixelHeight > 0 ? font.pixelHeight : 1.0) * scale);
}

}  // namespace

// The caller owns the result and releases it with destroySurface. On failure cairo returns a
// surface in an error state, not null.
Surface* createSurface(int width, int height) {
  return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

void destroySurface(Surface* surface) { cairo_surface_destroy(surface); }

int surfaceWidth(Surface* surface) { return cairo_image_surface_get_width(surface); }

int surfaceHeight(Surface* surface) { return cairo_image_surface_get_height(surface); }

// The flush completes pending cairo drawing before the pixels are touched directly. After writing
// to them, call surfaceChanged, or cairo may go on using stale cached contents.
unsigned char* surfacePixels(Surface* surface, int& stride) {
  cairo_surface_flush(surface);
  stride = cairo_image_surface_get_stride(surface);
  return cairo_image_surface_get_data(surface);
}

void surfaceChanged(Surface* surface) { cairo_surface_mark_dirty(surface); }

// Wraps the pixels without copying, so they must outlive the surface. Rows are packed, width * 4
// bytes apart. Unlike createSurface, a failure gives null.
Surface* surfaceOverPixels(const std::uint32_t* pixels, int width, int height) {
  // Cairo only reads a surface it draws from, so the shared pixels are never written.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels));
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      data, CAIRO_FORMAT_ARGB32, width, height, width * int(sizeof(std::uint32_t)));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

// A scale that is zero, negative or NaN falls back to 1, which keeps the divisions by scale_ below
// valid.
DrawContext::DrawContext(Surface* target, double scale)
    : target_(target), scale_(scale > 0.0 ? scale : 1.0), cairo_(cairo_create(target)) {}

// Truncates: 1.5 gives 1 and 2.0 gives 2; a scale below 1 still gives 1.
int DrawContext::lineWidth() const { return std::max(1, static_cast<int>(scale_)); }

DrawContext::~DrawContext() { cairo_destroy(cairo_); }

// A cairo error is sticky: later drawing on the context does nothing.
bool DrawContext::isUsable() const { return cairo_status(cairo_) == CAIRO_STATUS_SUCCESS; }

void DrawContext::fillRect(const Rect& area, Color color) {
  const Rect box = toDevice(area.normalized(), scale_);
  if (box.isEmpty()) return;
  cairo_save(cairo_);
  setColor(cairo_, color);
  addRect(cairo_, box);
  cairo_fill(cairo_);
  cairo_restore(cairo_);
}

void DrawContext::frameRect(const Rect& area, Color color) {
  const Rect box = toDevice(area.normalized(), scale_);
  if (box.isEmpty()) return;
  // Capped by the box, so that a strip never reaches outside it: at scale 3, a box 2 device pixels
  // high gets a line of 2.
  const int line = std::min({lineWidth(), box.width(), box.height()});
  cairo_save(cairo_);
  setColor(cairo_, color);
  // Four filled strips rather than a stroked path: stroke edges would fall between pixels.
  addRect(cairo_, {box.left, box.top, box.right, box.top + line});
  addRect(cairo_, {box.left, box.bottom - line, box.right, box.bottom});
  addRect(cairo_, {box.left, box.top + line, box.left + line, box.bottom - line});
  addRect(cairo_, {box.right - line, box.top + line, box.right, box.bottom - line});
  cairo_fill(cairo_);
  cairo_restore(cairo_);
}

void DrawContext::copyBitmap(const Bitmap* bitmap, const Rect& dest, Point source) {
  if (bitmap == nullptr || bitmap->surface() == nullptr) return;
  const Rect box = dest.normalized();
  const Rect target = toDevice(box, scale_);
  // Only the bitmap's own pixels are copied, each device pixel from the picture drawn for
  // this scale, or else from the 100 % picture enlarged.
  cairo_surface_t* picture = bitmap->surfaceAt(scale_);
  Rect placed;
  cairo_matrix_t matrix;
  if (picture != nullptr) {
    // The source offset is scaled as well, since this picture's pixels are already device pixels.
    const Point origin{target.left - toDevice(source.x, scale_),
                       target.top - toDevice(source.y, scale_)};
    placed = Rect{origin.x, origin.y, origin.x + cairo_image_surface_get_width(picture),
                  origin.y + cairo_image_surface_get_height(picture)};
    // A pattern matrix maps from the target to the picture, hence the negated origin: the device
    // pixel at `origin` reads picture pixel 0, 0.
    cairo_matrix_init_translate(&matrix, -origin.x, -origin.y);
  } else {
    picture = bitmap->surface();
    const Point origin{box.left - source.x, box.top - source.y};
    placed = toDevice(Rect{origin.x, origin.y, origin.x + bitmap->width(),
                           origin.y + bitmap->height()}, scale_);
    cairo_matrix_init_scale(&matrix, 1.0 / scale_, 1.0 / scale_);
    // The translation applies before the scale set above. At scale 1.5 with a logical origin of
    // 10, a device pixel centre at 18.5 maps to (18.5 - 15) / 1.5 = 2.33, so picture column 2.
    cairo_matrix_translate(&matrix, -origin.x * scale_, -origin.y * scale_);
  }
  // Outside the picture the pattern is transparent, and the source operator would write that over
  // the target, so the fill must stay within both rectangles.
  const Rect area = target.intersected(placed);
  if (area.isEmpty()) return;
  cairo_save(cairo_);
  cairo_set_operator(cairo_, CAIRO_OPERATOR_SOURCE);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(picture);
  cairo_pattern_set_matrix(pattern, &matrix);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_set_source(cairo_, pattern);
  // The context holds its own reference to the pattern; this drops only the local one.
  cairo_pattern_destroy(pattern);
  addRect(cairo_, area);
  cairo_fill(cairo_);
  cairo_restore(cairo_);
}

void DrawContext::drawText(std::string_view text, const Rect& box, const Font& font, Color color,
                           HoriAlign align) {
  const Rect area = toDevice(box.normalized(), scale_);
  if (text.empty() || area.isEmpty()) return;
  const std::string utf8 = toUtf8(text);
  cairo_save(cairo_);
  addRect(cairo_, area);
  cairo_clip(cairo_);
  selectFont(cairo_, font, scale_);
  cairo_font_extents_t fontExtents;
  cairo_font_extents(cairo_, &fontExtents);
  cairo_text_extents_t textExtents;
  cairo_text_extents(cairo_, utf8.c_str(), &textExtents);

  // Alignment uses the advance, not the inked width, so trailing spaces count; the font's ascent
  // and descent, not those of this text, set the baseline, so it does not shift with the letters
  // shown.
  const Point origin = textOrigin(area, textExtents.x_advance, fontExtents.ascent,
                                  fontExtents.descent, align, scale_);
  setColor(cairo_, color);
  cairo_move_to(cairo_, origin.x, origin.y);
  cairo_show_text(cairo_, utf8.c_str());
  cairo_restore(cairo_);
}

double DrawContext::textWidth(std::string_view text, const Font& font) {
  if (text.empty()) return 0.0;
  const std::string utf8 = toUtf8(text);
  cairo_save(cairo_);
  selectFont(cairo_, font, scale_);
  cairo_text_extents_t extents;
  cairo_text_extents(cairo_, utf8.c_str(), &extents);
  cairo_restore(cairo_);
  // Measured at the device size that drawText uses, then converted back: an advance of 90 at scale
  // 1.5 returns 60.
  return extents.x_advance / scale_;
}

// Nested clips intersect, so an inner one can only narrow the area. A popClip without its pushClip
// puts cairo in an error state.
void DrawContext::pushClip(const Rect& area) {
  cairo_save(cairo_);
  addRect(cairo_, toDevice(area.normalized(), scale_));
  cairo_clip(cairo_);
}

void DrawContext::popClip() { cairo_restore(cairo_); }

}  // namespace guikit
