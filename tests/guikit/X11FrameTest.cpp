// The frame on a real X server (Xvfb in CI): child window, exposure, pointer input sent
// through XTest, clean teardown and a bad parent. Skipped when no display is available.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "BmpWriter.h"
#include "guikit/AnimKnob.h"
#include "guikit/Bitmap.h"
#include "guikit/Frame.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tests/support/X11TestHost.h"

namespace guikit::test {
namespace {

struct Recorder : FrameOwner, ControlListener {
  int begins = 0, ends = 0, idles = 0, changes = 0;
  void beginEdit(int) override { ++begins; }
  void endEdit(int) override { ++ends; }
  void doIdleStuff() override { ++idles; }
  void valueChanged(DrawContext*, Control*) override { ++changes; }
};

void* asParent(Window window) { return reinterpret_cast<void*>(std::uintptr_t(window)); }

using qe::test::childrenOf;

// Plays the host: a top-level window on a connection of its own.
class X11Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) GTEST_SKIP() << "no X display";
    parent_ = qe::test::mapHostWindow(display_, 0, 0, 200, 120, 0x00FF00FF, false);
  }
  void TearDown() override {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, parent_);
    XCloseDisplay(display_);
  }

  // Lets the frame handle events until `done` or a second passes.
  bool pumpUntil(Frame& frame, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
      XSync(display_, False);
      frame.handleEvents();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::uint32_t windowPixel(Window window, int x, int y) {
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    const auto pixel = std::uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixel;
  }

  // Screen position of a point in `window`.
  Point onScreen(Window window, Point where) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), where.x, where.y, &x, &y,
                          &child);
    return Point{x, y};
  }

  Display* display_ = nullptr;
  Window parent_ = 0;
};

TEST_F(X11Frame, ChildWindowShowsTheBackBufferAndGoesAway) {
  auto frame = std::make_unique<Frame>(Rect{0, 0, 160, 100}, asParent(parent_), nullptr);
  const Window child = frame->windowId();
  ASSERT_NE(child, 0u);
  EXPECT_EQ(childrenOf(display_, parent_), std::vector<Window>{child});
  XWindowAttributes attributes;
  ASSERT_NE(XGetWindowAttributes(display_, child, &attributes), 0);
  EXPECT_EQ(attributes.width, 160);
  EXPECT_EQ(attributes.height, 100);
  EXPECT_EQ(attributes.map_state, IsViewable);

  const Bytes file = buildRgbBmp(160, 100, [](int x, int) { return x < 80 ? 0x3050A0u : 0xC08020u; });
  frame->setBackground(frame->keep(Bitmap::fromBmp(file.data(), file.size())));
  // The expose of the newly mapped window copies the back buffer again.
  EXPECT_TRUE(pumpUntil(*frame, [&] { return windowPixel(child, 10, 10) == 0x3050A0u; }));
  EXPECT_EQ(windowPixel(child, 150, 90), 0xC08020u);

  // Covered and uncovered: the exposed part comes back from the back buffer.
  const Window cover = XCreateSimpleWindow(display_, parent_, 0, 0, 200, 120, 0, 0, 0);
  XMapWindow(display_, cover);
  XSync(display_, False);
  XDestroyWindow(display_, cover);
  XSync(display_, False);
  EXPECT_TRUE(pumpUntil(*frame, [&] { return windowPixel(child, 150, 10) == 0xC08020u; }));

  frame.reset();
  XSync(display_, False);
  EXPECT_TRUE(childrenOf(display_, parent_).empty());
}

