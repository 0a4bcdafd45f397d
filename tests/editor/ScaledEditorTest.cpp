// The editor at 150 % and 200 %, offscreen through the effect's record: its size as the host
// reads it, every control drawn from the pictures of that size at the scaled place, the
// 200 % picture against the 100 % one, the same edits from the same gestures at scaled
// pointer positions, and the user's choice from the background's menu, remembered in a
// throw-away configuration folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "EditorHarness.h"
#include "editor/Layout.h"
#include "editor/ScalePreference.h"
#include "guikit/Control.h"
#include "tests/support/ConfigFolder.h"

namespace editor::test {
namespace {

using guikit::Point;
using guikit::Rect;
using guikit::toDevice;
using qe::test::ConfigFolder;

constexpr double kScales[] = {1.5, 2.0};

// The rows of a bitmap's picture drawn for `scale`, all its columns.
Pixels pictureRows(const guikit::Bitmap& bitmap, double scale, int top, int height) {
  Pixels pixels;
  cairo_surface_t* surface = bitmap.surfaceAt(scale);
  if (surface == nullptr) return pixels;
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int width = cairo_image_surface_get_width(surface);
  for (int y = top; y < top + height && y < cairo_image_surface_get_height(surface); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
    for (int x = 0; x < width; ++x) pixels.push_back(rgb(row[x]));
  }
  return pixels;
}

Rect displayRect(const KnobPlacement& knob) {
  const int left = knob.knob.left + knob.displayOffset;
  return Rect{left, knob.knob.top + kKnobImageHeight, left + knob.displayWidth,
              knob.knob.top + kKnobImageHeight + kDisplayHeight};
}

class ScaledEditor : public ::testing::TestWithParam<double> {
 protected:
  double scale() const { return GetParam(); }
  Point device(Point logical) const {
    return Point{toDevice(logical.x, scale()), toDevice(logical.y, scale())};
  }
  void openAt(InProcessEffect& effect, double scale) {
    ASSERT_NE(effect.editor(), nullptr);
    effect.editor()->setScale(scale);
    effect.openOffscreen();
    ASSERT_NE(effect.frame(), nullptr);
    effect.idle();
  }
  ERect rect(InProcessEffect& effect) {
    ERect* rect = nullptr;
    effect.dispatch(vst2::effEditGetRect, 0, 0, &rect);
    return rect != nullptr ? *rect : ERect{};
  }

