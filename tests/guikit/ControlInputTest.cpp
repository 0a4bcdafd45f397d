// Knob and switch behaviour driven through the frame's input entry points, with a
// recording owner and listener standing in for the editor.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BmpWriter.h"
#include "guikit/AnimKnob.h"
#include "guikit/Bitmap.h"
#include "guikit/Frame.h"
#include "guikit/OnOffButton.h"

namespace guikit::test {
namespace {

// Writes every call it gets into one log, so tests can check the order of events.
struct Recorder : FrameOwner, ControlListener {
  std::vector<std::string> log;
  std::vector<float> values;  // value at each valueChanged
  DrawContext* lastContext = nullptr;

  void beginEdit(int tag) override { log.push_back("begin " + std::to_string(tag)); }
  void endEdit(int tag) override { log.push_back("end " + std::to_string(tag)); }
  void doIdleStuff() override { log.push_back("idle"); }
  void valueChanged(DrawContext* context, Control* control) override {
    log.push_back("changed " + std::to_string(control->getTag()));
    values.push_back(control->getValue());
    lastContext = context;
  }
};

// A 100 x 100 knob whose centre is (50, 50); the frame has never drawn it, so each test
// marks it drawn first to see only the changes it makes.
class KnobInput : public ::testing::Test {
 protected:
  KnobInput() {
    knob_ = frame_.addView(std::make_unique<AnimKnob>(Rect{0, 0, 100, 100}, &recorder_, 7, 2, 100, nullptr, Point{}));
    setKnobMode(kCircularMode);
  }
  ~KnobInput() override { setKnobMode(kCircularMode); }

  void start(float value) {
    knob_->setValue(value);
    frame_.idle();
    recorder_.log.clear();
    recorder_.values.clear();
  }
  // One press, the moves, one release, with the same modifiers throughout.
  void drag(Point press, const std::vector<Point>& moves, unsigned modifiers = 0) {
    frame_.mouseDown(press, kLButton | modifiers);
    for (const Point p : moves) {
      frame_.mouseMoved(p, kLButton | modifiers);
      frame_.idle();  // what the owner's doIdleStuff would do
    }
    frame_.mouseUp(moves.empty() ? press : moves.back(), kLButton | modifiers);
  }

