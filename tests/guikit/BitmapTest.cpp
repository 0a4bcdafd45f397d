// Bitmaps: decoding through the resource table, the failure rule and who owns them.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace guikit::test
