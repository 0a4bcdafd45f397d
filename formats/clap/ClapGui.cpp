/*
 * Turns the host's gui calls into actions on one editor, which is made at the first create and
 * kept until destruction. A create must succeed before a window can be attached, shown or hidden,
 * and destroy ends that stretch, after which create may be called again. Timer ticks drive both
 * the floating window's events and the editor's idle work. Edits made in the editor go out through
 * the plug-in, and parameter changes come back through an atomic pointer that other threads may
 * read.
 */
#include "formats/clap/ClapGui.h"

#include "core/Parameters.h"
#include "formats/clap/ClapPlugin.h"

#include <cstring>

#ifndef _WIN32
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace clapfmt {
namespace {

#ifdef _WIN32
constexpr const char* kApi = CLAP_WINDOW_API_WIN32;
constexpr bool kFloatingOffered = false;
#else
constexpr const char* kApi = CLAP_WINDOW_API_X11;
constexpr bool kFloatingOffered = true;
#endif
// How often the host's timer gives the editor a turn: about 30 frames a second.
constexpr std::uint32_t kTimerPeriodMs = 33;

}  // namespace

ClapGui::~ClapGui() {
  destroy();
  // The editor is freed only after this body, with the other members, so the shared pointer is
  // cleared first.
  shared_.store(nullptr, std::memory_order_release);
}

bool ClapGui::apiSupported(const char* api, bool floating) {
  return api && std::strcmp(api, kApi) == 0 && (!floating || kFloatingOffered);
}

const char* ClapGui::preferredApi() { return kApi; }

bool ClapGui::create(const char* api, bool floating) {
  if (created_ || !apiSupported(api, floating)) return false;
  // Without the host's timer nothing would handle the window's events.
  const clap_host_timer_support* timers = plugin_.hostTimers();
  if (!timers || !timers->register_timer || !timers->unregister_timer) return false;
  if (!editor_) {
    try {
      // EditorHost is a private base, so the conversion must be made here inside the class;
      // make_unique could not do it.
      editor::EditorHost& host = *this;
      editor_ = std::make_unique<editor::EnsembleEditor>(host);
    } catch (...) {
      return false;
    }
    // Release pairs with the acquire in parameterChanged: a thread that sees the pointer also sees
    // a fully built editor.
    shared_.store(editor_.get(), std::memory_order_release);
  }
  floating_ = floating;
  // No timer is registered yet and created_ is still false, so a failure leaves nothing to undo;
  // the editor stays for the next create.
  if (floating_ && !openFloatingWindow()) return false;
  hasTimer_ = timers->register_timer(plugin_.host(), kTimerPeriodMs, &timer_);
  created_ = true;
  return true;
}

void ClapGui::destroy() {
  if (!created_) return;
  if (hasTimer_) plugin_.hostTimers()->unregister_timer(plugin_.host(), timer_);
  hasTimer_ = false;
  // The editor closes before the floating window, since its frame is a child that would be
  // destroyed along with the parent.
  editor_->close();
  if (floating_) closeFloatingWindow();
  created_ = false;
}

bool ClapGui::setScale(double scale) {
  // Written as a negation so that NaN is refused along with 0 and negative scales.
  if (!editor_ || !(scale > 0.0)) return false;
  editor_->setHostScale(scale);
  return true;
}

bool ClapGui::resizeWindow(int width, int height) {
#ifndef _WIN32
  // floating_ keeps its value after destroy, so display_ tells whether a window exists.
  if (floating_ && display_) {
    auto* display = static_cast<Display*>(display_);
    XSizeHints* hints = XAllocSizeHints();
    // Minimum and maximum are equal to pin the size, so they have to move to the new size before
    // the resize; a window manager could otherwise hold the window to the old one.
    if (hints) {
      hints->flags = PMinSize | PMaxSize;
      hints->min_width = hints->max_width = width;
      hints->min_height = hints->max_height = height;
      XSetWMNormalHints(display, window_, hints);
      XFree(hints);
    }
    XResizeWindow(display, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display);
    return true;
  }
#endif
  const clap_host_gui* gui = plugin_.hostGui();
  return gui && gui->request_resize &&
         gui->request_resize(plugin_.host(), static_cast<std::uint32_t>(width),
                             static_cast<std::uint32_t>(height));
}

bool ClapGui::getSize(std::uint32_t& width, std::uint32_t& height) const {
  if (!editor_) return false;
  width = static_cast<std::uint32_t>(editor_->width());
  height = static_cast<std::uint32_t>(editor_->height());
  return true;
}

// Changes nothing: it only confirms the size the editor already has. With an editor of 600 by 400,
// 600 by 400 gives true and 601 by 400 false.
bool ClapGui::setSize(std::uint32_t width, std::uint32_t height) const {
  std::uint32_t ownWidth = 0, ownHeight = 0;
  return getSize(ownWidth, ownHeight) && width == ownWidth && height == ownHeight;
}

bool ClapGui::setParent(const clap_window& window) {
  if (!created_ || floating_ || !window.api || std::strcmp(window.api, kApi) != 0) return false;
#ifdef _WIN32
  void* parent = window.win32;
#else
  // An X11 window is an integer id, carried in the pointer by value and not to be dereferenced.
  void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window.x11));