  ConfigFolder config_;
};

TEST_P(ScaledEditor, SizeFollowsTheScale) {
  InProcessEffect effect;
  const int width = toDevice(600, scale()), height = toDevice(100, scale());
  EXPECT_EQ(width, scale() == 2.0 ? 1200 : 900);
  effect.editor()->setScale(scale());
  const ERect before = rect(effect);
  EXPECT_EQ(before.right - before.left, width) << "effEditGetRect before the open";
  EXPECT_EQ(before.bottom - before.top, height);
  openAt(effect, scale());
  EXPECT_EQ(effect.frame()->pixelWidth(), width);
  EXPECT_EQ(effect.frame()->pixelHeight(), height);
  const guikit::Frame::Image image = effect.frame()->renderImage();
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
  EXPECT_EQ(effect.frame()->getSize(), (Rect{0, 0, 600, 100})) << "the layout stays logical";
}

// Every knob shows the strip image of its value from the strip of this scale, every light
// the half of its state from the light of this scale, at the scaled rectangles; the value
// displays have their outline on the scaled edge and text inside.
TEST_P(ScaledEditor, ControlsStandAtTheScaledPlacesInThePicturesOfTheScale) {
  InProcessEffect effect;
  effect.setParameter(core::kDelay1, 0.5f);
  effect.setParameter(core::kWetMix, 1.0f);
  openAt(effect, scale());
  const auto strip = guikit::Bitmap::fromResource(kKnobStripId);
  const auto light = guikit::Bitmap::fromResource(kLightId);
  const int side = toDevice(kKnobImageHeight, scale());
  const int half = toDevice(6, scale());
  const guikit::Frame::Image image = effect.frame()->renderImage();
  for (const KnobPlacement& knob : kKnobs) {
    const float value = effect.getParameter(knob.index);
    const int shown = value >= 1.0f ? kKnobImages - 1 : int(value * 1512.0f) / 36;
    EXPECT_EQ(cut(image, guikit::toDevice(knob.knob, scale())),
              pictureRows(*strip, scale(), shown * side, side))
        << "knob of parameter " << knob.index;
    const Rect display = guikit::toDevice(displayRect(knob), scale());
    const Pixels pixels = cut(image, display);
    const int width = display.width();
    EXPECT_EQ(pixels.front(), 0x000000u) << "outline, parameter " << knob.index;
    EXPECT_EQ(pixels[std::size_t(width) * (std::size_t(display.height()) / 2)], 0x000000u);
    std::size_t green = 0;
    for (const std::uint32_t pixel : pixels)
      if ((pixel & 0xFF00u) > 0x8000u && (pixel & 0xFF0000u) < 0x400000u) ++green;
    EXPECT_GT(green, 0u) << "text of parameter " << knob.index;
  }
  for (int entry = 0; entry < 4; ++entry) {
    const Rect area{kFirstLight.x, kFirstLight.y + entry * kLightSpacing, kFirstLight.x + 12,
                    kFirstLight.y + entry * kLightSpacing + 6};
    const guikit::Control* control = effect.editor()->control(kLights[entry].entry);
    ASSERT_NE(control, nullptr);
    const bool on = control->getValue() != 0.0f;
    EXPECT_EQ(cut(image, guikit::toDevice(area, scale())),
              pictureRows(*light, scale(), on ? half : 0, half))
        << "light " << entry;
  }
}

// Two by two device pixels of the 200 % picture averaged against one pixel of the 100 %
// picture: the same drawing, so the two differ a little over the whole (text and fine strokes
// are drawn afresh at each size, and glyphs are hinted per size) and hardly at all over each
// knob and light, where a control drawn wrong or misplaced would show. The value displays'
// text is left out.
double meanDifference(const guikit::Frame::Image& at100, const guikit::Frame::Image& at200,
                      const Rect& area) {
  auto insideText = [](int x, int y) {
    for (const KnobPlacement& knob : kKnobs)
      if (displayRect(knob).contains(Point{x, y})) return true;
    return false;
  };
  double total = 0.0;
  long count = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      if (insideText(x, y)) continue;
      const std::uint32_t one = at100.pixels[std::size_t(y) * std::size_t(at100.width) + std::size_t(x)];
      for (int shift : {0, 8, 16}) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            sum += int(at200.pixels[std::size_t(2 * y + dy) * std::size_t(at200.width) +
                                    std::size_t(2 * x + dx)] >> shift & 0xFF);
        total += std::fabs(sum / 4.0 - double(one >> shift & 0xFF));
        ++count;
      }
    }
  return count > 0 ? total / double(count) : 0.0;
}

guikit::Frame::Image pictureAt(double scale, float delay1) {
  InProcessEffect effect;
  effect.setParameter(core::kDelay1, delay1);
  effect.setParameter(core::kFeedBack2, 0.8f);
  effect.setParameter(core::kSerialMod, 0.0f);
  effect.editor()->setScale(scale);
  effect.openOffscreen();
  return effect.frame() != nullptr ? effect.frame()->renderImage() : guikit::Frame::Image{0, 0, {}};
}

TEST(ScaledEditorPicture, HalfThe200PictureMatchesThe100One) {
  // In levels of 255, per colour channel.
  constexpr double kWholeLimit = 6.0;    // measured: 3.8
  constexpr double kControlLimit = 3.5;  // measured: 2.0 at most; a turned knob: 5.3
  const guikit::Frame::Image at100 = pictureAt(1.0, 0.3f);
  const guikit::Frame::Image at200 = pictureAt(2.0, 0.3f);
  ASSERT_EQ(at100.width, 600);
  ASSERT_EQ(at200.width, 1200);
  ASSERT_EQ(at200.height, 200);
  const double whole = meanDifference(at100, at200, Rect{0, 0, 600, 100});
  std::printf("200 %% halved against 100 %%: %.2f levels over the whole picture\n", whole);
  EXPECT_LT(whole, kWholeLimit);
  std::vector<Rect> controls;
  for (const KnobPlacement& knob : kKnobs) controls.push_back(knob.knob);
  for (int entry = 0; entry < 4; ++entry)
    controls.push_back(Rect{kFirstLight.x, kFirstLight.y + entry * kLightSpacing,
                            kFirstLight.x + 12, kFirstLight.y + entry * kLightSpacing + 6});
  for (const Rect& area : controls)
    EXPECT_LT(meanDifference(at100, at200, area), kControlLimit)
        << "control at " << area.left << "," << area.top;
  // The comparison sees a knob turned to another value.
  EXPECT_GT(meanDifference(at100, pictureAt(2.0, 0.9f), kKnobs[0].knob), kControlLimit);
}

