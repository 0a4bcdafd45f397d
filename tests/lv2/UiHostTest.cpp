// The LV2 UI in a test host of its own on a real X server (Xvfb in CI): the
// host offers what Ardour's offers (ui:parent, ui:idleInterface, ui:touch,
// ui:resize), loads the UI binary from the bundle, and checks the window it
// gets, what the window shows for the port values the host sends (against the
// editor drawn offscreen for the same values), and the port writes and touch
// notifications when a knob is dragged and the lights are clicked with XTest.
// A host that gives the option ui:scaleFactor gets the editor at that size, and
// a change of the option through the UI's options interface resizes it.
// Skipped when no display is available.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/ParameterTable.h"
#include "tests/editor/EditorHarness.h"
#include "tests/support/ConfigFolder.h"
#include "tests/support/EditorSpots.h"
#include "tests/support/X11TestHost.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using editor::test::Pixels;
using namespace testspots;

constexpr std::uint32_t kControls = 14;
static_assert(kControls == core::kNumParameters);
// The control values of the default program, as the bundle declares them.
constexpr float kDefaults[kControls] = {12.5f, 37.5f, 20, -70, 7.5f, 27.5f, 30,
                                        -50,   50,    50, 1,   1,   0,    1};

// What the UI asked of the host, in order.
struct HostEvent {
  enum Kind { write, grab, release } kind;
  std::uint32_t port;
  float value;  // writes only
};

class Lv2UiHost : public ::testing::Test {
 protected:
  // The scale the host gives as ui:scaleFactor at instantiation; 0: none.
  virtual float hostScale() const { return 0.0f; }

  void SetUp() override {
    // A server that has just lost its last client resets and refuses
    // connections for a moment.
    display_ = qe::test::openDisplay(40);
    if (!display_) GTEST_SKIP() << "no X display";
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
      GTEST_SKIP() << "the X server has no XTest";
    library_ = dlopen(QE_LV2_UI_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(std::uint32_t)>(
        dlsym(library_, "lv2ui_descriptor"));
    ASSERT_NE(entry, nullptr);
    descriptor_ = entry(0);
    ASSERT_NE(descriptor_, nullptr);
    EXPECT_STREQ(descriptor_->URI, "urn:quorvane:ensemble#ui");
    EXPECT_EQ(entry(1), nullptr);
    auto* idle = static_cast<const LV2UI_Idle_Interface*>(
        descriptor_->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    idle_ = idle->idle;

    parent_ = qe::test::mapHostWindow(display_, 200, 200, 640, 130, 0x302030, true);

    touch_ = LV2UI_Touch{this, &Lv2UiHost::touched};
    resize_ = LV2UI_Resize{this, &Lv2UiHost::resized};
    parentFeature_ = {LV2_UI__parent, reinterpret_cast<void*>(std::uintptr_t(parent_))};
    idleFeature_ = {LV2_UI__idleInterface, nullptr};
    touchFeature_ = {LV2_UI__touch, &touch_};
    resizeFeature_ = {LV2_UI__resize, &resize_};
    map_ = LV2_URID_Map{this, &Lv2UiHost::mapUri};
    mapFeature_ = {LV2_URID__map, &map_};
    scaleFactor_ = hostScale();
    options_[0] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, urid(LV2_UI__scaleFactor),
                                     sizeof(float), urid(LV2_ATOM__Float), &scaleFactor_};
    options_[1] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    optionsFeature_ = {LV2_OPTIONS__options, options_};
    std::vector<const LV2_Feature*> features = {&parentFeature_, &idleFeature_, &touchFeature_,
                                                &resizeFeature_};
    if (scaleFactor_ > 0.0f) {
      features.push_back(&mapFeature_);
      features.push_back(&optionsFeature_);
    }
    features.push_back(nullptr);
    handle_ = descriptor_->instantiate(descriptor_, "urn:quorvane:ensemble", QE_LV2_BUNDLE,
                                       &Lv2UiHost::written, this, &widget_, features.data());
    ASSERT_NE(handle_, nullptr);
    // A host tells a new UI every control port's value.
    for (std::uint32_t port = 0; port < kControls; ++port) sendPort(port, kDefaults[port]);
  }

  void TearDown() override {
    if (!display_) return;
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    if (handle_) descriptor_->cleanup(handle_);
    XSync(display_, False);
    if (parent_) {
      EXPECT_TRUE(children(parent_).empty()) << "the UI left its window behind";
      XDestroyWindow(display_, parent_);
    }
    // The binary stays mapped once loaded; closing our reference is all.
    if (library_) dlclose(library_);
    XCloseDisplay(display_);
  }

  static void written(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                      std::uint32_t format, const void* buffer) {
    auto* self = static_cast<Lv2UiHost*>(controller);
    EXPECT_EQ(format, 0u);
    ASSERT_EQ(size, sizeof(float));
    self->heard({HostEvent::write, port, *static_cast<const float*>(buffer)});
  }
  static void touched(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed) {
    static_cast<Lv2UiHost*>(handle)->heard(
        {grabbed ? HostEvent::grab : HostEvent::release, port, 0.0f});
  }
  // Records what the UI asked, then lets the host act inside the UI's call.
  void heard(const HostEvent& event) {
    if (!handle_) ADD_FAILURE() << "the UI called the host after its cleanup";
    events_.push_back(event);
    if (reaction_) reaction_(event);
  }
  // As a host does: the parent window takes the size the UI asks for.
  static int resized(LV2UI_Feature_Handle handle, int width, int height) {
    auto* self = static_cast<Lv2UiHost*>(handle);
    self->requestedSize_ = {width, height};
    if (width > 0 && height > 0)
      XResizeWindow(self->display_, self->parent_, unsigned(width), unsigned(height));
    XSync(self->display_, False);
    return 0;
  }

  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<Lv2UiHost*>(handle)->urid(uri);
  }
  LV2_URID urid(const std::string& uri) {
    for (std::size_t i = 0; i < uris_.size(); ++i)
      if (uris_[i] == uri) return LV2_URID(i + 1);
    uris_.push_back(uri);
    return LV2_URID(uris_.size());
  }

