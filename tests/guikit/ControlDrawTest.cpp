// What controls draw and when: film-strip image choice, switch halves, the text display,
// and the redraw bookkeeping of a frame without a window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "BmpWriter.h"
#include "guikit/AnimKnob.h"
#include "guikit/Bitmap.h"
#include "guikit/Frame.h"
#include "guikit/OnOffButton.h"
#include "guikit/ParamDisplay.h"

namespace guikit::test {
namespace {

std::uint32_t pixelAt(const Frame::Image& image, int x, int y) {
  return image.pixels[std::size_t(y) * std::size_t(image.width) + std::size_t(x)];
}

std::unique_ptr<Bitmap> bitmapFrom(const Bytes& file) { return Bitmap::fromBmp(file.data(), file.size()); }

// A strip of 43 images, 36 x 36 each; image i is filled with a colour whose red part is
// 5 i, so the shown image can be read back from any pixel.
constexpr int kImages = 43;
constexpr int kImageHeight = 36;
std::uint32_t stripColour(int image) { return std::uint32_t(image * 5) << 16 | 0x0000AAu; }
int imageOf(std::uint32_t pixel) { return int((pixel >> 16) & 0xFF) / 5; }

std::unique_ptr<Bitmap> makeStrip() {
  return bitmapFrom(buildRgbBmp(kImageHeight, kImages * kImageHeight,
                                [](int, int y) { return stripColour(y / kImageHeight); }));
}

TEST(AnimKnobDraw, ValueSelectsTheStripImage) {
  struct Case {
    float value;
    int image;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{0.0f, 0},   {-0.5f, 0},  {nan, 0},     {0.02f, 0},  {0.03f, 1},
                        {0.5f, 21},  {0.99f, 41}, {0.999f, 41}, {1.0f, 42}};
  const auto strip = makeStrip();
  Frame frame(Rect{0, 0, 36, 36}, nullptr, nullptr);
  auto* knob = frame.addView(std::make_unique<AnimKnob>(Rect{0, 0, 36, 36}, nullptr, 0, kImages, kImageHeight, strip.get(), Point{}));
  for (const Case& c : cases) {
    knob->setValue(c.value);
    const Frame::Image image = frame.renderImage();
    // Every pixel of the knob comes from one strip image, top to bottom.
    for (const Point p : {Point{0, 0}, Point{35, 0}, Point{17, 18}, Point{0, 35}, Point{35, 35}})
      EXPECT_EQ(imageOf(pixelAt(image, p.x, p.y)), c.image) << "value " << c.value;
  }
}

// Above 1 the copy starts at row n itself, below the last image's top; rows past the
// strip's end are not read and leave the frame background visible.
TEST(AnimKnobDraw, ValuesAboveOneCopyOnlyWhatTheStripHas) {
  const auto strip = makeStrip();
  Frame frame(Rect{0, 0, 36, 36}, nullptr, nullptr);
  auto* knob = frame.addView(std::make_unique<AnimKnob>(Rect{0, 0, 36, 36}, nullptr, 0, kImages, kImageHeight, strip.get(), Point{}));

  knob->setValue(1.01f);  // n = trunc(1.01 * 42 * 36) = 1527: 21 rows of strip remain
  const int n = int(double(1.01f) * 42 * 36);
  const int rowsLeft = kImages * kImageHeight - n;
  Frame::Image image = frame.renderImage();
  EXPECT_EQ(pixelAt(image, 10, 0), 0xFF000000u | stripColour(42));
  EXPECT_EQ(pixelAt(image, 10, rowsLeft - 1), 0xFF000000u | stripColour(42));
  EXPECT_EQ(pixelAt(image, 10, rowsLeft), 0xFF000000u);  // black frame, nothing copied

  for (const float huge : {1e30f, std::numeric_limits<float>::infinity()}) {
    knob->setValue(huge);
    image = frame.renderImage();
    EXPECT_EQ(pixelAt(image, 10, 0), 0xFF000000u) << huge;
  }
}

TEST(AnimKnobDraw, OffsetShiftsTheSourceAndTheCopyIsOpaque) {
  // A 40-wide strip: columns 0..3 are a margin of another colour, images start at x = 4.
  const auto strip = bitmapFrom(buildRgbBmp(40, kImages * kImageHeight + 2, [](int x, int y) {
    if (x < 4 || y < 2) return 0xFFFFFFu;
    return stripColour((y - 2) / kImageHeight);
  }));
  Frame frame(Rect{0, 0, 40, 40}, nullptr, nullptr);
  auto* knob =
      frame.addView(std::make_unique<AnimKnob>(Rect{2, 2, 38, 38}, nullptr, 0, kImages, kImageHeight, strip.get(), Point{4, 2}));
  knob->setValue(0.5f);
  const Frame::Image image = frame.renderImage();
  EXPECT_EQ(pixelAt(image, 2, 2), 0xFF000000u | stripColour(21));
  EXPECT_EQ(pixelAt(image, 37, 37), 0xFF000000u | stripColour(21));
  EXPECT_EQ(pixelAt(image, 1, 1), 0xFF000000u);  // outside the knob: untouched
}

TEST(OnOffButtonDraw, ValueSelectsTheHalf) {
  const auto light = bitmapFrom(buildRgbBmp(10, 20, [](int, int y) { return y < 10 ? 0x400000u : 0x00C000u; }));
  Frame frame(Rect{0, 0, 10, 10}, nullptr, nullptr);
  auto* button = frame.addView(std::make_unique<OnOffButton>(Rect{0, 0, 10, 10}, nullptr, 0, light.get()));
  struct Case {
    float value;
    std::uint32_t colour;
  };
  for (const Case c : {Case{0.0f, 0xFF400000u}, Case{1.0f, 0xFF00C000u}, Case{0.25f, 0xFF00C000u}}) {
    button->setValue(c.value);
    const Frame::Image image = frame.renderImage();
    EXPECT_EQ(pixelAt(image, 0, 0), c.colour) << c.value;
    EXPECT_EQ(pixelAt(image, 9, 9), c.colour) << c.value;
  }
}

// The display: back colour inside, an outline on the edge pixels, text at the chosen side.
class ParamDisplayDraw : public ::testing::Test {
 protected:
  static constexpr Rect kBox{0, 0, 80, 16};
  static constexpr std::uint32_t kBack = 0xFF203040u;
  static constexpr std::uint32_t kOutline = 0xFFC0C0C0u;