  Recorder recorder_;
  Frame frame_{Rect{0, 0, 120, 120}, nullptr, &recorder_};
  AnimKnob* knob_;
};

TEST_F(KnobInput, CircularAngleMapping) {
  struct Case {
    const char* name;
    Point where;
    float value;
  };
  const Case cases[] = {
      {"lower left", {20, 80}, 0.0f},
      {"left", {10, 50}, 1.0f / 6.0f},
      {"upper left", {20, 20}, 1.0f / 3.0f},
      {"top", {50, 10}, 0.5f},
      {"right", {90, 50}, 5.0f / 6.0f},
      {"lower right", {80, 80}, 1.0f},
      {"dead sector, left of the bottom", {45, 95}, 0.0f},
      {"dead sector, right of the bottom", {55, 95}, 1.0f},
      {"outside the knob still follows the angle", {115, 50}, 5.0f / 6.0f},
  };
  for (const Case& c : cases) {
    // Start next to the expected value so the jump rule stays out of the way.
    start(c.value < 0.5f ? c.value + 0.2f : c.value - 0.2f);
    drag(Point{50, 50}, {c.where});
    EXPECT_NEAR(knob_->getValue(), c.value, 1e-5) << c.name;
  }
}

TEST_F(KnobInput, CircularDragReportsEditsAndIdle) {
  start(0.4f);
  drag(Point{50, 5}, {Point{50, 10}, Point{50, 10}, Point{90, 50}});
  // The press itself does not move the value; the first move does.
  EXPECT_EQ(recorder_.log, (std::vector<std::string>{"begin 7", "changed 7", "idle", "idle",
                                                     "changed 7", "idle", "end 7"}));
  ASSERT_EQ(recorder_.values.size(), 2u);
  EXPECT_NEAR(recorder_.values[0], 0.5f, 1e-6);
  EXPECT_NEAR(recorder_.values[1], 5.0f / 6.0f, 1e-6);
  EXPECT_EQ(recorder_.lastContext, frame_.drawContext());
}

TEST_F(KnobInput, PressAloneKeepsTheValue) {
  start(0.2f);
  frame_.mouseDown(Point{90, 50}, kLButton);
  EXPECT_FLOAT_EQ(knob_->getValue(), 0.2f);
  EXPECT_EQ(recorder_.log, (std::vector<std::string>{"begin 7"}));
  frame_.mouseUp(Point{90, 50}, kLButton);
  EXPECT_EQ(recorder_.log.back(), "end 7");
}

// A move of more than half the range stops at the end on the side of the previous value.
TEST_F(KnobInput, CircularJumpRule) {
  struct Case {
    const char* name;
    float start;
    std::vector<Point> moves;
    float value;
  };
  const Case cases[] = {
      {"from 0.9 across the bottom", 0.9f, {{22, 78}}, 1.0f},
      {"from 0.1 across the bottom", 0.1f, {{78, 78}}, 0.0f},
      {"first move measured from the value at press", 0.95f, {{10, 50}}, 1.0f},
      {"step by step over the top is no jump", 0.1f, {{20, 20}, {50, 10}, {80, 20}, {80, 80}}, 1.0f},
      {"exactly half the range is allowed", 0.5f, {{20, 80}}, 0.0f},
  };
  for (const Case& c : cases) {
    start(c.start);
    drag(Point{50, 50}, c.moves);
    EXPECT_NEAR(knob_->getValue(), c.value, 1e-5) << c.name;
  }
}

TEST_F(KnobInput, LinearDragPerPixel) {
  struct Case {
    const char* name;
    int mode;
    unsigned modifiers;
    std::vector<Point> moves;
    float value;
  };
  const Case cases[] = {
      {"right 10", kLinearMode, 0, {{60, 50}}, 0.55f},
      {"up 10, right 10", kLinearMode, 0, {{60, 50}, {60, 40}}, 0.6f},
      {"left 20", kLinearMode, 0, {{30, 50}}, 0.4f},
      {"down and left cancel up and right", kLinearMode, 0, {{60, 40}, {50, 50}}, 0.5f},
      {"Shift: 1/300", kLinearMode, kShift, {{80, 50}}, 0.6f},
      {"limited to 1", kLinearMode, 0, {{200, -200}}, 1.0f},
      {"limited to 0", kLinearMode, 0, {{-100, 200}}, 0.0f},
      {"back from the limit at once", kLinearMode, 0, {{200, 50}, {190, 50}}, 0.95f},
      {"Alt turns circular into linear", kCircularMode, kAlt, {{60, 50}}, 0.55f},
      {"Alt turns linear into circular", kLinearMode, kAlt, {{90, 50}}, 5.0f / 6.0f},
  };
  for (const Case& c : cases) {
    setKnobMode(c.mode);
    start(0.5f);
    drag(Point{50, 50}, c.moves, c.modifiers);
    EXPECT_NEAR(knob_->getValue(), c.value, 1e-5) << c.name;
  }
}

TEST_F(KnobInput, ShiftIsReadOnEveryMove) {
  setKnobMode(kLinearMode);
  start(0.5f);
  frame_.mouseDown(Point{50, 50}, kLButton);
  frame_.mouseMoved(Point{70, 50}, kLButton);           // +0.1
  frame_.mouseMoved(Point{100, 50}, kLButton | kShift);  // +0.1
  frame_.mouseUp(Point{100, 50}, kLButton);
  EXPECT_NEAR(knob_->getValue(), 0.7f, 1e-5);
}

TEST_F(KnobInput, NoChangeNoNotification) {
  setKnobMode(kLinearMode);
  start(1.0f);
  drag(Point{50, 50}, {{60, 50}, {60, 50}});
  EXPECT_EQ(recorder_.log, (std::vector<std::string>{"begin 7", "idle", "idle", "end 7"}));
}

TEST_F(KnobInput, ControlClickRestoresTheDefault) {
  start(0.9f);
  frame_.mouseDown(Point{10, 10}, kLButton | kControl);
  frame_.mouseMoved(Point{90, 50}, kLButton | kControl);
  frame_.mouseUp(Point{90, 50}, kLButton | kControl);
  EXPECT_FLOAT_EQ(knob_->getValue(), 0.5f);
  EXPECT_EQ(recorder_.log, (std::vector<std::string>{"changed 7"}));

  // Already at the default: nothing to tell.
  start(0.5f);
  frame_.mouseDown(Point{10, 10}, kLButton | kControl);
  EXPECT_TRUE(recorder_.log.empty());

  knob_->setDefaultValue(0.25f);
  frame_.mouseDown(Point{10, 10}, kLButton | kControl);
  EXPECT_FLOAT_EQ(knob_->getValue(), 0.25f);
}

TEST_F(KnobInput, WheelStepsAndLimits) {
  struct Case {
    float start;
    float distance;
    unsigned modifiers;
    float value;
  };
  const Case cases[] = {
      {0.5f, 1.0f, 0, 0.6f},    {0.5f, -1.0f, 0, 0.4f},     {0.5f, 1.0f, kShift, 0.51f},
      {0.5f, -2.0f, kShift, 0.48f}, {0.95f, 1.0f, 0, 1.0f}, {0.05f, -1.0f, 0, 0.0f},
  };
  for (const Case& c : cases) {
    start(c.start);
    frame_.mouseWheel(Point{50, 50}, c.distance, c.modifiers);
    EXPECT_NEAR(knob_->getValue(), c.value, 1e-6) << c.start << " " << c.distance;
    EXPECT_EQ(recorder_.log, (std::vector<std::string>{"changed 7"}));
  }
  start(1.0f);
  frame_.mouseWheel(Point{50, 50}, 1.0f, 0);
  EXPECT_TRUE(recorder_.log.empty()) << "at the limit nothing changes";
  frame_.mouseWheel(Point{110, 110}, -1.0f, 0);
  EXPECT_FLOAT_EQ(knob_->getValue(), 1.0f) << "wheel outside the knob";
}

TEST_F(KnobInput, OtherButtonsDoNotDrag) {
  start(0.5f);
  frame_.mouseDown(Point{50, 50}, kRButton);
  frame_.mouseMoved(Point{90, 50}, kRButton);
  frame_.mouseUp(Point{90, 50}, kRButton);
  EXPECT_FLOAT_EQ(knob_->getValue(), 0.5f);
  EXPECT_TRUE(recorder_.log.empty());
}

// The pressed control keeps the pointer until release, wherever the pointer goes, and the
// topmost control under the pointer gets the press.
TEST(FrameRouting, CaptureAndStacking) {
  Recorder recorder;
  Frame frame(Rect{0, 0, 200, 100}, nullptr, &recorder);
  auto* lower = frame.addView(
      std::make_unique<AnimKnob>(Rect{0, 0, 100, 100}, &recorder, 1, 2, 100, nullptr, Point{}));
  auto* upper = frame.addView(
      std::make_unique<AnimKnob>(Rect{50, 0, 150, 100}, &recorder, 2, 2, 100, nullptr, Point{}));
  setKnobMode(kLinearMode);
  frame.idle();

  frame.mouseDown(Point{75, 50}, kLButton);  // both contain it: the later one wins
  EXPECT_EQ(frame.capturingControl(), upper);
  frame.mouseMoved(Point{10, 50}, kLButton);  // over the lower knob, still the upper's drag
  frame.mouseUp(Point{10, 50}, kLButton);
  EXPECT_EQ(frame.capturingControl(), nullptr);
  EXPECT_NEAR(upper->getValue(), 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(lower->getValue(), 0.0f);
  EXPECT_EQ(recorder.log.front(), "begin 2");
  EXPECT_EQ(recorder.log.back(), "end 2");

  // A second press of the same button without a release finishes the first drag.
  recorder.log.clear();
  frame.mouseDown(Point{75, 50}, kLButton);
  frame.mouseDown(Point{10, 50}, kLButton);
  frame.mouseUp(Point{10, 50}, kLButton);
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin 2", "end 2", "begin 1", "end 1"}));
  setKnobMode(kCircularMode);
}

TEST(OnOffButtonInput, ClickTogglesDrawsAndNotifies) {
  struct Case {
    float start;
    float after;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {{0.0f, 1.0f},  {1.0f, 0.0f},  {0.7f, 1.0f},  {1.5f, 0.0f},
                        {-1.0f, 0.0f}, {-0.5f, 1.0f}, {inf, 0.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 1.0f}};
  Recorder recorder;
  Frame frame(Rect{0, 0, 20, 20}, nullptr, &recorder);
  auto* button = frame.addView(std::make_unique<OnOffButton>(Rect{0, 0, 20, 20}, &recorder, 3, nullptr));
  for (const Case& c : cases) {
    button->setValue(c.start);
    frame.idle();
    recorder.log.clear();
    const unsigned drawsBefore = button->drawCount();
    frame.mouseDown(Point{5, 5}, kLButton);
    frame.mouseUp(Point{5, 5}, kLButton);
    EXPECT_EQ(button->getValue(), c.after) << c.start;
    EXPECT_EQ(button->drawCount(), drawsBefore + 1) << "drawn at once, before any idle";
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"changed 3"})) << "no edit brackets";
  }
}

// A listener that closes the frame from inside the frame's own input, as a host may answer
// an edit by closing the editor: at the first change (depth 1), or at the change made by a
// press it sends into the frame itself from inside the first (depth 2). After the close it
// notes at every depth whether the frame is still there, closing, with its picture.
struct ClosingListener : ControlListener {
  std::unique_ptr<Frame> frame;
  int closeAtDepth = 1;
  int depth = 0;
  std::vector<std::pair<bool, long>> afterClose;  // isClosing, live bitmaps

