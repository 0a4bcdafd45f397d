// Windows: the kit's surface. A top-down 32-bit DIB section selected into a memory device
// context of its own, so GDI draws into it and the pixels can be read in place. Internal
// to the kit.
#pragma once

#include <windows.h>

#include <cstdint>

#include "guikit/Surface.h"

namespace guikit {

struct GdiSurface {
  int width = 0;
  int height = 0;
  HDC dc = nullptr;                  // memory device context holding `bitmap`; null for
                                     // a surface over pixels of another's (drawn from only)
  HBITMAP bitmap = nullptr;          // null for an empty surface
  HGDIOBJ previous = nullptr;        // the context's bitmap before `bitmap`
  std::uint32_t* pixels = nullptr;   // width * height, row-major, top row first
};

}  // namespace guikit
