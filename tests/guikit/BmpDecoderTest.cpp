// BMP decoding: the layouts writers produce, and files that must be refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "BmpWriter.h"
#include "guikit/BmpDecoder.h"

namespace guikit::test {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;
const std::vector<std::uint32_t> kPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456};

DecodedImage decode(const Bytes& file) {
  DecodedImage image;
  const bool ok = decodeBmp(file.data(), file.size(), image);
  EXPECT_EQ(ok, image.width > 0) << "result and image disagree";
  return image;
}

std::uint32_t at(const DecodedImage& image, int x, int y) {
  return image.pixels[std::size_t(y) * std::size_t(image.width) + std::size_t(x)];
}

// Index (x + 2y) % 5 at each pixel: every row differs, so a flipped or shifted row shows.
std::uint32_t patternIndex(int x, int y) { return std::uint32_t(x + 2 * y) % 5; }

void expectPattern(const DecodedImage& image, int width, int height) {
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(at(image, x, y), kOpaque | kPalette[patternIndex(x, y)]) << x << "," << y;
}

struct PaletteCase {
  const char* name;
  int width;
  bool bottomUp;
  std::uint32_t infoSize;
};

TEST(BmpDecoder, Uncompressed8BitRowOrderPaddingAndHeaderSizes) {
  const PaletteCase cases[] = {
      {"bottom-up, padded rows", 3, true, 40},
      {"top-down, padded rows", 3, false, 40},
      {"bottom-up, rows without padding", 4, true, 40},
      {"V4 header", 5, true, 108},
      {"V5 header, top-down", 5, false, 124},
  };
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int height = 4;
    BmpLayout layout;
    layout.width = c.width;
    layout.height = c.bottomUp ? height : -height;
    layout.infoSize = c.infoSize;
    layout.palette = kPalette;
    layout.pixelData = packRows(c.width, height, 8, c.bottomUp, patternIndex);
    expectPattern(decode(buildBmp(layout)), c.width, height);
  }
}

TEST(BmpDecoder, TrueColourIsOpaqueAndInByteOrderBgr) {
  for (const int bitCount : {24, 32}) {
    SCOPED_TRACE(bitCount);
    BmpLayout layout;
    layout.width = 3;
    layout.height = 2;
    layout.bitCount = std::uint16_t(bitCount);
    layout.pixelData = packRows(3, 2, bitCount, true, [](int x, int y) {
      return std::uint32_t(0x102030 * (x + 1) + 0x000001 * y);
    });
    const DecodedImage image = decode(buildBmp(layout));
    ASSERT_EQ(image.width, 3);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(at(image, x, y), kOpaque | std::uint32_t(0x102030 * (x + 1) + y));
  }
}

// Runs every escape of BI_RLE8 on a 6 x 4 image.
TEST(BmpDecoder, Rle8RunsAbsoluteDeltaAndEnds) {
  const Bytes stream = {
      // stored row 0 (bottom): run of 4 x index 1, then absolute 2,3,4 (odd: one pad byte)
      4, 1, 0, 3, 2, 3, 4, 0,
      0, 0,  // end of line
      // stored row 1: run of 2 x index 2, then delta (+2, +1) to row 2, x = 4
      2, 2, 0, 2, 2, 1,
      // row 2 from x = 4: run of 2 x index 3, end of line
      2, 3, 0, 0,
      // row 3 (top): a run longer than the row is cut at the edge
      9, 4,
      0, 1,  // end of bitmap
  };
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    BmpLayout layout;
    layout.width = 6;
    layout.height = topDown ? -4 : 4;
    layout.compression = 1;
    layout.palette = kPalette;
    layout.pixelData = stream;
    const DecodedImage image = decode(buildBmp(layout));
    ASSERT_EQ(image.width, 6);
    ASSERT_EQ(image.height, 4);
    const std::uint32_t expected[4][6] = {
        {1, 1, 1, 1, 2, 3}, {2, 2, 0, 0, 0, 0}, {0, 0, 0, 0, 3, 3}, {4, 4, 4, 4, 4, 4}};
    // Skipped pixels stay black (palette entry 0 here is black as well).
    for (int stored = 0; stored < 4; ++stored) {
      const int y = topDown ? stored : 3 - stored;
      for (int x = 0; x < 6; ++x)
        EXPECT_EQ(at(image, x, y), kOpaque | kPalette[expected[stored][x]]) << stored << "," << x;
    }
  }
}

