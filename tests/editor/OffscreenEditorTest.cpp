// The editor without a window (effEditOpen with a null parent), driven through the
// effect's record: what open builds and draws, how the controls follow the parameters
// at idle and only redraw when due, and what the knobs and lights send to the host
// when they are used through the frame's mouse entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ParameterTable.h"
#include "EditorHarness.h"
#include "guikit/Control.h"
#include "guikit/ParamDisplay.h"

namespace editor::test {
namespace {

using guikit::Point;
using guikit::Rect;

// Images are stacked in one bitmap of 43 x 36 = 1548 rows. The last one starts at row 42 x 36 =
// 1512, which is the row a knob value of 1.0 selects.
constexpr int kStripImages = 43;
constexpr int kKnobSize = 36;
// The display test also uses these three channel values as limits: text drawn over this colour may
// lower red and blue and raise green, never the reverse.
constexpr std::uint32_t kDisplayBack = 0x095C51;  // 9, 92, 81
constexpr std::uint32_t kDisplayOutline = 0x000000;

// Where each knob and its value display stand, in frame pixels.
struct KnobSpot {
  // Serves three lookups at once: the parameter number in the effect, the entry in the editor's
  // control table and the tag the knob must carry.
  int index;
  Rect knob;
  Rect display;
};
// Ordered by place on the panel, left to right, not by parameter number. The order matters: the
// idle test expects redrawn displays in this sequence, and the reopen test takes element 0 to be
// parameter 0. Rectangles are left, top, right, bottom with right and bottom exclusive, so {36,
// 29, 72, 65} is 36 x 36 pixels.
const KnobSpot kKnobSpots[] = {
    {0, {36, 29, 72, 65}, {20, 65, 64, 77}},     {3, {77, 29, 113, 65}, {71, 65, 105, 77}},
    {1, {118, 29, 154, 65}, {109, 65, 153, 77}}, {2, {159, 29, 195, 65}, {158, 65, 199, 77}},
    {4, {229, 29, 265, 65}, {213, 65, 257, 77}}, {7, {270, 29, 306, 65}, {264, 65, 298, 77}},
    {5, {311, 29, 347, 65}, {302, 65, 346, 77}}, {6, {352, 29, 388, 65}, {351, 65, 392, 77}},
    {12, {399, 29, 435, 65}, {400, 65, 434, 77}}, {8, {512, 29, 548, 65}, {513, 65, 547, 77}},
    {9, {553, 29, 589, 65}, {554, 65, 588, 77}},
};

// The switch lights, top to bottom: tag, entry in the editor's control table, rectangle.
struct LightSpot {
  // A negative tag marks the inverse light: -10 belongs to parameter 10 but shows 1 minus its
  // value. It sits in table entry 14, past the fourteen parameters, so tag and entry must be kept
  // apart here.
  int tag;
  int entry;
  Rect area;
};
// The light tests index this table by position and list their expected states in the same order,
// so a new or moved row means changing those arrays too.
const LightSpot kLightSpots[] = {
    {10, 10, {447, 16, 459, 22}},
    {-10, 14, {447, 31, 459, 37}},
    {11, 11, {447, 46, 459, 52}},
    {13, 13, {447, 61, 459, 67}},
};

// Integer division rounds down, and the result still lies inside the area: {447, 16, 459, 22}
// gives (453, 19).
Point centreOf(const Rect& area) { return Point{(area.left + area.right) / 2, (area.top + area.bottom) / 2}; }

// GoogleTest builds a new fixture for each test, so no test sees another's parameters. The effect
// starts without a window; a test that needs one opens it itself, which lets it set parameters
// before the first drawing.
class OffscreenEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(effect_.record(), nullptr);
    // The pictures are registered by the editor, which the effect has created by now.
    strip_ = guikit::Bitmap::fromResource(104);
    // Two 12 x 6 pictures in one bitmap: rows 0 to 5 are the light off, rows 6 to 11 the light on.
    // The size checks below guard the row offsets used by the comparison helpers.
    light_ = guikit::Bitmap::fromResource(109);
    ASSERT_EQ(strip_->width(), kKnobSize);
    ASSERT_EQ(strip_->height(), kStripImages * kKnobSize);
    ASSERT_EQ(light_->width(), 12);
    ASSERT_EQ(light_->height(), 12);
    // Without distinct states a picture comparison would prove nothing.
    ASSERT_NE(bitmapRows(*light_, 0, 6), bitmapRows(*light_, 6, 6));
  }

  // ASSERT macros cannot be used in a function that returns a value, so a missing frame is
  // recorded with EXPECT and an empty image is handed back.
  guikit::Frame::Image render() {
    guikit::Frame* frame = effect_.frame();
    EXPECT_NE(frame, nullptr);
    return frame != nullptr ? frame->renderImage() : guikit::Frame::Image{0, 0, {}};
  }

