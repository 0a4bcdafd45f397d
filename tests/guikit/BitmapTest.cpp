// Bitmaps: decoding through the resource table, the failure rule and who owns them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "BmpWriter.h"
#include "guikit/Bitmap.h"
#include "guikit/Control.h"
#include "guikit/Frame.h"

namespace guikit::test {
namespace {

class BitmapTest : public ::testing::Test {
 protected:
  void TearDown() override { setResourceTable(nullptr, 0); }
};

TEST_F(BitmapTest, ResourcesAreFoundByIdAndMissingOnesAreEmpty) {
  const Bytes red = buildRgbBmp(4, 2, [](int, int) { return 0xFF0000u; });
  const Bytes junk = {'B', 'M', 1, 2, 3};
  const Resource table[] = {{7, red.data(), red.size()}, {8, junk.data(), junk.size()}};
  setResourceTable(table, 2);

  struct Case {
    int id;
    int width, height;
  };
  for (const Case c : {Case{7, 4, 2}, Case{8, 0, 0}, Case{9, 0, 0}}) {
    const auto bitmap = Bitmap::fromResource(c.id);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width(), c.width) << c.id;
    EXPECT_EQ(bitmap->height(), c.height) << c.id;
    EXPECT_EQ(bitmap->surface() != nullptr, c.width > 0) << c.id;
  }
}

TEST_F(BitmapTest, PixelsLandInTheSurface) {
  const Bytes file = buildRgbBmp(2, 2, [](int x, int y) { return x == 1 && y == 0 ? 0x00FF00u : 0x0000FFu; });
  const auto bitmap = Bitmap::fromBmp(file.data(), file.size());
  ASSERT_EQ(bitmap->width(), 2);
  cairo_surface_flush(bitmap->surface());
  const auto* data = cairo_image_surface_get_data(bitmap->surface());
  const int stride = cairo_image_surface_get_stride(bitmap->surface());
  auto pixel = [&](int x, int y) {
    return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
  };
  EXPECT_EQ(pixel(1, 0), 0xFF00FF00u);
  EXPECT_EQ(pixel(0, 0), 0xFF0000FFu);
  EXPECT_EQ(pixel(1, 1), 0xFF0000FFu);
}

// A frame keeps the pictures it is given until it goes; its background and its controls
// only borrow them, and replacing the background frees nothing.
TEST_F(BitmapTest, AFrameKeepsItsPicturesUntilItGoes) {
  const long before = Bitmap::liveCount();
  const Bytes file = buildRgbBmp(8, 8, [](int, int) { return 0x808080u; });
  {
    Frame frame(Rect{0, 0, 8, 8}, nullptr, nullptr);
    EXPECT_EQ(frame.keep(nullptr), nullptr);
    Bitmap* first = frame.keep(Bitmap::fromBmp(file.data(), file.size()));
    Bitmap* second = frame.keep(Bitmap::fromBmp(file.data(), file.size()));
    EXPECT_EQ(Bitmap::liveCount(), before + 2);
    frame.setBackground(first);
    frame.addView(std::make_unique<Control>(Rect{0, 0, 4, 4}, nullptr, 1, first));
    frame.addView(std::make_unique<Control>(Rect{4, 4, 8, 8}, nullptr, 2, second));
    frame.setBackground(second);
    EXPECT_EQ(frame.getBackground(), second);
    EXPECT_EQ(Bitmap::liveCount(), before + 2);
    EXPECT_EQ(frame.renderImage().pixels[0], 0xFF808080u);
  }
  EXPECT_EQ(Bitmap::liveCount(), before);
}

// A resource's picture is decoded once and shared while any bitmap holds it; once none
// does it is decoded anew. The table's bytes are changed under the bitmaps to tell a shared
// picture from a new decode.
TEST_F(BitmapTest, AResourcesPictureIsSharedWhileHeldAndDecodedAnewAfter) {
  Bytes file = buildRgbBmp(3, 2, [](int, int) { return 0xFF0000u; });
  const Bytes green = buildRgbBmp(3, 2, [](int, int) { return 0x00FF00u; });
  ASSERT_EQ(file.size(), green.size());
  const Resource table[] = {{7, file.data(), file.size()}};
  setResourceTable(table, 1);
  auto pixelsOf = [](const Bitmap* bitmap) {
    int stride = 0;
    return surfacePixels(bitmap->surface(), stride);
  };
  auto firstPixel = [&](const Bitmap* bitmap) {
    const unsigned char* pixels = pixelsOf(bitmap);
    return pixels != nullptr ? *reinterpret_cast<const std::uint32_t*>(pixels) : 0u;
  };

  auto first = Bitmap::fromResource(7);
  EXPECT_EQ(firstPixel(first.get()), 0xFFFF0000u);
  file = green;  // same size: the table still points at these bytes
  auto second = Bitmap::fromResource(7);
  EXPECT_EQ(second->width(), 3);
  EXPECT_EQ(firstPixel(second.get()), 0xFFFF0000u) << "the picture the first one holds";
  EXPECT_EQ(pixelsOf(second.get()), pixelsOf(first.get())) << "drawn from the same pixels";
  first.reset();
  second.reset();

  const auto third = Bitmap::fromResource(7);
  EXPECT_EQ(firstPixel(third.get()), 0xFF00FF00u) << "decoded again once nothing held it";
  // A new table is looked up anew even while a bitmap holds the old picture.
  const Bytes blue = buildRgbBmp(1, 1, [](int, int) { return 0x0000FFu; });
  const Resource other[] = {{7, blue.data(), blue.size()}};
  setResourceTable(other, 1);
  const auto fourth = Bitmap::fromResource(7);
  EXPECT_EQ(fourth->width(), 1);
  EXPECT_EQ(firstPixel(fourth.get()), 0xFF0000FFu);
  EXPECT_EQ(firstPixel(third.get()), 0xFF00FF00u) << "the old picture lives on with its bitmap";
}

}  // namespace
}  // namespace guikit::test
