// A test host on a real X server (Xvfb in CI): the built module, loaded as a host loads
// it, opens its editor in the host's window. Pointer and key events sent through XTest
// turn knobs and click lights; the host idles the editor every 20 ms on its own thread
// and checks what the effect reports back, what the window shows (against the same
// state drawn offscreen) and that closing leaves no window behind.
// Skipped when no display is available.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ParameterTable.h"
#include "EditorHarness.h"
#include "guikit/PopupMenu.h"
#include "host/PluginHost.h"
#include "tests/support/X11TestHost.h"
#include "tests/support/ConfigFolder.h"
#include "tests/support/EditorSpots.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace editor::test {
namespace {

using namespace testspots;

struct Edit {
  VstInt32 opcode;
  VstInt32 index;
  float value;  // automation only
};

std::vector<Edit> editsOf(const host::Plugin& plugin) {
  std::vector<Edit> edits;
  for (const host::HostCall& call : plugin.calls()) {
    if (call.opcode == vst2::audioMasterAutomate || call.opcode == vst2::audioMasterBeginEdit ||
        call.opcode == vst2::audioMasterEndEdit)
      edits.push_back(Edit{call.opcode, call.index, call.opt});
  }
  return edits;
}

void expectEdits(const std::vector<Edit>& actual, const std::vector<Edit>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(actual[i].opcode, expected[i].opcode);
    EXPECT_EQ(actual[i].index, expected[i].index);
    if (expected[i].opcode == vst2::audioMasterAutomate) {
      EXPECT_NEAR(actual[i].value, expected[i].value, 1e-4);
    }
  }
}

// Whether the plug-in asked the host for a window of this size (audioMasterSizeWindow).
bool askedForSize(const host::Plugin& plugin, int width, int height) {
  for (const host::HostCall& call : plugin.calls())
    if (call.opcode == vst2::audioMasterSizeWindow && call.index == width && call.value == height)
      return true;
  return false;
}

constexpr VstInt32 kBegin = vst2::audioMasterBeginEdit;
constexpr VstInt32 kEnd = vst2::audioMasterEndEdit;
constexpr VstInt32 kAutomate = vst2::audioMasterAutomate;

// The editor of one effect in one host window.
struct HostedEditor {
  std::unique_ptr<host::Plugin> plugin;
  Window parent = 0;
};

