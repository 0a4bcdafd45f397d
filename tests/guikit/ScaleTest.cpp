// A frame at a scale: pictures drawn for that scale (or enlarged), text and outlines at the
// scaled size, pointer positions in device pixels that behave as the logical ones at 100 %,
// a change of scale on a live frame, and the kit's own menu.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

constexpr double kScales[] = {1.0, 1.5, 2.0};

TEST(ScaleGeometry, DeviceEdgesRoundHalfUpAndLogicalPixelsTileTheDevice) {
  struct Case {
    int logical;
    double scale;
    int device;
  };
  const Case cases[] = {{0, 1.5, 0},   {1, 1.5, 2},   {2, 1.5, 3},    {29, 1.5, 44},
                        {65, 1.5, 98}, {-1, 1.5, -1}, {-3, 1.5, -4},  {29, 2.0, 58},
                        {7, 1.0, 7},   {-7, 2.0, -14}, {599, 1.5, 899}};
  for (const Case& c : cases)
    EXPECT_EQ(toDevice(c.logical, c.scale), c.device) << c.logical << " at " << c.scale;
  // Every device pixel belongs to exactly the logical pixel whose edges enclose it.
  for (const double scale : kScales) {
    for (int device = -40; device < 400; ++device) {
      const int logical = toLogical(device, scale);
      ASSERT_LE(toDevice(logical, scale), device) << device << " at " << scale;
      ASSERT_GT(toDevice(logical + 1, scale), device) << device << " at " << scale;
    }
  }
}

// A picture at 100 % and the same picture drawn at 150 % and 200 % under the scaled ids, each
// a flat colour of its own, so a pixel tells which one was drawn.
class ScaledPictures : public ::testing::Test {
 protected:
  static constexpr int kId = 42;
  static constexpr int kUnscaledId = 43;  // no larger pictures
  static constexpr std::uint32_t kAt100 = 0x102030u, kAt150 = 0x405060u, kAt200 = 0x708090u;

  ScaledPictures()
      : at100_(buildRgbBmp(8, 4, [](int, int) { return kAt100; })),
        at150_(buildRgbBmp(12, 6, [](int, int) { return kAt150; })),
        at200_(buildRgbBmp(16, 8, [](int, int) { return kAt200; })),
        // Two columns of colours: the enlarged copy keeps the left and right halves apart.
        plain_(buildRgbBmp(8, 4, [](int x, int) { return x < 4 ? 0x0000FFu : 0x00FF00u; })) {
    table_ = {{kId, at100_.data(), at100_.size()},
              {scaledResourceId(kId, 150), at150_.data(), at150_.size()},
              {scaledResourceId(kId, 200), at200_.data(), at200_.size()},
              {kUnscaledId, plain_.data(), plain_.size()}};
    setResourceTable(table_.data(), table_.size());
  }
  ~ScaledPictures() override { setResourceTable(nullptr, 0); }

  Bytes at100_, at150_, at200_, plain_;
  std::vector<Resource> table_;
};

TEST_F(ScaledPictures, AFrameDrawsThePictureOfItsScale) {
  EXPECT_EQ(scaledResourceId(104, 150), 15104);
  EXPECT_EQ(scaledResourceId(109, 200), 20109);
  struct Case {
    double scale;
    int width, height;
    std::uint32_t colour;
  };
  const Case cases[] = {{1.0, 8, 4, kAt100}, {1.5, 12, 6, kAt150}, {2.0, 16, 8, kAt200}};
  const auto bitmap = Bitmap::fromResource(kId);
  for (const Case& c : cases) {
    Frame frame(Rect{0, 0, 8, 4}, nullptr, nullptr, c.scale);
    frame.setBackground(bitmap.get());
    EXPECT_EQ(frame.pixelWidth(), c.width);
    EXPECT_EQ(frame.pixelHeight(), c.height);
    const Frame::Image image = frame.renderImage();
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        ASSERT_EQ(pixelAt(image, x, y), 0xFF000000u | c.colour) << c.scale << ": " << x << "," << y;
  }
  EXPECT_EQ(bitmap->width(), 8) << "sizes stay logical";
}

