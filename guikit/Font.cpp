#include "guikit/Font.h"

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

}  // namespace

const Font& stockFont(int id) {
  if (id < 0 || id >= kStockFontCount) return kStockFonts[0];
  return kStockFonts[id];
}

}  // namespace guikit
