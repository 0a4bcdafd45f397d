// Reference-counted pictures, decoded once into a cairo image surface (ARGB32).
// A bitmap is used on one GUI thread; the picture table and the live count are shared
// by every thread.
#pragma once

#include <cairo.h>

#include <cstddef>

namespace guikit {

// One embedded picture: a BMP (or PNG) file image compiled into the module.
struct Resource {
  int id;
  const unsigned char* data;
  std::size_t size;
};

// Registers the module's picture table; the table must outlive every lookup.
// Thread-safe: editors may be built on several threads at once.
void setResourceTable(const Resource* table, std::size_t count);

class Bitmap {
 public:
  // Each returns a bitmap with a count of 1. A missing or undecodable picture gives a
  // 0 x 0 bitmap that draws nothing.
  static Bitmap* fromResource(int id);
  static Bitmap* fromBmp(const unsigned char* data, std::size_t size);
  static Bitmap* fromPng(const unsigned char* data, std::size_t size);

  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }

  void remember();  // +1
  void forget();    // -1, deletes at 0
  int referenceCount() const { return references_; }

  // The picture as an ARGB32 image surface, null for a 0 x 0 bitmap. Owned by the bitmap.
  cairo_surface_t* surface() const { return surface_; }

  // Bitmaps alive in the process (for leak checks in tests).
  static long liveCount();

 private:
  explicit Bitmap(cairo_surface_t* surface);
  ~Bitmap();

  cairo_surface_t* surface_ = nullptr;
  int width_ = 0;   // pixels
  int height_ = 0;  // pixels
  int references_ = 1;
};

}  // namespace guikit
