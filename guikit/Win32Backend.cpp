// Win32 implementation of the window seam: a child window of the host's window, of a
// window class the kit registers once per module under a name made from the module
// handle, so that other plug-ins and other copies of this module never share it.
// Messages arrive through the host's message loop; the window paints from the frame's
// back buffer, holds the mouse capture while a button is down and keeps no timer. When the
// window moves to a monitor of another DPI, Windows says so (WM_DPICHANGED_AFTERPARENT to a
// child window of a per-monitor aware host; WM_DPICHANGED should the window be a top-level
// one) and the frame's owner hears the new scale.
#include <windows.h>
#include <windowsx.h>

#include <cwchar>
#include <mutex>

#include "guikit/Control.h"
#include "guikit/Frame.h"
#include "guikit/GdiSurface.h"
#include "guikit/Platform.h"
#include "guikit/WindowBackend.h"

namespace guikit {

namespace {

void* gModuleInstance = nullptr;

std::mutex gClassMutex;
ATOM gClassAtom = 0;
HINSTANCE gClassModule = nullptr;
wchar_t gClassName[64] = {};
long gWindowCount = 0;  // windows of the class alive, under gClassMutex

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The class, registered on first use. Null when the system refuses it.
const wchar_t* windowClass(HINSTANCE module) {
  std::lock_guard<std::mutex> lock(gClassMutex);
  if (gClassAtom != 0) return gClassName;
  std::swprintf(gClassName, sizeof gClassName / sizeof gClassName[0], L"GuiKitFrame.%p",
                static_cast<void*>(module));
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
  windowClass.lpszClassName = gClassName;
  gClassAtom = RegisterClassExW(&windowClass);
  if (gClassAtom == 0) return nullptr;
  gClassModule = module;
  return gClassName;
}

// Messages and calls of Windows 10 that older SDK headers lack; the functions are looked up
// at run time, so the DLL still loads where they do not exist.
constexpr UINT kDpiChanged = 0x02E0;             // WM_DPICHANGED
constexpr UINT kDpiChangedAfterParent = 0x02E3;  // WM_DPICHANGED_AFTERPARENT

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);

// The DPI of the monitor a window is on, as the window sees it; the screen's DPI where the
// system cannot say per window.
UINT windowDpi(HWND window) {
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr && window != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

unsigned modifiersOf(WPARAM keys) {
  unsigned modifiers = 0;
  if ((keys & MK_SHIFT) != 0) modifiers |= kShift;
  if ((keys & MK_CONTROL) != 0) modifiers |= kControl;
  if (GetKeyState(VK_MENU) < 0) modifiers |= kAlt;
  return modifiers;
}

// The button of a button message.
unsigned buttonOf(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: return kLButton;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return kRButton;
    default: return kMButton;
  }
}

unsigned heldButtonsOf(WPARAM keys) {
  unsigned buttons = 0;
  if ((keys & MK_LBUTTON) != 0) buttons |= kLButton;
  if ((keys & MK_RBUTTON) != 0) buttons |= kRButton;
  if ((keys & MK_MBUTTON) != 0) buttons |= kMButton;
  return buttons;
}

class Win32Backend final : public WindowBackend {
 public:
  explicit Win32Backend(Frame& frame) : frame_(frame) {}

  bool create(const Rect& size, HWND parent) {
    const auto module = static_cast<HINSTANCE>(moduleInstance());
    const wchar_t* name = windowClass(module);
    if (name == nullptr) return false;
    {
      std::lock_guard<std::mutex> lock(gClassMutex);
      ++gWindowCount;
    }
    counted_ = true;
    // WM_NCCREATE hands `this` to the window before any other message.
    CreateWindowExW(0, name, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, size.width(),
                    size.height(), parent, nullptr, module, this);
    return window_ != nullptr;
  }

  ~Win32Backend() override {
    closeWindow();
    if (counted_) {
      std::lock_guard<std::mutex> lock(gClassMutex);
      --gWindowCount;
    }
  }

