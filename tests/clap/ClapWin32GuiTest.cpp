// The CLAP plug-in's editor on Windows (Wine and Xvfb in CI), driven as a CLAP
// host drives it: create for "win32", set_parent into a window of the host,
// show, and the host's timer calling on_timer while the host pumps messages.
// The editor's window is checked as a child of the host's, of the editor's
// size, showing what the same values drawn offscreen show, also after a value
// the host sets; destroy leaves no window and no timer behind, and the editor
// opens again.
#include "tests/clap/ClapFixture.h"
#include "tests/clap/OffscreenEditor.h"

#include "core/Parameters.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

// Last: windows.h defines macros (near, far, min, max) that would break the headers above.
#include <windows.h>
#include "tests/support/Win32TestWindows.h"

namespace claptest {
namespace {

using namespace testspots;

constexpr const wchar_t* kHostClass = L"QuorvaneClapTestHost";

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

using qe::test::childrenOf;

class Win32Gui : public ClapFixture {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = hostWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kHostClass;
    RegisterClassExW(&windowClass);
  }

  void TearDown() override {
    instances.clear();
    if (parent_) DestroyWindow(parent_);
    pump();
    ClapFixture::TearDown();
  }

  const clap_plugin_gui& gui(Instance& plugin) {
    return *plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
  }

  static void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  // The host's turn: messages, every registered timer once, then 20 ms.
  void tick(Instance& plugin) {
    pump();
    const auto* timers = plugin.extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    for (const auto& [id, timer] : host.timers()) timers->on_timer(plugin.plugin(), id);
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bool tickUntil(Instance& plugin, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
      tick(plugin);
      if (done()) return true;
    }
    return false;
  }

  // The editor embedded in a new shown window of the host.
  void embed(Instance& plugin) {
    if (!parent_) {
      parent_ = CreateWindowExW(0, kHostClass, L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                80, 600, 660, 180, nullptr, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
      ASSERT_NE(parent_, nullptr);
      ShowWindow(parent_, SW_SHOWNORMAL);
      UpdateWindow(parent_);
      pump();
    }
    const clap_plugin_gui& g = gui(plugin);
    ASSERT_TRUE(g.create(plugin.plugin(), CLAP_WINDOW_API_WIN32, false));
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(g.get_size(plugin.plugin(), &width, &height));
    EXPECT_EQ(width, std::uint32_t(kEditorWidth));
    EXPECT_EQ(height, std::uint32_t(kEditorHeight));
    clap_window window{};
    window.api = CLAP_WINDOW_API_WIN32;
    window.win32 = parent_;
    ASSERT_TRUE(g.set_parent(plugin.plugin(), &window));
    ASSERT_TRUE(g.show(plugin.plugin()));
  }

  HWND editorWindow() {
    const std::vector<HWND> children = childrenOf(parent_);
    return children.size() == 1 ? children.front() : nullptr;
  }

  // What the editor's window shows.
  Pixels shown() {
    HWND window = editorWindow();
    if (window == nullptr) return {};
    return qe::test::windowPixels(window, kEditorWidth, kEditorHeight);
  }

  std::vector<float> normalisedValues(Instance& plugin) {
    std::vector<float> values;
    for (clap_id id = 0; id < clap_id(core::kNumParameters); ++id) {
      const auto index = static_cast<std::int32_t>(id);
      values.push_back(core::clampToUnit(
          core::normalisedFromControl(index, static_cast<float>(plugin.value(id)))));
    }
    return values;
  }

  void expectShowsItsValues(Instance& plugin) {
    const Pixels expected = OffscreenEditor().picture(normalisedValues(plugin));
    ASSERT_EQ(expected.size(), std::size_t(kEditorWidth * kEditorHeight));
    tickUntil(plugin, [&] { return shown() == expected; });
    const Pixels now = shown();
    ASSERT_EQ(now.size(), expected.size());
    int differing = 0;
    for (std::size_t i = 0; i < now.size(); ++i) differing += now[i] != expected[i];
    EXPECT_EQ(differing, 0) << "pixels differ from the offscreen editor";
  }

  HWND parent_ = nullptr;
};

TEST_F(Win32Gui, AnswersForWin32EmbeddedOnly) {
  Instance& plugin = make();
  const clap_plugin_gui& g = gui(plugin);
  EXPECT_TRUE(g.is_api_supported(plugin.plugin(), CLAP_WINDOW_API_WIN32, false));
  EXPECT_FALSE(g.is_api_supported(plugin.plugin(), CLAP_WINDOW_API_WIN32, true));
  EXPECT_FALSE(g.is_api_supported(plugin.plugin(), CLAP_WINDOW_API_X11, false));
  const char* api = nullptr;
  bool floating = true;
  ASSERT_TRUE(g.get_preferred_api(plugin.plugin(), &api, &floating));
  EXPECT_STREQ(api, CLAP_WINDOW_API_WIN32);
  EXPECT_FALSE(floating);
  EXPECT_FALSE(g.create(plugin.plugin(), CLAP_WINDOW_API_WIN32, true));
  EXPECT_FALSE(g.create(plugin.plugin(), CLAP_WINDOW_API_X11, false));
}

TEST_F(Win32Gui, EmbedsTheEditorInTheHostsWindowAndTheTimerDrivesIt) {
  Instance& plugin = make();
  embed(plugin);
  ASSERT_EQ(host.timers().size(), 1u);
  ASSERT_TRUE(tickUntil(plugin, [&] { return editorWindow() != nullptr; }));
  HWND child = editorWindow();
  RECT client{};
  ASSERT_TRUE(GetClientRect(child, &client));
  EXPECT_EQ(client.right - client.left, kEditorWidth);
  EXPECT_EQ(client.bottom - client.top, kEditorHeight);
  EXPECT_EQ(GetWindowLongW(child, GWL_STYLE) & WS_CHILD, WS_CHILD);
  EXPECT_TRUE(IsWindowVisible(child));
  expectShowsItsValues(plugin);

  // A value the host sets shows at the next ticks.
  InputEvents events;
  events.addValue(0, 45.0);
  events.addValue(10, 0.0);
  plugin.params().flush(plugin.plugin(), events.list(), nullptr);
  expectShowsItsValues(plugin);

  gui(plugin).destroy(plugin.plugin());
  pump();
  EXPECT_TRUE(host.timers().empty());
  EXPECT_TRUE(childrenOf(parent_).empty());
  // And once more, as hosts close and open the editor.
  embed(plugin);
  expectShowsItsValues(plugin);
  EXPECT_EQ(host.wrongThreadCalls.load(), 0);
}

}  // namespace
}  // namespace claptest
