// The editor's view in a host window on a real X server (Xvfb in CI), driven
// by the host's run loop as a Linux VST 3 host drives it: the platform and
// size answers, attaching and removing again and again, the window against
// the same values drawn offscreen, edits reaching the host's handler with
// their brackets, values the host sets reaching the window, and a host
// that removes and releases the view from inside an edit. Skipped without a
// display.
#include "tests/support/ConfigFolder.h"
#include "tests/support/EditorSpots.h"
#include "tests/vst3/Vst3TestHost.h"

#include "core/Parameters.h"
#include "editor/EditorHost.h"
#include "editor/EnsembleEditor.h"
#include "guikit/Frame.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Last: Xlib's macros would break the headers above.
#include "tests/support/X11TestHost.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace qe::vst3test {
namespace {

using namespace std::chrono_literals;
using Pixels = std::vector<std::uint32_t>;
using testspots::Spot;

// The editor drawn offscreen in this process for the given values.
Pixels offscreenPicture(const std::vector<float>& values, double scale = 1.0) {
  // Answers the editor from a fixed list of values and ignores its edits, so nothing the editor
  // does while it is drawn can change the values it draws.
  class Values final : public editor::EditorHost {
   public:
    explicit Values(const std::vector<float>& values) : values_(values) {}
    float parameterValue(int index) override { return values_[static_cast<std::size_t>(index)]; }
    void beginEdit(int) override {}
    void performEdit(int, float) override {}
    void endEdit(int) override {}
    // As the value displays of any format show them: the display text and label.
    void displayText(int index, char* text) override {
      const float value = values_[static_cast<std::size_t>(index)];
      core::formatParameterDisplay(index, value, value != 0.0f, text);
      // Zeroed first, so the label reads as an empty string if nothing is written for this index.
      char label[16] = {};
      core::writeParameterLabel(index, label);
      editor::appendLabel(text, label);
    }
    void idleHost() override {}

   private:
    // A reference and not a copy: the caller's vector has to outlive this object, which it does,
    // as both live no longer than the call to offscreenPicture().
    const std::vector<float>& values_;
  };
  Values host(values);
  editor::EnsembleEditor gui(host);
  gui.setScale(scale);
  // An editor that does not open gives an empty picture, which a test sees as a difference in size
  // and not as a match with a window that has pixels.
  if (!gui.open(nullptr) || !gui.getFrame()) return {};
  const guikit::Frame::Image image = gui.getFrame()->renderImage();
  Pixels pixels;
  // Keeps the 24 colour bits and drops the top byte, which would otherwise take part in the
  // comparison with the window: 0xFF203040 becomes 0x203040.
  for (std::uint32_t pixel : image.pixels) pixels.push_back(pixel & 0xFFFFFF);
  return pixels;
}

// The number of pixels that differ, for the failure messages. Pictures of unequal size count as
// wholly different: an empty one against 60000 pixels gives 60000.
std::size_t differing(const Pixels& a, const Pixels& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t count = 0;
  for (std::size_t k = 0; k < a.size(); ++k) count += a[k] != b[k];
  return count;
}

// Gives each test its own display connection, parent window, running plug-in and a view that has
// its frame but is not attached. The tests attach it themselves, because several of them check
// what happens before that or when it is refused.
class Vst3View : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = qe::test::openDisplay(20);
    if (!display_) GTEST_SKIP() << "no X display";
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) GTEST_SKIP() << "no XTest";
    // The parent is larger than the view's 600 by 100 at scale 1, so the whole view lies inside it
    // and can be read back.
    parent_ = qe::test::mapHostWindow(display_, 40, 40, 640, 130, 0x203040, true);
    instance_ = std::make_unique<Instance>();
    instance_->activate(48000.0);
    view_ = Ref<IPlugView>(instance_->controller()->createView("editor"));
    ASSERT_TRUE(view_);
    // The frame is set before attaching because the view registers its X connection and its timer
    // there; the tests count both through frame_.
    ASSERT_EQ(view_->setFrame(&frame_), kResultOk);
  }

  void TearDown() override {
    // TearDown also runs after a skip in SetUp, and without a display there is no window or view
    // to undo.
    if (!display_) return;
    // The button state belongs to the X server and not to this test, so a press left held would
    // carry over into the next one.
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    // A test may have released the view already. Otherwise it is detached, taken off the frame and
    // released before the instance goes, and the parent window and the connection go last.
    if (view_) {
      view_->removed();
      view_->setFrame(nullptr);
      view_.reset();
    }
    instance_.reset();
    XDestroyWindow(display_, parent_);
    XCloseDisplay(display_);
  }

  // attached() takes its parent as a pointer, but for X11 the window's number itself is carried in
  // it; it points at nothing.
  void* xid() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent_)); }
  std::vector<Window> children() { return qe::test::childrenOf(display_, parent_); }
  // The host's run loop, for a while or until `done`.
  void run(std::chrono::milliseconds time, const std::function<bool()>& done = {}) {
    // Waits until the server has handled what this connection sent, such as pointer moves and
    // clicks, before the loop starts waiting for their effect. False keeps the events already
    // queued.
    XSync(display_, False);
    frame_.runFor(time, done);
  }
  // Reads the view's area from the parent's top left corner, in device pixels: at scale 2.0 that
  // is 1200 by 200.
  Pixels shown(double scale = 1.0) {
    return qe::test::windowPixels(display_, parent_, guikit::toDevice(600, scale),
                                  guikit::toDevice(100, scale));
  }
  // The controller's present values for parameters 0 to 13, narrowed to float as the offscreen
  // editor takes them. A picture drawn from them goes stale once a value changes, so tests that
  // set values fetch them again.
  std::vector<float> shownValues() {
    std::vector<float> values;
    for (ParamID id = 0; id < 14; ++id)
      values.push_back(static_cast<float>(instance_->controller()->getParamNormalized(id)));
    return values;
  }
  void click(Spot where) {
    const std::vector<Window> editor = children();
    // A failed ASSERT leaves only this helper and not the test that called it: no click is sent,
    // and the caller's wait runs out.
    ASSERT_EQ(editor.size(), 1u);
    qe::test::movePointer(display_, editor.front(), where.x, where.y);
    qe::test::pressButton(display_, 1, true);
    qe::test::pressButton(display_, 1, false);
  }

  Display* display_ = nullptr;
  Window parent_ = 0;
  std::unique_ptr<Instance> instance_;
  Ref<IPlugView> view_;
  // Declared after view_ and so destroyed before it, which is why TearDown has to take the view
  // off the frame and release it first.
  PlugFrame frame_;
  qe::test::ConfigFolder config_;  // no size remembered for the user
};