TEST_F(X11Frame, PointerEventsReachTheKnob) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor))
    GTEST_SKIP() << "no XTest";
  Recorder recorder;
  setKnobMode(kLinearMode);
  Frame frame(Rect{0, 0, 160, 100}, asParent(parent_), &recorder);
  auto* knob = frame.addView(std::make_unique<AnimKnob>(Rect{20, 20, 80, 80}, &recorder, 4, 2, 60, nullptr, Point{}));
  knob->setValue(0.5f);
  frame.idle();
  ASSERT_TRUE(pumpUntil(frame, [] { return true; }));

  const Point start = onScreen(frame.windowId(), Point{50, 50});
  XTestFakeMotionEvent(display_, -1, start.x, start.y, 0);
  XTestFakeButtonEvent(display_, 1, True, 0);
  XTestFakeMotionEvent(display_, -1, start.x + 20, start.y, 0);  // +0.1
  XTestFakeButtonEvent(display_, 1, False, 0);
  EXPECT_TRUE(pumpUntil(frame, [&] { return recorder.ends == 1; }));
  EXPECT_EQ(recorder.begins, 1);
  EXPECT_GE(recorder.idles, 1);
  EXPECT_EQ(recorder.changes, 1);
  EXPECT_NEAR(knob->getValue(), 0.6f, 1e-5);

  // Wheel up over the knob.
  XTestFakeButtonEvent(display_, 4, True, 0);
  XTestFakeButtonEvent(display_, 4, False, 0);
  EXPECT_TRUE(pumpUntil(frame, [&] { return recorder.changes == 2; }));
  EXPECT_NEAR(knob->getValue(), 0.7f, 1e-5);
  setKnobMode(kCircularMode);
}

int gHostErrors = 0;
int hostHandler(Display*, XErrorEvent*) {
  ++gHostErrors;
  return 0;
}

TEST_F(X11Frame, BadParentGivesAWindowlessFrameAndKeepsTheHostHandler) {
  XSetErrorHandler(hostHandler);
  // An id in our client range that names no window.
  const Window bogus = parent_ + 0x1234;
  {
    Frame frame(Rect{0, 0, 50, 50}, asParent(bogus), nullptr);
    EXPECT_EQ(frame.windowId(), 0u);
    frame.addView(std::make_unique<Control>(Rect{0, 0, 10, 10}, nullptr, 0, nullptr));
    frame.idle();
    frame.handleEvents();
    EXPECT_EQ(frame.renderImage().width, 50);
  }
  EXPECT_EQ(XSetErrorHandler(nullptr), &hostHandler);
  EXPECT_EQ(gHostErrors, 0);
}

// The host destroys its window before closing the editor: nothing may crash or leak an
// X error to the host.
TEST_F(X11Frame, ParentDestroyedFirst) {
  XSetErrorHandler(hostHandler);
  gHostErrors = 0;
  auto frame = std::make_unique<Frame>(Rect{0, 0, 60, 60}, asParent(parent_), nullptr);
  ASSERT_NE(frame->windowId(), 0u);
  frame->addView(std::make_unique<Control>(Rect{0, 0, 10, 10}, nullptr, 0, nullptr));
  XDestroyWindow(display_, parent_);
  XSync(display_, False);
  frame->idle();            // presents into a window that is gone
  frame->handleEvents();    // learns that it is gone
  frame->renderImage();
  frame.reset();
  parent_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
  XSync(display_, False);
  EXPECT_EQ(gHostErrors, 0);
  XSetErrorHandler(nullptr);
}

TEST_F(X11Frame, SeveralFramesSideBySide) {
  auto first = std::make_unique<Frame>(Rect{0, 0, 50, 50}, asParent(parent_), nullptr);
  auto second = std::make_unique<Frame>(Rect{0, 0, 50, 50}, asParent(parent_), nullptr);
  ASSERT_NE(first->windowId(), 0u);
  ASSERT_NE(second->windowId(), 0u);
  EXPECT_EQ(childrenOf(display_, parent_).size(), 2u);
  first.reset();
  XSync(display_, False);
  EXPECT_EQ(childrenOf(display_, parent_), std::vector<Window>{second->windowId()});
  second.reset();
  XSync(display_, False);
  EXPECT_TRUE(childrenOf(display_, parent_).empty());
}


