// Builds BMP files in memory for the tests: headers, colour table and pixel data as a
// writer would lay them out, so each test states only what it varies.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace guikit::test {

using Bytes = std::vector<std::uint8_t>;

inline void putU16(Bytes& out, std::size_t at, std::uint32_t value) {
  out[at] = std::uint8_t(value);
  out[at + 1] = std::uint8_t(value >> 8);
}
inline void putU32(Bytes& out, std::size_t at, std::uint32_t value) {
  putU16(out, at, value & 0xFFFF);
  putU16(out, at + 2, value >> 16);
}

struct BmpLayout {
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: rows stored top row first
  std::uint16_t bitCount = 8;
  std::uint32_t compression = 0;  // 0 BI_RGB, 1 BI_RLE8
  std::uint32_t infoSize = 40;
  std::vector<std::uint32_t> palette;  // 0xRRGGBB entries
  Bytes pixelData;                     // exactly as stored after the headers
};

inline Bytes buildBmp(const BmpLayout& layout) {
  const std::size_t paletteOffset = 14 + layout.infoSize;
  const std::size_t pixelOffset = paletteOffset + layout.palette.size() * 4;
  Bytes out(pixelOffset, 0);
  out[0] = 'B';
  out[1] = 'M';
  putU32(out, 2, std::uint32_t(pixelOffset + layout.pixelData.size()));
  putU32(out, 10, std::uint32_t(pixelOffset));
  putU32(out, 14, layout.infoSize);
  putU32(out, 18, std::uint32_t(layout.width));
  putU32(out, 22, std::uint32_t(layout.height));
  putU16(out, 26, 1);
  putU16(out, 28, layout.bitCount);
  putU32(out, 30, layout.compression);
  putU32(out, 34, std::uint32_t(layout.pixelData.size()));
  putU32(out, 46, std::uint32_t(layout.palette.size()));
  for (std::size_t i = 0; i < layout.palette.size(); ++i) {
    const std::uint32_t rgb = layout.palette[i];
    out[paletteOffset + i * 4 + 0] = std::uint8_t(rgb);
    out[paletteOffset + i * 4 + 1] = std::uint8_t(rgb >> 8);
    out[paletteOffset + i * 4 + 2] = std::uint8_t(rgb >> 16);
  }
  out.insert(out.end(), layout.pixelData.begin(), layout.pixelData.end());
  return out;
}

// Pixel rows, top row first, stored bottom-up or top-down with 4-byte row padding.
// `pixel(x, y)` gives a palette index (8 bits) or 0xRRGGBB (24 / 32 bits).
inline Bytes packRows(int width, int height, int bitCount, bool bottomUp,
                      const std::function<std::uint32_t(int, int)>& pixel) {
  const std::size_t bytesPerPixel = std::size_t(bitCount) / 8;
  const std::size_t stride = (std::size_t(width) * bytesPerPixel + 3) & ~std::size_t{3};
  Bytes out(stride * std::size_t(height), 0);
  for (int stored = 0; stored < height; ++stored) {
    const int y = bottomUp ? height - 1 - stored : stored;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t value = pixel(x, y);
      std::uint8_t* target = &out[std::size_t(stored) * stride + std::size_t(x) * bytesPerPixel];
      if (bitCount == 8) {
        target[0] = std::uint8_t(value);
      } else {
        target[0] = std::uint8_t(value);
        target[1] = std::uint8_t(value >> 8);
        target[2] = std::uint8_t(value >> 16);
        if (bitCount == 32) target[3] = 0;
      }
    }
  }
  return out;
}

// A 24-bit picture, bottom-up, from `colour(x, y)` = 0xRRGGBB.
inline Bytes buildRgbBmp(int width, int height,
                         const std::function<std::uint32_t(int, int)>& colour) {
  BmpLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bitCount = 24;
  layout.pixelData = packRows(width, height, 24, true, colour);
  return buildBmp(layout);
}

}  // namespace guikit::test
