#pragma once
// Walking the pixels of a one-pixel line, for the few places that draw straight into rows.
// Calls Plot(x, y) for every pixel of the one-pixel line from (x0, y0) to (x1, y1), both ends
// included, in order from the first end (Bresenham). T is the integer type of the coordinates.
template <typename T, typename PlotFn>
void IEWalkLine(T x0, T y0, T x1, T y1, PlotFn&& Plot) {
  const T dx = x1 > x0 ? T(x1 - x0) : T(x0 - x1), sx = x0 < x1 ? T(1) : T(-1);
  const T dy = y1 > y0 ? T(y0 - y1) : T(y1 - y0), sy = y0 < y1 ? T(1) : T(-1);
  T err = dx + dy;
  for (;;) {
    Plot(x0, y0);
    if (x0 == x1 && y0 == y1) break;
    const T e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}
