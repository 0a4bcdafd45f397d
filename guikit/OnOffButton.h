// Two-state switch light. The bitmap holds both states: upper half off, lower half on.
#pragma once

#include "guikit/Control.h"

namespace guikit {

class OnOffButton : public Control {
 public:
  OnOffButton(const Rect& size, ControlListener* listener, int tag, Bitmap* bitmap);

  void draw(DrawContext* context) override;
  // A left press toggles between 0 and 1, redraws at once and tells the listener.
  void onMouseDown(Point where, unsigned buttons) override;
};

}  // namespace guikit
