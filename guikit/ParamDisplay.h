// One line of text in a rectangle: back colour, a one-pixel outline, the value as text.
// Display only: it has no listener by default and takes no mouse input.
#pragma once

#include <string>

#include "guikit/Control.h"
#include "guikit/Font.h"

namespace guikit {

// Writes the text for `value` into `text` (256 chars, arrives as an empty string).
using StringConvert = void (*)(float value, char* text, void* userData);

class ParamDisplay : public Control {
 public:
  static constexpr int kTextCapacity = 256;  // chars, terminator included

  ParamDisplay(const Rect& size, Bitmap* background = nullptr, int style = 0);

  void setHoriAlign(HoriAlign align) { align_ = align; }
  void setFont(const Font& font) { font_ = font; }
  void setFontColor(Color color) { fontColor_ = color; }
  void setBackColor(Color color) { backColor_ = color; }
  void setFrameColor(Color color) { frameColor_ = color; }
  void setStringConvert(StringConvert convert, void* userData);
  int getStyle() const { return style_; }

  // The text shown for the current value.
  std::string text() const;

  void draw(DrawContext* context) override;

 private:
  HoriAlign align_ = HoriAlign::center;
  Font font_;
  Color fontColor_{255, 255, 255, 255};
  Color backColor_{0, 0, 0, 255};
  Color frameColor_{0, 0, 0, 255};
  StringConvert convert_ = nullptr;
  void* convertData_ = nullptr;
  int style_;  // kept for the owner; drawing does not depend on it
};

}  // namespace guikit
