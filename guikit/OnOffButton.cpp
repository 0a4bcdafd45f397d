#include "guikit/OnOffButton.h"

#include <cmath>

#include "guikit/Bitmap.h"

namespace guikit {

namespace {

// int(value) != 0 without the undefined conversion of NaN or out-of-range values:
// only a magnitude of at least 1 (infinity included) has a non-zero integer part.
bool hasNonZeroIntegerPart(float value) { return !std::isnan(value) && std::fabs(value) >= 1.0f; }

}  // namespace

OnOffButton::OnOffButton(const Rect& size, ControlListener* listener, int tag, Bitmap* bitmap)
    : Control(size, listener, tag, bitmap) {}

void OnOffButton::draw(DrawContext* context) {
  if (context != nullptr) {
    const Bitmap* bitmap = getBackground();
    const int sourceY = (getValue() != 0.0f && bitmap != nullptr) ? bitmap->height() / 2 : 0;
    context->copyBitmap(bitmap, getRect(), Point{0, sourceY});
  }
  drawDone();
}

void OnOffButton::onMouseDown(Point, unsigned buttons) {
  if ((buttons & kLButton) == 0) return;
  setValue(hasNonZeroIntegerPart(getValue()) ? 0.0f : 1.0f);
  update(listenerContext());
  if (ControlListener* listener = getListener()) listener->valueChanged(listenerContext(), this);
}

}  // namespace guikit