  // The film-strip images whose pixels the knob in `area` shows.
  std::vector<int> stripImagesShown(const guikit::Frame::Image& image, const Rect& area) const {
    const Pixels shown = cut(image, area);
    // Images with the same pixels all match, so the result can hold several numbers. Callers
    // therefore look for the expected image in the list instead of comparing against a single
    // answer.
    std::vector<int> matches;
    for (int i = 0; i < kStripImages; ++i)
      if (bitmapRows(*strip_, i * kKnobSize, kKnobSize) == shown) matches.push_back(i);
    return matches;
  }

  // "on", "off", or "neither" when the area shows no half of the light bitmap.
  std::string lightShown(const guikit::Frame::Image& image, const Rect& area) const {
    // Compares the whole area pixel for pixel. The order of the two checks does not matter,
    // because SetUp has made sure that the halves differ.
    const Pixels shown = cut(image, area);
    if (shown == bitmapRows(*light_, 6, 6)) return "on";
    if (shown == bitmapRows(*light_, 0, 6)) return "off";
    return "neither";
  }

  // Joins value text and unit as a host would when it asks for them in two calls. The editor's
  // displays must show this same string, padding included.
  std::string hostDisplay(int index) {
    // Zeroed so that each buffer reads as an empty string if the call writes nothing.
    char text[256] = {};
    char label[256] = {};
    effect_.dispatch(vst2::effGetParamDisplay, index, 0, text);
    effect_.dispatch(vst2::effGetParamLabel, index, 0, label);
    return std::string(text) + label;
  }

  // Declared before the bitmaps, so it is constructed before them and destroyed after them.
  InProcessEffect effect_;
  std::unique_ptr<guikit::Bitmap> strip_;
  std::unique_ptr<guikit::Bitmap> light_;
};

TEST_F(OffscreenEditor, RectIsKnownBeforeTheFirstOpen) {
  // The effect answers by storing a pointer to its own rectangle here, so the call gets the
  // address of the pointer and the test frees nothing.
  ERect* rect = nullptr;
  EXPECT_EQ(effect_.dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->bottom, 100);
  EXPECT_EQ(rect->right, 600);
  // Asking for the size must not create the frame as a side effect.
  EXPECT_EQ(effect_.frame(), nullptr);
}

TEST_F(OffscreenEditor, OpenPlacesEveryControlWithItsParameterValue) {
  EXPECT_EQ(effect_.dispatch(vst2::effEditOpen, 0, 0, nullptr), 1);
  guikit::Frame* frame = effect_.frame();
  ASSERT_NE(frame, nullptr);
  // With a null parent there is no system window, so the id stays 0 although the frame exists and
  // can be drawn.
  EXPECT_EQ(frame->windowId(), 0u);
  EXPECT_EQ(frame->getSize(), (Rect{0, 0, 600, 100}));
  EnsembleEditor* editor = effect_.editor();
  ASSERT_NE(editor, nullptr);

  for (const KnobSpot& spot : kKnobSpots) {
    SCOPED_TRACE("parameter " + std::to_string(spot.index));
    guikit::Control* knob = editor->control(spot.index);
    guikit::ParamDisplay* display = editor->display(spot.index);
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(knob->getRect(), spot.knob);
    EXPECT_EQ(knob->getTag(), spot.index);
    // Exact float comparison on purpose: the value must reach the control unchanged, with no
    // rounding on the way.
    EXPECT_EQ(knob->getValue(), effect_.getParameter(spot.index));
    EXPECT_EQ(display->getRect(), spot.display);
    EXPECT_EQ(display->getValue(), effect_.getParameter(spot.index));
  }
  for (const LightSpot& spot : kLightSpots) {
    SCOPED_TRACE("light " + std::to_string(spot.tag));
    guikit::Control* light = editor->control(spot.entry);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->getRect(), spot.area);
    EXPECT_EQ(light->getTag(), spot.tag);
  }
  // The switches have lights only.
  for (int index : {10, 11, 13}) EXPECT_EQ(editor->display(index), nullptr) << index;
  // One past the last entry: the table holds fourteen parameters and the inverse light, 0 to 14.
  // Asking beyond it gives null, and entry 14 has a light but no display.
  EXPECT_EQ(editor->control(15), nullptr);
  EXPECT_EQ(editor->display(14), nullptr);
}

