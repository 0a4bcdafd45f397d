// X11 implementation of the window seam: a child window of the host's window on a
// display connection of our own, so the host's event queue is never touched.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "guikit/Control.h"
#include "guikit/Frame.h"
#include "guikit/WindowBackend.h"

namespace guikit {

namespace {

// Errors caused by our own requests (a parent the host has already destroyed, say) must
// neither reach the host's handler nor end the process. Within a trap they are ignored;
// the trap waits for the server's answers before putting the previous handler back, so
// it is never left installed.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The error handler is one for the whole process: frames on several GUI
// threads take turns, so that each puts back the handler it found.
std::mutex gTrapMutex;

class ErrorTrap {
 public:
  // Every request of ours is made inside a trap, so no earlier error can be pending.
  explicit ErrorTrap(Display* display)
      : lock_(gTrapMutex), display_(display), previous_(XSetErrorHandler(ignoreXError)) {}
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
  Display* display_;
  XErrorHandler previous_;
};

constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                            StructureNotifyMask;

unsigned modifiersOf(unsigned state) {
  unsigned buttons = 0;
  if ((state & ShiftMask) != 0) buttons |= kShift;
  if ((state & ControlMask) != 0) buttons |= kControl;
  if ((state & Mod1Mask) != 0) buttons |= kAlt;
  return buttons;
}

// Buttons held according to an event's state field.
unsigned heldButtonsOf(unsigned state) {
  unsigned buttons = 0;
  if ((state & Button1Mask) != 0) buttons |= kLButton;
  if ((state & Button2Mask) != 0) buttons |= kMButton;
  if ((state & Button3Mask) != 0) buttons |= kRButton;
  return buttons;
}

unsigned buttonBit(unsigned button) {
  switch (button) {
    case Button1: return kLButton;
    case Button2: return kMButton;
    case Button3: return kRButton;
    default: return 0;
  }
}

class X11Backend final : public WindowBackend {
 public:
  X11Backend(Display* display, Window window, Visual* visual, const Rect& size)
      : display_(display), window_(window) {
    surface_ = cairo_xlib_surface_create(display_, window_, visual, size.width(), size.height());
  }

  ~X11Backend() override {
    {
      ErrorTrap trap(display_);
      cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(surface_));
      cairo_surface_destroy(surface_);
      // The server takes every request first: cairo frees the records of its
      // shared-memory uploads only once the server has processed them, and
      // finishing the device before that loses the ones still pending.
      XSync(display_, False);
      if (device != nullptr) {
        cairo_device_finish(device);
        cairo_device_destroy(device);
      }
      if (windowAlive_) XDestroyWindow(display_, window_);
    }
    XCloseDisplay(display_);
  }

  unsigned long windowId() const override { return windowAlive_ ? window_ : 0; }
  int eventDescriptor() const override { return ConnectionNumber(display_); }

  void resize(int width, int height) override {
    if (!windowAlive_ || width <= 0 || height <= 0) return;
    ErrorTrap trap(display_);
    XResizeWindow(display_, window_, unsigned(width), unsigned(height));
    cairo_xlib_surface_set_size(surface_, width, height);
  }

  void present(Surface* backBuffer, const std::vector<Rect>& areas) override {
    if (!windowAlive_ || areas.empty()) return;
    cairo_surface_flush(backBuffer);
    ErrorTrap trap(display_);
    cairo_t* cr = cairo_create(surface_);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, backBuffer, 0, 0);
    for (const Rect& area : areas) {
      cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
  }

  void dispatchEvents(Frame& frame) override {
    while (windowAlive_ && !frame.isClosing() && XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.xany.window != window_) continue;
      dispatch(frame, event);
    }
  }

  void closeWindow() override {
    if (!windowAlive_) return;
    ErrorTrap trap(display_);
    XDestroyWindow(display_, window_);
    windowAlive_ = false;
  }