// A host's content scale before the view is attached sets the size it reads and the window
// opens at; a new one while attached asks the frame to resize and the window follows.
TEST_F(Vst3View, TheHostsContentScaleSizesTheViewAndANewOneResizesIt) {
  void* object = nullptr;
  // queryInterface adds a reference, which scaling->release() gives back at the end of the test.
  ASSERT_EQ(view_->queryInterface(IPlugViewContentScaleSupport::iid.data(), &object), kResultOk);
  auto* scaling = static_cast<IPlugViewContentScaleSupport*>(object);
  EXPECT_EQ(scaling->setContentScaleFactor(0.0f), kInvalidArgument);
  ASSERT_EQ(scaling->setContentScaleFactor(2.0f), kResultTrue);
  ViewRect size{};
  ASSERT_EQ(view_->getSize(&size), kResultOk);
  EXPECT_EQ(size.right - size.left, 1200);
  EXPECT_EQ(size.bottom - size.top, 200);
  // The parent is made larger first: 1200 by 200 would not fit in its 640 by 130, and the part
  // outside could not be compared.
  XResizeWindow(display_, parent_, 1300, 300);
  ASSERT_EQ(view_->attached(xid(), kPlatformTypeX11EmbedWindowID), kResultOk);
  EXPECT_TRUE(frame_.resizes.empty()) << "attached at the size the host read";
  Pixels expected = offscreenPicture(shownValues(), 2.0);
  // Ends as soon as the pictures agree, or after three seconds. The window is read again
  // afterwards, so a wait that ran out shows up as a failure with its pixel count.
  run(3s, [&] { return shown(2.0) == expected; });
  EXPECT_TRUE(shown(2.0) == expected) << differing(shown(2.0), expected) << " pixels differ";

  ASSERT_EQ(scaling->setContentScaleFactor(1.5f), kResultTrue);
  // Exactly one request, at one and a half times the base size: 600 by 100 becomes 900 by 150.
  ASSERT_EQ(frame_.resizes.size(), 1u);
  EXPECT_EQ(frame_.resizes.back().right - frame_.resizes.back().left, 900);
  EXPECT_EQ(frame_.resizes.back().bottom - frame_.resizes.back().top, 150);
  ViewRect granted = frame_.resizes.back();
  EXPECT_EQ(view_->onSize(&granted), kResultOk);  // as the host answers
  XWindowAttributes attributes{};
  ASSERT_EQ(children().size(), 1u);
  // The run loop does not turn between onSize() and this read, so the window must already have its
  // new size when onSize() returns.
  XGetWindowAttributes(display_, children().front(), &attributes);
  EXPECT_EQ(attributes.width, 900);
  EXPECT_EQ(attributes.height, 150);
  expected = offscreenPicture(shownValues(), 1.5);
  run(3s, [&] { return shown(1.5) == expected; });
  EXPECT_TRUE(shown(1.5) == expected) << differing(shown(1.5), expected) << " pixels differ";
  scaling->release();
}