TEST_F(ScaledPictures, APictureWithoutALargerOneIsEnlarged) {
  const auto bitmap = Bitmap::fromResource(kUnscaledId);
  EXPECT_EQ(bitmap->surfaceAt(2.0), nullptr);
  Frame frame(Rect{0, 0, 8, 4}, nullptr, nullptr, 2.0);
  frame.setBackground(bitmap.get());
  const Frame::Image image = frame.renderImage();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(pixelAt(image, x, y), x < 8 ? 0xFF0000FFu : 0xFF00FF00u) << x << "," << y;
}

// A film strip of two 4 x 4 images at 100 % and 8 x 8 at 200 %, the images in two colours at
// each scale: a knob at 200 % copies the whole image of its value from the large strip.
TEST(ScaledKnob, CopiesTheImageOfItsValueFromTheStripOfItsScale) {
  const Bytes small = buildRgbBmp(4, 8, [](int, int y) { return y < 4 ? 0x000011u : 0x000022u; });
  const Bytes large = buildRgbBmp(8, 16, [](int, int y) { return y < 8 ? 0x001100u : 0x002200u; });
  const Resource table[] = {{50, small.data(), small.size()},
                            {scaledResourceId(50, 200), large.data(), large.size()}};
  setResourceTable(table, 2);
  const auto strip = Bitmap::fromResource(50);
  Frame frame(Rect{0, 0, 10, 10}, nullptr, nullptr, 2.0);
  auto* knob = frame.addView(std::make_unique<AnimKnob>(Rect{3, 3, 7, 7}, nullptr, 0, 2, 4, strip.get(), Point{}));
  for (const float value : {0.0f, 1.0f}) {
    knob->setValue(value);
    const Frame::Image image = frame.renderImage();
    const std::uint32_t shown = 0xFF000000u | (value > 0.5f ? 0x002200u : 0x001100u);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        const bool inside = x >= 6 && x < 14 && y >= 6 && y < 14;
        ASSERT_EQ(pixelAt(image, x, y), inside ? shown : 0xFF000000u)
            << "value " << value << " at " << x << "," << y;
      }
  }
  setResourceTable(nullptr, 0);
}

// The text's ink, and the outline, grow with the scale.
TEST(ScaledDisplay, TextAndOutlineAtTheScaledSize) {
  struct Ink {
    int top = 1 << 20, bottom = -1, left = 1 << 20, right = -1;
    int outline = 0;  // outline rows at the top edge
  };
  auto measure = [](double scale) {
    Frame frame(Rect{0, 0, 60, 16}, nullptr, nullptr, scale);
    auto* display = frame.addView(std::make_unique<ParamDisplay>(Rect{0, 0, 60, 16}));
    display->setBackColor(Color{0, 0, 0, 255});
    display->setFrameColor(Color{255, 0, 0, 255});
    display->setFontColor(Color{0, 255, 0, 255});
    display->setFont(stockFont(6));
    display->setHoriAlign(HoriAlign::right);
    display->setStringConvert([](float, char* text, void*) { std::strcpy(text, "12.50 ms"); },
                              nullptr);
    const Frame::Image image = frame.renderImage();
    Ink ink;
    while (ink.outline < image.height && pixelAt(image, image.width / 2, ink.outline) == 0xFFFF0000u)
      ++ink.outline;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if ((pixelAt(image, x, y) & 0x0000FF00u) != 0) {
          ink.top = std::min(ink.top, y);
          ink.bottom = std::max(ink.bottom, y);
          ink.left = std::min(ink.left, x);
          ink.right = std::max(ink.right, x);
        }
    return ink;
  };
  const Ink at100 = measure(1.0);
  const Ink at200 = measure(2.0);
  const Ink at150 = measure(1.5);
  ASSERT_GE(at100.bottom, 0) << "no text drawn";
  EXPECT_EQ(at100.outline, 1);
  EXPECT_EQ(at150.outline, 1);
  EXPECT_EQ(at200.outline, 2);
  const int height100 = at100.bottom - at100.top + 1, width100 = at100.right - at100.left + 1;
  // Hinting makes small text a little wider than the scale alone would.
  EXPECT_NEAR(at200.bottom - at200.top + 1, 2 * height100, 2);
  EXPECT_NEAR(double(at200.right - at200.left + 1) / width100, 2.0, 0.15);
  EXPECT_NEAR(double(at150.right - at150.left + 1) / width100, 1.5, 0.15);
  // Right-aligned: the text ends the same scaled distance from the right edge.
  EXPECT_NEAR(120 - at200.right, 2 * (60 - at100.right), 3);
}

