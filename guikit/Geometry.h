// Plain value types of the GUI kit: points, rectangles, colours, alignment, and the mapping
// of logical pixels onto device pixels at a scale.
// Coordinates are pixels; a rectangle covers [left, right) x [top, bottom).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace guikit {

struct Point {
  int x = 0, y = 0;
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool isEmpty() const { return right <= left || bottom <= top; }

  Rect& offset(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
    return *this;
  }

  // Half-open: the right and bottom edges lie outside.
  bool contains(Point where) const {
    return where.x >= left && where.x < right && where.y >= top && where.y < bottom;
  }

  // Corners ordered so that left <= right and top <= bottom.
  Rect normalized() const {
    return Rect{std::min(left, right), std::min(top, bottom), std::max(left, right),
                std::max(top, bottom)};
  }

  // The common part of two rectangles; empty (0 x 0 at the origin) when they do not meet.
  Rect intersected(const Rect& other) const {
    Rect common{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                std::min(bottom, other.bottom)};
    return common.isEmpty() ? Rect{} : common;
  }

  // The smallest rectangle holding both; an empty rectangle does not count.
  Rect united(const Rect& other) const {
    if (isEmpty()) return other;
    if (other.isEmpty()) return *this;
    return Rect{std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                std::max(bottom, other.bottom)};
  }

  bool operator==(const Rect&) const = default;
};

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const Color&) const = default;
};

enum class HoriAlign { left, center, right };

// Scale: a frame of scale s shows logical pixel x at device pixels from toDevice(x, s) up to
// toDevice(x + 1, s). The edge rounds half up, so at 1.5 the logical pixels are 1 or 2 device
// pixels wide by turns and together tile the device exactly; the artwork's larger pictures are
// drawn with the same rule.
inline int toDevice(int logical, double scale) {
  return static_cast<int>(std::floor(logical * scale + 0.5));
}

inline Rect toDevice(const Rect& logical, double scale) {
  return Rect{toDevice(logical.left, scale), toDevice(logical.top, scale),
              toDevice(logical.right, scale), toDevice(logical.bottom, scale)};
}

// The logical pixel that holds device pixel `device`: the largest x with toDevice(x) <= device.
inline int toLogical(int device, double scale) {
  int logical = static_cast<int>(std::floor(device / scale));
  while (toDevice(logical + 1, scale) <= device) ++logical;
  while (toDevice(logical, scale) > device) --logical;
  return logical;
}

inline Point toLogical(Point device, double scale) {
  return Point{toLogical(device.x, scale), toLogical(device.y, scale)};
}

}  // namespace guikit
