/*
 * Turns parameter values into a PNG in two steps: the editor is drawn into a pixel buffer in
 * memory, then a cairo surface laid over that buffer is encoded to the descriptor.
 */
#include "tools/render/Snapshot.h"

#include "tools/render/PngFile.h"
#include "tools/snapshot/EditorSnapshot.h"

namespace render {

bool writeEditorSnapshot(const std::array<float, kParameterCount>& values, int descriptor,
                         const std::string& name, double scale, std::string& error) {
  float table[kParameterCount];
  for (int i = 0; i < kParameterCount; ++i) table[i] = values[i];
  guikit::Frame::Image picture;
  if (!snapshot::drawEditorSnapshot(table, picture, error, scale)) return false;
  // The frame's pixels are cairo's ARGB32, one word a pixel, row after row.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(picture.pixels.data()), CAIRO_FORMAT_ARGB32, picture.width,
      picture.height, picture.width * 4);
  // The surface borrows the pixels without copying, so `picture` must outlive it.
  const bool written = writePng(surface, descriptor, name, error);
  // Released whether or not the PNG was written, hence the result held in `written`.
  cairo_surface_destroy(surface);
  return written;
}

}  // namespace render
