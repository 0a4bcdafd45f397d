// A test host on Windows (Wine and Xvfb in CI): the built DLL, loaded as a host loads it,
// opens its editor in a top-level window of the host. Mouse input sent through SendInput
// turns knobs and clicks lights while the host pumps messages and idles the editor every
// 20 ms; the test checks what the effect reports back, what the window shows (against the
// same state drawn offscreen in this process) and that closing leaves no window behind.
// The editor opens at the scale of the display's DPI (run once more by CTest with Wine's
// LogPixels at 192, where it must open at 200 %) and follows WM_DPICHANGED.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ParameterTable.h"
#include "guikit/Frame.h"
#include "host/PluginHost.h"
#include "tests/support/ConfigFolder.h"
#include "tests/support/EditorSpots.h"
#include "formats/vst2/Vst2Editor.h"

// Last: windows.h defines macros (near, far, min, max) that would break the headers above.
#include <windows.h>
#include "tests/support/Win32TestWindows.h"

namespace {

using namespace testspots;

struct Edit {
  VstInt32 opcode;
  VstInt32 index;
  float value;  // automation only
};

constexpr VstInt32 kBegin = vst2::audioMasterBeginEdit;
constexpr VstInt32 kEnd = vst2::audioMasterEndEdit;
constexpr VstInt32 kAutomate = vst2::audioMasterAutomate;

std::vector<Edit> editsOf(const host::Plugin& plugin) {
  std::vector<Edit> edits;
  for (const host::HostCall& call : plugin.calls()) {
    if (call.opcode == kAutomate || call.opcode == kBegin || call.opcode == kEnd)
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
    if (expected[i].opcode == kAutomate) {
      EXPECT_NEAR(actual[i].value, expected[i].value, 1e-4);
    }
  }
}

// Pixels as 0xRRGGBB, row by row.
using Pixels = std::vector<std::uint32_t>;

using qe::test::childrenOf;

std::wstring classOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// The same parameter values drawn offscreen by an effect of this process.
Pixels offscreenPicture(host::Plugin& plugin, double scale = 1.0) {
  AEffect* record = vst2::createEffectInstance(
      [](AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
        return opcode == vst2::audioMasterVersion ? 2400 : 0;
      });
  if (record == nullptr) return {};
  for (VstInt32 index = 0; index < core::kNumParameters; ++index)
    record->setParameter(record, index, plugin.getParameter(index));
  auto* gui = dynamic_cast<vst2::Vst2Editor*>(vst2::AudioEffect::fromAeffect(record)->getEditor());
  if (gui != nullptr) gui->gui().setScale(scale);
  record->dispatcher(record, vst2::effEditOpen, 0, 0, nullptr, 0.0f);
  Pixels pixels;
  if (gui != nullptr && gui->getFrame() != nullptr) {
    const guikit::Frame::Image image = gui->getFrame()->renderImage();
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        pixels.push_back(image.pixels[std::size_t(y) * std::size_t(image.width) + std::size_t(x)] &
                         0xFFFFFFu);
  }
  record->dispatcher(record, vst2::effClose, 0, 0, nullptr, 0.0f);
  return pixels;
}

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

constexpr const wchar_t* kHostClass = L"QuorvaneTestHost";

// The editor of one effect in one host window.
struct HostedEditor {
  std::unique_ptr<host::Plugin> plugin;
  HWND parent = nullptr;
};

class Win32Editor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = hostWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kHostClass;
    RegisterClassExW(&windowClass);
  }

  void SetUp() override {
    std::string why;
    module_ = host::Module::open(QE_MODULE_PATH, why);
    ASSERT_NE(module_, nullptr) << why;
  }

  void TearDown() override {
    // A failed test may have left a key or the button down.
    keyboard(VK_CONTROL, false);
    keyboard(VK_SHIFT, false);
    mouseButton(false);
    for (HostedEditor& hosted : editors_) hosted.plugin.reset();
    for (HWND window : windows_) DestroyWindow(window);
    pump();
    editors_.clear();
    module_.reset();
  }

  // A shown top-level window of the host, larger than the editor.
  HWND makeParent(int x, int y) {
    HWND window = CreateWindowExW(0, kHostClass, L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, x,
                                  y, 660, 180, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    UpdateWindow(window);
    pump();
    windows_.push_back(window);
    return window;
  }

  // A new effect of `module` with its editor open in a new host window at (x, y).
  HostedEditor& openEditor(int x, int y, const host::Module* module = nullptr,
                           host::HostOptions options = {}) {
    HostedEditor hosted;
    std::string why;
    hosted.plugin = host::Plugin::create(module ? *module : *module_, why, std::move(options));
    EXPECT_NE(hosted.plugin, nullptr) << why;
    hosted.parent = makeParent(x, y);
    ERect* rect = nullptr;
    EXPECT_EQ(hosted.plugin->dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
    if (rect != nullptr) {
      EXPECT_EQ(rect->right - rect->left, kEditorWidth);
      EXPECT_EQ(rect->bottom - rect->top, kEditorHeight);
    }
    EXPECT_EQ(hosted.plugin->dispatch(vst2::effEditOpen, 0, 0, hosted.parent), 1);
    editors_.push_back(std::move(hosted));
    return editors_.back();
  }

  // The editor's own window: the one child of the host's window.
  HWND editorWindow(const HostedEditor& hosted) {
    const std::vector<HWND> children = childrenOf(hosted.parent);
    EXPECT_EQ(children.size(), 1u);
    return children.empty() ? nullptr : children.front();
  }

  // The host's message loop, run dry.
  static void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  // One host idle: messages, effEditIdle to every open editor, then 20 ms.
  void idleOnce() {
    pump();
    for (HostedEditor& hosted : editors_)
      if (hosted.plugin && hosted.plugin->effect() != nullptr)
        hosted.plugin->dispatch(vst2::effEditIdle);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  void idle(int times) {
    for (int i = 0; i < times; ++i) idleOnce();
  }
  bool idleUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
      idleOnce();
      if (done()) return true;
    }
    return false;
  }
  std::vector<Edit> editsAfterIdle(const HostedEditor& hosted, std::size_t count) {
    idleUntil([&] { return editsOf(*hosted.plugin).size() >= count; });
    idle(5);
    return editsOf(*hosted.plugin);
  }

  // Input as the system delivers it. Every event is handed to the window before the
  // next one is made, so that no two pointer moves merge into one.
  static void send(INPUT input) {
    SendInput(1, &input, sizeof input);
    pump();
  }
  static void keyboard(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    send(input);
  }
  static void mouseButton(bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    send(input);
  }
  // An absolute move, in the 0..65535 units of the primary screen. Which units land on
  // which pixel is found once per pixel, by trying, away from any drag.
  int unitsFor(int pixel, bool vertical) {
    std::map<int, int>& known = vertical ? unitsY_ : unitsX_;
    if (auto found = known.find(pixel); found != known.end()) return found->second;
    const int size = GetSystemMetrics(vertical ? SM_CYSCREEN : SM_CXSCREEN);
    const int guess = int((std::int64_t{pixel} * 65536 + size / 2) / size);
    for (int delta : {0, 1, -1, 2, -2, 3, -3}) {
      if (vertical)
        moveRaw(lastX_, guess + delta);
      else
        moveRaw(guess + delta, lastY_);
      POINT at{};
      GetCursorPos(&at);
      if ((vertical ? at.y : at.x) == pixel) return known[pixel] = guess + delta;
    }
    return known[pixel] = guess;
  }
  void pointerTo(POINT target) {
    const int x = unitsFor(target.x, false);
    const int y = unitsFor(target.y, true);
    moveRaw(x, y);
    POINT at{};
    GetCursorPos(&at);
    EXPECT_EQ(at.x, target.x);
    EXPECT_EQ(at.y, target.y);
  }
  void moveRaw(int unitsX, int unitsY) {
    lastX_ = unitsX;
    lastY_ = unitsY;
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = unitsX;
    input.mi.dy = unitsY;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    send(input);
  }
  POINT onScreen(const HostedEditor& hosted, Spot where) {
    POINT point{where.x, where.y};
    ClientToScreen(editorWindow(hosted), &point);
    return point;
  }
  void movePointer(const HostedEditor& hosted, Spot where) { pointerTo(onScreen(hosted, where)); }
  void click(const HostedEditor& hosted, Spot where) {
    movePointer(hosted, where);
    mouseButton(true);
    mouseButton(false);
  }
  // Wine gives wheel turns to the focus window, Windows to the window under the pointer:
  // the message goes to the editor's window as Windows would send it.
  void wheel(const HostedEditor& hosted, Spot where, int steps, bool shift = false) {
    const POINT point = onScreen(hosted, where);
    PostMessageW(editorWindow(hosted), WM_MOUSEWHEEL,
                 MAKEWPARAM(shift ? MK_SHIFT : 0, steps * WHEEL_DELTA),
                 MAKELPARAM(point.x, point.y));
    pump();
  }

  // What the editor's window shows, at the editor's scale.
  Pixels screenshot(const HostedEditor& hosted, double scale = 1.0) {
    pump();
    HWND window = editorWindow(hosted);
    if (window == nullptr) return {};
    return qe::test::windowPixels(window, guikit::toDevice(kEditorWidth, scale),
                                  guikit::toDevice(kEditorHeight, scale));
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

  // A host that does what audioMasterSizeWindow asks: its window's inside takes the size.
  host::HostOptions resizingHost() {
    host::HostOptions options;
    options.reaction = [this](host::Plugin&, const host::HostCall& call) {
      if (call.opcode != vst2::audioMasterSizeWindow) return;
      for (HWND window : windows_) {
        RECT outer{0, 0, call.index, static_cast<LONG>(call.value)};
        AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
        SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    };
    return options;
  }
  static SIZE clientSize(HWND window) {
    RECT inside{};
    GetClientRect(window, &inside);
    return SIZE{inside.right - inside.left, inside.bottom - inside.top};
  }

  // No size remembered for the user but what a test chooses, and nothing written
  // outside the test's own folder.
  qe::test::ConfigFolder config_;
  std::unique_ptr<host::Module> module_;
  std::deque<HostedEditor> editors_;  // references stay valid as editors are added
  std::vector<HWND> windows_;
  std::map<int, int> unitsX_, unitsY_;
  int lastX_ = 0, lastY_ = 0;
};

TEST_F(Win32Editor, OpensInTheHostWindowAndShowsWhatTheHostSets) {
  HostedEditor& hosted = openEditor(100, 150);
  HWND child = editorWindow(hosted);
  ASSERT_NE(child, nullptr);
  RECT client{};
  ASSERT_TRUE(GetClientRect(child, &client));
  EXPECT_EQ(client.right - client.left, kEditorWidth);
  EXPECT_EQ(client.bottom - client.top, kEditorHeight);
  RECT placed{};
  GetWindowRect(child, &placed);
  POINT topLeft{0, 0};
  ClientToScreen(hosted.parent, &topLeft);
  EXPECT_EQ(placed.left, topLeft.x);
  EXPECT_EQ(placed.top, topLeft.y);
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_EQ(GetWindowLongW(child, GWL_STYLE) & WS_CHILD, WS_CHILD);
  expectWindowMatchesOffscreen(hosted);

  // Host automation and a program change show at the idles.
  hosted.plugin->setParameter(0, 0.9f);
  hosted.plugin->setParameter(10, 0.0f);
  hosted.plugin->setParameter(13, 0.0f);
  expectWindowMatchesOffscreen(hosted);
  hosted.plugin->dispatch(vst2::effSetProgram, 0, 3);
  expectWindowMatchesOffscreen(hosted);

  // Covered and shown again, the window paints itself from its back buffer.
  ShowWindow(hosted.parent, SW_MINIMIZE);
  idle(3);
  ShowWindow(hosted.parent, SW_RESTORE);
  expectWindowMatchesOffscreen(hosted);
}

TEST_F(Win32Editor, DraggingAKnobAutomatesItBetweenEditBrackets) {
  HostedEditor& hosted = openEditor(100, 150);
  idle(5);
  // Known pointer positions before the drag, so that the drag has no stray moves.
  for (Spot spot : {kDelay1Left, kDelay1Right, kDelay1Top}) movePointer(hosted, spot);
  idle(2);
  hosted.plugin->clearCalls();
  // From 0.25 around the knob: left (1/6), top (1/2), right (5/6).
  mouseButton(true);
  EXPECT_EQ(GetCapture(), editorWindow(hosted)) << "the knob holds the mouse while dragged";
  movePointer(hosted, kDelay1Left);
  movePointer(hosted, kDelay1Top);
  movePointer(hosted, kDelay1Right);
  mouseButton(false);
  EXPECT_EQ(GetCapture(), nullptr);
  expectEdits(editsAfterIdle(hosted, 5), {{kBegin, 0, 0},
                                          {kAutomate, 0, 0.166667f},
                                          {kAutomate, 0, 0.5f},
                                          {kAutomate, 0, 0.833333f},
                                          {kEnd, 0, 0}});
  EXPECT_NEAR(hosted.plugin->getParameter(0), 0.833333f, 1e-4);
  expectWindowMatchesOffscreen(hosted);
}

TEST_F(Win32Editor, WheelAndCtrlClickSetAKnobWithoutEditBrackets) {
  HostedEditor& hosted = openEditor(100, 150);
  idle(5);
  ASSERT_EQ(hosted.plugin->getParameter(0), 0.25f);
  hosted.plugin->clearCalls();
  wheel(hosted, kDelay1Centre, 1);
  wheel(hosted, kDelay1Centre, -1);
  wheel(hosted, kDelay1Centre, -1);
  wheel(hosted, kDelay1Centre, 1, true);
  expectEdits(editsAfterIdle(hosted, 4), {{kAutomate, 0, 0.35f},
                                          {kAutomate, 0, 0.25f},
                                          {kAutomate, 0, 0.15f},
                                          {kAutomate, 0, 0.16f}});
  EXPECT_NEAR(hosted.plugin->getParameter(0), 0.16f, 1e-5);

  hosted.plugin->clearCalls();
  ASSERT_EQ(hosted.plugin->getParameter(3), 0.15f);
  movePointer(hosted, kFeedBack1Centre);
  keyboard(VK_CONTROL, true);
  click(hosted, kFeedBack1Centre);
  keyboard(VK_CONTROL, false);
  expectEdits(editsAfterIdle(hosted, 1), {{kAutomate, 3, 0.5f}});
  EXPECT_EQ(hosted.plugin->getParameter(3), 0.5f);
  expectWindowMatchesOffscreen(hosted);
}

TEST_F(Win32Editor, ClickingTheLightsAutomatesTheirParameters) {
  HostedEditor& hosted = openEditor(100, 150);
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

TEST_F(Win32Editor, ClosingLeavesNoWindowBehind) {
  HostedEditor& hosted = openEditor(100, 150);
  idle(3);
  ASSERT_EQ(childrenOf(hosted.parent).size(), 1u);
  hosted.plugin->dispatch(vst2::effEditClose);
  EXPECT_TRUE(childrenOf(hosted.parent).empty());
  idle(2);

  // Opened again, and then once more while open: one window, not two.
  ASSERT_EQ(hosted.plugin->dispatch(vst2::effEditOpen, 0, 0, hosted.parent), 1);
  ASSERT_EQ(childrenOf(hosted.parent).size(), 1u);
  hosted.plugin->setParameter(4, 0.6f);
  ASSERT_EQ(hosted.plugin->dispatch(vst2::effEditOpen, 0, 0, hosted.parent), 1);
  ASSERT_EQ(childrenOf(hosted.parent).size(), 1u);
  expectWindowMatchesOffscreen(hosted);

  // effClose with the window open.
  const std::wstring frameClass = classOf(editorWindow(hosted));
  hosted.plugin->close();
  EXPECT_TRUE(childrenOf(hosted.parent).empty());

  // Unloading the module takes its window class with it.
  HMODULE dll = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                     GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(module_->entry()), &dll));
  WNDCLASSEXW found{};
  found.cbSize = sizeof found;
  EXPECT_TRUE(GetClassInfoExW(dll, frameClass.c_str(), &found));
  editors_.clear();
  module_.reset();
  EXPECT_EQ(GetModuleHandleW(L"QuorvaneEnsemble.dll"), nullptr);
  EXPECT_FALSE(GetClassInfoExW(dll, frameClass.c_str(), &found));
}

TEST_F(Win32Editor, AHostThatClosesInsideAnEditLeavesNoWindowAndNoCapture) {
  // The host closes the editor, or the whole effect, from inside a call the editor
  // makes while the window procedure handles the mouse.
  struct Case {
    const char* name;
    VstInt32 trigger;
    bool wholeEffect;
  };
  const Case cases[] = {{"editor at begin", kBegin, false},
                        {"editor at automate", kAutomate, false},
                        {"editor at end", kEnd, false},
                        {"effect at automate", kAutomate, true},
                        {"effect at end", kEnd, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool acted = false;
    host::HostOptions options;
    options.reaction = [&acted, c](host::Plugin& plugin, const host::HostCall& call) {
      if (acted || call.opcode != c.trigger) return;
      acted = true;
      if (c.wholeEffect)
        plugin.close();
      else
        plugin.dispatch(vst2::effEditClose);
    };
    HostedEditor& hosted = openEditor(100, 150, nullptr, std::move(options));
    idle(3);
    // On the screen: the editor's window may be gone half-way.
    const POINT left = onScreen(hosted, kDelay1Left), top = onScreen(hosted, kDelay1Top);
    pointerTo(left);
    pointerTo(top);
    mouseButton(true);
    pointerTo(left);
    mouseButton(false);
    idle(3);
    EXPECT_TRUE(acted);
    EXPECT_TRUE(childrenOf(hosted.parent).empty());
    EXPECT_EQ(GetCapture(), nullptr);
    if (!c.wholeEffect) {
      // The effect works on, and its editor opens again.
      ASSERT_EQ(hosted.plugin->dispatch(vst2::effEditOpen, 0, 0, hosted.parent), 1);
      EXPECT_EQ(childrenOf(hosted.parent).size(), 1u);
      expectWindowMatchesOffscreen(hosted);
    } else {
      EXPECT_EQ(hosted.plugin->effect(), nullptr);
    }
    editors_.clear();
  }
}

TEST_F(Win32Editor, TwoCopiesOfTheModuleWithTheirEditorsOpenAtOnce) {
  // The same DLL under a second name, as when a user keeps two versions in two folders.
  const std::string copyPath = std::string(QE_MODULE_PATH) + ".copy.dll";
  ASSERT_TRUE(CopyFileA(QE_MODULE_PATH, copyPath.c_str(), FALSE));
  std::string why;
  std::unique_ptr<host::Module> copy = host::Module::open(copyPath, why);
  ASSERT_NE(copy, nullptr) << why;

  HostedEditor& first = openEditor(100, 150);
  HostedEditor& second = openEditor(100, 400, copy.get());
  ASSERT_NE(first.plugin, nullptr);
  ASSERT_NE(second.plugin, nullptr);
  EXPECT_NE(classOf(editorWindow(first)), classOf(editorWindow(second)));
  idle(5);
  first.plugin->setParameter(9, 0.2f);
  second.plugin->setParameter(9, 0.8f);
  expectWindowMatchesOffscreen(first);
  expectWindowMatchesOffscreen(second);

  first.plugin->clearCalls();
  second.plugin->clearCalls();
  movePointer(first, kDelay1Left);
  movePointer(first, kDelay1Top);
  mouseButton(true);
  movePointer(first, kDelay1Left);
  mouseButton(false);
  wheel(second, kWetMixCentre, -1);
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
  second.plugin->close();
  EXPECT_TRUE(childrenOf(second.parent).empty());
  editors_.clear();
  copy.reset();
  DeleteFileA(copyPath.c_str());
}

// The editor opens at the scale of the DPI of the host window's monitor, as a host that is
// aware of each monitor's DPI sees it, and follows WM_DPICHANGED when the window moves to a
// monitor of another DPI. QE_EXPECT_EDITOR_SCALE says what the display is set to (CTest
// runs this once more with Wine's LogPixels at 192: 2).
TEST_F(Win32Editor, OpensAtTheScaleOfTheDisplaysDpiAndFollowsItsChanges) {
  using AwarenessFunction = BOOL(WINAPI*)(HANDLE);
  const auto setAwareness = reinterpret_cast<AwarenessFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (setAwareness != nullptr) setAwareness(reinterpret_cast<HANDLE>(-4));  // per monitor, v2
  const char* expected = std::getenv("QE_EXPECT_EDITOR_SCALE");
  const double scale = expected != nullptr ? std::atof(expected) : 1.0;
  HostedEditor& hosted = openEditor(40, 40, nullptr, resizingHost());
  const int width = guikit::toDevice(kEditorWidth, scale);
  const int height = guikit::toDevice(kEditorHeight, scale);
  const SIZE size = clientSize(editorWindow(hosted));
  EXPECT_EQ(size.cx, width);
  EXPECT_EQ(size.cy, height);
  ERect* rect = nullptr;
  ASSERT_EQ(hosted.plugin->dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
  EXPECT_EQ(rect->right - rect->left, width);
  EXPECT_EQ(rect->bottom - rect->top, height);
  idle(3);
  expectWindowMatchesOffscreen(hosted, scale);

  // Moved to a monitor of 144 DPI.
  hosted.plugin->clearCalls();
  RECT suggested{0, 0, 900, 150};
  SendMessageW(editorWindow(hosted), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  const SIZE moved = clientSize(editorWindow(hosted));
  EXPECT_EQ(moved.cx, 900);
  EXPECT_EQ(moved.cy, 150);
  bool asked = false;
  for (const host::HostCall& call : hosted.plugin->calls())
    asked = asked || (call.opcode == vst2::audioMasterSizeWindow && call.index == 900 &&
                      call.value == 150);
  EXPECT_TRUE(asked) << "audioMasterSizeWindow 900 x 150";
  expectWindowMatchesOffscreen(hosted, 1.5);
}

}  // namespace