// One gesture of the tests below, at logical points of the editor.
struct Gesture {
  const char* name;
  int knobMode;
  unsigned buttons;  // with the press; moves hold the same
  Point press;
  std::vector<Point> moves;
  float wheel;       // a wheel turn at `press` instead, when not 0
};

const Gesture kGestures[] = {
    {"Delay1 turned clockwise", guikit::kCircularMode, guikit::kLButton, {54, 31}, {{70, 47}}, 0},
    {"Delay1 over the top and back", guikit::kCircularMode, guikit::kLButton, {54, 47},
     {{38, 47}, {54, 31}, {70, 47}, {62, 34}}, 0},
    {"FeedBack1 linear, right and up", guikit::kLinearMode, guikit::kLButton, {95, 47},
     {{105, 47}, {111, 39}, {120, 20}}, 0},
    {"WetMix linear with Shift", guikit::kLinearMode, guikit::kLButton | guikit::kShift,
     {571, 47}, {{560, 60}, {540, 70}}, 0},
    {"Depth2 Ctrl-click", guikit::kCircularMode, guikit::kLButton | guikit::kControl, {329, 47}, {}, 0},
    {"Speed2 wheel", guikit::kCircularMode, 0, {370, 40}, {}, 1.0f},
    {"RandAmt wheel with Shift", guikit::kCircularMode, guikit::kShift, {417, 60}, {}, 3.0f},
    {"SerialMod light", guikit::kCircularMode, guikit::kLButton, {453, 19}, {}, 0},
    {"inverse light", guikit::kCircularMode, guikit::kLButton, {450, 35}, {}, 0},
    {"SlowMod light at its corner", guikit::kCircularMode, guikit::kLButton, {458, 66}, {}, 0},
    {"between the lights", guikit::kCircularMode, guikit::kLButton, {453, 25}, {}, 0},
    {"at the knob's last pixel", guikit::kLinearMode, guikit::kLButton, {71, 64}, {{81, 64}}, 0},
    {"just past the knob", guikit::kLinearMode, guikit::kLButton, {72, 64}, {{82, 64}}, 0},
};

// What the host heard of a gesture made at `scale` (device points of the logical ones).
std::vector<HostCall> editsOf(const Gesture& gesture, double scale) {
  InProcessEffect effect;
  effect.editor()->setScale(scale);
  effect.openOffscreen();
  effect.idle();
  guikit::Frame* frame = effect.frame();
  if (frame == nullptr) return {};
  guikit::setKnobMode(gesture.knobMode);
  effect.clearCalls();
  auto at = [scale](Point p) { return Point{toDevice(p.x, scale), toDevice(p.y, scale)}; };
  if (gesture.wheel != 0.0f) {
    frame->mouseWheel(at(gesture.press), gesture.wheel, gesture.buttons);
  } else {
    frame->mouseDown(at(gesture.press), gesture.buttons);
    for (const Point p : gesture.moves) {
      frame->mouseMoved(at(p), gesture.buttons);
      effect.idle();
    }
    frame->mouseUp(at(gesture.moves.empty() ? gesture.press : gesture.moves.back()), gesture.buttons);
  }
  guikit::setKnobMode(guikit::kCircularMode);
  return effect.editCalls();
}

TEST_P(ScaledEditor, GesturesAtScaledPointsSendWhatTheySendAt100) {
  for (const Gesture& gesture : kGestures) {
    const std::vector<HostCall> at100 = editsOf(gesture, 1.0);
    const std::vector<HostCall> scaled = editsOf(gesture, scale());
    ASSERT_EQ(scaled.size(), at100.size()) << gesture.name;
    for (std::size_t i = 0; i < at100.size(); ++i) {
      EXPECT_EQ(scaled[i].opcode, at100[i].opcode) << gesture.name << ", call " << i;
      EXPECT_EQ(scaled[i].index, at100[i].index) << gesture.name << ", call " << i;
      EXPECT_EQ(scaled[i].opt, at100[i].opt) << gesture.name << ", call " << i;
    }
  }
  // Not every gesture may be a no-op, or the comparison proves nothing.
  EXPECT_FALSE(editsOf(kGestures[0], scale()).empty());
  EXPECT_TRUE(editsOf(kGestures[12], scale()).empty() ||
              editsOf(kGestures[12], scale()).front().index != core::kDelay1);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledEditor, ::testing::ValuesIn(kScales),
                         [](const ::testing::TestParamInfo<double>& param) {
                           return "percent" + std::to_string(int(param.param * 100));
                         });