 private:
  void dispatch(Frame& frame, const XEvent& event) {
    switch (event.type) {
      case Expose: {
        const XExposeEvent& expose = event.xexpose;
        frame.presentPixels(
            Rect{expose.x, expose.y, expose.x + expose.width, expose.y + expose.height});
        break;
      }
      case ButtonPress: {
        const XButtonEvent& press = event.xbutton;
        const Point where{press.x, press.y};
        const unsigned modifiers = modifiersOf(press.state);
        // Buttons 4 and 5 are the wheel's steps up and down.
        if (press.button == Button4 || press.button == Button5) {
          frame.mouseWheel(where, press.button == Button4 ? 1.0f : -1.0f, modifiers);
        } else if (const unsigned bit = buttonBit(press.button); bit != 0) {
          frame.mouseDown(where, bit | heldButtonsOf(press.state) | modifiers);
        }
        break;
      }
      case ButtonRelease: {
        const XButtonEvent& release = event.xbutton;
        if (const unsigned bit = buttonBit(release.button); bit != 0) {
          frame.mouseUp(Point{release.x, release.y}, bit | modifiersOf(release.state));
        }
        break;
      }
      case MotionNotify: {
        const XMotionEvent& motion = event.xmotion;
        frame.mouseMoved(Point{motion.x, motion.y},
                         heldButtonsOf(motion.state) | modifiersOf(motion.state));
        break;
      }
      case DestroyNotify:
        // The host destroyed its window and ours with it.
        if (event.xdestroywindow.window == window_) windowAlive_ = false;
        break;
      default:
        break;
    }
  }

  Display* display_;
  Window window_;
  cairo_surface_t* surface_ = nullptr;  // xlib surface on window_
  bool windowAlive_ = true;
};

// Xft.dpi as the resource manager string holds it ("Xft.dpi:\t192"), 0 where it is not set.
double xftDpi(const char* resources) {
  if (resources == nullptr) return 0.0;
  constexpr const char kName[] = "Xft.dpi:";
  for (const char* line = resources; *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    if (std::strncmp(line, kName, sizeof kName - 1) == 0) {
      const double dpi = std::strtod(line + sizeof kName - 1, nullptr);
      return dpi > 0.0 ? dpi : 0.0;
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  return 0.0;
}

}  // namespace

double platformScale(void*) {
  // GDK_SCALE is a whole factor that GTK desktops set for the whole session.
  if (const char* gdk = std::getenv("GDK_SCALE"); gdk != nullptr && *gdk != '\0') {
    char* end = nullptr;
    const long factor = std::strtol(gdk, &end, 10);
    if (*end == '\0' && factor >= 1 && factor <= 8) return double(factor);
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1.0;
  const double dpi = xftDpi(XResourceManagerString(display));
  XCloseDisplay(display);
  return dpi > 0.0 ? dpi / 96.0 : 1.0;
}

std::unique_ptr<WindowBackend> createX11Backend(const Rect& size, unsigned long parent) {
  if (parent == 0 || size.width() <= 0 || size.height() <= 0) return nullptr;
  // Closed again on every way out until the backend owns it (closing it also
  // takes the window down, which belongs to this connection).
  struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
  };
  std::unique_ptr<Display, CloseDisplay> connection(XOpenDisplay(nullptr));
  Display* const display = connection.get();
  if (display == nullptr) return nullptr;

  Window window = 0;
  Visual* visual = nullptr;
  {
    ErrorTrap trap(display);
    XWindowAttributes parentAttributes;
    if (XGetWindowAttributes(display, parent, &parentAttributes) != 0) {
      XSetWindowAttributes attributes{};
      attributes.event_mask = kEventMask;
      // No background: the window shows nothing of its own until the back buffer arrives,
      // so there is no flash of a fill colour.
      attributes.background_pixmap = None;
      window = XCreateWindow(display, parent, 0, 0, unsigned(size.width()),
                             unsigned(size.height()), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWEventMask | CWBackPixmap, &attributes);
      XSync(display, False);
      XWindowAttributes ownAttributes;
      if (window != 0 && XGetWindowAttributes(display, window, &ownAttributes) != 0) {
        visual = ownAttributes.visual;
        XMapWindow(display, window);
      } else {
        window = 0;
      }
    }
  }
  if (window == 0 || visual == nullptr) return nullptr;
  auto backend = std::make_unique<X11Backend>(display, window, visual, size);
  connection.release();  // now the backend's
  return backend;
}

}  // namespace guikit