  void sendPort(std::uint32_t port, float value) {
    descriptor_->port_event(handle_, port, sizeof(float), 0, &value);
  }

  std::vector<Window> children(Window window) { return qe::test::childrenOf(display_, window); }
  Window uiWindow() const { return static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget_)); }

  // One host idle, then 20 ms.
  void idleOnce() {
    XSync(display_, False);
    if (handle_) {
      EXPECT_EQ(idle_(handle_), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  void idle(int times) {
    for (int i = 0; i < times; ++i) idleOnce();
  }
  bool idleUntil(const std::function<bool()>& done) {
    return qe::test::stepUntil([this] { idleOnce(); }, done);
  }

  void movePointer(Spot where) { qe::test::movePointer(display_, uiWindow(), where.x, where.y); }
  void button(bool down) { qe::test::pressButton(display_, 1, down); }
  void click(Spot where) {
    movePointer(where);
    button(true);
    button(false);
  }

  Pixels screenshot(double scale = 1.0) {
    return qe::test::windowPixels(display_, uiWindow(), guikit::toDevice(kEditorWidth, scale),
                                  guikit::toDevice(kEditorHeight, scale));
  }

  // The VST 2 editor of this process, drawn offscreen with normalised values.
  static Pixels offscreen(const std::vector<std::pair<int, float>>& changes, double scale = 1.0) {
    editor::test::InProcessEffect reference;
    for (const auto& [index, value] : changes) reference.setParameter(index, value);
    reference.editor()->setScale(scale);
    reference.openOffscreen();
    guikit::Frame* frame = reference.frame();
    if (!frame) return {};
    return editor::test::cut(frame->renderImage(),
                             guikit::Rect{0, 0, frame->pixelWidth(), frame->pixelHeight()});
  }

  void expectShows(const std::vector<std::pair<int, float>>& changes, double scale = 1.0) {
    const Pixels expected = offscreen(changes, scale);
    ASSERT_EQ(expected.size(), std::size_t(guikit::toDevice(kEditorWidth, scale) *
                                           guikit::toDevice(kEditorHeight, scale)));
    idleUntil([&] { return screenshot(scale) == expected; });
    const Pixels shown = screenshot(scale);
    ASSERT_EQ(shown.size(), expected.size());
    int differing = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) differing += shown[i] != expected[i];
    EXPECT_EQ(differing, 0) << "pixels differ from the offscreen editor";
  }

  // Idles until `count` events have come, and a little longer for any extra.
  std::vector<HostEvent> eventsAfterIdle(std::size_t count) {
    idleUntil([&] { return events_.size() >= count; });
    idle(5);
    return events_;
  }

  static void expectEvents(const std::vector<HostEvent>& actual,
                           const std::vector<HostEvent>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
      SCOPED_TRACE("event " + std::to_string(i));
      EXPECT_EQ(actual[i].kind, expected[i].kind);
      EXPECT_EQ(actual[i].port, expected[i].port);
      if (expected[i].kind == HostEvent::write) {
        EXPECT_NEAR(actual[i].value, expected[i].value, 5e-3);
      }
    }
  }

  qe::test::ConfigFolder config_;  // no size remembered for the user
  Display* display_ = nullptr;
  void* library_ = nullptr;
  const LV2UI_Descriptor* descriptor_ = nullptr;
  int (*idle_)(LV2UI_Handle) = nullptr;
  Window parent_ = 0;
  LV2UI_Touch touch_{};
  LV2UI_Resize resize_{};
  LV2_Feature parentFeature_{}, idleFeature_{}, touchFeature_{}, resizeFeature_{};
  LV2UI_Handle handle_ = nullptr;
  LV2UI_Widget widget_ = nullptr;
  std::vector<HostEvent> events_;
  std::function<void(const HostEvent&)> reaction_;  // the host's own work inside a call
  std::pair<int, int> requestedSize_{0, 0};
  std::vector<std::string> uris_;
  LV2_URID_Map map_{};
  float scaleFactor_ = 0.0f;
  LV2_Options_Option options_[2]{};
  LV2_Feature mapFeature_{}, optionsFeature_{};
};