TEST_F(OffscreenEditor, KnobsShowTheStripImageOfTheirValue) {
  // The cases sit on both sides of an image boundary: 0.0237 x 1512 = 35.8 gives row 35, still
  // image 0, while 0.0242 x 1512 = 36.6 gives row 36, image 1. Likewise 0.999 gives row 1510 and
  // image 41, so the last image appears just at the very end.
  struct Case {
    float value;
    int image;
  };
  // n = trunc(v x 1512); image n / 36 below 1512, row n from there.
  const Case cases[] = {{0.0f, 0},   {0.02f, 0},   {0.0237f, 0}, {0.0242f, 1}, {0.03f, 1},
                        {0.5f, 21},  {0.8f, 33},   {0.999f, 41}, {1.0f, 42}};
  for (const Case& c : cases) {
    SCOPED_TRACE("value " + std::to_string(c.value));
    // A new effect for each value, with the parameters set before opening, so this checks the
    // first drawing and not a later redraw at idle.
    InProcessEffect effect;
    for (const KnobSpot& spot : kKnobSpots) effect.setParameter(spot.index, c.value);
    effect.openOffscreen();
    ASSERT_NE(effect.frame(), nullptr);
    const guikit::Frame::Image image = effect.frame()->renderImage();
    for (const KnobSpot& spot : kKnobSpots) {
      const std::vector<int> shown = stripImagesShown(image, spot.knob);
      EXPECT_NE(std::find(shown.begin(), shown.end(), c.image), shown.end())
          << "knob of parameter " << spot.index << " shows "
          << (shown.empty() ? std::string("no strip image") : "image " + std::to_string(shown[0]));
    }
  }
}

TEST_F(OffscreenEditor, LightsShowTheHalfOfTheirState) {
  struct Case {
    float serialMod, negDelay, slowMod;
    const char* expected[4];  // tag 10, inverse, NegDelay, SlowMod
  };
  // The last row shows that a light is lit by any value above zero, even 0.01. At SerialMod 0.5
  // the inverse light has 1 - 0.5 = 0.5, so both lights of that parameter are on together.
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f, {"off", "on", "off", "off"}},
      {1.0f, 1.0f, 1.0f, {"on", "off", "on", "on"}},
      {0.5f, 0.3f, 0.01f, {"on", "on", "on", "on"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("SerialMod " + std::to_string(c.serialMod));
    InProcessEffect effect;
    effect.setParameter(10, c.serialMod);
    effect.setParameter(11, c.negDelay);
    effect.setParameter(13, c.slowMod);
    effect.openOffscreen();
    ASSERT_NE(effect.frame(), nullptr);
    const guikit::Frame::Image image = effect.frame()->renderImage();
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(lightShown(image, kLightSpots[i].area), c.expected[i]) << "light " << kLightSpots[i].tag;
  }
}

TEST_F(OffscreenEditor, DisplaysShowTheEffectsTextAndLabel) {
  // The delay texts are the value times 50 ms: 1.0 reads 50.00 ms here, and parameter 0 at its
  // starting value 0.25 reads 12.50 ms. The other cases rely on the values program 0 starts with.
  effect_.setParameter(4, 1.0f);
  effect_.openOffscreen();
  EnsembleEditor* editor = effect_.editor();
  ASSERT_NE(editor, nullptr);
  struct Case {
    int index;
    const char* text;
  };
  const Case cases[] = {{0, "12.50 ms"},  {1, "37.50 ms"},  {2, "     20 "},
                        {3, "    -69 %"}, {4, "50.00 ms"},  {8, "     50 %"},
                        {12, "      0 %"}};
  for (const Case& c : cases) {
    ASSERT_NE(editor->display(c.index), nullptr);
    EXPECT_EQ(editor->display(c.index)->text(), c.text) << "parameter " << c.index;
    char text[256] = {};
    // The text is fetched by a second route, from the editor directly, and must agree with what
    // the display control holds.
    editor->displayText(c.index, text);
    EXPECT_STREQ(text, c.text) << "parameter " << c.index;
  }

  const guikit::Frame::Image image = render();
  for (const KnobSpot& spot : kKnobSpots) {
    SCOPED_TRACE("display of parameter " + std::to_string(spot.index));
    EXPECT_EQ(editor->display(spot.index)->text(), hostDisplay(spot.index));
    const Rect& box = spot.display;
    // The start values describe an empty text range. If no letter is found, both margins come out
    // as the full box width, 44 for {20, 65, 64, 77}, and the strict comparison at the end fails
    // as well.
    int textLeft = box.right, textRight = box.left - 1, strongGreen = 0, foreign = 0;
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) {
        const std::uint32_t pixel = rgb(image.pixels[std::size_t(y) * std::size_t(image.width) + std::size_t(x)]);
        // Right and bottom are exclusive, so the outline's last column and row are one less. These
        // pixels must be pure outline colour and take no part in the text search.
        const bool edge = x == box.left || x == box.right - 1 || y == box.top || y == box.bottom - 1;
        if (edge) {
          foreign += pixel != kDisplayOutline;
          continue;
        }
        if (pixel == kDisplayBack) continue;
        const int red = int(pixel >> 16), green = int((pixel >> 8) & 0xFF), blue = int(pixel & 0xFF);
        // Green letters over the back colour: red and blue only fall, green only rises.
        if (red > 9 || blue > 81 || green < 92) ++foreign;
        // Faint pixels between back colour and green pass the check above, so a nearly invisible
        // text would too. This count demands at least one pixel close to full green.
        if (green >= 200 && red <= 3 && blue <= 30) ++strongGreen;
        textLeft = std::min(textLeft, x);
        textRight = std::max(textRight, x);
      }
    }
    EXPECT_EQ(foreign, 0) << "pixels that are neither outline, back colour nor green text";
    EXPECT_GT(strongGreen, 0) << "no text drawn in green";
    // Right-aligned: the letters lie nearer the right edge than the left.
    EXPECT_LT(box.right - 1 - textRight, textLeft - box.left);
  }
}

