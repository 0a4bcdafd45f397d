// Pictures drawn from surfaces (on Linux cairo image surfaces, ARGB32). A bitmap made from
// a resource also finds the same picture drawn at larger scales (150 %, 200 %) under ids of
// their own. A resource's picture is decoded once and shared, read-only, by every bitmap of
// that id in the module while any of them holds it; each bitmap draws from it where it is,
// through a surface of its own made at the first draw, so a bitmap costs no pixels of its
// own. A bitmap has one owner (a std::unique_ptr); the frame and controls that draw it only
// borrow it, so it must outlive them (a frame keeps the pictures it is given, see
// Frame::keep). A bitmap is used on one GUI thread; the picture table, the shared pictures
// and the live count are shared by every thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "guikit/BmpDecoder.h"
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

// A resource's decoded picture, read-only: the one every holder shares while any holds it,
// decoded now when none does; null when there is no such resource or it does not decode.
// Thread-safe.
using SharedPicture = std::shared_ptr<const DecodedImage>;
SharedPicture sharedResourcePicture(int id);

class Bitmap {
 public:
  // A missing or undecodable picture gives a 0 x 0 bitmap that draws nothing. PNG needs
  // cairo: on Windows fromPng gives 0 x 0.
  static std::unique_ptr<Bitmap> fromResource(int id);
  static std::unique_ptr<Bitmap> fromBmp(const unsigned char* data, std::size_t size);
  static std::unique_ptr<Bitmap> fromPng(const unsigned char* data, std::size_t size);

  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // The size at 100 %, in logical pixels.
  int width() const { return width_; }
  int height() const { return height_; }
  // Where a copy of the bitmap with its pixel `source` at dest's top-left lands: the part
  // of dest it covers (empty when none), and in `origin` where its own top-left falls.
  Rect placedArea(const Rect& dest, Point source, Point& origin) const;

  // The picture, null for a 0 x 0 bitmap; for a resource made on first use. Owned by the
  // bitmap.
  Surface* surface() const;
  // The picture drawn for `scale`: surface() at 1; at a scale of whole percent the resource
  // drawn at that scale, looked up on first use; null when there is none, and the caller
  // enlarges surface() instead. Owned by the bitmap.
  Surface* surfaceAt(double scale) const;

  // Bitmaps alive in the process (for leak checks in tests).
  static long liveCount();

 private:
  explicit Bitmap(Surface* surface);
  Bitmap(int resourceId, SharedPicture picture);

  struct Scaled {
    int percent;
    SharedPicture picture;  // null: the module has no such picture
    Surface* surface;       // over `picture`, made on first use
  };

  mutable Surface* surface_ = nullptr;  // a resource's: over picture_, made on first use
  int width_ = 0;   // pixels
  int height_ = 0;  // pixels
  int resourceId_ = 0;                  // 0 for a bitmap not made from a resource
  SharedPicture picture_;               // a resource's 100 % picture, null otherwise
  mutable std::vector<Scaled> scaled_;  // larger pictures looked up so far
};

}  // namespace guikit