TEST_F(Vst3View, AnswersItsPlatformAndSize) {
  // Only the name "editor" gets a view; another name or a null one gives a null pointer.
  EXPECT_FALSE(instance_->controller()->createView("another"));
  EXPECT_FALSE(instance_->controller()->createView(nullptr));
  EXPECT_EQ(view_->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(view_->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
  EXPECT_EQ(view_->isPlatformTypeSupported(nullptr), kResultFalse);
  ViewRect size{};
  ASSERT_EQ(view_->getSize(&size), kResultOk);
  EXPECT_EQ(size.right - size.left, 600);
  EXPECT_EQ(size.bottom - size.top, 100);
  EXPECT_EQ(view_->canResize(), kResultFalse);
  ViewRect other{0, 0, 800, 300};
  // The rectangle is corrected in place and the answer is still true: 800 by 300 comes back as the
  // one size the view has, 600 by 100.
  EXPECT_EQ(view_->checkSizeConstraint(&other), kResultTrue);
  EXPECT_EQ(other.right, 600);
  EXPECT_EQ(other.bottom, 100);
  EXPECT_EQ(view_->attached(xid(), kPlatformTypeHWND), kResultFalse);
  // A refused attach must not leave a child window behind in the host's parent.
  EXPECT_TRUE(children().empty());
}

TEST_F(Vst3View, AttachedAndRemovedAgainAndAgainOnTheHostsRunLoop) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(view_->attached(xid(), kPlatformTypeX11EmbedWindowID), kResultOk);
    // The refused second attach must not register anything either: the counts below still have to
    // be one.
    EXPECT_EQ(view_->attached(xid(), kPlatformTypeX11EmbedWindowID), kResultFalse) << "attached twice";
    EXPECT_EQ(frame_.handlerCount(), 1u) << "the X connection on the run loop";
    EXPECT_EQ(frame_.timerCount(), 1u);
    run(30ms);
    const std::vector<Window> editor = children();
    ASSERT_EQ(editor.size(), 1u);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display_, editor.front(), &attributes), 0);
    EXPECT_EQ(attributes.width, 600);
    EXPECT_EQ(attributes.height, 100);
    ASSERT_EQ(view_->removed(), kResultOk);
    // Checked without another turn of the loop, so removed() itself has to unregister the handler
    // and the timer and take the window away before it returns.
    EXPECT_EQ(frame_.handlerCount(), 0u);
    EXPECT_EQ(frame_.timerCount(), 0u);
    EXPECT_TRUE(children().empty());
  }
  EXPECT_EQ(view_->removed(), kResultFalse) << "not attached";
}

TEST_F(Vst3View, ShowsTheValuesAsTheOffscreenEditorDoes) {
  ASSERT_EQ(view_->attached(xid(), kPlatformTypeX11EmbedWindowID), kResultOk);
  Pixels expected = offscreenPicture(shownValues());
  // 600 times 100 pixels. This also stops the test if the offscreen editor did not open, since its
  // picture would be empty.
  ASSERT_EQ(expected.size(), 60000u);
  run(3s, [&] { return shown() == expected; });
  EXPECT_TRUE(shown() == expected) << differing(shown(), expected) << " pixels differ from the offscreen editor";

  // Changes the host makes (automation, its own controls) reach the window.
  for (const auto& [id, value] : {std::pair<ParamID, double>{9, 1.0}, {0, 0.0}, {10, 0.0}, {13, 0.0}})
    ASSERT_EQ(instance_->controller()->setParamNormalized(id, value), kResultOk);
  expected = offscreenPicture(shownValues());
  run(3s, [&] { return shown() == expected; });
  EXPECT_TRUE(shown() == expected) << differing(shown(), expected) << " pixels do not follow the processor";
}

