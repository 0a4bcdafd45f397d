/*
 * Plays the host's side of an X session with plain Xlib calls and keeps no state between them. The
 * display from the first helper is what the window, tree and pixel helpers work on; nothing here
 * closes it or destroys the window, so both stay with the caller.
 */
#include "tests/support/X11TestHost.h"

#include <cstdlib>
#include <thread>

#include <X11/Xutil.h>

namespace qe::test {

Display* openDisplay(int attempts) {
  if (std::getenv("DISPLAY") == nullptr) return nullptr;
  Display* display = nullptr;
  for (int attempt = 0; attempt < attempts && display == nullptr; ++attempt) {
    display = XOpenDisplay(nullptr);
    // The pause follows the last failure too: 3 failed attempts sleep 150 ms in all.
    if (display == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return display;
}

Window mapHostWindow(Display* display, int x, int y, int width, int height,
                     unsigned long background, bool raise) {
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y,
                                            static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, 0, background);
  // Selected before mapping, or the MapNotify awaited below might never be delivered.
  XSelectInput(display, window, StructureNotifyMask);
  if (raise)
    XMapRaised(display, window);
  else
    XMapWindow(display, window);
  XEvent event;
  // Blocks without a time limit, and drops this window's other structure events that arrive before
  // MapNotify.
  do XWindowEvent(display, window, StructureNotifyMask, &event);
  while (event.type != MapNotify);
  return window;
}

std::vector<Window> childrenOf(Display* display, Window window) {
  XSync(display, False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> result;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
    result.assign(children, children + count);
    if (children != nullptr) XFree(children);
  }
  return result;
}

std::vector<std::uint32_t> windowPixels(Display* display, Window window, int width, int height) {
  // Passing False keeps events already queued for the caller.
  XSync(display, False);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  std::vector<std::uint32_t> pixels;
  if (image == nullptr) return pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels.push_back(std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu);
  XDestroyImage(image);
  return pixels;
}

bool stepUntil(const std::function<void()>& step, const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The deadline is checked only before a step, so a zero limit runs none, while a step that
  // overruns still has its result tested.
  while (std::chrono::steady_clock::now() < deadline) {
    step();
    if (done()) return true;
  }
  return false;
}

}  // namespace qe::test
