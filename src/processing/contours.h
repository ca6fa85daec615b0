#pragma once
// Contours of masks and separation of objects.
//   _IEMaskToPolygons traces every border (outer borders and borders of holes) of the set pixels
//   of a mask on a grid of scale x scale cells per pixel, and gives each border as a polygon.
//   _IESeparateObjects finds the separate objects of a page (dark on light, or outside a
//   background colour range) and gives their bounding rectangles.
// TIEChainCode holds the Freeman chain code of one traced border.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/defs.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

class TIEBitmap;
class TIEMask;

// The Freeman chain code of a border: characters '0' to '7' (0 east, 1 north-east, 2 north, ...
// 7 south-east; y grows downwards), zero-terminated, in a buffer of 512 bytes at first that
// doubles when full. SCALE is how many grid cells make one pixel.
class TIEChainCode : public TObject {
public:
  explicit TIEChainCode(int32_t aSCALE);
  ~TIEChainCode() override = default;
  void add(char c);
  // The code shrunk by SCALE: a run of SCALE equal codes gives one code, a run of SCALE - 1 equal
  // codes gives none, anything else is copied. SCALE 1 copies every code.
  std::unique_ptr<TIEChainCode> postProcess() const;
  int32_t SCALE() const { return fScale; }
  const char* code() const { return fCode.get(); }
  // Codes stored, and the capacity of the buffer in bytes.
  int32_t alength() const { return fLength; }
  int32_t length() const { return fCapacity; }

private:
  int32_t fScale;
  int32_t fLength = 0;
  int32_t fCapacity = 512;
  std::unique_ptr<char[]> fCode;
};

// The coordinate of the break records between polygons.
constexpr int32_t IEPolygonBreakValue = 2147483647;
inline bool IEIsPolygonBreak(const TPoint& P) {
  return P.X == IEPolygonBreakValue && P.Y == IEPolygonBreakValue;
}

// The borders of the mask's set pixels (1 bit: the bit; 8 bits: a non-zero byte; other depths a
// non-zero GetPixel) inside the inclusive rectangle x1, y1 - x2, y2 (pixels outside the mask count
// as not set): a break record before the points of every polygon and one more at the end, points in
// mask coordinates. Each polygon lists its corners: where the direction of the shrunk chain code
// changes, and its first and last steps. A scale below 1 raises EIEException "Invalid scale"; a
// grid beyond the memory a bitmap may take raises too.
std::vector<TPoint> _IEMaskToPolygons(TIEMask* Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                      int32_t Scale);

// The bounding rectangles (right and bottom inclusive) of the objects of Bitmap, in its
// coordinates. An object pixel: ie1g a clear bit; ie24RGB with UseRange a pixel whose channels do
// not all lie within BackgroundBegin .. BackgroundEnd; ie24RGB without it a pixel greyer than the
// image's average colour; other formats a grey level below 200. Quality is the tracing scale
// (4 gives exact boxes; below 1 raises "Invalid scale"). Without MergeCommonAreas only boxes
// inside others are joined; with it every pair of overlapping boxes. A box is kept when one of its
// sides reaches MinSize (measured before the last two columns and rows of the tracing are taken
// off).
std::vector<TRect> _IESeparateObjects(TIEBitmap* Bitmap, int32_t Quality, bool MergeCommonAreas,
                                      bool UseRange, TRGB BackgroundBegin, TRGB BackgroundEnd,
                                      int32_t MinSize);
