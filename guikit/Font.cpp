#include "guikit/Font.h"

#include <cmath>

#include "guikit/Geometry.h"

namespace guikit {

namespace {

// Sizes run from large to small, the way an editor picks a title, a label or a value font.
const Font kStockFonts[kStockFontCount] = {
    {"Arial", 12.0, true},    // 0: system font
    {"Arial", 18.0, false},   // 1: very big
    {"Arial", 14.0, false},   // 2: big
    {"Arial", 12.0, false},   // 3: normal
    {"Arial", 11.0, false},   // 4: small
    {"Arial", 10.0, false},   // 5: smaller
    {"Arial", 9.0, false},    // 6: very small
    {"Symbol", 12.0, false},  // 7: symbols
    {"Arial", 12.0, true},    // 8: normal bold
    {"Arial", 10.0, true},    // 9: smaller bold
    {"Courier New", 10.0, false},  // 10: fixed pitch (Liberation Mono by metrics)
};

// Horizontal gap between the text and the box edge it is aligned to, in pixels.
constexpr double kTextPadding = 2.0;

}  // namespace

Point textOrigin(const Rect& box, double advance, double ascent, double descent, HoriAlign align,
                 double scale) {
  const double padding = kTextPadding * scale;
  double x = box.left + padding;
  if (align == HoriAlign::center) {
    x = box.left + (box.width() - advance) / 2.0;
  } else if (align == HoriAlign::right) {
    x = box.right - padding - advance;
  }
  const double baseline = box.top + (box.height() - (ascent + descent)) / 2.0 + ascent;
  // Whole-pixel origin: the same text looks the same wherever it is drawn.
  return Point{static_cast<int>(std::round(x)), static_cast<int>(std::round(baseline))};
}

const Font& stockFont(int id) {
  if (id < 0 || id >= kStockFontCount) return kStockFonts[0];
  return kStockFonts[id];
}

}  // namespace guikit