TEST_F(Lv2UiHost, EmbedsTheEditorAndShowsThePortValues) {
  const std::vector<Window> inside = children(parent_);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside.front(), uiWindow());
  XWindowAttributes attributes;
  ASSERT_NE(XGetWindowAttributes(display_, uiWindow(), &attributes), 0);
  EXPECT_EQ(attributes.width, kEditorWidth);
  EXPECT_EQ(attributes.height, kEditorHeight);
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_EQ(requestedSize_, std::make_pair(kEditorWidth, kEditorHeight));
  expectShows({});

  // Values in the ports' units: 45 ms, parallel, fast range, Neg.Delay "off"
  // (the wet signal inverted), feedback +40 %.
  sendPort(0, 45.0f);
  sendPort(10, 0.0f);
  sendPort(13, 0.0f);
  sendPort(11, 0.0f);
  sendPort(3, 40.0f);
  expectShows({{0, 0.9f}, {10, 0.0f}, {13, 0.0f}, {11, 1.0f}, {3, 0.7f}});
  EXPECT_TRUE(events_.empty()) << "values from the host are not written back";
}

TEST_F(Lv2UiHost, DraggingAKnobWritesItsPortInMillisecondsBetweenTouches) {
  idle(5);
  movePointer(kDelay1Top);
  idle(2);
  // From 12.5 ms around the knob: left (1/6), top (1/2), right (5/6 of 50 ms).
  button(true);
  movePointer(kDelay1Left);
  movePointer(kDelay1Top);
  movePointer(kDelay1Right);
  button(false);
  expectEvents(eventsAfterIdle(5), {{HostEvent::grab, 0, 0},
                                    {HostEvent::write, 0, 8.33333f},
                                    {HostEvent::write, 0, 25.0f},
                                    {HostEvent::write, 0, 41.6667f},
                                    {HostEvent::release, 0, 0}});
  expectShows({{0, 0.833333f}});
}

TEST_F(Lv2UiHost, ClickingTheLightsWritesTheSwitchPortsWithoutTouches) {
  idle(5);
  // Each light shows what the one before did at the next idles.
  click(kSerialLight);  // serial off
  idle(3);
  click(kInverseLight);  // the inverse light off: serial on again
  idle(3);
  click(kNegDelayLight);  // the light on: Neg.Delay "off", the wet signal inverted
  expectEvents(eventsAfterIdle(3), {{HostEvent::write, 10, 0.0f},
                                    {HostEvent::write, 10, 1.0f},
                                    {HostEvent::write, 11, 0.0f}});
  expectShows({{11, 1.0f}});
}

// A host that does its own work inside the calls the UI makes into it while a
// knob is dragged: at the grab, at a port write or at the release it cleans the
// UI up (a host closing the UI's window), sends a port value, or idles the UI.
// Nothing may be used after it is freed (the AddressSanitizer build reports it),
// a cleaned-up UI takes its window down at once and calls the host no more, and
// any other request leaves the gesture to run to its end.
enum class Request { cleanup, portEvent, idle };

struct ReentrantCase {
  const char* name;
  HostEvent::Kind trigger;
  Request request;
};

void PrintTo(const ReentrantCase& c, std::ostream* out) { *out << c.name; }

class Lv2UiHostReentrant : public Lv2UiHost,
                           public ::testing::WithParamInterface<ReentrantCase> {};

