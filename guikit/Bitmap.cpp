#include "guikit/Bitmap.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "guikit/BmpDecoder.h"

#if defined(_WIN32)
#include <windows.h>

#include <vector>

#include "guikit/Platform.h"
#endif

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

Surface* surfaceFromImage(const DecodedImage& image) {
  if (image.width <= 0 || image.height <= 0) return nullptr;
  Surface* surface = createSurface(image.width, image.height);
  int stride = 0;
  unsigned char* target = surface != nullptr ? surfacePixels(surface, stride) : nullptr;
  if (target == nullptr) {
    if (surface != nullptr) destroySurface(surface);
    return nullptr;
  }
  // Decoded pixels are opaque, so they are already in cairo's premultiplied form.
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(target + std::size_t(y) * std::size_t(stride),
                image.pixels.data() + std::size_t(y) * std::size_t(image.width),
                std::size_t(image.width) * sizeof(std::uint32_t));
  }
  surfaceChanged(surface);
  return surface;
}

#if defined(_WIN32)
// A bitmap resource of the module: the BMP file without its 14-byte file header. The header
// is put back so that the one decoder reads it; empty when there is no such resource.
std::vector<unsigned char> moduleBitmap(int id) {
  auto* module = static_cast<HMODULE>(moduleInstance());
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2) /* RT_BITMAP */);
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const auto* info = loaded != nullptr ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
  const std::size_t size = found != nullptr ? SizeofResource(module, found) : 0;
  if (info == nullptr || size < 40) return {};
  auto u32 = [info](std::size_t at) {
    return std::uint32_t(info[at]) | std::uint32_t(info[at + 1]) << 8 |
           std::uint32_t(info[at + 2]) << 16 | std::uint32_t(info[at + 3]) << 24;
  };
  const std::uint32_t headerSize = u32(0);
  const unsigned bitCount = info[14] | unsigned(info[15]) << 8;
  const std::uint32_t compression = u32(16);
  std::uint64_t colours = u32(32);
  if (colours == 0 && bitCount <= 8) colours = std::uint64_t{1} << bitCount;
  std::uint64_t offset = 14 + std::uint64_t{headerSize} + colours * 4;
  if (compression == 3 /* BI_BITFIELDS */ && headerSize == 40) offset += 12;
  if (offset > 14 + size) return {};
  std::vector<unsigned char> file(14 + size);
  const std::uint64_t fileSize = file.size();
  const unsigned char header[14] = {'B', 'M',
                                    static_cast<unsigned char>(fileSize),
                                    static_cast<unsigned char>(fileSize >> 8),
                                    static_cast<unsigned char>(fileSize >> 16),
                                    static_cast<unsigned char>(fileSize >> 24),
                                    0, 0, 0, 0,
                                    static_cast<unsigned char>(offset),
                                    static_cast<unsigned char>(offset >> 8),
                                    static_cast<unsigned char>(offset >> 16),
                                    static_cast<unsigned char>(offset >> 24)};
  std::memcpy(file.data(), header, sizeof header);
  std::memcpy(file.data() + 14, info, size);
  return file;
}
#else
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
#endif

Surface* surfaceFromBmp(const unsigned char* data, std::size_t size) {
  DecodedImage image;
  if (!decodeBmp(data, size, image)) return nullptr;
  return surfaceFromImage(image);
}

Surface* surfaceFromPng(const unsigned char* data, std::size_t size) {
  if (!isPng(data, size)) return nullptr;
#if defined(_WIN32)
  return nullptr;
#else
  PngSource source{data, size, 0};
  cairo_surface_t* png = cairo_image_surface_create_from_png_stream(readPngBytes, &source);
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_width(png) > kMaxBitmapSide ||
      cairo_image_surface_get_height(png) > kMaxBitmapSide) {
    cairo_surface_destroy(png);
    return nullptr;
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
  return png;
#endif
}

// The pixels of a surface as a picture (cairo's premultiplied words kept as they are).
bool imageFromSurface(Surface* surface, DecodedImage& image) {
  int stride = 0;
  const unsigned char* pixels = surface != nullptr ? surfacePixels(surface, stride) : nullptr;
  if (pixels == nullptr) return false;
  image.width = surfaceWidth(surface);
  image.height = surfaceHeight(surface);
  image.pixels.resize(std::size_t(image.width) * std::size_t(image.height));
  for (int y = 0; y < image.height; ++y)
    std::memcpy(image.pixels.data() + std::size_t(y) * std::size_t(image.width),
                pixels + std::size_t(y) * std::size_t(stride),
                std::size_t(image.width) * sizeof(std::uint32_t));
  return true;
}