  void valueChanged(DrawContext*, Control*) override {
    Frame* current = frame.get();
    if (current == nullptr) return;
    if (++depth < closeAtDepth)
      current->mouseDown(Point{5, 5}, kLButton);
    else
      Frame::close(std::move(frame));
    afterClose.emplace_back(current->isClosing(), Bitmap::liveCount());
  }
};

TEST(FrameClose, AFrameClosedInsideItsInputGoesWhenTheOutermostEntryReturns) {
  const Bytes file = buildRgbBmp(2, 2, [](int, int) { return 0x336699u; });
  const long before = Bitmap::liveCount();
  for (const int depth : {0, 1, 2}) {
    ClosingListener listener;
    listener.closeAtDepth = depth;
    listener.frame = std::make_unique<Frame>(Rect{0, 0, 20, 20}, nullptr, nullptr);
    Frame* frame = listener.frame.get();
    Bitmap* picture = frame->keep(Bitmap::fromBmp(file.data(), file.size()));
    frame->setBackground(picture);
    frame->addView(std::make_unique<OnOffButton>(Rect{0, 0, 20, 20}, &listener, 1, picture));
    ASSERT_EQ(Bitmap::liveCount(), before + 1);
    if (depth == 0)
      Frame::close(std::move(listener.frame));  // nothing in use: at once
    else
      frame->mouseDown(Point{5, 5}, kLButton);
    EXPECT_EQ(listener.frame, nullptr) << depth;
    EXPECT_EQ(Bitmap::liveCount(), before) << "gone with its picture, depth " << depth;
    const std::vector<std::pair<bool, long>> held(std::size_t(depth), {true, before + 1});
    EXPECT_EQ(listener.afterClose, held) << "kept until the outermost entry, depth " << depth;
  }
}

}  // namespace
}  // namespace guikit::test
