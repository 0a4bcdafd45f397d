#include "guikit/ParamDisplay.h"

#include <charconv>

namespace guikit {

ParamDisplay::ParamDisplay(const Rect& size, Bitmap* background, int style)
    : Control(size, nullptr, -1, background), font_(stockFont(0)), style_(style) {}

void ParamDisplay::setStringConvert(StringConvert convert, void* userData) {
  convert_ = convert;
  convertData_ = userData;
}

std::string ParamDisplay::text() const {
  char buffer[kTextCapacity] = {};
  if (convert_ != nullptr) {
    convert_(getValue(), buffer, convertData_);
    buffer[kTextCapacity - 1] = '\0';
    return buffer;
  }
  // "%.2f" as the C locale writes it, whatever locale the host has set.
  const auto result = std::to_chars(buffer, buffer + kTextCapacity - 1, getValue(),
                                    std::chars_format::fixed, 2);
  return std::string(buffer, result.ec == std::errc{} ? result.ptr : buffer);
}

void ParamDisplay::draw(DrawContext* context) {
  if (context != nullptr) {
    const Rect& box = getRect();
    if (getBackground() != nullptr) {
      context->copyBitmap(getBackground(), box, Point{0, 0});
    } else {
      // The whole box, then the outline over its edge: at every scale the two meet.
      context->fillRect(box, backColor_);
    }
    context->frameRect(box, frameColor_);
    context->drawText(text(), box, font_, fontColor_, align_);
  }
  drawDone();
}

}  // namespace guikit