struct Recorder : FrameOwner, ControlListener {
  std::vector<std::string> log;
  std::vector<Point> backgroundPresses;

  void beginEdit(int tag) override { log.push_back("begin " + std::to_string(tag)); }
  void endEdit(int tag) override { log.push_back("end " + std::to_string(tag)); }
  void doIdleStuff() override {}
  void backgroundPressed(Point where, unsigned buttons) override {
    backgroundPresses.push_back(where);
    log.push_back("background " + std::to_string(buttons));
  }
  void valueChanged(DrawContext*, Control* control) override {
    log.push_back("changed " + std::to_string(control->getTag()));
  }
};

// The same gestures at logical points, given to frames of each scale at the device points
// of those logical points, end at the same value.
TEST(ScaledInput, GesturesAtScaledPointsDoWhatTheyDoAt100) {
  struct Gesture {
    const char* name;
    int mode;
    unsigned modifiers;
    Point press;
    std::vector<Point> moves;
    float wheel;  // one wheel turn at the press point instead, when not 0
  };
  const Gesture gestures[] = {
      {"circular to the right", kCircularMode, 0, {30, 30}, {{50, 30}}, 0.0f},
      {"circular over the top", kCircularMode, 0, {30, 30}, {{12, 20}, {30, 11}, {48, 20}}, 0.0f},
      {"linear right and up", kLinearMode, 0, {30, 30}, {{37, 30}, {41, 23}}, 0.0f},
      {"linear with Shift", kLinearMode, kShift, {30, 30}, {{50, 30}}, 0.0f},
      {"linear down-left past the end", kLinearMode, 0, {30, 30}, {{-150, 200}}, 0.0f},
      {"Ctrl-click", kCircularMode, kControl, {44, 44}, {}, 0.0f},
      {"wheel", kCircularMode, 0, {13, 47}, {}, 1.0f},
      {"wheel with Shift", kCircularMode, kShift, {13, 47}, {}, -2.0f},
      {"press just outside", kLinearMode, 0, {50, 30}, {{70, 30}}, 0.0f},
  };
  for (const Gesture& g : gestures) {
    std::vector<float> values;
    std::vector<std::vector<std::string>> logs;
    for (const double scale : kScales) {
      Recorder recorder;
      Frame frame(Rect{0, 0, 60, 60}, nullptr, &recorder, scale);
      auto* knob = frame.addView(std::make_unique<AnimKnob>(Rect{10, 10, 50, 50}, &recorder, 3, 2, 40, nullptr, Point{}));
      knob->setValue(0.3f);
      frame.idle();
      setKnobMode(g.mode);
      auto device = [scale](Point p) { return Point{toDevice(p.x, scale), toDevice(p.y, scale)}; };
      if (g.wheel != 0.0f) {
        frame.mouseWheel(device(g.press), g.wheel, g.modifiers);
      } else {
        frame.mouseDown(device(g.press), kLButton | g.modifiers);
        for (const Point p : g.moves) frame.mouseMoved(device(p), kLButton | g.modifiers);
        frame.mouseUp(device(g.moves.empty() ? g.press : g.moves.back()), kLButton | g.modifiers);
      }
      values.push_back(knob->getValue());
      logs.push_back(recorder.log);
    }
    setKnobMode(kCircularMode);
    for (std::size_t i = 1; i < values.size(); ++i) {
      EXPECT_EQ(values[i], values[0]) << g.name << " at " << kScales[i];
      EXPECT_EQ(logs[i], logs[0]) << g.name << " at " << kScales[i];
    }
  }
}

