// The editor's hand-over between threads: a host thread sends parameter and program
// changes through the record without pause while the GUI thread opens the editor
// (offscreen, and in a real window when a display is available), idles and closes it.
// Meant for the thread-sanitizer build, where any unguarded access shows as a report;
// in every build it must neither crash nor leave the editor out of step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "core/ParameterTable.h"
#include "EditorHarness.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace editor::test {
namespace {

// A host window for the editor when a display is available; none otherwise.
class HostWindow {
 public:
  HostWindow() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    // Away from the corner where the pointer tests put their windows.
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 960, 820, 620, 110, 0,
                                  0, 0);
    XSelectInput(display_, window_, StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent event;
    do XWindowEvent(display_, window_, StructureNotifyMask, &event);
    while (event.type != MapNotify);
  }
  ~HostWindow() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  void* parent() const { return reinterpret_cast<void*>(std::uintptr_t(window_)); }
  bool exists() const { return window_ != 0; }
  void sync() const {
    if (display_ != nullptr) XSync(display_, False);
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

TEST(EditorThreads, HostChangesWhileTheGuiThreadOpensIdlesAndCloses) {
  InProcessEffect effect;
  ASSERT_NE(effect.record(), nullptr);
  HostWindow window;

  std::atomic<bool> stop{false};
  std::atomic<long> changes{0};
  std::thread host([&] {
    std::mt19937 random(20240611u);
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<int> index(-2, 15);
    std::uniform_real_distribution<float> value(-0.25f, 1.25f);
    std::uniform_int_distribution<int> program(0, 15);
    while (!stop.load(std::memory_order_relaxed)) {
      const int what = pick(random);
      if (what < 3) {
        effect.dispatch(vst2::effSetProgram, 0, program(random));
      } else if (what < 6) {
        char text[256] = {};
        effect.dispatch(vst2::effGetParamDisplay, index(random), 0, text);
      } else {
        effect.setParameter(index(random), value(random));
      }
      changes.fetch_add(1, std::memory_order_relaxed);
    }
  });

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int rounds = 0, windowed = 0;
  while (std::chrono::steady_clock::now() < end) {
    const bool inWindow = window.exists() && rounds % 2 == 1;
    effect.dispatch(vst2::effEditOpen, 0, 0, inWindow ? window.parent() : nullptr);
    windowed += inWindow;
    for (int i = 0; i < 5; ++i) {
      effect.idle();
      window.sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (rounds % 3 == 0) effect.frame()->renderImage();
    // Every fourth round the window is replaced by a second open before it closes.
    if (rounds % 4 == 2) {
      effect.dispatch(vst2::effEditOpen, 0, 0, nullptr);
      effect.idle();
    }
    effect.closeEditor();
    ++rounds;
  }
  stop.store(true);
  host.join();
  EXPECT_GT(rounds, 10);
  EXPECT_GT(changes.load(), 1000);
  if (window.exists()) {
    EXPECT_GT(windowed, 0);
  }

  // Once the host thread is quiet, one idle brings an open editor in step.
  effect.openOffscreen();
  effect.setParameter(2, 0.375f);
  effect.setParameter(10, 0.0f);
  effect.idle();
  EnsembleEditor* editor = effect.editor();
  ASSERT_NE(editor->control(0), nullptr);
  for (int index = 0; index < core::kNumParameters; ++index)
    EXPECT_EQ(editor->control(index)->getValue(), effect.getParameter(index)) << index;
  EXPECT_EQ(editor->control(14)->getValue(), 1.0f);
  EXPECT_EQ(editor->control(2)->getValue(), 0.375f);
  effect.closeEditor();
}

}  // namespace
}  // namespace editor::test
