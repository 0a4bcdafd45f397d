// Font descriptions and the kit's numbered stock fonts.
// The family name is resolved by fontconfig, so "Arial" becomes Liberation Sans
// (same metrics) where that is installed, else the system sans-serif.
#pragma once

#include <string>

#include "guikit/Geometry.h"

namespace guikit {

struct Font {
  std::string family;
  double pixelHeight = 12.0;  // character height in pixels (the cairo font size)
  bool bold = false;
};

// Number of stock fonts; ids 0 .. kStockFontCount - 1.
inline constexpr int kStockFontCount = 11;

// Where a line of text starts (the left end of its baseline), in whole pixels: aligned in
// `box` as asked, 2 pixels (times `scale`) in from the edge it is aligned to, and centred
// vertically. `advance` is the text's width, `ascent` and `descent` the font's; all in the
// same pixels as `box`.
Point textOrigin(const Rect& box, double advance, double ascent, double descent, HoriAlign align,
                 double scale = 1.0);

// Stock font by number; an id out of range gives font 0.
// Font 6 is "Arial", 9 pixels, normal weight.
const Font& stockFont(int id);

}  // namespace guikit
