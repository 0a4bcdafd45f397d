#include "guikit/BmpDecoder.h"

#include <utility>

namespace guikit {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

// Bounds-checked little-endian reads from the file image.
class ByteReader {
 public:
  ByteReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  bool has(std::size_t offset, std::size_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }
  std::uint32_t u8(std::size_t offset) const { return data_[offset]; }
  std::uint32_t u16(std::size_t offset) const { return u8(offset) | (u8(offset + 1) << 8); }
  std::uint32_t u32(std::size_t offset) const { return u16(offset) | (u16(offset + 2) << 16); }
  std::int32_t s32(std::size_t offset) const {
    const std::uint32_t raw = u32(offset);
    return raw <= 0x7FFFFFFFu ? static_cast<std::int32_t>(raw)
                              : -static_cast<std::int32_t>(~raw) - 1;
  }
  const unsigned char* at(std::size_t offset) const { return data_ + offset; }
  std::size_t size() const { return size_; }

 private:
  const unsigned char* data_;
  std::size_t size_;
};

struct Header {
  int width = 0;
  int height = 0;        // always positive here
  bool topDown = false;  // rows stored top row first
  unsigned bitCount = 0;
  std::uint32_t compression = 0;
  std::size_t pixelOffset = 0;
  std::size_t paletteOffset = 0;
  std::uint32_t paletteEntries = 0;  // as declared (0 = all 2^bitCount)
};

bool isKnownInfoHeaderSize(std::uint32_t size) {
  // BITMAPINFOHEADER, its V2 / V3 variants with the colour masks, V4 and V5.
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

bool readHeader(const ByteReader& in, Header& header) {
  if (!in.has(0, kFileHeaderSize + 40)) return false;
  if (in.u8(0) != 'B' || in.u8(1) != 'M') return false;
  const std::uint32_t infoSize = in.u32(14);
  if (!isKnownInfoHeaderSize(infoSize) || !in.has(kFileHeaderSize, infoSize)) return false;

  const std::int32_t width = in.s32(18);
  const std::int32_t height = in.s32(22);
  if (in.u16(26) != 1) return false;  // planes
  header.bitCount = in.u16(28);
  header.compression = in.u32(30);
  header.paletteEntries = in.u32(46);

  if (width <= 0 || width > kMaxBitmapSide) return false;
  if (height == 0 || height < -kMaxBitmapSide || height > kMaxBitmapSide) return false;
  header.width = width;
  header.topDown = height < 0;
  header.height = height < 0 ? -height : height;
  if (std::int64_t{header.width} * header.height > kMaxBitmapPixels) return false;

  const bool supported = (header.bitCount == 8 &&
                          (header.compression == kBiRgb || header.compression == kBiRle8)) ||
                         ((header.bitCount == 24 || header.bitCount == 32) &&
                          header.compression == kBiRgb);
  if (!supported) return false;

  header.paletteOffset = kFileHeaderSize + infoSize;
  header.pixelOffset = in.u32(10);
  if (header.pixelOffset < header.paletteOffset || header.pixelOffset >= in.size()) return false;
  return true;
}

// The colour table of an 8-bit image. Entries the file does not hold read as opaque black,
// and so do pixel indices beyond the declared table.
bool readPalette(const ByteReader& in, const Header& header, std::uint32_t (&palette)[256]) {
  std::uint32_t declared = header.paletteEntries == 0 ? 256 : header.paletteEntries;
  if (declared > 256) return false;
  // A writer may declare a full table yet place the pixels right after fewer entries.
  const std::size_t room = (header.pixelOffset - header.paletteOffset) / 4;
  const std::uint32_t count = room < declared ? static_cast<std::uint32_t>(room) : declared;
  if (count == 0 || !in.has(header.paletteOffset, std::size_t{count} * 4)) return false;
  for (std::uint32_t index = 0; index < 256; ++index) {
    if (index < count) {
      const std::size_t entry = header.paletteOffset + std::size_t{index} * 4;
      palette[index] =
          kOpaqueBlack | (in.u8(entry + 2) << 16) | (in.u8(entry + 1) << 8) | in.u8(entry);
    } else {
      palette[index] = kOpaqueBlack;
    }
  }
  return true;
}

// Row of the output image that holds the file's n-th stored row.
int imageRow(const Header& header, int storedRow) {
  return header.topDown ? storedRow : header.height - 1 - storedRow;
}

bool decodeUncompressed(const ByteReader& in, const Header& header,
                        const std::uint32_t (&palette)[256], DecodedImage& image) {
  const std::size_t bytesPerPixel = header.bitCount / 8;
  const std::size_t rowBytes = std::size_t(header.width) * bytesPerPixel;
  const std::size_t stride = (rowBytes + 3) & ~std::size_t{3};
  // The last row's padding may be missing; its pixels may not.
  const std::size_t needed = stride * std::size_t(header.height - 1) + rowBytes;
  if (!in.has(header.pixelOffset, needed)) return false;
  image.pixels.assign(std::size_t(header.width) * std::size_t(header.height), kOpaqueBlack);

  for (int stored = 0; stored < header.height; ++stored) {
    const unsigned char* source = in.at(header.pixelOffset + stride * std::size_t(stored));
    std::uint32_t* target = &image.pixels[std::size_t(imageRow(header, stored)) * header.width];
    for (int x = 0; x < header.width; ++x) {
      if (header.bitCount == 8) {
        target[x] = palette[source[x]];
      } else {
        const unsigned char* pixel = source + std::size_t(x) * bytesPerPixel;
        // The fourth byte of a 32-bit BI_RGB pixel is unused: these pictures are opaque.
        target[x] = kOpaqueBlack | (std::uint32_t{pixel[2]} << 16) |
                    (std::uint32_t{pixel[1]} << 8) | pixel[0];
      }
    }
  }
  return true;
}

// BI_RLE8: pairs (count, index) give runs; a zero count starts an escape: 0 end of line,
// 1 end of bitmap, 2 delta (dx, dy), 3..255 that many literal indices padded to a 16-bit
// boundary. Pixels the stream skips stay opaque black; pixels beyond the row are dropped.
// A stream that ends before its end-of-bitmap mark is truncated and rejected.
bool decodeRle8(const ByteReader& in, const Header& header, const std::uint32_t (&palette)[256],
                DecodedImage& image) {
  image.pixels.assign(std::size_t(header.width) * std::size_t(header.height), kOpaqueBlack);
  std::size_t position = header.pixelOffset;
  std::int64_t x = 0;
  std::int64_t row = 0;  // stored row, 0 = first in the file
  auto put = [&](std::uint32_t index) {
    if (x < header.width && row < header.height) {
      image.pixels[std::size_t(imageRow(header, int(row))) * header.width + std::size_t(x)] =
          palette[index];
    }
    ++x;
  };

  while (in.has(position, 2)) {
    const std::uint32_t count = in.u8(position);
    const std::uint32_t value = in.u8(position + 1);
    position += 2;
    if (count > 0) {
      for (std::uint32_t i = 0; i < count; ++i) put(value);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++row;
        break;
      case 1:  // end of bitmap
        return true;
      case 2:  // delta
        if (!in.has(position, 2)) return false;
        x += in.u8(position);
        row += in.u8(position + 1);
        position += 2;
        break;
      default: {  // absolute run
        const std::size_t padded = (std::size_t{value} + 1) & ~std::size_t{1};
        if (!in.has(position, padded)) return false;
        for (std::uint32_t i = 0; i < value; ++i) put(in.u8(position + i));
        position += padded;
        break;
      }
    }
    // Rows and columns only grow; cap them so a long stream of deltas cannot overflow.
    if (row > header.height) row = header.height;
    if (x > header.width) x = header.width;
  }
  return false;
}

}  // namespace

bool decodeBmp(const unsigned char* data, std::size_t size, DecodedImage& image) {
  image = DecodedImage{};
  if (data == nullptr) return false;
  const ByteReader in(data, size);
  Header header;
  if (!readHeader(in, header)) return false;

  std::uint32_t palette[256] = {};
  if (header.bitCount == 8 && !readPalette(in, header, palette)) return false;

  DecodedImage decoded;
  decoded.width = header.width;
  decoded.height = header.height;
  const bool ok = header.compression == kBiRle8 ? decodeRle8(in, header, palette, decoded)
                                                : decodeUncompressed(in, header, palette, decoded);
  if (!ok) return false;
  image = std::move(decoded);
  return true;
}

}  // namespace guikit