TEST_F(OffscreenEditor, ProgramChangeMovesEveryControlAtTheNextIdle) {
  effect_.openOffscreen();
  EnsembleEditor* editor = effect_.editor();
  ASSERT_NE(editor, nullptr);
  // Program 0 away from the defaults every program starts with.
  const float changed[] = {0.9f, 0.1f, 0.8f, 0.95f, 0.85f, 0.05f, 0.7f,
                             0.65f, 0.2f, 0.15f, 0.0f, 1.0f, 0.6f, 0.0f};
  static_assert(std::size(changed) == core::kNumParameters);
  // Parameter 10 becomes 0, which puts the inverse light at 1; parameter 13 becomes 0, so the
  // program change will switch it as well.
  for (int index = 0; index < core::kNumParameters; ++index) effect_.setParameter(index, changed[index]);
  // Brings the controls to the new values first. Without this idle the remembered values and draw
  // counts would still be those from opening.
  effect_.idle();

  std::vector<guikit::Control*> all;
  for (int entry = 0; entry < 15; ++entry) all.push_back(editor->control(entry));
  for (const KnobSpot& spot : kKnobSpots) all.push_back(editor->display(spot.index));
  // Fifteen control entries plus eleven knob displays.
  ASSERT_EQ(all.size(), 26u);
  for (guikit::Control* control : all) ASSERT_NE(control, nullptr);
  std::vector<float> before;
  std::vector<unsigned> draws;
  for (guikit::Control* control : all) {
    before.push_back(control->getValue());
    draws.push_back(control->drawCount());
  }
  EXPECT_EQ(editor->control(0)->getValue(), 0.9f);
  EXPECT_EQ(editor->control(14)->getValue(), 1.0f);

  effect_.dispatch(vst2::effSetProgram, 0, 1);
  ASSERT_EQ(effect_.dispatch(vst2::effGetProgram), 1);
  // The program change by itself must neither move nor draw a control; that work waits for the
  // idle call.
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->getValue(), before[i]) << "control " << i << " moved before the idle";
    EXPECT_EQ(all[i]->drawCount(), draws[i]) << "control " << i << " drawn before the idle";
  }

  effect_.idle();
  for (int index = 0; index < core::kNumParameters; ++index)
    EXPECT_EQ(editor->control(index)->getValue(), effect_.getParameter(index)) << index;
  // The new program has SerialMod at 1, so the inverse light goes from 1 to 0.
  EXPECT_EQ(editor->control(14)->getValue(), 1.0f - effect_.getParameter(10));
  for (const KnobSpot& spot : kKnobSpots)
    EXPECT_EQ(editor->display(spot.index)->getValue(), effect_.getParameter(spot.index)) << spot.index;
  // Every value differs from program 0's, so every control was drawn once more.
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_NE(all[i]->getValue(), before[i]) << "control " << i;
    // Exactly one more, not at least one. Displays 2 and 6 are due twice over, for their own new
    // value and for the SlowMod change, and must still be drawn once.
    EXPECT_EQ(all[i]->drawCount(), draws[i] + 1) << "control " << i;
  }
}

