// The top of a view tree: owns its controls, a back-buffer image of the whole frame and,
// when given a parent window, a child window on its own display connection.
// Controls draw into the back buffer; only changed rectangles are copied to the window.
// Everything runs on the GUI thread; several frames may live side by side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "guikit/Control.h"
#include "guikit/Geometry.h"
#include "guikit/Surface.h"

namespace guikit {

class Bitmap;
class WindowBackend;

// What a frame asks of whoever owns it (the plug-in's editor).
class FrameOwner {
 public:
  virtual ~FrameOwner() = default;
  virtual void beginEdit(int tag) = 0;  // a knob drag starts
  virtual void endEdit(int tag) = 0;    // that drag ends
  // After every pointer move of a drag, so the owner can give the host idle time and
  // redraw what is due.
  virtual void doIdleStuff() = 0;
};

class Frame {
 public:
  // parentWindow: the host's X11 window id (an XID cast to void*) or, on Windows, its
  // HWND; null for a frame without a window. Should the display or the parent be unusable, the frame works
  // without a window.
  Frame(const Rect& size, void* parentWindow, FrameOwner* owner);
  ~Frame();  // destroys the controls, the window and the display connection
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // For a frame made with new: deletes it. Called from inside the frame's own
  // event handling (the owner, told of an edit, closes the window), it takes
  // the window down at once, cuts the frame off from its owner and the
  // controls from their listeners, ignores further input, and deletes the
  // frame when the outermost event handler returns.
  void close();
  bool isClosing() const { return closing_; }

  void setBackground(Bitmap* bitmap);  // takes a reference
  Bitmap* getBackground() const { return background_; }
  void addView(Control* control);  // takes ownership
  FrameOwner* getOwner() const { return owner_; }
  const Rect& getSize() const { return size_; }
  bool isSomethingDirty() const;

  // Redraws every due control, in the order they were added, and shows the result.
  void idle();
  // Handles every pending window event now. Calls from inside event handling
  // return at once.
  void handleEvents();

  struct Image {
    int width, height;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row-major
  };
  // Repaints the background and every control and returns the frame's picture.
  Image renderImage();
  bool writePng(const std::string& path);  // false on Windows, which has no cairo

  // Input as if it came from the window, in frame coordinates.
  void mouseDown(Point where, unsigned buttons);
  void mouseMoved(Point where, unsigned buttons);
  void mouseUp(Point where, unsigned buttons);
  void mouseWheel(Point where, float distance, unsigned buttons);

  // The child window's id (on Windows its HWND), 0 without a window.
  unsigned long windowId() const;

  // Draws one control into the back buffer (over the frame background) and shows it.
  void redrawControl(Control* control);
  // Copies an area of the back buffer to the window.
  void present(const Rect& area);
  // The context on the back buffer that controls draw with and listeners receive.
  DrawContext* drawContext();
  // The control that holds the pointer during a drag, or null.
  Control* capturingControl() const { return capture_; }

 private:
  // Brackets each entry of input; the outermost one deletes a closing frame
  // as it ends.
  class EventScope {
   public:
    explicit EventScope(Frame& frame) : frame_(frame) { ++frame_.eventDepth_; }
    ~EventScope() {
      if (--frame_.eventDepth_ == 0 && frame_.closing_) delete &frame_;
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

   private:
    Frame& frame_;
  };

  Control* controlAt(Point where) const;
  void presentAreas(const std::vector<Rect>& areas);
  void paintBackground(const Rect& area);
  void paintControl(Control* control);

  Rect size_;
  FrameOwner* owner_;
  Bitmap* background_ = nullptr;
  std::vector<std::unique_ptr<Control>> controls_;  // in add order; later ones on top
  Surface* backBuffer_ = nullptr;                   // the frame's size
  std::unique_ptr<DrawContext> context_;            // on backBuffer_
  std::unique_ptr<WindowBackend> window_;
  Control* capture_ = nullptr;    // receives motion and release until the button is up
  unsigned captureButton_ = 0;    // the button (Modifiers bit) that started the capture
  int eventDepth_ = 0;            // input entries on the stack
  bool closing_ = false;          // closed from inside event handling
};

}  // namespace guikit
