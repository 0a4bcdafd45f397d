// Bitmaps: decoding through the resource table, the failure rule and reference counting.
#include <gtest/gtest.h>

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
    Bitmap* bitmap = Bitmap::fromResource(c.id);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width(), c.width) << c.id;
    EXPECT_EQ(bitmap->height(), c.height) << c.id;
    EXPECT_EQ(bitmap->surface() != nullptr, c.width > 0) << c.id;
    bitmap->forget();
  }
}

TEST_F(BitmapTest, PixelsLandInTheSurface) {
  const Bytes file = buildRgbBmp(2, 2, [](int x, int y) { return x == 1 && y == 0 ? 0x00FF00u : 0x0000FFu; });
  Bitmap* bitmap = Bitmap::fromBmp(file.data(), file.size());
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
  bitmap->forget();
}

TEST_F(BitmapTest, CountingFreesAtZero) {
  const long before = Bitmap::liveCount();
  const Bytes file = buildRgbBmp(1, 1, [](int, int) { return 0u; });
  Bitmap* bitmap = Bitmap::fromBmp(file.data(), file.size());
  EXPECT_EQ(bitmap->referenceCount(), 1);
  bitmap->remember();
  bitmap->forget();
  EXPECT_EQ(Bitmap::liveCount(), before + 1);
  bitmap->forget();
  EXPECT_EQ(Bitmap::liveCount(), before);
}

// Controls and frames each hold a reference and give it back when they go.
TEST_F(BitmapTest, ControlsAndFramesHoldReferences) {
  const long before = Bitmap::liveCount();
  const Bytes file = buildRgbBmp(8, 8, [](int, int) { return 0x808080u; });
  Bitmap* bitmap = Bitmap::fromBmp(file.data(), file.size());
  {
    Frame frame(Rect{0, 0, 8, 8}, nullptr, nullptr);
    frame.setBackground(bitmap);
    frame.addView(new Control(Rect{0, 0, 4, 4}, nullptr, 1, bitmap));
    frame.addView(new Control(Rect{4, 4, 8, 8}, nullptr, 2, bitmap));
    EXPECT_EQ(bitmap->referenceCount(), 4);
    bitmap->forget();  // the frame and its controls keep it alive
    EXPECT_EQ(Bitmap::liveCount(), before + 1);
    EXPECT_EQ(bitmap->referenceCount(), 3);
  }
  EXPECT_EQ(Bitmap::liveCount(), before);
}

TEST_F(BitmapTest, ReplacingTheFrameBackgroundGivesTheOldOneBack) {
  const long before = Bitmap::liveCount();
  const Bytes file = buildRgbBmp(2, 2, [](int, int) { return 0u; });
  Bitmap* first = Bitmap::fromBmp(file.data(), file.size());
  Bitmap* second = Bitmap::fromBmp(file.data(), file.size());
  Frame frame(Rect{0, 0, 2, 2}, nullptr, nullptr);
  frame.setBackground(first);
  first->forget();
  frame.setBackground(second);
  second->forget();
  EXPECT_EQ(Bitmap::liveCount(), before + 1);
  EXPECT_EQ(frame.getBackground(), second);
}

}  // namespace
}  // namespace guikit::test
