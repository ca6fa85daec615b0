#pragma once
// TIEVectorizedSelection: the view's selection as polygons in bitmap coordinates, each with the
// intensity it is painted into the mask with. Polygons follow one another in Points, separated by
// one break point (x = y = IESelBreak). The bounding box grows with AddPt only.
#include <cstdint>
#include <vector>

#include "platform/gui/colors.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

class TIEMask;
class TStream;

constexpr int32_t IESelBreak = 0xFFFFF;

class TIEVectorizedSelection : public TObject {
public:
  TIEVectorizedSelection(TColor VColor1 = clBlack, TColor VColor2 = clWhite, bool VAnimated = true,
                         bool VSizeable = true);

  void Clear();
  // Starts a polygon painted with Intensity (a break is appended when the list has points and
  // does not end with one).
  void BeginNewPolygon(int32_t Intensity);
  void AddPt(int32_t x, int32_t y);
  // The last point, then any break left at the end.
  void RemoveLastPoint();
  void RemoveLastPolygon();
  // Translates every point within 0..max_x x 0..max_y; CutSel clamps what leaves the area instead
  // of stopping the move at the border.
  void Move(int32_t ox, int32_t oy, int32_t max_x, int32_t max_y, bool CutSel);
  int32_t CountPolygons() const;
  bool IsEmpty() const { return Points.empty(); }
  // Four points whose edges alternate between vertical and horizontal.
  bool IsRectangle() const;
  void Rasterize(TIEMask* SelectionMask) const;
  // The points block: count, points, box, values (little-endian 32-bit). Loading checks every
  // count against what the stream still holds; an older version gives each polygon value 1.
  void SavePointsToStream(TStream* Stream) const;
  void LoadPointsFromStream(TStream* Stream, int32_t LoadingVersion);

  int32_t PointsCount() const { return int32_t(Points.size()); }
  static bool IsBreak(const TPoint& p) { return p.X == IESelBreak; }

  std::vector<TPoint> Points;
  std::vector<int32_t> Values;
  TColor Color1, Color2;
  bool Animated;
  int32_t AniFt = 0;
  int32_t C1 = 0;
  int32_t RX1 = 0, RY1 = 0, RX2 = 0, RY2 = 0;
  bool Enabled = true;
  bool Sizeable;
  bool ShowCenter = false;
  int32_t Layout = 0;  // 0 free shape, 1 rectangle, 2 ellipse
};
