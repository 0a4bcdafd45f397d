// Base of every widget: a rectangle in frame coordinates with a value (0 ... 1), a tag,
// an optional background bitmap and the bookkeeping that says when it is due for redraw.
// Controls live on the GUI thread; the frame they are added to owns them. A control borrows
// its bitmap, which must outlive it.
#pragma once

#include "guikit/DrawContext.h"
#include "guikit/Geometry.h"

namespace guikit {

class Bitmap;
class Control;
class Frame;

// A control reports that the user changed its value.
class ControlListener {
 public:
  virtual ~ControlListener() = default;
  virtual void valueChanged(DrawContext* context, Control* control) = 0;
};

enum KnobMode { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };
// One knob mode for the whole kit, shared by every frame; any thread may set it.
void setKnobMode(int mode);
int knobMode();

enum Modifiers : unsigned {
  kLButton = 1,
  kRButton = 2,
  kMButton = 4,
  kShift = 8,
  kControl = 16,
  kAlt = 32
};

class Control {
 public:
  // `background` (may be null) is borrowed.
  Control(const Rect& size, ControlListener* listener, int tag, Bitmap* background);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  float getValue() const { return value_; }
  void setValue(float value) { value_ = value; }  // only stores; drawing follows on idle
  int getTag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  float getDefaultValue() const { return defaultValue_; }
  void setDefaultValue(float value) { defaultValue_ = value; }
  const Rect& getRect() const { return size_; }
  Frame* getFrame() const { return frame_; }
  ControlListener* getListener() const { return listener_; }
  void setListener(ControlListener* listener) { listener_ = listener; }
  Bitmap* getBackground() const { return background_; }

  // Due for redraw: the value differs from the one last drawn, the control was marked,
  // or it has never been drawn.
  bool isDirty() const;
  // true marks for redraw; false clears the mark and takes the current value as drawn.
  void setDirty(bool dirty = true);

  // Draws now if due: into the frame's back buffer, then shows that rectangle in the
  // frame's window. Without a frame, draws into `context` if one is given.
  void update(DrawContext* context);

  // Paints the control. The base paints the background bitmap. Overrides paint, then call
  // drawDone(); the kit calls drawDone() itself after an override that forgot to.
  virtual void draw(DrawContext* context);
  // How many times the control was drawn.
  unsigned drawCount() const { return drawCount_; }

  // Input in frame coordinates; `buttons` holds Modifiers bits. The base ignores it all.
  virtual void onMouseDown(Point where, unsigned buttons);
  virtual void onMouseMoved(Point where, unsigned buttons);
  virtual void onMouseUp(Point where, unsigned buttons);
  virtual bool onWheel(Point where, float distance, unsigned buttons);

  // Draws through draw() and records the result; what the frame and update() call.
  void paint(DrawContext* context);

 protected:
  // Records the current value as drawn, clears the mark and counts the redraw.
  void drawDone();
  // The context to hand to listeners: the frame's back-buffer context, or null.
  DrawContext* listenerContext() const;
  // Tells the listener, if the value is now due for redraw.
  void notifyIfChanged();

 private:
  friend class Frame;

  Rect size_;
  ControlListener* listener_;
  int tag_;
  Bitmap* background_;
  Frame* frame_ = nullptr;
  float value_ = 0.0f;           // 0 ... 1 by convention; stored as given
  float defaultValue_ = 0.5f;
  float lastDrawnValue_ = 0.0f;  // meaningful once hasBeenDrawn_
  bool hasBeenDrawn_ = false;
  bool marked_ = false;
  unsigned drawCount_ = 0;
};

}  // namespace guikit
