// The CLAP plug-in's editor on a real X server (Xvfb in CI), driven as a CLAP
// host drives it: create, set_parent into the host's window, show, and the
// host's timer calling on_timer. What the window shows is checked against the
// same values drawn offscreen in this process; a knob drag through XTest
// reaches the host as a gesture with values, handed over at the flush the
// plug-in asks for; a value the host sets shows at the next tick; a floating
// window comes and goes with show, hide and destroy. Skipped without a display.
#include "tests/clap/ClapFixture.h"
#include "tests/clap/OffscreenEditor.h"

#include "core/Parameters.h"
#include "tests/support/ConfigFolder.h"
#include "tests/support/EditorSpots.h"
#include "tests/support/X11TestHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <string>
#include <utility>

namespace claptest {
namespace {

using namespace testspots;

class Gui : public ClapFixture {
 protected:
  void SetUp() override {
    ClapFixture::SetUp();
    if (HasFatalFailure()) return;
    display_ = qe::test::openDisplay(20);
    if (!display_) GTEST_SKIP() << "no X display";
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
      GTEST_SKIP() << "the X server has no XTest";
  }
  void TearDown() override {
    instances.clear();
    if (parent_) XDestroyWindow(display_, parent_);
    if (display_) XCloseDisplay(display_);
    ClapFixture::TearDown();
  }

  const clap_plugin_gui& gui(Instance& plugin) {
    return *plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
  }
  // The host's timer: every registered one fires once.
  void tick(Instance& plugin) {
    const auto* timers = plugin.extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    for (const auto& [id, timer] : host.timers()) timers->on_timer(plugin.plugin(), id);
    XSync(display_, False);
  }
  bool tickUntil(Instance& plugin, const std::function<bool()>& done) {
    return qe::test::stepUntil([&] { tick(plugin); }, done);
  }

  // The editor embedded in a new host window, shown.
  void embed(Instance& plugin) {
    parent_ = qe::test::mapHostWindow(display_, 0, 0, 700, 200, 0x202020, true);
    const clap_plugin_gui& g = gui(plugin);
    ASSERT_TRUE(g.create(plugin.plugin(), CLAP_WINDOW_API_X11, false));
    clap_window window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent_;
    ASSERT_TRUE(g.set_parent(plugin.plugin(), &window));
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(g.get_size(plugin.plugin(), &width, &height));
    EXPECT_EQ(width, 600u);
    EXPECT_EQ(height, 100u);
    ASSERT_TRUE(g.show(plugin.plugin()));
  }

  std::vector<float> normalisedValues(Instance& plugin) {
    std::vector<float> values;
    for (clap_id id = 0; id < 14; ++id) {
      const auto index = static_cast<std::int32_t>(id);
      values.push_back(core::clampToUnit(core::normalisedFromControl(
          index, static_cast<float>(plugin.value(id)))));
    }
    return values;
  }

  Pixels shown(double scale = 1.0) {
    return qe::test::windowPixels(display_, parent_, guikit::toDevice(kEditorWidth, scale),
                                  guikit::toDevice(kEditorHeight, scale));
  }

  void expectShows(Instance& plugin, const std::vector<float>& values, double scale = 1.0) {
    const Pixels expected = OffscreenEditor().picture(values, scale);
    ASSERT_EQ(expected.size(), std::size_t(guikit::toDevice(kEditorWidth, scale) *
                                           guikit::toDevice(kEditorHeight, scale)));
    tickUntil(plugin, [&] { return shown(scale) == expected; });
    const Pixels now = shown(scale);
    ASSERT_EQ(now.size(), expected.size());
    int differing = 0;
    for (std::size_t i = 0; i < now.size(); ++i) differing += now[i] != expected[i];
    EXPECT_EQ(differing, 0) << "pixels differ from the offscreen editor";
  }

  Window editorWindow() {
    const std::vector<Window> children = qe::test::childrenOf(display_, parent_);
    return children.empty() ? 0 : children.front();
  }

