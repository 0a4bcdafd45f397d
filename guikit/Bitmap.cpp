#include "guikit/Bitmap.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "guikit/BmpDecoder.h"

namespace guikit {

namespace {

// The picture table is module-wide: every editor of every effect looks its
// pictures up in it, on whichever thread builds that editor.
std::mutex gResourceMutex;
const Resource* gResourceTable = nullptr;  // guarded by gResourceMutex
std::size_t gResourceCount = 0;            // guarded by gResourceMutex
std::atomic<long> gLiveBitmaps{0};

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool isPng(const unsigned char* data, std::size_t size) {
  return data != nullptr && size >= sizeof kPngSignature &&
         std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
}

cairo_surface_t* surfaceFromImage(const DecodedImage& image) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* target = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Decoded pixels are opaque, so they are already in cairo's premultiplied form.
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(target + std::size_t(y) * std::size_t(stride),
                image.pixels.data() + std::size_t(y) * std::size_t(image.width),
                std::size_t(image.width) * sizeof(std::uint32_t));
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

struct PngSource {
  const unsigned char* data;
  std::size_t size;
  std::size_t position;
};

cairo_status_t readPngBytes(void* closure, unsigned char* out, unsigned int length) {
  auto* source = static_cast<PngSource*>(closure);
  if (length > source->size - source->position) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, source->data + source->position, length);
  source->position += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void setResourceTable(const Resource* table, std::size_t count) {
  std::lock_guard<std::mutex> lock(gResourceMutex);
  gResourceTable = table;
  gResourceCount = table != nullptr ? count : 0;
}

Bitmap::Bitmap(cairo_surface_t* surface) : surface_(surface) {
  if (surface_ != nullptr) {
    width_ = cairo_image_surface_get_width(surface_);
    height_ = cairo_image_surface_get_height(surface_);
  }
  ++gLiveBitmaps;
}

Bitmap::~Bitmap() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  --gLiveBitmaps;
}

Bitmap* Bitmap::fromResource(int id) {
  Resource found{id, nullptr, 0};
  {
    std::lock_guard<std::mutex> lock(gResourceMutex);
    for (std::size_t index = 0; index < gResourceCount; ++index) {
      if (gResourceTable[index].id == id) {
        found = gResourceTable[index];
        break;
      }
    }
  }
  if (found.data == nullptr) return new Bitmap(nullptr);
  if (isPng(found.data, found.size)) return fromPng(found.data, found.size);
  return fromBmp(found.data, found.size);
}

Bitmap* Bitmap::fromBmp(const unsigned char* data, std::size_t size) {
  DecodedImage image;
  if (!decodeBmp(data, size, image)) return new Bitmap(nullptr);
  return new Bitmap(surfaceFromImage(image));
}

Bitmap* Bitmap::fromPng(const unsigned char* data, std::size_t size) {
  if (!isPng(data, size)) return new Bitmap(nullptr);
  PngSource source{data, size, 0};
  cairo_surface_t* png = cairo_image_surface_create_from_png_stream(readPngBytes, &source);
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_width(png) > kMaxBitmapSide ||
      cairo_image_surface_get_height(png) > kMaxBitmapSide) {
    cairo_surface_destroy(png);
    return new Bitmap(nullptr);
  }
  // Drawing code relies on one pixel format; a grey or RGB24 PNG is converted to ARGB32.
  if (cairo_image_surface_get_format(png) != CAIRO_FORMAT_ARGB32) {
    cairo_surface_t* converted =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(png),
                                   cairo_image_surface_get_height(png));
    cairo_t* cr = cairo_create(converted);
    cairo_set_source_surface(cr, png, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(png);
    png = converted;
  }
  return new Bitmap(png);
}

void Bitmap::remember() { ++references_; }

void Bitmap::forget() {
  if (--references_ == 0) delete this;
}

long Bitmap::liveCount() { return gLiveBitmaps.load(); }

}  // namespace guikit
