// Decoder for Windows BMP files held in memory. Pure computation: no cairo, no allocation
// beyond the output, safe on hostile input (every read is bounds-checked, sizes are capped).
//
// Accepted: BITMAPINFOHEADER and its V4 / V5 extensions; 8-bit palette images stored
// uncompressed (BI_RGB) or run-length encoded (BI_RLE8); 24- and 32-bit BI_RGB.
// Rows may be bottom-up (positive height) or top-down (negative height).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace guikit {

inline constexpr int kMaxBitmapSide = 16384;               // pixels per side
inline constexpr std::int64_t kMaxBitmapPixels = 1 << 24;  // width x height

struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row-major, top row first
};

// Fills `image` and returns true for a valid file; on any fault returns false and leaves
// `image` empty (0 x 0).
bool decodeBmp(const unsigned char* data, std::size_t size, DecodedImage& image);

}  // namespace guikit