class X11Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) GTEST_SKIP() << "no X display";
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
      GTEST_SKIP() << "the X server has no XTest";
    std::string why;
    module_ = host::Module::open(QE_MODULE_PATH, why);
    ASSERT_NE(module_, nullptr) << why;
  }

  void TearDown() override {
    if (display_ == nullptr) return;
    // A failed test may have left a key or the button down.
    for (KeySym key : {XK_Control_L, XK_Shift_L})
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), False, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    for (HostedEditor& hosted : editors_) hosted.plugin.reset();
    for (Window window : windows_) XDestroyWindow(display_, window);
    XSync(display_, False);
    editors_.clear();
    module_.reset();
    XCloseDisplay(display_);
  }

  // A mapped top-level window of the host, larger than the editor.
  Window makeParent(int x, int y) {
    const Window window = qe::test::mapHostWindow(display_, x, y, 640, 130, 0x302030, true);
    windows_.push_back(window);
    return window;
  }

  std::vector<Window> childrenOf(Window window) { return qe::test::childrenOf(display_, window); }

  // A new effect with its editor open in a new host window at (x, y).
  HostedEditor& openEditor(int x, int y, host::HostOptions options = {}) {
    HostedEditor hosted;
    std::string why;
    hosted.plugin = host::Plugin::create(*module_, why, std::move(options));
    EXPECT_NE(hosted.plugin, nullptr) << why;
    hosted.parent = makeParent(x, y);
    ERect* rect = nullptr;
    EXPECT_EQ(hosted.plugin->dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
    if (rect != nullptr) {
      EXPECT_EQ(rect->right - rect->left, kEditorWidth);
      EXPECT_EQ(rect->bottom - rect->top, kEditorHeight);
    }
    EXPECT_EQ(hosted.plugin->dispatch(vst2::effEditOpen, 0, 0, xid(hosted.parent)), 1);
    editors_.push_back(std::move(hosted));
    return editors_.back();
  }

  static void* xid(Window window) { return reinterpret_cast<void*>(std::uintptr_t(window)); }

  // The editor's own window: the one child of the host's window.
  Window editorWindow(const HostedEditor& hosted) {
    const std::vector<Window> children = childrenOf(hosted.parent);
    EXPECT_EQ(children.size(), 1u);
    return children.empty() ? 0 : children.front();
  }

  // One host idle: effEditIdle to every open editor, then 20 ms.
  void idleOnce() {
    XSync(display_, False);
    for (HostedEditor& hosted : editors_)
      if (hosted.plugin && hosted.plugin->effect() != nullptr)
        hosted.plugin->dispatch(vst2::effEditIdle);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  void idle(int times) {
    for (int i = 0; i < times; ++i) idleOnce();
  }
  bool idleUntil(const std::function<bool()>& done) {
    return qe::test::stepUntil([this] { idleOnce(); }, done);
  }
  // Idles until `count` edits have arrived, then a little longer for any extra ones.
  std::vector<Edit> editsAfterIdle(const HostedEditor& hosted, std::size_t count) {
    idleUntil([&] { return editsOf(*hosted.plugin).size() >= count; });
    idle(5);
    return editsOf(*hosted.plugin);
  }

  // Pointer and keys, in editor coordinates.
  void movePointer(const HostedEditor& hosted, Spot where) {
    qe::test::movePointer(display_, editorWindow(hosted), where.x, where.y);
  }
  void button(unsigned number, bool down) { qe::test::pressButton(display_, number, down); }
  void key(KeySym symbol, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), down ? True : False,
                      CurrentTime);
    XSync(display_, False);
  }
  void click(const HostedEditor& hosted, Spot where) {
    movePointer(hosted, where);
    button(1, true);
    button(1, false);
  }
  void wheel(const HostedEditor& hosted, Spot where, unsigned number) {
    movePointer(hosted, where);
    button(number, true);
    button(number, false);
  }

  // What the host's window shows where the editor is, at the editor's scale.
  Pixels screenshot(const HostedEditor& hosted, double scale = 1.0) {
    return qe::test::windowPixels(display_, hosted.parent, guikit::toDevice(kEditorWidth, scale),
                                  guikit::toDevice(kEditorHeight, scale));
  }

  // The same parameter values drawn offscreen by an effect of this process.
  Pixels offscreenPicture(host::Plugin& plugin, double scale = 1.0) {
    InProcessEffect reference;
    for (VstInt32 index = 0; index < core::kNumParameters; ++index)
      reference.setParameter(index, plugin.getParameter(index));
    reference.editor()->setScale(scale);
    reference.openOffscreen();
    guikit::Frame* frame = reference.frame();
    if (frame == nullptr) return {};
    return cut(frame->renderImage(), guikit::Rect{0, 0, frame->pixelWidth(), frame->pixelHeight()});
  }

  // Idles until the window shows the offscreen picture of the current values.
  void expectWindowMatchesOffscreen(HostedEditor& hosted, double scale = 1.0) {
    const int width = guikit::toDevice(kEditorWidth, scale);
    const Pixels expected = offscreenPicture(*hosted.plugin, scale);
    ASSERT_EQ(expected.size(), std::size_t(width * guikit::toDevice(kEditorHeight, scale)));
    idleUntil([&] { return screenshot(hosted, scale) == expected; });
    const Pixels shown = screenshot(hosted, scale);
    ASSERT_EQ(shown.size(), expected.size());
    const PixelDifference difference = comparePixels(shown, expected, width);
    EXPECT_EQ(difference.count, 0) << "first difference at " << difference.x << ", " << difference.y;
  }

  // The size of a window, as the server has it.
  Spot sizeOf(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    return Spot{attributes.width, attributes.height};
  }

  // A host that does what audioMasterSizeWindow asks: resizes its window.
  host::HostOptions resizingHost() {
    host::HostOptions options;
    options.reaction = [this](host::Plugin& plugin, const host::HostCall& call) {
      if (call.opcode != vst2::audioMasterSizeWindow) return;
      for (HostedEditor& hosted : editors_)
        if (hosted.plugin.get() == &plugin)
          XResizeWindow(display_, hosted.parent, unsigned(call.index), unsigned(call.value));
      XSync(display_, False);
    };
    return options;
  }

  Display* display_ = nullptr;
  // No size remembered for the user but what a test chooses, and nothing written
  // outside the test's own folder.
  qe::test::ConfigFolder config_;
  std::unique_ptr<host::Module> module_;
  std::deque<HostedEditor> editors_;  // references stay valid as editors are added
  std::vector<Window> windows_;
};

