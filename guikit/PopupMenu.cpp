/*
 * Lays out, hit-tests and paints a one-column menu in logical pixels. place() has to run first,
 * since it measures the items and sets area_, from which itemRect() derives each row. itemAt() and
 * draw() both go through itemRect(), so the row that answers the pointer is the row painted.
 * setHovered() only records the lit row; its result says whether a repaint is due.
 */
#include "guikit/PopupMenu.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "guikit/DrawContext.h"

namespace guikit {

namespace {

constexpr Color kMenuBack{236, 236, 236, 255};
constexpr Color kMenuFrame{64, 64, 64, 255};
constexpr Color kMenuText{16, 16, 16, 255};
constexpr Color kHoverBack{52, 101, 164, 255};
constexpr Color kHoverText{255, 255, 255, 255};
constexpr int kTextRightMargin = 10;  // logical pixels after the longest item
constexpr int kMarkSize = 6;          // the check mark, a filled square

}  // namespace

PopupMenu::PopupMenu(std::vector<std::string> items, int checked, Chosen chosen)
    : items_(std::move(items)),
      checked_(checked),
      chosen_(std::move(chosen)),
      font_(stockFont(4)) {}

void PopupMenu::place(Point where, const Rect& bounds, DrawContext& context) {
  double widest = 0.0;
  for (const std::string& item : items_) widest = std::max(widest, context.textWidth(item, font_));
  const int width =
      std::max(kMinimumWidth, kMarkWidth + static_cast<int>(std::ceil(widest)) + kTextRightMargin);
  // The 2 leaves a pixel for the outline above and below the rows: three items give 3 * 16 + 2 =
  // 50.
  const int height = kItemHeight * itemCount() + 2;
  // Keep it inside the frame: shift left and up where it would run over the edge.
  const int left = std::max(bounds.left, std::min(where.x, bounds.right - width));
  // The outer max wins, so a menu taller than the bounds starts at their top and runs over the
  // bottom.
  const int top = std::max(bounds.top, std::min(where.y, bounds.bottom - height));
  area_ = Rect{left, top, left + width, top + height};
}

Rect PopupMenu::itemRect(int item) const {
  const int top = area_.top + 1 + item * kItemHeight;
  return Rect{area_.left + 1, top, area_.right - 1, top + kItemHeight};
}

// The outline belongs to no row, so a point on it gives -1 too; as the hovered item, -1 lights
// nothing.
int PopupMenu::itemAt(Point where) const {
  for (int item = 0; item < itemCount(); ++item)
    if (itemRect(item).contains(where)) return item;
  return -1;
}

bool PopupMenu::setHovered(int item) {
  if (item == hovered_) return false;
  hovered_ = item;
  return true;
}

void PopupMenu::draw(DrawContext& context) const {
  context.fillRect(area_, kMenuBack);
  context.frameRect(area_, kMenuFrame);
  for (int item = 0; item < itemCount(); ++item) {
    const Rect row = itemRect(item);
    const bool lit = item == hovered_;
    // Filled before the mark and text, which it would otherwise cover.
    if (lit) context.fillRect(row, kHoverBack);
    if (item == checked_) {
      const int left = row.left + (kMarkWidth - kMarkSize) / 2;
      const int top = row.top + (kItemHeight - kMarkSize) / 2;
      context.fillRect(Rect{left, top, left + kMarkSize, top + kMarkSize},
                       lit ? kHoverText : kMenuText);
    }
    const Rect text{row.left + kMarkWidth - 2, row.top, row.right, row.bottom};
    context.drawText(items_[static_cast<std::size_t>(item)], text, font_,
                     lit ? kHoverText : kMenuText, HoriAlign::left);
  }
}

}  // namespace guikit