// Device pixels in steps of one: a drag of 2 device pixels at 200 % moves as far as 1 pixel
// at 100 %, and the hit area's edge lies at the scaled edge.
TEST(ScaledInput, DragSensitivityAndHitAreaInLogicalPixels) {
  Recorder recorder;
  Frame frame(Rect{0, 0, 60, 60}, nullptr, &recorder, 2.0);
  auto* knob = frame.addView(std::make_unique<AnimKnob>(Rect{10, 10, 50, 50}, &recorder, 3, 2, 40, nullptr, Point{}));
  setKnobMode(kLinearMode);
  knob->setValue(0.5f);
  frame.mouseDown(Point{60, 60}, kLButton);
  for (int x = 61; x <= 100; ++x) frame.mouseMoved(Point{x, 60}, kLButton);  // 40 device pixels
  frame.mouseUp(Point{100, 60}, kLButton);
  EXPECT_NEAR(knob->getValue(), 0.5f + 20.0f / 200.0f, 1e-5);

  recorder.log.clear();
  frame.mouseDown(Point{99, 60}, kLButton);  // logical 49: the knob's last column
  frame.mouseUp(Point{99, 60}, kLButton);
  frame.mouseDown(Point{100, 60}, kLButton);  // logical 50: outside
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin 3", "end 3", "background 1"}));
  ASSERT_EQ(recorder.backgroundPresses.size(), 1u);
  EXPECT_EQ(recorder.backgroundPresses[0].x, 50) << "the owner hears logical pixels";
  setKnobMode(kCircularMode);
}

TEST(ScaledFrame, SetScaleResizesAndRepaintsEverything) {
  const Bytes file = buildRgbBmp(20, 10, [](int, int) { return 0x336699u; });
  const auto background = Bitmap::fromBmp(file.data(), file.size());
  Frame frame(Rect{0, 0, 20, 10}, nullptr, nullptr);
  frame.setBackground(background.get());
  auto* light = frame.addView(std::make_unique<OnOffButton>(Rect{2, 2, 6, 6}, nullptr, 1, nullptr));
  light->setValue(1.0f);
  frame.idle();
  const unsigned draws = light->drawCount();

  ASSERT_TRUE(frame.setScale(2.0));
  EXPECT_EQ(frame.scale(), 2.0);
  EXPECT_EQ(frame.pixelWidth(), 40);
  EXPECT_EQ(frame.pixelHeight(), 20);
  EXPECT_EQ(frame.getSize(), (Rect{0, 0, 20, 10})) << "the logical size stays";
  EXPECT_GT(light->drawCount(), draws) << "redrawn at once";
  EXPECT_FALSE(frame.isSomethingDirty());
  const Frame::Image image = frame.renderImage();
  EXPECT_EQ(image.width, 40);
  EXPECT_EQ(pixelAt(image, 39, 19), 0xFF336699u) << "the background, enlarged";
  EXPECT_FALSE(frame.setScale(0.0));
  EXPECT_FALSE(frame.setScale(-1.0));
  EXPECT_EQ(frame.scale(), 2.0);
}