  void resize(int width, int height) override {
    if (window_ == nullptr || width <= 0 || height <= 0) return;
    SetWindowPos(window_, nullptr, 0, 0, width, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  unsigned long windowId() const override {
    // Window handles have 32 significant bits on 64-bit Windows too.
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(window_));
  }

  void present(Surface* backBuffer, const std::vector<Rect>& areas) override {
    if (window_ == nullptr || areas.empty() || backBuffer == nullptr) return;
    HDC target = paintContext_ != nullptr ? paintContext_ : GetDC(window_);
    if (target == nullptr) return;
    GdiFlush();
    for (const Rect& area : areas) {
      BitBlt(target, area.left, area.top, area.width(), area.height(), backBuffer->dc, area.left,
             area.top, SRCCOPY);
    }
    if (target != paintContext_) ReleaseDC(window_, target);
  }

  // The host's message loop delivers the window's messages; nothing waits here.
  void dispatchEvents(Frame&) override {}

  // Also from inside the window's own message handling (a host that closes the editor
  // when told of an edit): the window goes now, and no message reaches the frame again.
  void closeWindow() override {
    if (window_ == nullptr) return;
    HWND window = window_;
    window_ = nullptr;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }

  LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_ERASEBKGND:
        return 1;  // WM_PAINT covers every pixel
      case WM_PAINT: {
        PAINTSTRUCT paint;
        paintContext_ = BeginPaint(window, &paint);
        if (paintContext_ != nullptr) {
          frame_.presentPixels(Rect{paint.rcPaint.left, paint.rcPaint.top,
                                    paint.rcPaint.right, paint.rcPaint.bottom});
        }
        paintContext_ = nullptr;
        EndPaint(window, &paint);
        return 0;
      }
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
        last_ = pointOf(lParam);
        SetCapture(window);
        frame_.mouseDown(last_, buttonOf(message) | heldButtonsOf(wParam) | modifiersOf(wParam));
        return 0;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
      case WM_MBUTTONUP:
        last_ = pointOf(lParam);
        frame_.mouseUp(last_, buttonOf(message) | modifiersOf(wParam));
        if ((wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0 && GetCapture() == window)
          ReleaseCapture();
        return 0;
      case WM_MOUSEMOVE:
        last_ = pointOf(lParam);
        frame_.mouseMoved(last_, heldButtonsOf(wParam) | modifiersOf(wParam));
        return 0;
      case WM_CAPTURECHANGED:
        // Another window took the mouse (a host dialog, say): the drag ends where it was.
        if (reinterpret_cast<HWND>(lParam) != window && frame_.capturingControl() != nullptr)
          frame_.mouseUp(last_, 0);
        return 0;
      case WM_MOUSEWHEEL: {
        POINT where{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};  // screen coordinates
        ScreenToClient(window, &where);
        const float steps = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
        frame_.mouseWheel(Point{where.x, where.y}, steps,
                          modifiersOf(GET_KEYSTATE_WPARAM(wParam)));
        return 0;
      }
      case kDpiChanged:
        // The new DPI is in either half of wParam (x and y are always equal).
        frame_.platformScaleChanged(LOWORD(wParam) / 96.0);
        return 0;
      case kDpiChangedAfterParent:
        frame_.platformScaleChanged(windowDpi(window) / 96.0);
        return 0;
      case WM_NCDESTROY:
        // The host destroyed its window and ours with it, or the frame is going.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        window_ = nullptr;
        break;
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  void attach(HWND window) { window_ = window; }

 private:
  static Point pointOf(LPARAM lParam) { return Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

  Frame& frame_;
  HWND window_ = nullptr;
  HDC paintContext_ = nullptr;  // during WM_PAINT
  Point last_{};                // where the pointer was last seen
  bool counted_ = false;
};

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* backend = static_cast<Win32Backend*>(
        reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(backend));
    if (backend != nullptr) backend->attach(window);
  }
  auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (backend != nullptr) return backend->handle(window, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void setModuleInstance(void* instance) { gModuleInstance = instance; }

void* moduleInstance() {
  if (gModuleInstance != nullptr) return gModuleInstance;
  HMODULE own = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&moduleInstance), &own);
  return own;
}

void releaseWindowClass() {
  std::lock_guard<std::mutex> lock(gClassMutex);
  if (gClassAtom == 0 || gWindowCount != 0) return;
  if (UnregisterClassW(gClassName, gClassModule)) {
    gClassAtom = 0;
    gClassModule = nullptr;
  }
}

double platformScale(void* parentWindow) {
  auto* parent = static_cast<HWND>(parentWindow);
  return windowDpi(parent != nullptr && IsWindow(parent) ? parent : nullptr) / 96.0;
}

std::unique_ptr<WindowBackend> createWin32Backend(const Rect& size, void* parent, Frame& frame) {
  auto* parentWindow = static_cast<HWND>(parent);
  if (parentWindow == nullptr || !IsWindow(parentWindow) || size.width() <= 0 ||
      size.height() <= 0)
    return nullptr;
  auto backend = std::make_unique<Win32Backend>(frame);
  if (!backend->create(size, parentWindow)) return nullptr;
  return backend;
}

}  // namespace guikit
