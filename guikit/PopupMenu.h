// A menu of a few text items that a frame draws over its controls: one column, the checked
// item marked, the item under the pointer lit. Drawn by the kit into the frame's back buffer
// like any control, so it needs no window of its own and no toolkit. The frame owns it while
// it is open and routes the pointer to it; GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "guikit/Font.h"
#include "guikit/Geometry.h"

namespace guikit {

class DrawContext;

class PopupMenu {
 public:
  // Told the item chosen (0 based), after the menu has closed.
  using Chosen = std::function<void(int item)>;

  static constexpr int kItemHeight = 16;  // logical pixels
  static constexpr int kMarkWidth = 16;   // the column of the check mark
  static constexpr int kMinimumWidth = 60;

  PopupMenu(std::vector<std::string> items, int checked, Chosen chosen);

  // Places the menu's top left at `where`, moved as needed to lie inside `bounds`; the
  // width follows the longest item as `context` measures it.
  void place(Point where, const Rect& bounds, DrawContext& context);
  const Rect& area() const { return area_; }
  int itemCount() const { return static_cast<int>(items_.size()); }
  Rect itemRect(int item) const;
  // The item under a logical point, or -1.
  int itemAt(Point where) const;
  int hovered() const { return hovered_; }
  // True when the lit item changed.
  bool setHovered(int item);
  const Chosen& chosen() const { return chosen_; }

  void draw(DrawContext& context) const;

 private:
  std::vector<std::string> items_;
  int checked_;   // -1: none
  Chosen chosen_;
  Rect area_;
  int hovered_ = -1;
  Font font_;
};

}  // namespace guikit