TEST_F(OffscreenEditor, IdleRedrawsOnlyTheControlsThatAreDue) {
  struct Change {
    int index;
    float value;
  };
  // The redrawn names are compared as an ordered list: controls by table entry first, then
  // displays in the order of kKnobSpots. SlowMod makes displays 2 and 6 due whenever it is set,
  // even to the value it has, whereas a knob set to the value it shows stays untouched. Index 14
  // is a control entry but no parameter, so setting it must not reach the inverse light.
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::vector<std::string> redrawn;
  };
  // Program 0 starts with Delay1 0.25, SerialMod 1, NegDelay 0, SlowMod 1.
  const Case cases[] = {
      {"the value a knob already shows", {{0, 0.25f}}, {}},
      {"away and back before the idle", {{0, 0.9f}, {0, 0.25f}}, {}},
      {"a new Delay1", {{0, 0.6f}}, {"control 0", "display 0"}},
      {"SlowMod off", {{13, 0.0f}}, {"control 13", "display 2", "display 6"}},
      {"SlowMod set to what it is", {{13, 1.0f}}, {"display 2", "display 6"}},
      {"SerialMod off", {{10, 0.0f}}, {"control 10", "control 14"}},
      {"SerialMod half way", {{10, 0.5f}}, {"control 10", "control 14"}},
      {"NegDelay on", {{11, 1.0f}}, {"control 11"}},
      {"index 14", {{14, 0.3f}}, {}},
      {"index -1", {{-1, 0.3f}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InProcessEffect effect;
    effect.openOffscreen();
    // Settles anything left over from opening, so that the counts taken below start from a quiet
    // editor.
    effect.idle();
    EnsembleEditor* editor = effect.editor();
    ASSERT_NE(editor->control(0), nullptr);
    std::vector<std::pair<std::string, guikit::Control*>> all;
    for (int entry = 0; entry < 15; ++entry)
      all.emplace_back("control " + std::to_string(entry), editor->control(entry));
    for (const KnobSpot& spot : kKnobSpots)
      all.emplace_back("display " + std::to_string(spot.index), editor->display(spot.index));
    // Runs parallel to the list of controls: position i holds the count of the control at position
    // i.
    std::vector<unsigned> draws;
    for (const auto& [name, control] : all) draws.push_back(control->drawCount());

    for (const Change& change : c.changes) effect.setParameter(change.index, change.value);
    effect.idle();
    std::vector<std::string> redrawn;
    for (std::size_t i = 0; i < all.size(); ++i) {
      // Draw counts only matter as differences, since opening has already drawn the controls. Two
      // changes before one idle, as in the away-and-back case, must not add up to two draws.
      const unsigned extra = all[i].second->drawCount() - draws[i];
      EXPECT_LE(extra, 1u) << all[i].first;
      if (extra > 0) redrawn.push_back(all[i].first);
    }
    EXPECT_EQ(redrawn, c.redrawn);
  }
}

TEST_F(OffscreenEditor, ClickingALightAutomatesItsParameter) {
  // The sent value is the parameter's, not the light's: switching the inverse light on sends 0 for
  // parameter 10. At 0.5 that light already looks lit, yet a click takes it to fully on, so 0 is
  // sent and the SerialMod light goes out.
  struct Case {
    const char* name;
    float serialMod, negDelay, slowMod;
    int light;  // position in kLightSpots
    VstInt32 index;
    float sent;
    const char* after[4];
  };
  const Case cases[] = {
      {"inverse light off to on", 1.0f, 0.0f, 1.0f, 1, 10, 0.0f, {"off", "on", "off", "on"}},
      {"inverse light on to off", 0.0f, 0.0f, 1.0f, 1, 10, 1.0f, {"on", "off", "off", "on"}},
      {"inverse light at SerialMod 0.5", 0.5f, 0.0f, 1.0f, 1, 10, 0.0f, {"off", "on", "off", "on"}},
      {"SerialMod light off to on", 0.0f, 0.0f, 1.0f, 0, 10, 1.0f, {"on", "off", "off", "on"}},
      {"NegDelay light on", 1.0f, 0.0f, 1.0f, 2, 11, 1.0f, {"on", "off", "on", "on"}},
      {"SlowMod light off", 1.0f, 0.0f, 1.0f, 3, 13, 0.0f, {"on", "off", "off", "off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InProcessEffect effect;
    effect.setParameter(10, c.serialMod);
    effect.setParameter(11, c.negDelay);
    effect.setParameter(13, c.slowMod);
    effect.openOffscreen();
    effect.idle();
    // Drops whatever the setup made the effect tell the host, so the list checked below holds the
    // click's calls alone.
    effect.clearCalls();
    guikit::Frame* frame = effect.frame();
    ASSERT_NE(frame, nullptr);
    const Point where = centreOf(kLightSpots[c.light].area);
    frame->mouseDown(where, guikit::kLButton);
    frame->mouseUp(where, guikit::kLButton);
    // The click changes one light directly; its partner on the same parameter follows at idle, so
    // the picture is taken after it.
    effect.idle();

    const std::vector<HostCall> calls = effect.editCalls();
    ASSERT_EQ(calls.size(), 1u) << "one automation, no edit brackets";
    EXPECT_EQ(calls[0].opcode, vst2::audioMasterAutomate);
    EXPECT_EQ(calls[0].index, c.index);
    EXPECT_EQ(calls[0].opt, c.sent);
    EXPECT_EQ(effect.getParameter(c.index), c.sent);
    const guikit::Frame::Image image = frame->renderImage();
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(lightShown(image, kLightSpots[i].area), c.after[i]) << "light " << kLightSpots[i].tag;
  }
}

TEST_F(OffscreenEditor, ReopenedWindowShowsTheCurrentValues) {
  effect_.openOffscreen();
  effect_.idle();
  // Left for an idle that never comes: the window closes first.
  effect_.setParameter(5, 0.1f);
  // Not set again later, so the 35.00 ms expected below (0.7 x 50) proves that a change still
  // pending at the close is not lost.
  effect_.setParameter(4, 0.7f);
  effect_.closeEditor();
  EXPECT_EQ(effect_.frame(), nullptr);
  // Changed while closed.
  effect_.setParameter(0, 0.8f);
  effect_.setParameter(5, 0.9f);
  effect_.setParameter(10, 0.0f);
  effect_.setParameter(11, 1.0f);

  effect_.openOffscreen();
  effect_.idle();
  EnsembleEditor* editor = effect_.editor();
  ASSERT_NE(editor->control(0), nullptr);
  for (int index = 0; index < core::kNumParameters; ++index)
    EXPECT_EQ(editor->control(index)->getValue(), effect_.getParameter(index)) << index;
  // Parameter 5 was set to 0.1 before the close and to 0.9 after it; the later value must win over
  // the one left pending.
  EXPECT_EQ(editor->control(5)->getValue(), 0.9f);
  EXPECT_EQ(editor->control(14)->getValue(), 1.0f);
  EXPECT_EQ(editor->display(0)->text(), "40.00 ms");
  EXPECT_EQ(editor->display(4)->text(), "35.00 ms");
  const guikit::Frame::Image image = render();
  const std::vector<int> shown = stripImagesShown(image, kKnobSpots[0].knob);
  // Value 0.8 gives row 1209 of the strip, and 1209 / 36 is image 33.
  EXPECT_NE(std::find(shown.begin(), shown.end(), 33), shown.end());
  EXPECT_EQ(lightShown(image, kLightSpots[0].area), "off");
  EXPECT_EQ(lightShown(image, kLightSpots[1].area), "on");
  EXPECT_EQ(lightShown(image, kLightSpots[2].area), "on");
}

TEST_F(OffscreenEditor, WindowsComeAndGoWithoutLeavingPictures) {
  // The fixture already holds an effect and two bitmaps of its own, so this count is not zero and
  // the test compares differences.
  const long withoutEffect = guikit::Bitmap::liveCount();
  {
    InProcessEffect effect;
    // The effect may hold pictures without a window, so this level is kept apart from the one with
    // no effect at all.
    const long closed = guikit::Bitmap::liveCount();
    effect.openOffscreen();
    const long open = guikit::Bitmap::liveCount();
    // A second open replaces the window.
    effect.openOffscreen();
    EXPECT_NE(effect.frame(), nullptr);
    // A replaced window must give back its pictures; otherwise the count would rise with the
    // second open.
    EXPECT_EQ(guikit::Bitmap::liveCount(), open);
    effect.idle();
    effect.closeEditor();
    EXPECT_EQ(guikit::Bitmap::liveCount(), closed);
    effect.closeEditor();  // closing a closed window changes nothing
    EXPECT_EQ(guikit::Bitmap::liveCount(), closed);
    // Repeated rounds let a picture lost in each cycle add up and show.
    for (int round = 0; round < 3; ++round) {
      effect.openOffscreen();
      effect.idle();
      effect.closeEditor();
    }
    EXPECT_EQ(guikit::Bitmap::liveCount(), closed);
    // Closing the effect with its window open takes the window down first.
    effect.openOffscreen();
    // Leaves a change waiting for idle when the effect closes, so the teardown also meets controls
    // that are still due.
    effect.setParameter(0, 0.3f);
    effect.close();
  }
  EXPECT_EQ(guikit::Bitmap::liveCount(), withoutEffect);
}

// Knob behaviour through the frame's mouse entry points, on the Delay1 knob
// (36, 29 - 72, 65; centre 54, 47).
struct MouseAction {
  enum Kind { down, move, up, wheel } kind;
  Point where;
  // Holds the mouse button together with modifier keys such as Shift, Ctrl and Alt as one set of
  // bits.
  unsigned buttons;
  // Read for wheel actions alone; the default lets the other kinds leave it out. Positive raises
  // the value.
  float distance = 0.0f;
};

struct Sent {
  VstInt32 opcode;
  // The brackets carry a 0 here that is never compared.
  float value;  // automation only
};

struct KnobCase {
  const char* name;
  // Sent to the effect as the knob mode: 0 gives the circular cases in the table, 2 the linear
  // ones.
  int knobMode;
  float start;
  std::vector<MouseAction> actions;
  std::vector<Sent> sent;
  float final;
};

constexpr unsigned L = guikit::kLButton;
constexpr VstInt32 kBegin = vst2::audioMasterBeginEdit;
constexpr VstInt32 kEnd = vst2::audioMasterEndEdit;
constexpr VstInt32 kAutomate = vst2::audioMasterAutomate;
// Points 16 pixels from the knob's centre. In circular mode the angle decides the value over a 270
// degree range: top is 0.5, and a quarter turn adds or takes a third, so right is 0.833333 and
// left 0.166667. The centre has no angle, and moving there sends nothing.
constexpr Point kTop{54, 31}, kRight{70, 47}, kLeft{38, 47}, kCentre{54, 47};
// The two ends of the range, 14 pixels across and down from the centre: lower left is 0, lower
// right is 1, and the dead sector lies between them.
constexpr Point kLowerLeft{40, 61}, kLowerRight{68, 61};

using Kind = MouseAction::Kind;

// Circular: from 0.2, a pointer at 0.833333 is 0.63 away, more than half the range, so the knob
// stops at 0. Linear: 200 pixels cover the range and right and up add, so 10 pixels give 0.05;
// with Shift, 30 pixels give 0.1 instead of 0.15. A wheel step is 0.1, or 0.01 with Shift. Wheel
// and Ctrl-click automate without edit brackets. Ctrl-click goes to the knob's default of 0.5, not
// to the 0.25 the program starts with.
const KnobCase kKnobCases[] = {
    {"drag around the knob", 0, 0.5f,
     {{Kind::down, kTop, L}, {Kind::move, kRight, L}, {Kind::move, kTop, L},
      {Kind::move, kLeft, L}, {Kind::up, kLeft, L}},
     {{kBegin, 0}, {kAutomate, 0.833333f}, {kAutomate, 0.5f}, {kAutomate, 0.166667f}, {kEnd, 0}},
     0.166667f},
    {"a jump of more than half the range stops at the near end", 0, 0.2f,
     {{Kind::down, kTop, L}, {Kind::move, kRight, L}, {Kind::up, kRight, L}},
     {{kBegin, 0}, {kAutomate, 0.0f}, {kEnd, 0}},
     0.0f},
    {"a move that changes nothing sends nothing", 0, 0.5f,
     {{Kind::down, kTop, L}, {Kind::move, kRight, L}, {Kind::move, kRight, L},
      {Kind::move, kCentre, L}, {Kind::up, kRight, L}},
     {{kBegin, 0}, {kAutomate, 0.833333f}, {kEnd, 0}},
     0.833333f},
    {"no swing across the dead sector", 0, 0.2f,
     {{Kind::down, kTop, L}, {Kind::move, kLowerLeft, L}, {Kind::move, kLowerRight, L},
      {Kind::up, kLowerRight, L}},
     {{kBegin, 0}, {kAutomate, 0.0f}, {kEnd, 0}},
     0.0f},
    {"wheel", 0, 0.5f,
     {{Kind::wheel, kCentre, 0, 1.0f}, {Kind::wheel, kCentre, 0, 1.0f},
      {Kind::wheel, kCentre, 0, -1.0f}, {Kind::wheel, kCentre, guikit::kShift, 1.0f}},
     {{kAutomate, 0.6f}, {kAutomate, 0.7f}, {kAutomate, 0.6f}, {kAutomate, 0.61f}},
     0.61f},
    {"wheel stops at the ends", 0, 0.95f,
     {{Kind::wheel, kCentre, 0, 1.0f}, {Kind::wheel, kCentre, 0, 1.0f}},
     {{kAutomate, 1.0f}},
     1.0f},
    {"Ctrl-click", 0, 0.2f,
     {{Kind::down, kRight, L | guikit::kControl}, {Kind::up, kRight, L | guikit::kControl}},
     {{kAutomate, 0.5f}},
     0.5f},
    {"Ctrl-click at the default", 0, 0.5f,
     {{Kind::down, kRight, L | guikit::kControl}, {Kind::up, kRight, L | guikit::kControl}},
     {},
     0.5f},
    {"right button does not drag", 0, 0.2f,
     {{Kind::down, kTop, guikit::kRButton}, {Kind::move, kRight, guikit::kRButton},
      {Kind::up, kRight, guikit::kRButton}},
     {},
     0.2f},
    {"linear: right and up", 2, 0.5f,
     {{Kind::down, kCentre, L}, {Kind::move, {64, 47}, L}, {Kind::move, {64, 37}, L},
      {Kind::up, {64, 37}, L}},
     {{kBegin, 0}, {kAutomate, 0.55f}, {kAutomate, 0.6f}, {kEnd, 0}},
     0.6f},
    {"linear: left and down", 2, 0.5f,
     {{Kind::down, kCentre, L}, {Kind::move, {34, 47}, L}, {Kind::move, {34, 67}, L},
      {Kind::up, {34, 67}, L}},
     {{kBegin, 0}, {kAutomate, 0.4f}, {kAutomate, 0.3f}, {kEnd, 0}},
     0.3f},
    {"linear with Shift", 2, 0.5f,
     {{Kind::down, kCentre, L}, {Kind::move, {84, 47}, L | guikit::kShift},
      {Kind::up, {84, 47}, L}},
     {{kBegin, 0}, {kAutomate, 0.6f}, {kEnd, 0}},
     0.6f},
    {"linear stops at the ends", 2, 0.9f,
     {{Kind::down, kCentre, L}, {Kind::move, {154, 47}, L}, {Kind::move, {164, 47}, L},
      {Kind::up, {164, 47}, L}},
     {{kBegin, 0}, {kAutomate, 1.0f}, {kEnd, 0}},
     1.0f},
    {"Alt turns linear into circular", 2, 0.5f,
     {{Kind::down, kTop, L | guikit::kAlt}, {Kind::move, kRight, L | guikit::kAlt},
      {Kind::up, kRight, L}},
     {{kBegin, 0}, {kAutomate, 0.833333f}, {kEnd, 0}},
     0.833333f},
    {"Alt turns circular into linear", 0, 0.5f,
     {{Kind::down, kTop, L | guikit::kAlt}, {Kind::move, {74, 31}, L | guikit::kAlt},
      {Kind::up, {74, 31}, L}},
     {{kBegin, 0}, {kAutomate, 0.6f}, {kEnd, 0}},
     0.6f},
};

class KnobMouse : public ::testing::TestWithParam<KnobCase> {
 protected:
  // Also runs when an ASSERT has ended the test early, so a linear case cannot change the mode for
  // the cases after it.
  void TearDown() override {
    // The knob mode is one for the whole kit.
    guikit::setKnobMode(guikit::kCircularMode);
  }
};

TEST_P(KnobMouse, SendsWhatTheMoveMeans) {
  const KnobCase& c = GetParam();
  InProcessEffect effect;
  effect.setParameter(0, c.start);
  effect.openOffscreen();
  effect.idle();
  // The mode is set after opening and before the call list is cleared, so the gesture starts in
  // the wanted mode with an empty record.
  ASSERT_EQ(effect.dispatch(vst2::effSetEditKnobMode, 0, c.knobMode), 1);
  effect.clearCalls();
  guikit::Frame* frame = effect.frame();
  ASSERT_NE(frame, nullptr);
  for (const MouseAction& action : c.actions) {
    switch (action.kind) {
      case Kind::down: frame->mouseDown(action.where, action.buttons); break;
      case Kind::move: frame->mouseMoved(action.where, action.buttons); break;
      case Kind::up: frame->mouseUp(action.where, action.buttons); break;
      case Kind::wheel: frame->mouseWheel(action.where, action.distance, action.buttons); break;
    }
  }
  effect.idle();

  const std::vector<HostCall> calls = effect.editCalls();
  // Must stop the test on a mismatch, since the loop below uses the same index for both lists.
  ASSERT_EQ(calls.size(), c.sent.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(calls[i].opcode, c.sent[i].opcode);
    EXPECT_EQ(calls[i].index, 0);
    if (c.sent[i].opcode == kAutomate) {
      // The table gives rounded decimals, 0.833333 for 5/6, so a small tolerance is needed here.
      EXPECT_NEAR(calls[i].opt, c.sent[i].value, 1e-5);
    }
  }
  EXPECT_NEAR(effect.getParameter(0), c.final, 1e-5);
  // No tolerance here: after the idle, knob and display must hold the very value the effect has.
  EXPECT_EQ(effect.editor()->control(0)->getValue(), effect.getParameter(0));
  EXPECT_EQ(effect.editor()->display(0)->getValue(), effect.getParameter(0));
}

// GoogleTest accepts no spaces or punctuation in test names, so these are dropped: "linear: right
// and up" becomes "linearrightandup". Case names must stay non-empty and distinct after that, or
// the suite cannot be registered.
std::string knobCaseName(const ::testing::TestParamInfo<KnobCase>& param) {
  std::string name;
  for (const char* c = param.param.name; *c != 0; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Delay1, KnobMouse, ::testing::ValuesIn(kKnobCases), knobCaseName);

}  // namespace
}  // namespace editor::test
