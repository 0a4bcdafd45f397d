// The seam between a frame and the window system. A backend owns one child window and
// copies areas of the frame's back buffer to it; it turns window events into calls on
// the frame. Internal to the kit.
#pragma once

#include <memory>
#include <vector>

#include "guikit/Geometry.h"
#include "guikit/Surface.h"

namespace guikit {

class Frame;

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual unsigned long windowId() const = 0;
  // Copies the areas of the back buffer (device pixels) to the window in one go.
  virtual void present(Surface* backBuffer, const std::vector<Rect>& areas) = 0;
  // Makes the window this many device pixels wide and high.
  virtual void resize(int width, int height) = 0;
  // Delivers every pending event to `frame`, and stops once the frame is closing.
  virtual void dispatchEvents(Frame& frame) = 0;
  // Takes the window down now, from inside event handling too; the backend
  // lives on until the frame is deleted and shows nothing more.
  virtual void closeWindow() = 0;
  // The file descriptor that becomes readable when events arrive, for hosts
  // that wait on descriptors; -1 when there is none.
  virtual int eventDescriptor() const { return -1; }
};

// A frame without a window: nothing to show, no events.
std::unique_ptr<WindowBackend> createNullBackend();

// A child window of the X11 window `parent`, `size` in device pixels; null when there is no
// display or the parent is not a usable window.
std::unique_ptr<WindowBackend> createX11Backend(const Rect& size, unsigned long parent);

// A child window of the Win32 window `parent` (an HWND) whose messages go to `frame`; null
// when the parent is not a window.
std::unique_ptr<WindowBackend> createWin32Backend(const Rect& size, void* parent, Frame& frame);

}  // namespace guikit
