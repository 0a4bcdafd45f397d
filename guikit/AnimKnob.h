// Rotary knob drawn from a vertical film strip of equally tall images.
// Behaviour (drag, wheel, default value) lives in the event handlers; draw() only picks
// the strip row for the current value.
#pragma once

#include "guikit/Control.h"

namespace guikit {

class AnimKnob : public Control {
 public:
  AnimKnob(const Rect& size, ControlListener* listener, int tag, int subPixmaps,
           int heightOfOneImage, Bitmap* strip, Point offset);

  void draw(DrawContext* context) override;
  void onMouseDown(Point where, unsigned buttons) override;
  void onMouseMoved(Point where, unsigned buttons) override;
  void onMouseUp(Point where, unsigned buttons) override;
  bool onWheel(Point where, float distance, unsigned buttons) override;

  // First strip row shown for `value`; may lie beyond the last image for values above 1.
  int stripRow(float value) const;
  // Value for a pointer position by its angle around the knob's centre (0 ... 1).
  float valueAtAngle(Point where) const;

  bool isDragging() const { return dragging_; }

 private:
  int subPixmaps_;        // images in the strip
  int heightOfOneImage_;  // pixels
  Point offset_;          // strip position of image 0's top-left
  bool dragging_ = false;
  bool linearDrag_ = false;  // this drag moves linearly (mode chosen at press)
  Point lastPoint_;          // pointer at the previous event of the drag
};

}  // namespace guikit
