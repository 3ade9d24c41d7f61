#pragma once

namespace tunewright {

/// Screen geometry in GTK's coordinates: the origin at the top-left corner of
/// the whole desktop, y growing downward, in logical pixels.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double right() const { return x + width; }
  double bottom() const { return y + height; }
  Point origin() const { return {x, y}; }
  bool operator==(const Rect&) const = default;
};

/// The overlap of two rectangles; zero-sized when they do not meet.
inline Rect intersection(const Rect& a, const Rect& b) {
  const double left = a.x > b.x ? a.x : b.x;
  const double top = a.y > b.y ? a.y : b.y;
  const double right = a.right() < b.right() ? a.right() : b.right();
  const double bottom = a.bottom() < b.bottom() ? a.bottom() : b.bottom();
  if (right <= left || bottom <= top) return {left, top, 0, 0};
  return {left, top, right - left, bottom - top};
}

} // namespace tunewright
