#pragma once
// The separable Gaussian blur in 16.16 fixed point.
//
// Kernel of a radius: g(x) = exp(-(x / radius)^2 / 2) for x = -100..100, weights
// w(x) = Round(g(x) x 65536 / sum g), cut to the half-width k (1..100) beyond which both weights
// are 0. A sample becomes (32768 + sum w(j) x s(i + j)) shr 16 with the line's end samples
// repeated past its ends; every output of a pass comes from the unblurred input of that pass.
#include <cstdint>
#include <functional>

#include "core/progress.h"

class TIEBitmap;
class TObject;

struct TIEGaussianKernel {
  int32_t k = 1;        // half-width used
  int32_t w[201] = {};  // w[100 + x] for x = -100..100
};
TIEGaussianKernel IEGaussianKernel(double Radius);

// Blurs a whole ie24RGB (each byte on its own) or ie8g bitmap in place: rows first, then columns.
// Radius <= 0, an empty bitmap or another format: no change. Progress 0..99 as lines are done
// (rows count H, columns W of W + H); never stops early.
void _IEGaussianBlur(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress, double Radius);

// Blurs the rectangle x1, y1 - x2, y2 (both corners included, clamped to the bitmap) of an ie8g
// bitmap in place, each row segment and then each column segment with its own ends repeated.
// Another format, or a radius below 1: no change. No progress.
void _IEGaussianBlur8Rect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Radius);

// The same over any 8-bit rows (a selection mask's, for instance): Row(y) gives row y of a
// Width x Height plane, 0 <= y < Height; only the rectangle's bytes are read and written.
using TIERowAccess8 = std::function<uint8_t*(int32_t Row)>;
void _IEGaussianBlur8Rect(const TIERowAccess8& Row, int32_t Width, int32_t Height, int32_t x1, int32_t y1,
                          int32_t x2, int32_t y2, double Radius);