TEST_F(Vst3View, EditsReachTheHostInsideBrackets) {
  ASSERT_EQ(view_->attached(xid(), kPlatformTypeX11EmbedWindowID), kResultOk);
  run(50ms);
  // Forgets whatever was recorded while the view opened, so that the exact count below covers the
  // click alone.
  instance_->handler().clear();
  click(testspots::kSerialLight);
  run(3s, [&] { return instance_->handler().edits().size() >= 3; });
  const std::vector<Edit> edits = instance_->handler().edits();
  ASSERT_EQ(edits.size(), 3u);
  EXPECT_EQ(edits[0].kind, Edit::begin);
  EXPECT_EQ(edits[1].kind, Edit::perform);
  EXPECT_EQ(edits[2].kind, Edit::end);
  for (const Edit& edit : edits) {
    EXPECT_EQ(edit.id, 10u);
    EXPECT_EQ(edit.thread, std::this_thread::get_id()) << "on the host's GUI thread";
  }
  EXPECT_EQ(edits[1].value, 0.0);
  EXPECT_EQ(instance_->controller()->getParamNormalized(10), 0.0) << "the controller shows the edit";

  // A knob's drag: one bracket around all its values.
  instance_->handler().clear();
  const std::vector<Window> editor = children();
  qe::test::movePointer(display_, editor.front(), testspots::kDelay1Centre.x, testspots::kDelay1Centre.y);
  qe::test::pressButton(display_, 1, true);
  run(50ms);
  // Five steps of 3 to the right and 4 up, ending 15 and 20 from the centre. The loop turns after
  // each step, which gives the editor time to handle them one by one.
  for (int step = 1; step <= 5; ++step) {
    qe::test::movePointer(display_, editor.front(), testspots::kDelay1Centre.x + 3 * step,
                          testspots::kDelay1Centre.y - 4 * step);
    run(30ms);
  }
  qe::test::pressButton(display_, 1, false);
  // How many values a drag yields is not fixed, so the wait is for a closing bracket and not for a
  // count.
  run(3s, [&] {
    const auto all = instance_->handler().edits();
    return !all.empty() && all.back().kind == Edit::end;
  });
  const std::vector<Edit> drag = instance_->handler().edits();
  ASSERT_GE(drag.size(), 3u);
  EXPECT_EQ(drag.front().kind, Edit::begin);
  EXPECT_EQ(drag.back().kind, Edit::end);
  // Covers the entries between the first and the last: with five recorded, indexes 1 to 3.
  for (std::size_t k = 1; k + 1 < drag.size(); ++k) {
    EXPECT_EQ(drag[k].kind, Edit::perform);
    EXPECT_EQ(drag[k].id, 0u);
  }
  // The entry before the closing bracket holds the last value performed, and the controller must
  // have ended on it.
  EXPECT_EQ(instance_->controller()->getParamNormalized(0), drag[drag.size() - 2].value);
}

TEST_F(Vst3View, TheHostMayRemoveAndReleaseTheViewInsideAnEdit) {
  ASSERT_EQ(view_->attached(xid(), kPlatformTypeX11EmbedWindowID), kResultOk);
  run(50ms);
  bool closed = false;
  instance_->handler().reaction = [&](const Edit& edit) {
    // Acts on the first performed value only. The flag is set before the view is removed, so an
    // edit reported during the removal, or after view_ is empty, does not come back in here.
    if (edit.kind != Edit::perform || closed) return;
    closed = true;
    view_->removed();
    view_->setFrame(nullptr);
    view_.reset();  // the last reference
  };
  click(testspots::kNegDelayLight);
  run(3s, [&] { return closed; });
  EXPECT_TRUE(closed);
  EXPECT_FALSE(view_);
  EXPECT_EQ(frame_.handlerCount(), 0u);
  EXPECT_EQ(frame_.timerCount(), 0u);
  run(50ms);
  EXPECT_TRUE(children().empty());
  // The reaction refers to this test's local flag, and the handler lives on until TearDown, so it
  // is cleared here.
  instance_->handler().reaction = nullptr;
  // The plug-in goes on: a new view opens.
  view_ = Ref<IPlugView>(instance_->controller()->createView("editor"));
  ASSERT_TRUE(view_);
  view_->setFrame(&frame_);
  EXPECT_EQ(view_->attached(xid(), kPlatformTypeX11EmbedWindowID), kResultOk);
  run(30ms);
  EXPECT_EQ(children().size(), 1u);
}

}  // namespace
}  // namespace qe::vst3test
