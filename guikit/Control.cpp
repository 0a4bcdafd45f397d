#include "guikit/Control.h"

#include <atomic>
#include <cmath>

#include "guikit/Bitmap.h"
#include "guikit/Frame.h"

namespace guikit {

namespace {

// One mode for every knob of every frame in the module, on purpose: the host
// sets it as its users' preference. A frame on another GUI thread may set it at
// any time; a drag takes the mode in force when it starts.
std::atomic<int> gKnobMode{kCircularMode};

bool sameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

void setKnobMode(int mode) { gKnobMode.store(mode, std::memory_order_relaxed); }
int knobMode() { return gKnobMode.load(std::memory_order_relaxed); }

Control::Control(const Rect& size, ControlListener* listener, int tag, Bitmap* background)
    : size_(size), listener_(listener), tag_(tag), background_(background) {}

Control::~Control() = default;

bool Control::isDirty() const {
  return marked_ || !hasBeenDrawn_ || !sameValue(value_, lastDrawnValue_);
}

void Control::setDirty(bool dirty) {
  if (dirty) {
    marked_ = true;
    return;
  }
  marked_ = false;
  lastDrawnValue_ = value_;
  hasBeenDrawn_ = true;
}

void Control::update(DrawContext* context) {
  if (!isDirty()) return;
  if (frame_ != nullptr) {
    frame_->redrawControl(this);
  } else if (context != nullptr) {
    paint(context);
  }
}

void Control::draw(DrawContext* context) {
  if (context != nullptr) context->copyBitmap(background_, size_, Point{0, 0});
  drawDone();
}

void Control::paint(DrawContext* context) {
  const unsigned before = drawCount_;
  draw(context);
  if (drawCount_ == before) drawDone();
}

void Control::drawDone() {
  lastDrawnValue_ = value_;
  hasBeenDrawn_ = true;
  marked_ = false;
  ++drawCount_;
}

DrawContext* Control::listenerContext() const {
  return frame_ != nullptr ? frame_->drawContext() : nullptr;
}

void Control::notifyIfChanged() {
  if (listener_ != nullptr && isDirty()) listener_->valueChanged(listenerContext(), this);
}

void Control::onMouseDown(Point, unsigned) {}
void Control::onMouseMoved(Point, unsigned) {}
void Control::onMouseUp(Point, unsigned) {}
bool Control::onWheel(Point, float, unsigned) { return false; }

}  // namespace guikit
