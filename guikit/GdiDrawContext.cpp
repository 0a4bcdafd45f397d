// Windows: the drawing seam on GDI. Surfaces are DIB sections in memory device contexts, or
// plain pixels shared by the bitmaps of one picture; pictures are copied with StretchBlt or
// StretchDIBits, colours filled with the context's brush and text drawn
// with ExtTextOut in the font's face ("Arial" for the stock fonts), grey-scale smoothed.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <memory>
#include <string>

#include "guikit/Bitmap.h"
#include "guikit/DrawContext.h"
#include "guikit/GdiSurface.h"

namespace guikit {

namespace {

COLORREF colorRef(Color color) { return RGB(color.red, color.green, color.blue); }

void fill(HDC dc, const Rect& area, Color color) {
  const RECT box{area.left, area.top, area.right, area.bottom};
  SetDCBrushColor(dc, colorRef(color));
  FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// UTF-16 for GDI. Valid UTF-8 sequences are decoded; any other byte is read as Latin-1
// (what a value formatter written for a Windows code page produces for "°" or "µ").
std::wstring toUtf16(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t index = 0;
  while (index < text.size()) {
    const auto lead = static_cast<unsigned char>(text[index]);
    std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                         : (lead & 0xF8) == 0xF0 ? 4 : 0;
    const std::uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
    bool valid = length != 0 && index + length <= text.size();
    std::uint32_t code = valid ? (length == 1 ? lead : (lead & (0x7F >> length))) : 0;
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[index + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    valid = valid && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (!valid) {
      code = lead;
      length = 1;
    }
    if (code >= 0x10000) {
      out.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(code));
    }
    index += length;
  }
  return out;
}

// Copies the part (x, y, width, height) of a picture onto `dest` of a context, stretched to
// fit: from the picture's own device context, or for a surface over shared pixels straight
// from those pixels.
void copyPixels(HDC target, const Rect& dest, const GdiSurface* picture, int x, int y, int width,
                int height) {
  if (picture->dc != nullptr) {
    StretchBlt(target, dest.left, dest.top, dest.width(), dest.height(), picture->dc, x, y, width,
               height, SRCCOPY);
    return;
  }
  // Handed only the rows copied, as a top-down image of its own: a source row other than
  // the first is counted from the bottom by some GDIs, and the rest is not read.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > picture->width ||
      y + height > picture->height)
    return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = picture->width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  StretchDIBits(target, dest.left, dest.top, dest.width(), dest.height(), x, 0, width, height,
                picture->pixels + std::size_t(y) * std::size_t(picture->width), &info,
                DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace

Surface* createSurface(int width, int height) {
  auto surface = std::make_unique<GdiSurface>();
  surface->dc = CreateCompatibleDC(nullptr);
  if (surface->dc == nullptr) return nullptr;
  if (width > 0 && height > 0) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    surface->bitmap = CreateDIBSection(surface->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (surface->bitmap == nullptr || bits == nullptr) {
      if (surface->bitmap != nullptr) DeleteObject(surface->bitmap);
      DeleteDC(surface->dc);
      return nullptr;
    }
    surface->pixels = static_cast<std::uint32_t*>(bits);
    surface->width = width;
    surface->height = height;
    surface->previous = SelectObject(surface->dc, surface->bitmap);
  }
  // A handle from here on, as cairo's surfaces are on Linux: destroySurface takes it back.
  return surface.release();
}

void destroySurface(Surface* surface) {
  const std::unique_ptr<GdiSurface> owned(surface);
  if (!owned) return;
  if (owned->bitmap != nullptr) {
    SelectObject(owned->dc, owned->previous);
    DeleteObject(owned->bitmap);
  }
  if (owned->dc != nullptr) DeleteDC(owned->dc);
}

Surface* surfaceOverPixels(const std::uint32_t* pixels, int width, int height) {
  if (pixels == nullptr || width <= 0 || height <= 0) return nullptr;
  auto* surface = new GdiSurface;
  surface->width = width;
  surface->height = height;
  // Drawn from with StretchDIBits, which only reads them.
  surface->pixels = const_cast<std::uint32_t*>(pixels);
  return surface;
}

int surfaceWidth(Surface* surface) { return surface != nullptr ? surface->width : 0; }

int surfaceHeight(Surface* surface) { return surface != nullptr ? surface->height : 0; }

unsigned char* surfacePixels(Surface* surface, int& stride) {
  stride = surface != nullptr ? surface->width * 4 : 0;
  if (surface == nullptr || surface->pixels == nullptr) return nullptr;
  GdiFlush();
  return reinterpret_cast<unsigned char*>(surface->pixels);
}

void surfaceChanged(Surface*) {}

DrawContext::DrawContext(Surface* target, double scale)
    : target_(target), scale_(scale > 0.0 ? scale : 1.0) {
  SetBkMode(target_->dc, TRANSPARENT);
  SetTextAlign(target_->dc, TA_LEFT | TA_BASELINE | TA_NOUPDATECP);
}

DrawContext::~DrawContext() {
  if (font_ != nullptr) DeleteObject(static_cast<HGDIOBJ>(font_));
}

bool DrawContext::isUsable() const { return true; }

int DrawContext::lineWidth() const { return std::max(1, static_cast<int>(scale_)); }

void DrawContext::fillRect(const Rect& area, Color color) {
  const Rect box = toDevice(area.normalized(), scale_);
  if (box.isEmpty()) return;
  fill(target_->dc, box, color);
}

void DrawContext::frameRect(const Rect& area, Color color) {
  const Rect box = toDevice(area.normalized(), scale_);
  if (box.isEmpty()) return;
  const int line = std::min({lineWidth(), box.width(), box.height()});
  fill(target_->dc, {box.left, box.top, box.right, box.top + line}, color);
  fill(target_->dc, {box.left, box.bottom - line, box.right, box.bottom}, color);
  fill(target_->dc, {box.left, box.top + line, box.left + line, box.bottom - line}, color);
  fill(target_->dc, {box.right - line, box.top + line, box.right, box.bottom - line}, color);
}

void DrawContext::copyBitmap(const Bitmap* bitmap, const Rect& dest, Point source) {
  if (bitmap == nullptr || bitmap->surface() == nullptr) return;
  const Rect box = dest.normalized();
  const Rect target = toDevice(box, scale_);
  // Only the bitmap's own pixels are copied, from the picture drawn for this scale, or else
  // from the 100 % picture enlarged.
  if (const GdiSurface* picture = bitmap->surfaceAt(scale_)) {
    const Point origin{target.left - toDevice(source.x, scale_),
                       target.top - toDevice(source.y, scale_)};
    const Rect placed{origin.x, origin.y, origin.x + picture->width, origin.y + picture->height};
    const Rect area = target.intersected(placed);
    if (area.isEmpty()) return;
    copyPixels(target_->dc, area, picture, area.left - origin.x, area.top - origin.y,
               area.width(), area.height());
    return;
  }
  const GdiSurface* picture = bitmap->surface();
  const Point origin{box.left - source.x, box.top - source.y};
  const Rect placed = toDevice(
      Rect{origin.x, origin.y, origin.x + bitmap->width(), origin.y + bitmap->height()}, scale_);
  const Rect area = target.intersected(placed);
  if (area.isEmpty()) return;
  HDC dc = target_->dc;
  SaveDC(dc);
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  SetStretchBltMode(dc, COLORONCOLOR);
  copyPixels(dc, placed, picture, 0, 0, picture->width, picture->height);
  RestoreDC(dc, -1);
}

void* DrawContext::fontHandle(const Font& font) {
  if (font_ != nullptr && fontKey_.family == font.family &&
      fontKey_.pixelHeight == font.pixelHeight && fontKey_.bold == font.bold)
    return font_;
  const std::wstring face = toUtf16(font.family);
  // A negative height asks for that character (em) height, as cairo's font size does.
  const int height =
      -static_cast<int>(std::lround((font.pixelHeight > 0 ? font.pixelHeight : 1.0) * scale_));
  HFONT created = CreateFontW(height, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                              FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                              ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS,
                              face.substr(0, LF_FACESIZE - 1).c_str());
  if (created == nullptr) return nullptr;
  if (font_ != nullptr) DeleteObject(static_cast<HGDIOBJ>(font_));
  font_ = created;
  fontKey_ = font;
  return font_;
}

void DrawContext::drawText(std::string_view text, const Rect& box, const Font& font, Color color,
                           HoriAlign align) {
  const Rect area = toDevice(box.normalized(), scale_);
  if (text.empty() || area.isEmpty()) return;
  const std::wstring wide = toUtf16(text);
  HDC dc = target_->dc;
  void* handle = fontHandle(font);
  // Selected only while drawing: the clip stack's SaveDC and RestoreDC would undo it.
  HGDIOBJ previous = handle != nullptr ? SelectObject(dc, static_cast<HGDIOBJ>(handle)) : nullptr;
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SIZE extent{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);

  const Point origin =
      textOrigin(area, extent.cx, metrics.tmAscent, metrics.tmDescent, align, scale_);
  SetTextColor(dc, colorRef(color));
  const RECT clip{area.left, area.top, area.right, area.bottom};
  ExtTextOutW(dc, origin.x, origin.y, ETO_CLIPPED, &clip, wide.c_str(), static_cast<UINT>(wide.size()), nullptr);
  if (previous != nullptr) SelectObject(dc, previous);
}

double DrawContext::textWidth(std::string_view text, const Font& font) {
  if (text.empty()) return 0.0;
  const std::wstring wide = toUtf16(text);
  HDC dc = target_->dc;
  void* handle = fontHandle(font);
  HGDIOBJ previous = handle != nullptr ? SelectObject(dc, static_cast<HGDIOBJ>(handle)) : nullptr;
  SIZE extent{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
  if (previous != nullptr) SelectObject(dc, previous);
  return extent.cx / scale_;
}

void DrawContext::pushClip(const Rect& area) {
  const Rect box = toDevice(area.normalized(), scale_);
  SaveDC(target_->dc);
  IntersectClipRect(target_->dc, box.left, box.top, box.right, box.bottom);
}

void DrawContext::popClip() { RestoreDC(target_->dc, -1); }

}  // namespace guikit
