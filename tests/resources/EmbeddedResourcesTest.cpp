// Checks the pictures compiled into the module: every editor bitmap, at 100 %, 150 % and 200 %,
// is present, is an 8-bit run-length-encoded BMP of the size the editor layout relies on, and
// its pixel stream decodes to exactly that many pixels.

#include "resources/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Compares the embedded bitmaps with a table of expected ids and sizes, in three groups of tests.
// The first matches the table against the embedded file list, the second runs once per table row,
// and the third runs once per scale. The per-picture and per-scale tests look a file up by id,
// read its header fields and pass the bytes from the pixel offset on to the run-length decoder.
// The header reader checks no bounds itself, so each caller first asserts that the file was found
// and holds at least 54 bytes.
struct Picture {
  int id;
  const char* what;
  std::int32_t width;
  std::int32_t height;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Picture; failures then show the description instead of raw bytes.
void PrintTo(const Picture& picture, std::ostream* out) { *out << picture.what; }

// An id is the 100 % id plus a scale offset: 0, 15000 for 150 % or 20000 for 200 %. KnobCorners
// computes the same ids. The strip heights are 43 square images: 43 * 36 = 1548, 43 * 54 = 2322,
// 43 * 72 = 3096.
constexpr Picture kPictures[] = {
    {104, "knob film strip", 36, 1548},
    {107, "background", 600, 100},
    {109, "switch light", 12, 12},
    {15104, "knob film strip at 150 %", 54, 2322},
    {15107, "background at 150 %", 900, 150},
    {15109, "switch light at 150 %", 18, 18},
    {20104, "knob film strip at 200 %", 72, 3096},
    {20107, "background at 200 %", 1200, 200},
    {20109, "switch light at 200 %", 24, 24},
};

// Goes from the last byte down, so the first byte ends up lowest: 0C 06 00 00 gives 6 * 256 + 12 =
// 1548. Four bytes is the most the result can hold.
std::uint32_t readLe(const unsigned char* at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

// Returns the first match, or null when the id is absent, so callers assert on the result before
// using it.
const resources::EmbeddedFile* findFile(int id) {
  const resources::EmbeddedFile* files = resources::embeddedFiles();
  for (std::size_t i = 0; i < resources::embeddedFileCount(); ++i)
    if (files[i].id == id) return &files[i];
  return nullptr;
}

struct BmpInfo {
  std::uint32_t fileSize, pixelOffset, headerSize, compression, imageSize, colours;
  std::int32_t width, height;
  std::uint16_t planes, bitsPerPixel;
};

// Reads at fixed offsets up to byte 49, hence the 54-byte minimum (14-byte file header plus
// 40-byte info header) that callers check first.
BmpInfo readHeaders(const resources::EmbeddedFile& file) {
  const unsigned char* d = file.data;
  BmpInfo info{};
  info.fileSize = readLe(d + 2, 4);
  info.pixelOffset = readLe(d + 10, 4);
  info.headerSize = readLe(d + 14, 4);
  info.width = static_cast<std::int32_t>(readLe(d + 18, 4));
  info.height = static_cast<std::int32_t>(readLe(d + 22, 4));
  info.planes = static_cast<std::uint16_t>(readLe(d + 26, 2));
  info.bitsPerPixel = static_cast<std::uint16_t>(readLe(d + 28, 2));
  info.compression = readLe(d + 30, 4);
  info.imageSize = readLe(d + 34, 4);
  info.colours = readLe(d + 46, 4);
  return info;
}

// Decodes an RLE8 stream into palette indices, top row first. Returns nothing, with the reason
// in `error`, when the stream does not describe exactly width x height pixels.
std::optional<std::vector<unsigned char>> decodeRle8(const unsigned char* data, std::size_t size,
                                                     std::int32_t width, std::int32_t height,
                                                     std::string& error) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
  // The stream starts with the bottom row, so y counts down from height - 1 and reaches -1 once
  // the last row has been closed.
  std::int32_t x = 0, y = height - 1;  // bottom-up
  std::size_t pos = 0;
  // Refuses a pixel outside the current row instead of wrapping. In a 12-pixel row, x stays at 12
  // after the last pixel until an end-of-line code resets it.
  auto put = [&](unsigned char value) {
    if (x >= width || y < 0) return false;
    pixels[static_cast<std::size_t>(y) * width + x++] = value;
    return true;
  };
  while (pos + 2 <= size) {
    const unsigned count = data[pos], value = data[pos + 1];
    pos += 2;
    if (count != 0) {
      for (unsigned i = 0; i < count; ++i)
        if (!put(static_cast<unsigned char>(value))) return error = "run past the row", std::nullopt;
    } else if (value == 0) {  // end of line
      // The comma expression stores the reason first and then returns the empty optional.
      if (x != width) return error = "short row " + std::to_string(y), std::nullopt;
      x = 0;
      --y;
    } else if (value == 1) {  // end of bitmap
      // Requires the top row to have its own end-of-line code as well, since only that code brings
      // y to -1 and x to 0. Any bytes after the end of bitmap are ignored.
      if (y != -1 || x != 0) return error = "end of bitmap before the last row", std::nullopt;
      return pixels;
    } else if (value == 2) {
      return error = "unexpected delta escape", std::nullopt;
    } else {  // absolute run, padded to an even length
      if (pos + value > size) return error = "absolute run past the end", std::nullopt;
      for (unsigned i = 0; i < value; ++i)
        if (!put(data[pos + i])) return error = "absolute run past the row", std::nullopt;
      // An odd run has one padding byte: 5 pixels advance pos by 6. If that byte is missing, pos
      // passes size, the loop stops and the result is "no end of bitmap".
      pos += value + (value & 1u);
    }
  }
  error = "no end of bitmap";
  return std::nullopt;
}

TEST(EmbeddedResources, HoldsEachEditorPictureOnce) {
  // Equal counts, together with each distinct id seen exactly once below, also rule out an
  // embedded file that the table doesn't list.
  ASSERT_EQ(resources::embeddedFileCount(), std::size(kPictures));
  for (const Picture& picture : kPictures) {
    int seen = 0;
    for (std::size_t i = 0; i < resources::embeddedFileCount(); ++i)
      if (resources::embeddedFiles()[i].id == picture.id) ++seen;
    EXPECT_EQ(seen, 1) << picture.what << " (id " << picture.id << ")";
  }
}

class EmbeddedPicture : public ::testing::TestWithParam<Picture> {};

TEST_P(EmbeddedPicture, IsAnRle8BitmapOfTheLayoutSize) {
  const Picture& picture = GetParam();
  const resources::EmbeddedFile* file = findFile(picture.id);
  ASSERT_NE(file, nullptr);
  ASSERT_GE(file->size, 54u);
  ASSERT_EQ(file->data[0], 'B');
  ASSERT_EQ(file->data[1], 'M');

  const BmpInfo info = readHeaders(*file);
  EXPECT_EQ(info.fileSize, file->size);
  EXPECT_EQ(info.headerSize, 40u);  // BITMAPINFOHEADER
  EXPECT_EQ(info.width, picture.width);
  EXPECT_EQ(info.height, picture.height);  // positive: bottom-up rows
  EXPECT_EQ(info.planes, 1u);
  EXPECT_EQ(info.bitsPerPixel, 8u);
  EXPECT_EQ(info.compression, 1u);  // BI_RLE8
  ASSERT_GE(info.colours, 1u);
  // Bounding the colour count first keeps 4 * colours below from overflowing.
  ASSERT_LE(info.colours, 256u);
  // The palette, four bytes per colour, must sit directly between the headers and the pixels;
  // KnobCorners reads it from offset 54 on that basis.
  ASSERT_EQ(info.pixelOffset, 54u + 4u * info.colours);
  ASSERT_LE(info.pixelOffset, file->size);
  EXPECT_EQ(info.imageSize, file->size - info.pixelOffset);
}

TEST_P(EmbeddedPicture, PixelStreamFillsEveryRowWithinThePalette) {
  const Picture& picture = GetParam();
  const resources::EmbeddedFile* file = findFile(picture.id);
  ASSERT_NE(file, nullptr);
  ASSERT_GE(file->size, 54u);
  const BmpInfo info = readHeaders(*file);
  // Must precede the decoding, because the remaining length is file size minus this offset.
  ASSERT_LE(info.pixelOffset, file->size);

  std::string error;
  // Decodes with the size from the table, not the header, so a stream that disagrees with the
  // layout fails here too.
  const auto pixels = decodeRle8(file->data + info.pixelOffset, file->size - info.pixelOffset,
                                 picture.width, picture.height, error);
  ASSERT_TRUE(pixels.has_value()) << error;
  // A byte can hold indices up to 255 while the palette may be shorter; with 16 colours only 0 to
  // 15 are valid.
  for (unsigned char index : *pixels) ASSERT_LT(index, info.colours);
}

INSTANTIATE_TEST_SUITE_P(EditorPictures, EmbeddedPicture, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<Picture>& param) {
                           // Test names can't contain spaces or percent signs, so the id is used
                           // and not the description.
                           return "id" + std::to_string(param.param.id);
                         });

