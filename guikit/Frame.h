// The top of a view tree: owns its controls, a back-buffer image of the whole frame and,
// when given a parent window, a child window on its own display connection.
// Controls draw into the back buffer; only changed rectangles are copied to the window.
// Everything runs on the GUI thread; several frames may live side by side.
//
// A frame has a scale. Its size, the controls' rectangles and everything they draw are in
// logical pixels; the back buffer and the window are the size times the scale in device
// pixels (toDevice), and pointer positions arrive in device pixels. So a control's hit area,
// its drag in logical pixels, the wheel and Ctrl-click are the same at every scale.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "guikit/Control.h"
#include "guikit/Geometry.h"
#include "guikit/InUse.h"
#include "guikit/PopupMenu.h"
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
  // A button pressed where no control is (logical pixels); `buttons` holds Modifiers bits.
  // The owner may open a menu there. By default nothing happens.
  virtual void backgroundPressed(Point where, unsigned buttons);
  // The window system tells that the window's scale should now be `scale` (on Windows, the
  // window moved to a monitor of another DPI). By default nothing happens: the owner
  // decides, and calls setScale.
  virtual void platformScaleChanged(double scale);
};

// The scale the window system suggests for a window inside `parentWindow` (as a Frame takes
// it; null for the screen as a whole): on Windows the DPI of the parent's monitor over 96;
// on X11 GDK_SCALE where set, else the Xft.dpi resource over 96; 1 where nothing says.
double platformScale(void* parentWindow);

class Frame {
 public:
  // parentWindow: the host's X11 window id (an XID cast to void*) or, on Windows, its
  // HWND; null for a frame without a window. Should the display or the parent be unusable, the frame works
  // without a window.
  Frame(const Rect& size, void* parentWindow, FrameOwner* owner, double scale = 1.0);
  ~Frame();  // destroys the controls, the window and the display connection
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Destroys the frame. Called from inside the frame's own event handling (the
  // owner, told of an edit, closes the window), it takes the window down at
  // once, cuts the frame off from its owner and the controls from their
  // listeners and ignores further input; the outermost event handler, which
  // then holds the frame, destroys it as it returns. A
  // frame that may be in use is given up only through here, never by reset.
  static void close(std::unique_ptr<Frame> frame);
  bool isClosing() const { return use_.closing(); }

  // Keeps `bitmap` as long as the frame lives, for the frame and its controls to draw
  // with; returns it (null for null). A frame closed inside its own event handling may
  // outlive whoever built it: what it draws with must be its own.
  Bitmap* keep(std::unique_ptr<Bitmap> bitmap);
  void setBackground(Bitmap* bitmap);  // borrowed: kept by the frame, or outliving it
  Bitmap* getBackground() const { return background_; }
  // Takes the control (null: nothing happens) and returns it.
  template <class ControlType>
  ControlType* addView(std::unique_ptr<ControlType> control) {
    ControlType* added = control.get();
    adopt(std::move(control));
    return added;
  }
  FrameOwner* getOwner() const { return owner_; }
  const Rect& getSize() const { return size_; }
  bool isSomethingDirty() const;

  double scale() const { return scale_; }
  // The back buffer and window, in device pixels: the size at the scale.
  int pixelWidth() const;
  int pixelHeight() const;
  // Draws everything at `scale` (> 0) from now on: the back buffer and the window take the
  // new device size and all is repainted at once. An open menu closes. Also from inside the
  // frame's own event handling (a menu choice). False, and nothing changed, when no buffer
  // of that size can be had.
  bool setScale(double scale);

  // Opens a menu of `items` with its top left at the logical point `where` (moved to fit in
  // the frame), `checked` marked (-1: none). A left click on an item closes the menu and then
  // calls `chosen` with its index; a press anywhere else only closes it. Replaces a menu
  // that is open.
  void popupMenu(Point where, std::vector<std::string> items, int checked,
                 PopupMenu::Chosen chosen);
  const PopupMenu* menu() const { return menu_.get(); }
  void closeMenu();

  // Redraws every due control, in the order they were added, and shows the result.
  void idle();
  // Handles every pending window event now. Calls from inside event handling
  // return at once.
  void handleEvents();

  struct Image {
    int width, height;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row-major
  };
  // Repaints the background and every control (and an open menu) and returns the frame's
  // picture, in device pixels.
  Image renderImage();
  bool writePng(const std::string& path);  // false on Windows, which has no cairo

  // Input as if it came from the window, in device pixels of the window.
  void mouseDown(Point where, unsigned buttons);
  void mouseMoved(Point where, unsigned buttons);
  void mouseUp(Point where, unsigned buttons);
  void mouseWheel(Point where, float distance, unsigned buttons);

  // From the window system: the window's scale should now be `scale`. Tells the owner.
  void platformScaleChanged(double scale);

  // The child window's id (on Windows its HWND), 0 without a window.
  unsigned long windowId() const;
  // The window connection's file descriptor, readable when events wait
  // (handleEvents then takes them); -1 without one.
  int eventDescriptor() const;

  // Draws one control into the back buffer (over the frame background) and shows it.
  void redrawControl(Control* control);
  // Copies an area of the back buffer to the window: logical pixels, or device pixels.
  void present(const Rect& area);
  void presentPixels(const Rect& area);
  // The context on the back buffer that controls draw with and listeners receive.
  DrawContext* drawContext();
  // The control that holds the pointer during a drag, or null.
  Control* capturingControl() const { return capture_; }

 private:
  // Brackets each entry of input. The outermost one is where close() leaves a
  // frame closed while in use; on one GUI thread the entries nest, so it is the
  // one whose leave() is the last, and the frame goes with it.
  class EventScope {
   public:
    explicit EventScope(Frame& frame) : frame_(frame) {
      if (frame_.outermost_ == nullptr) frame_.outermost_ = this;
      frame_.use_.enter();
    }
    ~EventScope() {
      if (frame_.outermost_ == this) frame_.outermost_ = nullptr;
      if (frame_.use_.leave()) closed_.reset();  // destroys frame_
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

   private:
    friend class Frame;
    Frame& frame_;
    std::unique_ptr<Frame> closed_;  // the frame, once closed while in use
  };

  void adopt(std::unique_ptr<Control> control);
  Control* controlAt(Point where) const;
  void presentAreas(const std::vector<Rect>& areas);  // logical
  void paintBackground(const Rect& area);
  void paintControl(Control* control);
  // Background and every control over a logical area, then the menu if it meets it.
  void repaintArea(const Rect& area);
  void paintMenu();
  void menuPress(Point where, unsigned buttons);

  Rect size_;
  FrameOwner* owner_;
  double scale_ = 1.0;
  // Declared before the controls, so the pictures outlive the controls drawing them.
  std::vector<std::unique_ptr<Bitmap>> pictures_;
  Bitmap* background_ = nullptr;
  std::vector<std::unique_ptr<Control>> controls_;  // in add order; later ones on top
  Surface* backBuffer_ = nullptr;                   // the frame's size in device pixels
  std::unique_ptr<DrawContext> context_;            // on backBuffer_
  std::unique_ptr<WindowBackend> window_;
  std::unique_ptr<PopupMenu> menu_;  // open menu, drawn over the controls
  Control* capture_ = nullptr;    // receives motion and release until the button is up
  unsigned captureButton_ = 0;    // the button (Modifiers bit) that started the capture
  InUse use_;                     // input entries on the stack; closed from inside one
  EventScope* outermost_ = nullptr;  // the outermost of them
};

}  // namespace guikit