TEST_P(Lv2UiHostReentrant, UiSurvivesOrGoesCleanly) {
  const ReentrantCase c = GetParam();
  bool acted = false;
  bool windowGone = false;
  reaction_ = [&](const HostEvent& event) {
    if (event.kind != c.trigger || acted) return;
    acted = true;
    switch (c.request) {
      case Request::cleanup:
        descriptor_->cleanup(handle_);
        handle_ = nullptr;
        windowGone = children(parent_).empty();
        break;
      case Request::portEvent:
        sendPort(3, 40.0f);
        break;
      case Request::idle:
        EXPECT_EQ(idle_(handle_), 0);
        break;
    }
  };
  idle(5);
  movePointer(kDelay1Top);
  idle(2);
  button(true);
  movePointer(kDelay1Left);
  movePointer(kDelay1Right);
  button(false);
  idleUntil([&] { return acted && (!handle_ || (!events_.empty() &&
                                                events_.back().kind == HostEvent::release)); });
  idle(3);
  ASSERT_TRUE(acted) << "the UI never made the call";

  if (c.request == Request::cleanup) {
    EXPECT_TRUE(windowGone) << "the UI's window outlived its cleanup";
    EXPECT_TRUE(children(parent_).empty());
    return;
  }
  // The gesture ran to its end, one touch around the writes, and the UI
  // still shows what the host and the drag set.
  ASSERT_GE(events_.size(), 3u);
  EXPECT_EQ(events_.front().kind, HostEvent::grab);
  EXPECT_EQ(events_.back().kind, HostEvent::release);
  ASSERT_EQ(children(parent_).size(), 1u);
  float delay1 = 0.0f;
  for (const HostEvent& event : events_)
    if (event.kind == HostEvent::write && event.port == 0) delay1 = event.value;
  // Delay1 up to 50 ms, feedback from -100 % to +100 %: in normalised values.
  std::vector<std::pair<int, float>> shown = {{0, delay1 / 50.0f}};
  if (c.request == Request::portEvent) shown.push_back({3, 0.7f});
  expectShows(shown);
}

// A host that gives ui:scaleFactor 2 (as hosts on high-density screens do).
class Lv2UiHostScaled : public Lv2UiHost {
 protected:
  float hostScale() const override { return 2.0f; }

  std::pair<int, int> windowSize() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, uiWindow(), &attributes);
    return {attributes.width, attributes.height};
  }
  std::uint32_t setScaleOption(float scale, LV2_URID type) {
    auto* options = static_cast<const LV2_Options_Interface*>(
        descriptor_->extension_data(LV2_OPTIONS__interface));
    if (!options) return LV2_OPTIONS_ERR_UNKNOWN;
    const LV2_Options_Option change[] = {
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_UI__scaleFactor), sizeof(float), type, &scale},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    return options->set(handle_, change);
  }
};

TEST_F(Lv2UiHostScaled, TheHostsScaleSizesTheWindowAndTheOptionResizesIt) {
  EXPECT_EQ(windowSize(), std::make_pair(1200, 200));
  EXPECT_EQ(requestedSize_, std::make_pair(1200, 200)) << "ui:resize with the scaled size";
  expectShows({}, 2.0);

  EXPECT_EQ(setScaleOption(1.5f, urid(LV2_ATOM__Float)), std::uint32_t(LV2_OPTIONS_SUCCESS));
  EXPECT_EQ(windowSize(), std::make_pair(900, 150));
  EXPECT_EQ(requestedSize_, std::make_pair(900, 150));
  sendPort(0, 45.0f);
  expectShows({{0, 0.9f}}, 1.5);

  // A value of another type changes nothing.
  EXPECT_EQ(setScaleOption(2.0f, urid(LV2_ATOM__Int)), std::uint32_t(LV2_OPTIONS_ERR_BAD_VALUE));
  EXPECT_EQ(windowSize(), std::make_pair(900, 150));

  // Pointer positions in the larger window reach the same controls.
  click(Spot{453 * 3 / 2, 19 * 3 / 2});
  expectEvents(eventsAfterIdle(1), {{HostEvent::write, 10, 0.0f}});
}

INSTANTIATE_TEST_SUITE_P(
    HostActsInsideUiCalls, Lv2UiHostReentrant,
    ::testing::Values(ReentrantCase{"Grab_Cleanup", HostEvent::grab, Request::cleanup},
                      ReentrantCase{"Write_Cleanup", HostEvent::write, Request::cleanup},
                      ReentrantCase{"Release_Cleanup", HostEvent::release, Request::cleanup},
                      ReentrantCase{"Grab_PortEvent", HostEvent::grab, Request::portEvent},
                      ReentrantCase{"Write_PortEvent", HostEvent::write, Request::portEvent},
                      ReentrantCase{"Release_PortEvent", HostEvent::release, Request::portEvent},
                      ReentrantCase{"Grab_Idle", HostEvent::grab, Request::idle},
                      ReentrantCase{"Write_Idle", HostEvent::write, Request::idle},
                      ReentrantCase{"Release_Idle", HostEvent::release, Request::idle}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