// Decodes the picture of a resource id, from the table or (on Windows) the module's bitmap
// resources; false when there is none or it does not decode.
bool decodeResource(int id, DecodedImage& image) {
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
  if (found.data == nullptr) {
#if defined(_WIN32)
    const std::vector<unsigned char> file = moduleBitmap(id);
    return !file.empty() && decodeBmp(file.data(), file.size(), image);
#else
    return false;
#endif
  }
  if (!isPng(found.data, found.size)) return decodeBmp(found.data, found.size, image);
  Surface* png = surfaceFromPng(found.data, found.size);
  const bool decoded = imageFromSurface(png, image);
  if (png != nullptr) destroySurface(png);
  return decoded;
}

// A surface that draws a shared picture where it is.
Surface* surfaceOverPicture(const DecodedImage& picture) {
  if (picture.width <= 0 || picture.height <= 0) return nullptr;
  return surfaceOverPixels(picture.pixels.data(), picture.width, picture.height);
}

// Each resource's picture is decoded once and shared, read-only, by every bitmap of that id
// in the module, on whichever threads they live, for as long as any of them holds it. The
// table below keeps no picture alive; a new resource table empties it.
std::mutex gPictureMutex;
std::map<int, std::weak_ptr<const DecodedImage>> gPictures;  // guarded by gPictureMutex

}  // namespace

SharedPicture sharedResourcePicture(int id) {
  std::lock_guard<std::mutex> lock(gPictureMutex);
  std::weak_ptr<const DecodedImage>& known = gPictures[id];
  if (SharedPicture picture = known.lock()) return picture;
  auto decoded = std::make_shared<DecodedImage>();
  if (!decodeResource(id, *decoded)) return nullptr;
  known = decoded;
  return decoded;
}

void setResourceTable(const Resource* table, std::size_t count) {
  {
    std::lock_guard<std::mutex> lock(gResourceMutex);
    gResourceTable = table;
    gResourceCount = table != nullptr ? count : 0;
  }
  std::lock_guard<std::mutex> lock(gPictureMutex);
  gPictures.clear();
}

Bitmap::Bitmap(Surface* surface) : surface_(surface) {
  if (surface_ != nullptr) {
    width_ = surfaceWidth(surface_);
    height_ = surfaceHeight(surface_);
  }
  ++gLiveBitmaps;
}

Bitmap::Bitmap(int resourceId, SharedPicture picture)
    : resourceId_(resourceId), picture_(std::move(picture)) {
  if (picture_ != nullptr) {
    width_ = picture_->width;
    height_ = picture_->height;
  }
  ++gLiveBitmaps;
}

Bitmap::~Bitmap() {
  if (surface_ != nullptr) destroySurface(surface_);
  for (const Scaled& scaled : scaled_)
    if (scaled.surface != nullptr) destroySurface(scaled.surface);
  --gLiveBitmaps;
}

// The constructor is private: make_unique cannot reach it.
std::unique_ptr<Bitmap> Bitmap::fromResource(int id) {
  SharedPicture picture = sharedResourcePicture(id);
  return std::unique_ptr<Bitmap>(new Bitmap(id, std::move(picture)));
}

Surface* Bitmap::surface() const {
  if (surface_ == nullptr && picture_ != nullptr) surface_ = surfaceOverPicture(*picture_);
  return surface_;
}

std::unique_ptr<Bitmap> Bitmap::fromBmp(const unsigned char* data, std::size_t size) {
  return std::unique_ptr<Bitmap>(new Bitmap(surfaceFromBmp(data, size)));
}

std::unique_ptr<Bitmap> Bitmap::fromPng(const unsigned char* data, std::size_t size) {
  return std::unique_ptr<Bitmap>(new Bitmap(surfaceFromPng(data, size)));
}

Surface* Bitmap::surfaceAt(double scale) const {
  if (scale == 1.0 || surface() == nullptr) return surface();
  const long percent = std::lround(scale * 100.0);
  if (resourceId_ <= 0 || resourceId_ > 999 || percent <= 100 || percent > 999 ||
      percent != scale * 100.0)
    return nullptr;
  Scaled* entry = nullptr;
  for (Scaled& known : scaled_)
    if (known.percent == percent) entry = &known;
  if (entry == nullptr) {
    // Out of memory, the 100 % picture is enlarged instead.
    try {
      SharedPicture picture =
          sharedResourcePicture(scaledResourceId(resourceId_, static_cast<int>(percent)));
      scaled_.push_back(Scaled{static_cast<int>(percent), std::move(picture), nullptr});
    } catch (...) {
      return nullptr;
    }
    entry = &scaled_.back();
  }
  if (entry->surface == nullptr && entry->picture != nullptr)
    entry->surface = surfaceOverPicture(*entry->picture);
  return entry->surface;
}

Rect Bitmap::placedArea(const Rect& dest, Point source, Point& origin) const {
  const Rect box = dest.normalized();
  origin = Point{box.left - source.x, box.top - source.y};
  const Rect picture{origin.x, origin.y, origin.x + width_, origin.y + height_};
  return box.intersected(picture);
}

long Bitmap::liveCount() { return gLiveBitmaps.load(); }

}  // namespace guikit
