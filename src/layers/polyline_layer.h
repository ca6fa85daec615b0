#pragma once
// TIEPolylineLayer: an open polyline or a closed (filled) polygon of any number of points in
// layer 0's pixels. With AutoSize the layer's box follows the points; otherwise the points are
// stretched into the box. The line is the base border (LineColor = BorderColor, LineWidth =
// BorderWidth), the inside of a closed polygon the base fill.
//
// Range coordinates (iepbRange) run from 0 to 1000 across the layer's box (PosXD, PosYD,
// ResizedWidth, ResizedHeight).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/point_list.h"
#include "core/settings_types.h"
#include "layers/layer.h"

class TIEPolylineLayer : public TIELayer {
public:
  explicit TIEPolylineLayer(TVevozAdView* Owner);
  // The above, then Assign from TemplateLayer.
  TIEPolylineLayer(TVevozAdView* Owner, TIELayer* TemplateLayer);
  ~TIEPolylineLayer() override;

  int32_t PointCount() const { return fPoints.PtCount; }
  TColor LineColor() const { return BorderColor(); }
  void SetLineColor(TColor v) { SetBorderColor(v); }
  int32_t LineWidth() const { return BorderWidth(); }
  void SetLineWidth(int32_t v) { SetBorderWidth(v); }
  bool PolylineClosed() const { return fPolylineClosed; }
  void SetPolylineClosed(bool v);
  TIEGPPenStyle LineStyle() const { return fLineStyle; }
  void SetLineStyle(TIEGPPenStyle v);
  bool AutoSize() const { return fAutoSize; }
  void SetAutoSize(bool v);

  // ---- Points ----
  void ClearAllPoints();
  // Points equal to the one kept just before them are left out.
  void SetPoints(const std::vector<TPoint>& Points, TIEPointBase PointBase);
  void SetPoints(const std::vector<TPoint>& Points, int32_t Count, TIEPointBase PointBase);
  void SetPoints(const std::vector<TPoint>& Points, bool ClosePolyline, TIEPointBase PointBase);
  void SetPointsD(const std::vector<TDPoint>& Points, int32_t Count, TIEPointBase PointBase);
  // The outline of Shape stretched into the layer's box.
  void SetPoints(TIEShape Shape, bool ClosePolyline);
  // Pairs of integers in range coordinates, separated by runs of tab, line feed, carriage return,
  // space, quotes and commas. Anything else that is not a number raises EConvertError; an odd
  // count of numbers raises on the missing last value. ScalePoints stretches them into the box.
  void SetPoints(const std::string& Points, bool ClosePolyline, bool ScalePoints);
  // An elliptic arc inscribed in the box (PtCount < 2: from the curve quality setting).
  void SetPoints(double StartAngle, double SweepAngle, int32_t PtCount);
  // Index outside the list: ignored.
  void SetPoint(int32_t Index, int32_t X, int32_t Y, TIEPointBase PointBase, bool SnapAngles);
  void AddPoint(int32_t X, int32_t Y, TIEPointBase PointBase, bool SnapAngles);
  void AddPoint(TPoint Pt, TIEPointBase PointBase, bool SnapAngles) { AddPoint(Pt.X, Pt.Y, PointBase, SnapAngles); }
  void InsertPoint(int32_t AfterIndex, int32_t X, int32_t Y, TIEPointBase PointBase);
  void RemovePoint(int32_t Index);
  void RemovePoint(int32_t FromIndex, int32_t ToIndex);
  // (-1, -1) for an index outside the list.
  TDPoint GetPointEx(int32_t Index, TIEPointBase Base) const;
  TPoint GetPoint(int32_t Index, TIEPointBase Base) const;
  void GetPointEx(std::vector<TDPoint>& Points, TIEPointBase Base) const;
  void GetPointEx(std::vector<TPoint>& Points, TIEPointBase Base) const;
  TPoint GetPointR(int32_t Index);
  void SetPointR(int32_t Index, TPoint Pt) { SetPoint(Index, Pt.X, Pt.Y, iepbRange, false); }