#endif
  return parent && editor_->open(parent);
}

bool ClapGui::setTransient(const clap_window& window) {
#ifdef _WIN32
  (void)window;
  return false;
#else
  if (!created_ || !floating_ || !window.api || std::strcmp(window.api, kApi) != 0) return false;
  auto* display = static_cast<Display*>(display_);
  XSetTransientForHint(display, window_, static_cast<Window>(window.x11));
  XFlush(display);
  return true;
#endif
}

void ClapGui::suggestTitle(const char* title) {
#ifdef _WIN32
  (void)title;
#else
  if (!created_ || !floating_ || !title) return;
  auto* display = static_cast<Display*>(display_);
  XStoreName(display, window_, title);
  XFlush(display);
#endif
}

bool ClapGui::show() {
  if (!created_) return false;
#ifndef _WIN32
  if (floating_) {
    auto* display = static_cast<Display*>(display_);
    XMapRaised(display, window_);
    XFlush(display);
  }
#endif
  // Gives the editor a turn now instead of up to 33 ms later at the next tick.
  editor_->idle();
  return true;
}

bool ClapGui::hide() {
  if (!created_) return false;
#ifndef _WIN32
  if (floating_) {
    auto* display = static_cast<Display*>(display_);
    XUnmapWindow(display, window_);
    XFlush(display);
  }
#endif
  return true;
}

void ClapGui::onTimer(clap_id timer) {
  if (!created_ || !hasTimer_ || timer != timer_) return;
  if (floating_) handleFloatingEvents();
  // Checked again because handling the events may tell the host of a close, and the host may call
  // destroy from within that call.
  if (created_) editor_->idle();
}

void ClapGui::parameterChanged(std::int32_t index, float value) {
  // Before the first create there is no editor and the value is dropped here.
  if (editor::EnsembleEditor* shown = shared_.load(std::memory_order_acquire))
    shown->parameterChanged(index, value);
}

float ClapGui::parameterValue(int index) { return plugin_.effect().getParameter(index); }
void ClapGui::beginEdit(int index) { plugin_.beginEdit(index); }
void ClapGui::performEdit(int index, float normalised) { plugin_.performEdit(index, normalised); }
void ClapGui::endEdit(int index) { plugin_.endEdit(index); }

void ClapGui::displayText(int index, char* text) {
  plugin_.effect().getParameterDisplay(index, text);
  char label[16] = {};
  plugin_.effect().getParameterLabel(index, label);
  editor::appendLabel(text, label);
}

#ifdef _WIN32
bool ClapGui::openFloatingWindow() { return false; }
void ClapGui::closeFloatingWindow() {}
void ClapGui::handleFloatingEvents() {}
#else
// A top-level window of the editor's size on a connection of its own; the
// editor's frame is a child of it.
bool ClapGui::openFloatingWindow() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                            static_cast<unsigned>(editor_->width()),
                                            static_cast<unsigned>(editor_->height()), 0,
                                            BlackPixel(display, screen), BlackPixel(display, screen));
  // A fixed size, and a close box that asks rather than kills.
  XSizeHints* hints = XAllocSizeHints();
  if (hints) {
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = editor_->width();
    hints->min_height = hints->max_height = editor_->height();
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
  }
  Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &deleteAtom, 1);
  XStoreName(display, window, kDescriptor.name);
  // Waits until the server has handled the requests, so the window exists before its id is given
  // to the editor.
  XSync(display, False);
  // Stored before the editor opens, because closeFloatingWindow works from these fields if opening
  // fails.
  display_ = display;
  window_ = window;
  deleteAtom_ = deleteAtom;
  if (!editor_->open(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)))) {
    closeFloatingWindow();
    return false;
  }
  return true;
}

void ClapGui::closeFloatingWindow() {
  auto* display = static_cast<Display*>(display_);
  if (!display) return;
  XDestroyWindow(display, window_);
  XCloseDisplay(display);
  display_ = nullptr;
  window_ = 0;
}

void ClapGui::handleFloatingEvents() {
  auto* display = static_cast<Display*>(display_);
  bool closed = false;
  // The queue is emptied before a close is acted on, since the connection may be gone once the
  // host has been told.
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage &&
        static_cast<unsigned long>(event.xclient.data.l[0]) == deleteAtom_)
      closed = true;
  }
  if (!closed) return;
  // The user closed the window: hidden, and the host told, which may destroy the gui.
  hide();
  // False says the window was hidden, not destroyed. This stays the last step, as display_ may be
  // null when it returns.
  if (const clap_host_gui* gui = plugin_.hostGui(); gui && gui->closed)
    gui->closed(plugin_.host(), false);
}
#endif

}  // namespace clapfmt