// A right click on the background opens the kit's menu of the three sizes; a choice
// resizes the editor at once, asks the host for a window of the new size, answers
// effEditGetRect with it and is written to the configuration folder.
TEST(ScaleMenu, TheUsersChoiceResizesAndIsRemembered) {
  ConfigFolder config;
  InProcessEffect effect;
  effect.openOffscreen();
  effect.idle();
  guikit::Frame* frame = effect.frame();
  ASSERT_NE(frame, nullptr);
  frame->mouseDown(Point{300, 95}, guikit::kRButton);  // the lower band
  frame->mouseUp(Point{300, 95}, guikit::kRButton);
  ASSERT_NE(frame->menu(), nullptr);
  ASSERT_EQ(frame->menu()->itemCount(), 3);
  effect.clearCalls();
  const Rect item = frame->menu()->itemRect(2);
  frame->mouseDown(Point{(item.left + item.right) / 2, (item.top + item.bottom) / 2}, guikit::kLButton);
  EXPECT_EQ(frame->menu(), nullptr);
  EXPECT_EQ(frame->scale(), 2.0);
  EXPECT_EQ(frame->pixelWidth(), 1200);
  bool asked = false;
  for (const HostCall& call : effect.calls())
    if (call.opcode == vst2::audioMasterSizeWindow) {
      EXPECT_EQ(call.index, 1200);
      EXPECT_EQ(call.value, 200);
      asked = true;
    }
  EXPECT_TRUE(asked) << "audioMasterSizeWindow";
  ERect* rect = nullptr;
  effect.dispatch(vst2::effEditGetRect, 0, 0, &rect);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->right - rect->left, 1200);
  EXPECT_EQ(rect->bottom - rect->top, 200);
  EXPECT_EQ(config.contents(), "scale=200\n");
  EXPECT_EQ(loadScalePreference(), 200);

  // Over a knob a right click does nothing; the menu then closes on a left click elsewhere.
  frame->mouseDown(Point{108, 94}, guikit::kRButton);  // Delay1 at 200 %
  EXPECT_EQ(frame->menu(), nullptr);
  frame->mouseDown(Point{600, 190}, guikit::kRButton);
  ASSERT_NE(frame->menu(), nullptr);
  frame->mouseDown(Point{10, 10}, guikit::kLButton);
  EXPECT_EQ(frame->menu(), nullptr);
  EXPECT_EQ(frame->scale(), 2.0);
}

TEST(ScalePreferenceFile, ReadsOnlyWhatItWrites) {
  ConfigFolder config;
  EXPECT_EQ(loadScalePreference(), 0) << "no file";
  EXPECT_EQ(scalePreferencePath(), config.file());
  EXPECT_TRUE(saveScalePreference(150));
  EXPECT_EQ(loadScalePreference(), 150);
  EXPECT_FALSE(saveScalePreference(175)) << "only the three sizes";
  EXPECT_EQ(loadScalePreference(), 150);
  struct Case {
    const char* text;
    int percent;
  };
  const Case cases[] = {{"scale=200\n", 200}, {"scale=200", 200},       {"# a comment\nscale=100\r\n", 100},
                        {"scale=120\n", 0},   {"scale=\n", 0},          {"scale=2x\n", 0},
                        {"", 0},              {"other=150\n", 0},       {"scale=150\nscale=200\n", 200}};
  for (const Case& c : cases) {
    std::ofstream(config.file(), std::ios::binary) << c.text;
    EXPECT_EQ(loadScalePreference(), c.percent) << c.text;
  }
  // A relative XDG_CONFIG_HOME is ignored for the home folder's .config.
  const char* home = std::getenv("HOME");
  setenv("XDG_CONFIG_HOME", "relative/folder", 1);
  if (home != nullptr && home[0] == '/') {
    EXPECT_EQ(scalePreferencePath(), std::string(home) + "/.config/quorvane/editor.conf");
  }
  // A folder that cannot be made: nothing written, no failure beyond the answer.
  setenv("XDG_CONFIG_HOME", (config.file() + "/inside-a-file").c_str(), 1);
  EXPECT_FALSE(saveScalePreference(200));
  EXPECT_EQ(loadScalePreference(), 0);
}

}  // namespace
}  // namespace editor::test