TEST_F(X11Editor, OpensInTheHostWindowAndShowsWhatTheHostSets) {
  HostedEditor& hosted = openEditor(300, 150);
  const Window child = editorWindow(hosted);
  ASSERT_NE(child, 0u);
  XWindowAttributes attributes;
  ASSERT_NE(XGetWindowAttributes(display_, child, &attributes), 0);
  EXPECT_EQ(attributes.x, 0);
  EXPECT_EQ(attributes.y, 0);
  EXPECT_EQ(attributes.width, kEditorWidth);
  EXPECT_EQ(attributes.height, kEditorHeight);
  EXPECT_EQ(attributes.map_state, IsViewable);
  expectWindowMatchesOffscreen(hosted);

  // Host automation and a program change from the host's thread show at the idles.
  hosted.plugin->setParameter(0, 0.9f);
  hosted.plugin->setParameter(10, 0.0f);
  hosted.plugin->setParameter(13, 0.0f);
  expectWindowMatchesOffscreen(hosted);
  hosted.plugin->dispatch(vst2::effSetProgram, 0, 3);
  expectWindowMatchesOffscreen(hosted);
}

TEST_F(X11Editor, DraggingAKnobAutomatesItBetweenEditBrackets) {
  HostedEditor& hosted = openEditor(300, 150);
  idle(5);
  movePointer(hosted, kDelay1Top);
  idle(2);
  hosted.plugin->clearCalls();
  // From 0.25 around the knob: left (1/6), top (1/2), right (5/6).
  button(1, true);
  movePointer(hosted, kDelay1Left);
  movePointer(hosted, kDelay1Top);
  movePointer(hosted, kDelay1Right);
  button(1, false);
  expectEdits(editsAfterIdle(hosted, 5), {{kBegin, 0, 0},
                                          {kAutomate, 0, 0.166667f},
                                          {kAutomate, 0, 0.5f},
                                          {kAutomate, 0, 0.833333f},
                                          {kEnd, 0, 0}});
  EXPECT_NEAR(hosted.plugin->getParameter(0), 0.833333f, 1e-4);
  expectWindowMatchesOffscreen(hosted);
}

TEST_F(X11Editor, WheelAndCtrlClickSetAKnobWithoutEditBrackets) {
  HostedEditor& hosted = openEditor(300, 150);
  idle(5);
  ASSERT_EQ(hosted.plugin->getParameter(0), 0.25f);
  hosted.plugin->clearCalls();
  wheel(hosted, kDelay1Centre, 4);
  wheel(hosted, kDelay1Centre, 5);
  wheel(hosted, kDelay1Centre, 5);
  key(XK_Shift_L, true);
  wheel(hosted, kDelay1Centre, 4);
  key(XK_Shift_L, false);
  expectEdits(editsAfterIdle(hosted, 4), {{kAutomate, 0, 0.35f},
                                          {kAutomate, 0, 0.25f},
                                          {kAutomate, 0, 0.15f},
                                          {kAutomate, 0, 0.16f}});
  EXPECT_NEAR(hosted.plugin->getParameter(0), 0.16f, 1e-5);

  hosted.plugin->clearCalls();
  ASSERT_EQ(hosted.plugin->getParameter(3), 0.15f);
  key(XK_Control_L, true);
  click(hosted, kFeedBack1Centre);
  key(XK_Control_L, false);
  expectEdits(editsAfterIdle(hosted, 1), {{kAutomate, 3, 0.5f}});
  EXPECT_EQ(hosted.plugin->getParameter(3), 0.5f);
  expectWindowMatchesOffscreen(hosted);
}

TEST_F(X11Editor, ClickingTheLightsAutomatesTheirParameters) {
  HostedEditor& hosted = openEditor(300, 150);
  idle(5);
  for (const LightClick& step : kLightClicks) {
    SCOPED_TRACE(step.name);
    hosted.plugin->clearCalls();
    click(hosted, step.light);
    expectEdits(editsAfterIdle(hosted, 1), {{kAutomate, step.index, step.sent}});
    EXPECT_EQ(hosted.plugin->getParameter(step.index), step.sent);
    expectWindowMatchesOffscreen(hosted);
  }
}

TEST_F(X11Editor, ClosingLeavesNoWindowBehind) {
  HostedEditor& hosted = openEditor(300, 150);
  idle(3);
  ASSERT_EQ(childrenOf(hosted.parent).size(), 1u);
  hosted.plugin->dispatch(vst2::effEditClose);
  EXPECT_TRUE(childrenOf(hosted.parent).empty());
  idle(2);

  // Opened again, and then once more while open: one window, not two. (Its id may
  // be the same: each window comes on a new connection, which can get the old ids.)
  ASSERT_EQ(hosted.plugin->dispatch(vst2::effEditOpen, 0, 0, xid(hosted.parent)), 1);
  ASSERT_EQ(childrenOf(hosted.parent).size(), 1u);
  hosted.plugin->setParameter(4, 0.6f);
  ASSERT_EQ(hosted.plugin->dispatch(vst2::effEditOpen, 0, 0, xid(hosted.parent)), 1);
  ASSERT_EQ(childrenOf(hosted.parent).size(), 1u);
  expectWindowMatchesOffscreen(hosted);

  // effClose with the window open.
  hosted.plugin->close();
  EXPECT_TRUE(childrenOf(hosted.parent).empty());
}

