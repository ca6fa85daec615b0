#pragma once
// Mesh warp: pushes the pixels of a region along a drag, like a finger through wet paint. Pixels
// near the start of the drag move with it, the effect fades out at a radius, and the region's
// border stays in place.
//
// TIEWarperCanvas holds a grid of control points (every 10 pixels) over a region and turns it into
// a per-pixel map of source positions; TIEWarper owns a copy of the image, the grid and the
// warped region, and runs one warp: BeginWarp, UpdateWarp while the mouse moves, optionally
// EndWarp. The caller copies warpedImage into its image at warpedImagePosition.
//
// The sampling is made for ie24RGB images; other byte-aligned formats are sampled nearest
// neighbour whole pixels at a time, ie1g bit by bit.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/defs.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

class TIEBitmap;

// Indexed [column][row].
using TPointArray2D = std::vector<std::vector<TPoint>>;
// Indexed [x][y].
using TPointFArray2D = std::vector<std::vector<TDPoint>>;

class TIEWarperCanvas : public TObject {
public:
  // A grid over Boundary (image coordinates) of an image of MaxWidth x MaxHeight.
  TIEWarperCanvas(const TIERectangle& Boundary, int32_t MaxWidth, int32_t MaxHeight);

  // Takes rcBoundary as the region: a fresh grid and an offset map of its width x height.
  void Initialize(const TIERectangle& rcBoundary);
  // Puts every control point back to its undistorted place: (width + step - 1) div step + 1
  // columns at x, x + step, ..., the last at x + width; rows likewise.
  void ResetGridPos();
  // One drag from ptStart to ptEnd, starting from the undistorted grid: every control point but
  // those of the first column and row, nearer to ptStart than the radius r (the smaller of the
  // larger horizontal and the larger vertical distance from ptStart to the region's edges),
  // moves against the drag by the fraction 1 - distance / r. Then CalcOffsets.
  void Update(const TPoint& ptStart, const TPoint& ptEnd);
  // Fills the offset map by bilinear interpolation of each cell's four moved corners.
  void CalcOffsets();
  // Grows the region towards ptEnd within the image; True when ptEnd then lies inside it (the
  // grid is rebuilt when the region changed).
  bool ResizeGrid(const TPoint& ptEnd);

  // The source position, in image coordinates, of every pixel of the region, [x][y] relative
  // to the region.
  TPointFArray2D& GetOffsetPoints() { return m_OffsetPoints; }
  TIERectangle* GetBoundary() { return &m_Boundary; }
  const TPointArray2D& GridPoints() const { return m_GridPoints; }
  int32_t GridStep() const { return m_GridStep; }

private:
  void SelectGridStep() { m_GridStep = 10; }

  TPointArray2D m_GridPoints;
  TPointFArray2D m_OffsetPoints;
  TIERectangle m_Boundary;
  int32_t m_GridStep = 10;
  int32_t m_IncrementStep = 1;
  int32_t m_MaxWidth = 0, m_MaxHeight = 0;
};

class TIEWarper : public TObject {
public:
  // Keeps a copy of img (nullptr: an empty image).
  explicit TIEWarper(TIEBitmap* img);
  ~TIEWarper() override;

  // Starts a warp at ptCenterPos with a brush of ptBrushSize (width, height): the region is the
  // 4 bw x 4 bh square around the centre cut to the image; warpedImage becomes a copy of it. A
  // region without pixels leaves no warp running.
  void BeginWarp(const TPoint& ptCenterPos, const TPoint& ptBrushSize);
  // Warps the region for a drag from the centre to ptMouse (a point outside the region is moved
  // onto its border along the line from the region's centre), sampling nearest neighbour.
  // Nothing without a running warp.
  void UpdateWarp(const TPoint& ptMouse);
  // Resamples the region bilinearly and writes it into the kept copy of the image.
  void EndWarp();

  TIEBitmap* warpedImage() const { return m_warpedImage.get(); }
  TPoint warpedImagePosition() const { return m_warpedImagePosition; }
  // The kept copy of the image (EndWarp writes the region into it).
  TIEBitmap* originalImage() const { return m_imgOriginal.get(); }
  // The grid of the running warp, nullptr before BeginWarp.
  TIEWarperCanvas* canvas() const { return m_canvas.get(); }

  // Fill bmpNew by sampling bmpOriginal at offset[x][y] (nearest: the truncated position; smooth:
  // bilinear), positions clamped to the image. bounds is not used. Both return True.
  static bool OffsetFilter(TIEBitmap* bmpOriginal, const TPointFArray2D& offset, const TIERectangle& bounds,
                           TIEBitmap* bmpNew);
  static bool FilterSmooth(TIEBitmap* bmpOriginal, const TPointFArray2D& offset, const TIERectangle& bounds,
                           TIEBitmap* bmpNew);

private:
  TPoint ClampToBoundary(const TPoint& p) const;

  std::unique_ptr<TIEBitmap> m_imgOriginal;
  std::unique_ptr<TIEWarperCanvas> m_canvas;
  TPoint m_ptCenterPos;
  std::unique_ptr<TIEBitmap> m_warpedImage;
  TPoint m_warpedImagePosition;
};