  // Continues from the last point with an arc of the ellipse EllipseWidth x EllipseHeight (range
  // coordinates); PtCount 0 from the curve quality setting.
  void AddCurvePoints(double StartAngle, double SweepAngle, int32_t EllipseWidth, int32_t EllipseHeight,
                      int32_t PtCount);
  // Continues with the circular arc of bend RadiusMult towards EndPoint (range coordinates).
  void AddCurvePoints(double RadiusMult, TPoint EndPoint, int32_t PtCount);
  // Bends the segment after AfterIndex (the last point's segment closes to point 0).
  void InsertCurvePoints(int32_t AfterIndex, double RadiusMult, int32_t PtCount);
  // Bakes the rotation into the points (needs the owner view: the drawn points are on screen).
  void FixRotation();
  // Fewer points by growing tolerance until at most MaxPoints remain (below 2 counts as 2); the
  // points end on whole pixels.
  void SimplifyPolygon(int32_t MaxPoints);
  // Turns a traced outline of unit pixel steps into straight segments; false, points unchanged,
  // when that gives no polygon.
  bool SmoothJaggedEdges();
  // In Units (the owner's DPI and scale; in pixels without an owner view).
  double CalculateLength(TIEUnits Units) const;
  double CalculateArea(TIEUnits Units) const;
  TPoint CalculateCentroid(TIEPointBase PointBase) const;

  // Settles the points and the box against each other.
  void Update() override;
  void RenderLayerBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                         bool FastOutput, bool EnableAlpha, bool UseDisplayAR, uint8_t Purpose,
                         bool LastFlag) override;
  void CopyToBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight, bool EnableAlpha,
                    bool UseDisplayAR) override;
  // Same kinds as the base; a line gives its two points (open, not turned, its pen style), a
  // shape its outline in its box (closed).
  void Assign(TIELayer* Source) override;
  std::string GetDescription() const override;
  bool SupportsFeature(TIELayerFeatures Feature) const override;
  int32_t MinWidth() const override { return BorderWidth() + 2; }
  int32_t MinHeight() const override { return BorderWidth() + 2; }

  // The points as they are stored (bitmap coordinates).
  const TIEDPointsList& Points() const { return fPoints; }

  // The points fitted into the box as an SVG polyline or polygon (rotation baked in first when
  // the owner view can tell where they were drawn).
  std::string GetAsSVG() override;
  bool AddToPDF(TIEPDFBuilder* Dest) override;

  // The polyline's own part of the layer record, and its reader for a record of Version (before
  // 8006 the points are integers in range coordinates of the stored box). A point count the
  // stream cannot hold raises "File stream is corrupt" before anything is allocated; damage
  // leaves the points.
  void SaveKindPart(TStream* Stream, bool MetaOnly, int32_t CompressionFormat) override;
  TIEKindPartRead LoadKindPart(TStream* Stream, int32_t Version) override;

protected:
  bool TellsOwnerOnRead() const override { return false; }
  void SetKindDefaults() override;
  void AssignKind(TIELayer* Source) override;
  void SwapKind(TIELayer* Other) override;
  void MoveKind(int64_t dx, int64_t dy) override;
  void SetSize(bool ChangeW, bool ChangeH, double NewW, double NewH) override;

private:
  void ToBitmap(double& X, double& Y, TIEPointBase From) const;
  void FromBitmap(double& X, double& Y, TIEPointBase To) const;
  void StretchIntoBox();
  void RestoreExactBox();
  void StorePoints(const std::vector<TDPoint>& Points);
  std::vector<TDPoint> PointVector() const;
  // The drawn point Index in client coordinates.
  TPoint DrawnPointOnScreen(int32_t Index);

  TIEDPointsList fPoints;
  bool fPolylineClosed = false;
  TIEGPPenStyle fLineStyle = iegpSolid;
  bool fAutoSize = true;
  bool fUpdatePending = false;
  bool fScalePending = false;
};

// Radial pass, then Douglas-Peucker with squared distances, at tolerance T. The first and last
// points always stay.
std::vector<TPoint> IESimplifyPolyline(const std::vector<TPoint>& Points, double T);