// At a scale the child window is the device size, follows a change of scale, and pointer
// positions from the server (device pixels) reach the knob as logical ones.
TEST_F(X11Frame, WindowFollowsTheScale) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  const bool xtest = XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor);
  Recorder recorder;
  Frame frame(Rect{0, 0, 80, 50}, asParent(parent_), &recorder, 1.5);
  const Bytes file = buildRgbBmp(80, 50, [](int x, int) { return x < 40 ? 0x3050A0u : 0xC08020u; });
  frame.setBackground(frame.keep(Bitmap::fromBmp(file.data(), file.size())));
  auto* knob = frame.addView(std::make_unique<AnimKnob>(Rect{10, 10, 40, 40}, &recorder, 4, 2, 30, nullptr, Point{}));
  knob->setValue(0.5f);
  frame.idle();
  const Window child = frame.windowId();
  ASSERT_NE(child, 0u);
  auto size = [&] {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, child, &attributes);
    return Point{attributes.width, attributes.height};
  };
  EXPECT_EQ(size().x, 120);
  EXPECT_EQ(size().y, 75);
  EXPECT_TRUE(pumpUntil(frame, [&] { return windowPixel(child, 115, 5) == 0xC08020u; }));
  EXPECT_EQ(windowPixel(child, 59, 5), 0x3050A0u) << "logical 39 at 150 % ends at device 59";

  ASSERT_TRUE(frame.setScale(2.0));
  EXPECT_EQ(size().x, 160);
  EXPECT_EQ(size().y, 100);
  EXPECT_TRUE(pumpUntil(frame, [&] { return windowPixel(child, 81, 5) == 0xC08020u; }));
  EXPECT_EQ(windowPixel(child, 79, 5), 0x3050A0u);

  if (!xtest) GTEST_SKIP() << "no XTest";
  setKnobMode(kLinearMode);
  const Point start = onScreen(child, Point{50, 50});  // logical 25, 25
  XTestFakeMotionEvent(display_, -1, start.x, start.y, 0);
  XTestFakeButtonEvent(display_, 1, True, 0);
  XTestFakeMotionEvent(display_, -1, start.x + 40, start.y, 0);  // 20 logical pixels: +0.1
  XTestFakeButtonEvent(display_, 1, False, 0);
  EXPECT_TRUE(pumpUntil(frame, [&] { return recorder.ends == 1; }));
  EXPECT_NEAR(knob->getValue(), 0.6f, 1e-5);
  setKnobMode(kCircularMode);
}

// What the desktop says of the screen: GDK_SCALE where set, else Xft.dpi. Changes the
// server's RESOURCE_MANAGER property, so this runs on a server of its own.
TEST_F(X11Frame, PlatformScaleFromGdkScaleOrXftDpi) {
  if (std::getenv("QE_PRIVATE_X_SERVER") == nullptr) GTEST_SKIP() << "needs a server of its own";
  const Window root = DefaultRootWindow(display_);
  const Atom property = XInternAtom(display_, "RESOURCE_MANAGER", False);
  auto setResources = [&](const char* text) {
    XChangeProperty(display_, root, property, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text), int(std::strlen(text)));
    XSync(display_, False);
  };
  unsetenv("GDK_SCALE");
  XDeleteProperty(display_, root, property);
  XSync(display_, False);
  EXPECT_EQ(platformScale(nullptr), 1.0) << "nothing set";
  struct Case {
    const char* resources;
    const char* gdkScale;  // null: unset
    double scale;
  };
  const Case cases[] = {
      {"Xft.dpi:\t192\n", nullptr, 2.0},
      {"Xcursor.size:\t24\nXft.dpi:\t144\nXft.hinting:\t1\n", nullptr, 1.5},
      {"Xft.dpi:\t96\n", nullptr, 1.0},
      {"Xft.antialias:\t1\n", nullptr, 1.0},
      {"Xft.dpi:\t96\n", "2", 2.0},
      {"Xft.dpi:\t192\n", "1", 1.0},
      {"Xft.dpi:\t144\n", "", 1.5},
      {"Xft.dpi:\t144\n", "two", 1.5},
  };
  for (const Case& c : cases) {
    setResources(c.resources);
    if (c.gdkScale != nullptr)
      setenv("GDK_SCALE", c.gdkScale, 1);
    else
      unsetenv("GDK_SCALE");
    EXPECT_EQ(platformScale(nullptr), c.scale) << c.resources << " GDK_SCALE=" << (c.gdkScale ? c.gdkScale : "-");
  }
  unsetenv("GDK_SCALE");
  XDeleteProperty(display_, root, property);
  XSync(display_, False);
}

}  // namespace
}  // namespace guikit::test