TEST_F(X11Editor, TwoEffectsWithTheirEditorsOpenAtOnce) {
  HostedEditor& first = openEditor(300, 150);
  HostedEditor& second = openEditor(300, 400);
  ASSERT_NE(first.plugin, nullptr);
  ASSERT_NE(second.plugin, nullptr);
  idle(5);
  first.plugin->setParameter(9, 0.2f);
  second.plugin->setParameter(9, 0.8f);
  expectWindowMatchesOffscreen(first);
  expectWindowMatchesOffscreen(second);

  first.plugin->clearCalls();
  second.plugin->clearCalls();
  movePointer(first, kDelay1Top);
  button(1, true);
  movePointer(first, kDelay1Left);
  button(1, false);
  wheel(second, kWetMixCentre, 5);
  idleUntil([&] { return editsOf(*first.plugin).size() >= 3 && editsOf(*second.plugin).size() >= 1; });
  idle(5);
  expectEdits(editsOf(*first.plugin), {{kBegin, 0, 0}, {kAutomate, 0, 0.166667f}, {kEnd, 0, 0}});
  expectEdits(editsOf(*second.plugin), {{kAutomate, 9, 0.7f}});
  EXPECT_EQ(first.plugin->getParameter(9), 0.2f);
  EXPECT_EQ(second.plugin->getParameter(0), 0.25f);
  expectWindowMatchesOffscreen(first);
  expectWindowMatchesOffscreen(second);

  first.plugin->dispatch(vst2::effEditClose);
  EXPECT_TRUE(childrenOf(first.parent).empty());
  EXPECT_EQ(childrenOf(second.parent).size(), 1u);
  idle(2);
  second.plugin->close();
  EXPECT_TRUE(childrenOf(second.parent).empty());
}

// The size the user picks from the background's menu: the window follows, the host is
// asked for a window of that size, effEditGetRect answers it, and the choice holds for the
// next open and for the next effect's editor.
TEST_F(X11Editor, TheUsersSizeResizesTheWindowAndHoldsForTheNextOpen) {
  HostedEditor& hosted = openEditor(100, 150, resizingHost());
  idle(5);
  const Spot background{300, 95};  // the lower band
  movePointer(hosted, background);
  button(3, true);
  button(3, false);
  idle(5);
  // The kit's menu stands at the click, moved up to fit: three items of 16 pixels.
  const int menuTop = kEditorHeight - (3 * guikit::PopupMenu::kItemHeight + 2);
  const Spot item200{background.x + 20, menuTop + 1 + 2 * guikit::PopupMenu::kItemHeight + 8};
  hosted.plugin->clearCalls();
  click(hosted, item200);
  const Window child = editorWindow(hosted);
  EXPECT_TRUE(idleUntil([&] { return sizeOf(child).x == 1200; }));
  EXPECT_EQ(sizeOf(child).y, 200);
  EXPECT_TRUE(askedForSize(*hosted.plugin, 1200, 200)) << "audioMasterSizeWindow 1200 x 200";
  ERect* rect = nullptr;
  ASSERT_EQ(hosted.plugin->dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
  EXPECT_EQ(rect->right - rect->left, 1200);
  EXPECT_EQ(rect->bottom - rect->top, 200);
  EXPECT_EQ(config_.contents(), "scale=200\n");
  expectWindowMatchesOffscreen(hosted, 2.0);

  // Pointer positions in the larger window reach the same controls.
  hosted.plugin->clearCalls();
  click(hosted, Spot{2 * kSerialLight.x, 2 * kSerialLight.y});
  expectEdits(editsAfterIdle(hosted, 1), {{kAutomate, core::kSerialMod, 0.0f}});

  hosted.plugin->dispatch(vst2::effEditClose);
  ASSERT_EQ(hosted.plugin->dispatch(vst2::effEditOpen, 0, 0, xid(hosted.parent)), 1);
  EXPECT_EQ(sizeOf(editorWindow(hosted)).x, 1200) << "reopened at the user's size";
  expectWindowMatchesOffscreen(hosted, 2.0);

  HostedEditor& next = openEditor(100, 400);
  EXPECT_EQ(sizeOf(editorWindow(next)).x, 1200) << "another effect's editor too";
  EXPECT_TRUE(askedForSize(*next.plugin, 1200, 200)) << "its host told of the size at the open";
}

}  // namespace
}  // namespace editor::test