// The knob images are copied opaquely onto the panel, so their corners must be the panel
// colour under every knob of the background, at each scale. A logical pixel edge x lands on
// the device pixel floor(x * scale + 1/2), as the GUI kit places the knobs.
class KnobCorners : public ::testing::TestWithParam<int> {};

TEST_P(KnobCorners, MatchThePanelUnderEveryKnob) {
  const int percent = GetParam();
  const int offset = percent == 100 ? 0 : percent * 100;
  struct Decoded {
    std::vector<unsigned char> pixels;
    std::vector<std::uint32_t> palette;
    std::int32_t width;
  };
  // Fills an output parameter because the ASSERT macros need a function returning void. They leave
  // only this lambda, so the calls are wrapped in ASSERT_NO_FATAL_FAILURE to end the test as well.
  auto decode = [](int id, Decoded& out) {
    const resources::EmbeddedFile* file = findFile(id);
    ASSERT_NE(file, nullptr);
    ASSERT_GE(file->size, 54u);
    const BmpInfo info = readHeaders(*file);
    ASSERT_LE(info.pixelOffset, file->size);
    ASSERT_LE(info.colours, 256u);
    std::string error;
    auto pixels = decodeRle8(file->data + info.pixelOffset, file->size - info.pixelOffset,
                             info.width, info.height, error);
    ASSERT_TRUE(pixels.has_value()) << error;
    out.pixels = std::move(*pixels);
    out.width = info.width;
    for (std::uint32_t i = 0; i < info.colours; ++i)
      out.palette.push_back(readLe(file->data + 54 + 4 * i, 3));
  };
  Decoded knob, panel;
  ASSERT_NO_FATAL_FAILURE(decode(offset + 104, knob));
  ASSERT_NO_FATAL_FAILURE(decode(offset + 107, panel));
  // Compares palette colours, not indices, since each picture has its own palette and may number
  // the same colour differently.
  auto colour = [](const Decoded& d, int x, int y) {
    return d.palette[d.pixels[static_cast<std::size_t>(y) * d.width + x]];
  };
  // Integer form of the rounding: at 150 %, x = 77 gives (23100 + 100) / 200 = 116, which is 115.5
  // rounded up.
  auto device = [percent](int x) { return (x * percent * 2 + 100) / 200; };

  constexpr int kKnobLefts[] = {36, 77, 118, 159, 229, 270, 311, 352, 399, 512, 553};
  constexpr int kKnobTop = 29, kImages = 43;
  const int size = 36 * percent / 100;
  // Offsets within one image. Adding image * size to the row selects the image in the vertical
  // strip; at 150 % the last one, 42, starts at row 2268 and ends at 2321.
  const int corners[][2] = {{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}};
  for (int image = 0; image < kImages; ++image)
    for (int left : kKnobLefts)
      for (const auto& corner : corners)
        ASSERT_EQ(colour(knob, corner[0], image * size + corner[1]),
                  colour(panel, device(left) + corner[0], device(kKnobTop) + corner[1]))
            << percent << " %, image " << image << ", knob at x " << left << ", corner "
            << corner[0] << "," << corner[1];
}

INSTANTIATE_TEST_SUITE_P(Scales, KnobCorners, ::testing::Values(100, 150, 200),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return "percent" + std::to_string(param.param);
                         });

}  // namespace
