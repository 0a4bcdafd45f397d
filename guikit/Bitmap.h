// Reference-counted pictures, decoded once into a surface (on Linux a cairo image surface,
// ARGB32). A bitmap made from a resource also finds the same picture drawn at larger scales
// (150 %, 200 %) under ids of their own, decoded when a frame of that scale first draws it.
// A bitmap is used on one GUI thread; the picture table and the live count are shared by
// every thread.
#pragma once

#include <cstddef>
#include <vector>

#include "guikit/Geometry.h"
#include "guikit/Surface.h"

namespace guikit {

// One embedded picture: a BMP (or PNG) file image compiled into the module.
struct Resource {
  int id;
  const unsigned char* data;
  std::size_t size;
};

// The id under which the picture of id `id` (1 ... 999) drawn at `percent` % is found:
// percent * 100 + id, so 15104 is picture 104 at 150 %; at 100 % the id itself.
constexpr int scaledResourceId(int id, int percent) {
  return percent == 100 ? id : percent * 100 + id;
}

// Registers the module's picture table; the table must outlive every lookup.
// Thread-safe: editors may be built on several threads at once. On Windows an id the
// table does not hold is looked up among the module's bitmap resources.
void setResourceTable(const Resource* table, std::size_t count);

class Bitmap {
 public:
  // Each returns a bitmap with a count of 1. A missing or undecodable picture gives a
  // 0 x 0 bitmap that draws nothing. PNG needs cairo: on Windows fromPng gives 0 x 0.
  static Bitmap* fromResource(int id);
  static Bitmap* fromBmp(const unsigned char* data, std::size_t size);
  static Bitmap* fromPng(const unsigned char* data, std::size_t size);

  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // The size at 100 %, in logical pixels.
  int width() const { return width_; }
  int height() const { return height_; }
  // Where a copy of the bitmap with its pixel `source` at dest's top-left lands: the part
  // of dest it covers (empty when none), and in `origin` where its own top-left falls.
  Rect placedArea(const Rect& dest, Point source, Point& origin) const;

  void remember();  // +1
  void forget();    // -1, deletes at 0
  int referenceCount() const { return references_; }

  // The picture, null for a 0 x 0 bitmap. Owned by the bitmap.
  Surface* surface() const { return surface_; }
  // The picture drawn for `scale`: surface() at 1; at a scale of whole percent the resource
  // drawn at that scale, looked up on first use; null when there is none, and the caller
  // enlarges surface() instead. Owned by the bitmap.
  Surface* surfaceAt(double scale) const;

  // Bitmaps alive in the process (for leak checks in tests).
  static long liveCount();

 private:
  explicit Bitmap(Surface* surface);
  ~Bitmap();

  struct Scaled {
    int percent;
    Surface* surface;  // null: the module has no such picture
  };

  Surface* surface_ = nullptr;
  int width_ = 0;   // pixels
  int height_ = 0;  // pixels
  int references_ = 1;
  int resourceId_ = 0;                   // 0 for a bitmap not made from a resource
  mutable std::vector<Scaled> scaled_;   // larger pictures looked up so far
};

}  // namespace guikit
