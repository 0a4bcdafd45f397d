#include "guikit/AnimKnob.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "guikit/Frame.h"

namespace guikit {

namespace {

// The knob turns over 270 degrees, from the lower left (value 0) clockwise over the top
// (0.5) to the lower right (1); the 90 degrees at the bottom are dead.
constexpr double kRangeDegrees = 270.0;
constexpr double kStartDegrees = -135.0;  // clockwise from straight up
constexpr double kLinearPixels = 200.0;   // pixels for the whole range
constexpr double kFinePixels = 300.0;     // same, with Shift
constexpr float kWheelStep = 0.1f;        // per wheel unit
constexpr float kFineWheelStep = 0.01f;   // same, with Shift

// Limits to 0 ... 1; NaN becomes 0.
float clampUnit(float value) { return value > 1.0f ? 1.0f : (value >= 0.0f ? value : 0.0f); }

FrameOwner* ownerOf(const Control& control) {
  Frame* frame = control.getFrame();
  return frame != nullptr ? frame->getOwner() : nullptr;
}

}  // namespace

AnimKnob::AnimKnob(const Rect& size, ControlListener* listener, int tag, int subPixmaps,
                   int heightOfOneImage, Bitmap* strip, Point offset)
    : Control(size, listener, tag, strip),
      subPixmaps_(subPixmaps),
      heightOfOneImage_(heightOfOneImage),
      offset_(offset) {}

int AnimKnob::stripRow(float value) const {
  if (!(value > 0.0f) || subPixmaps_ <= 1 || heightOfOneImage_ <= 0) return 0;
  const std::int64_t lastImageRow = std::int64_t{subPixmaps_ - 1} * heightOfOneImage_;
  // Clamp before converting: a huge value must not overflow the 32-bit row.
  const double scaled = double(value) * double(subPixmaps_ - 1) * double(heightOfOneImage_);
  const auto n = static_cast<std::int64_t>(std::min(scaled, double(INT32_MAX)));
  if (n < lastImageRow) return static_cast<int>(heightOfOneImage_ * (n / heightOfOneImage_));
  return static_cast<int>(n);
}

void AnimKnob::draw(DrawContext* context) {
  if (context != nullptr) {
    const std::int64_t row = std::int64_t{offset_.y} + stripRow(getValue());
    const int sourceY = static_cast<int>(std::clamp<std::int64_t>(row, INT32_MIN, INT32_MAX));
    context->copyBitmap(getBackground(), getRect(), Point{offset_.x, sourceY});
  }
  drawDone();
}

float AnimKnob::valueAtAngle(Point where) const {
  const Rect& box = getRect();
  const double dx = where.x - (box.left + box.right) / 2.0;
  const double dy = where.y - (box.top + box.bottom) / 2.0;
  // Clockwise from straight up; screen y grows downwards.
  const double degrees = std::atan2(dx, -dy) * 180.0 / std::numbers::pi;
  const double value = (degrees - kStartDegrees) / kRangeDegrees;
  // In the dead sector the nearer end wins: left of straight down is below 0, right of it
  // above 1, and clamping gives that end.
  return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

void AnimKnob::onMouseDown(Point where, unsigned buttons) {
  if ((buttons & kLButton) == 0) return;
  if ((buttons & kControl) != 0) {
    setValue(getDefaultValue());
    notifyIfChanged();
    return;
  }
  const bool linearMode = knobMode() == kLinearMode;
  linearDrag_ = (buttons & kAlt) != 0 ? !linearMode : linearMode;
  dragging_ = true;
  lastPoint_ = where;
  if (FrameOwner* owner = ownerOf(*this)) owner->beginEdit(getTag());
}

void AnimKnob::onMouseMoved(Point where, unsigned buttons) {
  if (!dragging_) return;
  const float previous = getValue();
  float value = previous;
  if (linearDrag_) {
    const double pixels = (buttons & kShift) != 0 ? kFinePixels : kLinearPixels;
    const double delta = ((where.x - lastPoint_.x) + (lastPoint_.y - where.y)) / pixels;
    value = clampUnit(static_cast<float>(previous + delta));
  } else if (where.x * 2 != getRect().left + getRect().right ||
             where.y * 2 != getRect().top + getRect().bottom) {
    // At the exact centre the angle means nothing and the value stays.
    value = valueAtAngle(where);
    // Crossing the dead sector in one move would swing the value across the range;
    // stop at the end the pointer came from instead.
    if (std::fabs(value - previous) > 0.5f) value = value < previous ? 1.0f : 0.0f;
  }
  lastPoint_ = where;
  setValue(value);
  notifyIfChanged();
  if (FrameOwner* owner = ownerOf(*this)) owner->doIdleStuff();
}

void AnimKnob::onMouseUp(Point, unsigned) {
  if (!dragging_) return;
  dragging_ = false;
  if (FrameOwner* owner = ownerOf(*this)) owner->endEdit(getTag());
}

bool AnimKnob::onWheel(Point, float distance, unsigned buttons) {
  const float step = (buttons & kShift) != 0 ? kFineWheelStep : kWheelStep;
  setValue(clampUnit(getValue() + distance * step));
  notifyIfChanged();
  return true;
}

}  // namespace guikit