// The menu: opened by the owner at a background press, drawn over the controls, an item
// chosen by a click at device pixels, the picture under it restored when it closes.
class MenuTest : public ::testing::TestWithParam<double> {
 protected:
  MenuTest() : frame_(Rect{0, 0, 200, 100}, nullptr, &recorder_, GetParam()) {
    file_ = buildRgbBmp(200, 100, [](int x, int y) { return std::uint32_t(x << 16 | y << 8 | 0x40); });
    frame_.setBackground(frame_.keep(Bitmap::fromBmp(file_.data(), file_.size())));
    knob_ = frame_.addView(std::make_unique<AnimKnob>(Rect{20, 20, 60, 60}, &recorder_, 5, 2, 40, nullptr, Point{}));
    frame_.idle();
  }
  Point device(Point logical) const {
    return Point{toDevice(logical.x, GetParam()), toDevice(logical.y, GetParam())};
  }
  Point centre(const Rect& r) const { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  void open(Point where) {
    frame_.popupMenu(where, {"100 %", "150 %", "200 %"}, 0, [this](int item) { chosen_.push_back(item); });
  }

  Recorder recorder_;
  Frame frame_;
  Bytes file_;
  AnimKnob* knob_;
  std::vector<int> chosen_;
};

TEST_P(MenuTest, ClickOnAnItemChoosesItAndTheMenuLeavesNoTrace) {
  const Frame::Image before = frame_.renderImage();
  open(Point{100, 10});
  ASSERT_NE(frame_.menu(), nullptr);
  const Rect area = frame_.menu()->area();
  EXPECT_EQ(area.left, 100);
  EXPECT_GE(area.bottom - area.top, 3 * PopupMenu::kItemHeight);
  const Frame::Image shown = frame_.renderImage();
  EXPECT_NE(pixelAt(shown, toDevice(area.left + 2, GetParam()), toDevice(area.top + 2, GetParam())),
            pixelAt(before, toDevice(area.left + 2, GetParam()), toDevice(area.top + 2, GetParam())));

  // Hovering lights an item; the wheel and other controls are out of reach meanwhile.
  frame_.mouseMoved(device(centre(frame_.menu()->itemRect(2))), 0);
  EXPECT_EQ(frame_.menu()->hovered(), 2);
  frame_.mouseWheel(device(Point{40, 40}), 1.0f, 0);
  EXPECT_FLOAT_EQ(knob_->getValue(), 0.0f);

  const Point item = device(centre(frame_.menu()->itemRect(2)));
  frame_.mouseDown(item, kLButton);
  frame_.mouseUp(item, kLButton);
  EXPECT_EQ(frame_.menu(), nullptr);
  EXPECT_EQ(chosen_, (std::vector<int>{2}));
  EXPECT_TRUE(recorder_.log.empty()) << "the knob heard nothing";
  // The back buffer under the menu shows the background and the knob again.
  const Frame::Image after = frame_.renderImage();
  EXPECT_EQ(after.pixels, before.pixels);
}

TEST_P(MenuTest, PressElsewhereOnlyCloses) {
  open(Point{150, 80});  // moved up and left to fit inside the frame
  ASSERT_NE(frame_.menu(), nullptr);
  EXPECT_LE(frame_.menu()->area().right, 200);
  EXPECT_LE(frame_.menu()->area().bottom, 100);
  frame_.mouseDown(device(Point{40, 40}), kLButton);  // on the knob
  EXPECT_EQ(frame_.menu(), nullptr);
  EXPECT_TRUE(chosen_.empty());
  EXPECT_TRUE(recorder_.log.empty()) << "the press that closes the menu goes nowhere else";

  // A right press on the background reaches the owner, not a closed menu.
  frame_.mouseDown(device(Point{150, 90}), kRButton);
  EXPECT_EQ(recorder_.log, (std::vector<std::string>{"background 2"}));
  ASSERT_EQ(recorder_.backgroundPresses.size(), 1u);
  EXPECT_EQ(recorder_.backgroundPresses[0].x, 150);
  EXPECT_EQ(recorder_.backgroundPresses[0].y, 90);
}

TEST_P(MenuTest, AChoiceMayChangeTheScaleAtOnce) {
  const double other = GetParam() == 2.0 ? 1.0 : 2.0;
  frame_.popupMenu(Point{100, 10}, {"a", "b"}, -1, [this, other](int) { frame_.setScale(other); });
  frame_.mouseDown(device(centre(frame_.menu()->itemRect(1))), kLButton);
  EXPECT_EQ(frame_.scale(), other);
  EXPECT_EQ(frame_.pixelWidth(), toDevice(200, other));
  EXPECT_EQ(frame_.menu(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Scales, MenuTest, ::testing::ValuesIn(kScales),
                         [](const ::testing::TestParamInfo<double>& param) {
                           return "percent" + std::to_string(int(param.param * 100));
                         });

}  // namespace
}  // namespace guikit::test