  Display* display_ = nullptr;
  Window parent_ = 0;
  qe::test::ConfigFolder config_;  // no size remembered for the user
};

// A host on a high-density screen gives its scale before the first get_size: the editor
// opens at that size; a new scale while the window is open resizes it and asks the host
// for a window of the new size.
TEST_F(Gui, TheHostsScaleSizesTheEditorAndANewOneResizesIt) {
  Instance& plugin = make();
  const clap_plugin_gui& g = gui(plugin);
  parent_ = qe::test::mapHostWindow(display_, 0, 0, 1300, 300, 0x202020, true);
  ASSERT_TRUE(g.create(plugin.plugin(), CLAP_WINDOW_API_X11, false));
  EXPECT_FALSE(g.set_scale(plugin.plugin(), 0.0));
  ASSERT_TRUE(g.set_scale(plugin.plugin(), 2.0));
  std::uint32_t width = 0, height = 0;
  ASSERT_TRUE(g.get_size(plugin.plugin(), &width, &height));
  EXPECT_EQ(width, 1200u) << "before set_parent";
  EXPECT_EQ(height, 200u);
  clap_window window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = parent_;
  ASSERT_TRUE(g.set_parent(plugin.plugin(), &window));
  ASSERT_TRUE(g.show(plugin.plugin()));
  EXPECT_TRUE(host.resizeRequests().empty()) << "opened at the size the host read";
  expectShows(plugin, normalisedValues(plugin), 2.0);

  ASSERT_TRUE(g.set_scale(plugin.plugin(), 1.5));
  ASSERT_EQ(host.resizeRequests().size(), 1u);
  EXPECT_EQ(host.resizeRequests().back(), std::make_pair(900u, 150u));
  ASSERT_TRUE(g.get_size(plugin.plugin(), &width, &height));
  EXPECT_EQ(width, 900u);
  EXPECT_EQ(height, 150u);
  EXPECT_TRUE(g.set_size(plugin.plugin(), 900, 150));
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, editorWindow(), &attributes);
  EXPECT_EQ(attributes.width, 900);
  EXPECT_EQ(attributes.height, 150);
  expectShows(plugin, normalisedValues(plugin), 1.5);
  g.destroy(plugin.plugin());
}

TEST_F(Gui, AnswersForX11EmbeddedAndFloating) {
  Instance& plugin = make();
  const clap_plugin_gui& g = gui(plugin);
  EXPECT_TRUE(g.is_api_supported(plugin.plugin(), CLAP_WINDOW_API_X11, false));
  EXPECT_TRUE(g.is_api_supported(plugin.plugin(), CLAP_WINDOW_API_X11, true));
  for (const char* api : {CLAP_WINDOW_API_WIN32, CLAP_WINDOW_API_WAYLAND, CLAP_WINDOW_API_COCOA})
    EXPECT_FALSE(g.is_api_supported(plugin.plugin(), api, false)) << api;
  const char* api = nullptr;
  bool floating = true;
  ASSERT_TRUE(g.get_preferred_api(plugin.plugin(), &api, &floating));
  EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
  EXPECT_FALSE(floating);
  EXPECT_FALSE(g.create(plugin.plugin(), CLAP_WINDOW_API_WAYLAND, false));
  EXPECT_FALSE(g.can_resize(plugin.plugin()));
  // One size, and hints that say so (Qtractor reports a gui without them).
  clap_gui_resize_hints hints;
  std::memset(&hints, 0x55, sizeof(hints));
  ASSERT_TRUE(g.get_resize_hints(plugin.plugin(), &hints));
  EXPECT_FALSE(hints.can_resize_horizontally);
  EXPECT_FALSE(hints.can_resize_vertically);
  EXPECT_FALSE(hints.preserve_aspect_ratio);
  EXPECT_FALSE(g.set_scale(plugin.plugin(), 2.0));
}

TEST_F(Gui, EmbedsTheEditorAndTheTimerDrivesIt) {
  Instance& plugin = make();
  embed(plugin);
  ASSERT_EQ(host.timers().size(), 1u);
  EXPECT_LE(host.timers().begin()->second.periodMs, 50u);
  const clap_plugin_gui& g = gui(plugin);
  EXPECT_TRUE(g.set_size(plugin.plugin(), 600, 100));
  EXPECT_FALSE(g.set_size(plugin.plugin(), 601, 100));
  expectShows(plugin, normalisedValues(plugin));

  // A value the host sets shows at the next ticks.
  InputEvents events;
  events.addValue(0, 45.0);
  events.addValue(10, 0.0);
  plugin.params().flush(plugin.plugin(), events.list(), nullptr);
  expectShows(plugin, normalisedValues(plugin));

  g.destroy(plugin.plugin());
  EXPECT_TRUE(host.timers().empty());
  EXPECT_TRUE(qe::test::childrenOf(display_, parent_).empty());
  // And once more, as hosts close and open the editor.
  ASSERT_TRUE(g.create(plugin.plugin(), CLAP_WINDOW_API_X11, false));
  clap_window window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = parent_;
  ASSERT_TRUE(g.set_parent(plugin.plugin(), &window));
  expectShows(plugin, normalisedValues(plugin));
  EXPECT_EQ(host.wrongThreadCalls.load(), 0);
}

TEST_F(Gui, AKnobDragReachesTheHostAsAGesture) {
  Instance& plugin = make();
  embed(plugin);
  tickUntil(plugin, [&] { return editorWindow() != 0; });
  const Window view = editorWindow();
  ASSERT_NE(view, 0u);
  tick(plugin);
  qe::test::movePointer(display_, view, kDelay1Centre.x, kDelay1Centre.y);
  tick(plugin);
  qe::test::pressButton(display_, 1, true);
  tick(plugin);
  for (int step = 1; step <= 5; ++step) {
    qe::test::movePointer(display_, view, kDelay1Centre.x, kDelay1Centre.y - 4 * step);
    tick(plugin);
  }
  qe::test::pressButton(display_, 1, false);
  tickUntil(plugin, [&] { return host.dirtyMarks.load() > 0; });

  EXPECT_GT(host.flushRequests.load(), 0);
  EXPECT_GT(host.dirtyMarks.load(), 0);
  OutputEvents out;
  plugin.params().flush(plugin.plugin(), nullptr, out.list());
  const auto& events = out.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(events.front().param, 0u);
  EXPECT_EQ(events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
  EXPECT_EQ(events.back().param, 0u);
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(events[i].param, 0u);
  }
  // The last value told is the plug-in's value, which the drag moved.
  EXPECT_EQ(events[events.size() - 2].value, plugin.value(0));
  EXPECT_NE(plugin.value(0), 12.5);
  // Nothing is told twice.
  OutputEvents again;
  plugin.params().flush(plugin.plugin(), nullptr, again.list());
  EXPECT_TRUE(again.events().empty());
  EXPECT_EQ(host.wrongThreadCalls.load(), 0);
}

// A top-level window named as the host suggests, shown and hidden on request.
TEST_F(Gui, FloatsInAWindowOfItsOwn) {
  Instance& plugin = make();
  const clap_plugin_gui& g = gui(plugin);
  ASSERT_TRUE(g.create(plugin.plugin(), CLAP_WINDOW_API_X11, true));
  clap_window window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = 0;
  EXPECT_FALSE(g.set_parent(plugin.plugin(), &window));
  g.suggest_title(plugin.plugin(), "Ensemble on track 1");
  auto named = [&]() -> Window {
    for (Window top : qe::test::childrenOf(display_, DefaultRootWindow(display_))) {
      char* name = nullptr;
      const bool match = XFetchName(display_, top, &name) && name &&
                         std::strcmp(name, "Ensemble on track 1") == 0;
      if (name) XFree(name);
      if (match) return top;
    }
    return 0;
  };
  auto viewable = [&](Window top) {
    XWindowAttributes attributes;
    return top && XGetWindowAttributes(display_, top, &attributes) &&
           attributes.map_state == IsViewable;
  };
  ASSERT_TRUE(tickUntil(plugin, [&] { return named() != 0; }));
  const Window top = named();
  EXPECT_FALSE(viewable(top));
  ASSERT_TRUE(g.show(plugin.plugin()));
  EXPECT_TRUE(tickUntil(plugin, [&] { return viewable(top); }));
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(display_, top, &attributes));
  EXPECT_EQ(attributes.width, 600);
  EXPECT_EQ(attributes.height, 100);
  EXPECT_EQ(qe::test::childrenOf(display_, top).size(), 1u);
  ASSERT_TRUE(g.hide(plugin.plugin()));
  EXPECT_TRUE(tickUntil(plugin, [&] { return !viewable(top); }));
  g.destroy(plugin.plugin());
  EXPECT_TRUE(tickUntil(plugin, [&] { return named() == 0; }));
  EXPECT_TRUE(host.timers().empty());
}

TEST_F(Gui, RefusesAHostWithoutTimers) {
  host.offerTimers = false;
  Instance& plugin = make();
  EXPECT_FALSE(gui(plugin).create(plugin.plugin(), CLAP_WINDOW_API_X11, false));
}

}  // namespace
}  // namespace claptest