  ParamDisplayDraw() {
    display_ = frame_.addView(std::make_unique<ParamDisplay>(kBox));
    display_->setBackColor(Color{0x20, 0x30, 0x40, 255});
    display_->setFrameColor(Color{0xC0, 0xC0, 0xC0, 255});
    display_->setFontColor(Color{255, 255, 255, 255});
    display_->setFont(stockFont(6));
  }

  // Columns (inside the outline) where some pixel differs from the back colour.
  std::vector<int> inkColumns() {
    const Frame::Image image = frame_.renderImage();
    std::vector<int> columns;
    for (int x = 1; x < kBox.right - 1; ++x)
      for (int y = 1; y < kBox.bottom - 1; ++y)
        if (pixelAt(image, x, y) != kBack) {
          columns.push_back(x);
          break;
        }
    return columns;
  }

  Frame frame_{Rect{0, 0, 80, 16}, nullptr, nullptr};
  ParamDisplay* display_;
};

TEST_F(ParamDisplayDraw, BackColourAndOutline) {
  display_->setStringConvert([](float, char*, void*) {}, nullptr);  // no text at all
  const Frame::Image image = frame_.renderImage();
  for (int x = 0; x < 80; ++x) {
    EXPECT_EQ(pixelAt(image, x, 0), kOutline) << x;
    EXPECT_EQ(pixelAt(image, x, 15), kOutline) << x;
  }
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(pixelAt(image, 0, y), kOutline) << y;
    EXPECT_EQ(pixelAt(image, 79, y), kOutline) << y;
  }
  for (int y = 1; y < 15; ++y)
    for (int x = 1; x < 79; ++x) ASSERT_EQ(pixelAt(image, x, y), kBack) << x << "," << y;
}

TEST_F(ParamDisplayDraw, RightAlignedTextSitsAtTheRightEdge) {
  display_->setHoriAlign(HoriAlign::right);
  display_->setStringConvert([](float, char* text, void*) { std::strcpy(text, "88.8 dB"); }, nullptr);
  const std::vector<int> columns = inkColumns();
  ASSERT_FALSE(columns.empty());
  EXPECT_GE(columns.back(), 74);  // a pixel or two of padding, plus the glyph's side bearing
  EXPECT_GT(columns.front(), 40);
}

TEST_F(ParamDisplayDraw, LeftAndCentredText) {
  display_->setStringConvert([](float, char* text, void*) { std::strcpy(text, "88"); }, nullptr);
  display_->setHoriAlign(HoriAlign::left);
  const std::vector<int> left = inkColumns();
  display_->setHoriAlign(HoriAlign::center);
  const std::vector<int> centre = inkColumns();
  ASSERT_FALSE(left.empty());
  ASSERT_FALSE(centre.empty());
  EXPECT_LE(left.front(), 4);
  EXPECT_NEAR((centre.front() + centre.back()) / 2.0, 40.0, 2.0);
}

// The callback gets the value, an empty 256-char buffer and the user data; without one
// the value is printed "%.2f" in the C locale.
TEST_F(ParamDisplayDraw, StringConvertAndDefaultFormat) {
  struct Seen {
    float value = -1;
    bool startedEmpty = false;
  } seen;
  display_->setValue(0.25f);
  display_->setStringConvert(
      [](float value, char* text, void* data) {
        auto* record = static_cast<Seen*>(data);
        record->value = value;
        record->startedEmpty = text[0] == '\0';
        text[255] = 'x';  // the whole buffer is ours to use
        std::strcpy(text, "0.25");
      },
      &seen);
  const Frame::Image converted = frame_.renderImage();
  EXPECT_EQ(seen.value, 0.25f);
  EXPECT_TRUE(seen.startedEmpty);

  display_->setStringConvert(nullptr, nullptr);
  EXPECT_EQ(display_->text(), "0.25");
  EXPECT_EQ(frame_.renderImage().pixels, converted.pixels);
  display_->setValue(1.0f / 3.0f);
  EXPECT_EQ(display_->text(), "0.33");
}

TEST_F(ParamDisplayDraw, TextThatIsNotUtf8StillDraws) {
  // "20°" in Latin-1; cairo would refuse these bytes as they are.
  display_->setStringConvert([](float, char* text, void*) { std::strcpy(text, "20\xB0"); }, nullptr);
  EXPECT_FALSE(inkColumns().empty());
  display_->setStringConvert([](float, char* text, void*) { std::strcpy(text, "88"); }, nullptr);
  EXPECT_FALSE(inkColumns().empty());  // and the context still works afterwards
}

// Records the order in which controls are drawn.
class RecordingControl : public Control {
 public:
  RecordingControl(const Rect& size, int tag, std::vector<int>& log)
      : Control(size, nullptr, tag, nullptr), log_(log) {}
  void draw(DrawContext* context) override {
    log_.push_back(getTag());
    Control::draw(context);
  }