TEST(BmpDecoder, IndexBeyondTheColourTableIsBlack) {
  BmpLayout layout;
  layout.width = 2;
  layout.palette = {0xFFFFFF};
  layout.pixelData = {0, 200, 0, 0};
  const DecodedImage image = decode(buildBmp(layout));
  ASSERT_EQ(image.width, 2);
  EXPECT_EQ(at(image, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(at(image, 1, 0), kOpaque);
}

BmpLayout validPaletteImage() {
  BmpLayout layout;
  layout.width = 3;
  layout.height = 3;
  layout.palette = kPalette;
  layout.pixelData = packRows(3, 3, 8, true, patternIndex);
  return layout;
}

TEST(BmpDecoder, EveryTruncationIsRefused) {
  BmpLayout rle = validPaletteImage();
  rle.compression = 1;
  rle.pixelData = {3, 1, 0, 0, 3, 2, 0, 0, 0, 3, 4, 4, 2, 0, 0, 1};
  for (const Bytes& file : {buildBmp(validPaletteImage()), buildBmp(rle)}) {
    ASSERT_EQ(decode(file).width, 3);
    // The last row's padding byte is optional for uncompressed files, so stop before it.
    for (std::size_t length = 0; length + 1 < file.size(); ++length) {
      const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(length));
      EXPECT_EQ(decode(cut).width, 0) << "length " << length;
    }
  }
}

TEST(BmpDecoder, HostileHeadersAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"magic", [](Bytes& f) { f[0] = 'X'; }},
      {"core header size", [](Bytes& f) { putU32(f, 14, 12); }},
      {"unknown header size", [](Bytes& f) { putU32(f, 14, 64); }},
      {"zero width", [](Bytes& f) { putU32(f, 18, 0); }},
      {"negative width", [](Bytes& f) { putU32(f, 18, std::uint32_t(-3)); }},
      {"zero height", [](Bytes& f) { putU32(f, 22, 0); }},
      {"most negative height", [](Bytes& f) { putU32(f, 22, 0x80000000u); }},
      {"side above the limit", [](Bytes& f) { putU32(f, 18, kMaxBitmapSide + 1); }},
      {"too many pixels", [](Bytes& f) { putU32(f, 18, 8192); putU32(f, 22, 8192); }},
      {"huge width, tiny file", [](Bytes& f) { putU32(f, 18, 16000); }},
      {"planes", [](Bytes& f) { putU16(f, 26, 2); }},
      {"4 bits", [](Bytes& f) { putU16(f, 28, 4); }},
      {"16 bits", [](Bytes& f) { putU16(f, 28, 16); }},
      {"bit fields", [](Bytes& f) { putU32(f, 30, 3); }},
      {"RLE4", [](Bytes& f) { putU32(f, 30, 2); }},
      {"colour table above 256", [](Bytes& f) { putU32(f, 46, 257); }},
      {"pixels inside the header", [](Bytes& f) { putU32(f, 10, 20); }},
      {"pixels past the end", [](Bytes& f) { putU32(f, 10, std::uint32_t(f.size())); }},
      {"pixel offset wraps", [](Bytes& f) { putU32(f, 10, 0xFFFFFFF0u); }},
  };
  for (const Case& c : cases) {
    Bytes file = buildBmp(validPaletteImage());
    c.damage(file);
    EXPECT_EQ(decode(file).width, 0) << c.name;
  }
}

TEST(BmpDecoder, Rle8StreamFaults) {
  struct Case {
    const char* name;
    Bytes stream;
    bool valid;
  };
  const Case cases[] = {
      {"no end of bitmap", {3, 1, 0, 0}, false},
      {"absolute run cut short", {0, 5, 1, 2}, false},
      {"absolute run missing its pad byte", {0, 3, 1, 2, 3}, false},
      {"delta cut short", {0, 2, 1}, false},
      {"delta far outside, then more runs", {0, 2, 255, 255, 9, 1, 0, 0, 0, 1}, true},
      {"lines past the last row", {0, 0, 0, 0, 0, 0, 0, 0, 3, 1, 0, 0, 0, 1}, true},
      {"end of bitmap at once", {0, 1}, true},
  };
  for (const Case& c : cases) {
    BmpLayout layout = validPaletteImage();
    layout.compression = 1;
    layout.pixelData = c.stream;
    const DecodedImage image = decode(buildBmp(layout));
    EXPECT_EQ(image.width, c.valid ? 3 : 0) << c.name;
  }
}

// Random damage to valid files must never read out of bounds (run under ASan) and every
// accepted image must respect the size limits.
TEST(BmpDecoder, RandomDamageStaysInBounds) {
  BmpLayout rle = validPaletteImage();
  rle.compression = 1;
  rle.pixelData = {3, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 4, 0, 1};
  const Bytes seeds[] = {buildBmp(validPaletteImage()), buildBmp(rle)};
  std::mt19937 random(1234);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    Bytes file = seeds[round % 2];
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) file[random() % file.size()] = std::uint8_t(random());
    if (random() % 4 == 0) file.resize(random() % file.size());
    // A copy of exactly the file's length, so ASan sees any read past the end.
    const std::vector<std::uint8_t> exact(file);
    DecodedImage image;
    if (decodeBmp(exact.data(), exact.size(), image)) {
      ++accepted;
      ASSERT_LE(image.width, kMaxBitmapSide);
      ASSERT_LE(image.height, kMaxBitmapSide);
      ASSERT_EQ(image.pixels.size(), std::size_t(image.width) * std::size_t(image.height));
    } else {
      ASSERT_TRUE(image.pixels.empty());
    }
  }
  EXPECT_GT(accepted, 0);  // the damage left some files decodable, so both paths ran
}

}  // namespace
}  // namespace guikit::test