 private:
  std::vector<int>& log_;
};

TEST(Redraw, OnlyDueControlsAreDrawnInAddOrder) {
  std::vector<int> log;
  Frame frame(Rect{0, 0, 30, 10}, nullptr, nullptr);
  RecordingControl* controls[3];
  for (int i = 0; i < 3; ++i) {
    controls[i] = frame.addView(std::make_unique<RecordingControl>(Rect{i * 10, 0, i * 10 + 10, 10}, i, log));
  }
  EXPECT_TRUE(frame.isSomethingDirty());  // never drawn yet
  frame.idle();
  EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(frame.isSomethingDirty());

  log.clear();
  frame.idle();
  EXPECT_TRUE(log.empty());

  controls[2]->setValue(0.7f);
  controls[0]->setValue(0.3f);
  controls[1]->setValue(controls[1]->getValue());  // same value: not due
  EXPECT_TRUE(controls[0]->isDirty());
  EXPECT_FALSE(controls[1]->isDirty());
  frame.idle();
  EXPECT_EQ(log, (std::vector<int>{0, 2}));

  log.clear();
  controls[1]->setDirty();
  frame.idle();
  EXPECT_EQ(log, (std::vector<int>{1}));
  EXPECT_EQ(controls[1]->drawCount(), 2u);

  // Clearing the mark also accepts a changed value as drawn.
  log.clear();
  controls[1]->setValue(0.9f);
  controls[1]->setDirty(false);
  frame.idle();
  EXPECT_TRUE(log.empty());
}

TEST(Redraw, UpdateDrawsAtOnceOnlyWhenDue) {
  std::vector<int> log;
  Frame frame(Rect{0, 0, 10, 10}, nullptr, nullptr);
  auto* control = frame.addView(std::make_unique<RecordingControl>(Rect{0, 0, 10, 10}, 5, log));
  control->update(frame.drawContext());
  control->update(frame.drawContext());
  EXPECT_EQ(log, (std::vector<int>{5}));
  control->setValue(1.0f);
  control->update(nullptr);
  EXPECT_EQ(log, (std::vector<int>{5, 5}));
}

TEST(Redraw, NanValueIsNotDueForeverOnceDrawn) {
  std::vector<int> log;
  Frame frame(Rect{0, 0, 10, 10}, nullptr, nullptr);
  auto* control = frame.addView(std::make_unique<RecordingControl>(Rect{0, 0, 10, 10}, 1, log));
  control->setValue(std::numeric_limits<float>::quiet_NaN());
  frame.idle();
  EXPECT_FALSE(control->isDirty());
}

TEST(Redraw, RenderImageCountsAsDrawn) {
  std::vector<int> log;
  Frame frame(Rect{0, 0, 10, 10}, nullptr, nullptr);
  frame.addView(std::make_unique<RecordingControl>(Rect{0, 0, 5, 5}, 1, log));
  frame.addView(std::make_unique<RecordingControl>(Rect{5, 5, 10, 10}, 2, log));
  frame.renderImage();
  EXPECT_FALSE(frame.isSomethingDirty());
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST(Redraw, FrameBackgroundAndPng) {
  const auto picture = bitmapFrom(buildRgbBmp(6, 6, [](int x, int) { return x < 3 ? 0x112233u : 0x445566u; }));
  Frame frame(Rect{0, 0, 6, 6}, nullptr, nullptr);
  frame.setBackground(picture.get());
  const Frame::Image image = frame.renderImage();
  ASSERT_EQ(image.width, 6);
  ASSERT_EQ(image.height, 6);
  EXPECT_EQ(pixelAt(image, 0, 5), 0xFF112233u);
  EXPECT_EQ(pixelAt(image, 5, 0), 0xFF445566u);

  const std::string path = ::testing::TempDir() + "guikit_frame.png";
  ASSERT_TRUE(frame.writePng(path));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  unsigned char signature[8] = {};
  EXPECT_EQ(std::fread(signature, 1, 8, file), 8u);
  std::fclose(file);
  std::remove(path.c_str());
  EXPECT_EQ(signature[1], 'P');
}

// A parent window id but no reachable X server: the frame still draws, offscreen.
TEST(WindowlessFrame, UnreachableDisplayGivesAFrameWithoutWindow) {
  const char* saved = std::getenv("DISPLAY");
  const std::string previous = saved != nullptr ? saved : "";
  ::setenv("DISPLAY", ":9876", 1);
  {
    Frame frame(Rect{0, 0, 20, 10}, reinterpret_cast<void*>(std::uintptr_t{0x400001}), nullptr);
    EXPECT_EQ(frame.windowId(), 0u);
    frame.addView(std::make_unique<Control>(Rect{0, 0, 10, 10}, nullptr, 0, nullptr));
    frame.idle();
    frame.handleEvents();
    EXPECT_FALSE(frame.isSomethingDirty());
    EXPECT_EQ(frame.renderImage().pixels.size(), 200u);
  }
  if (saved != nullptr) {
    ::setenv("DISPLAY", previous.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

}  // namespace
}  // namespace guikit::test
