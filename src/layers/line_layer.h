#pragma once
// TIELineLayer: a straight or curved line between two points in layer 0's pixels, with end
// decorations, an optional label (or its measured length) and its own pen. The layer's box is
// derived: the rectangle of the two points widened by the overhang (fOffset) that the last
// geometry pass measured for the end shapes and the label.
//
// The label's border and fill are the base fields fBorderColor, fBorderWidth, fFillColor,
// fFillColor2 and fFillGradient; the base accessors BorderColor, BorderWidth and FillColor answer
// the line colour, line width and end-shape fill instead (their setters write both).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/ie_canvas.h"
#include "core/defs.h"
#include "layers/layer.h"

struct TIELinePoints {
  TDPoint P[2];
};
struct TIELineIPoints {
  TPoint P[2];
};

class TIELineLayer : public TIELayer {
public:
  explicit TIELineLayer(TVevozAdView* Owner);
  ~TIELineLayer() override;

  // ---- Points ----
  // Sets both points (at least two given, else "Invalid Points array"), converted from PointBase
  // relative to the current point rectangle; with SnapAngles the free point (the end with
  // FixToStartPt, else the start) is snapped around the other.
  void SetPointsD(const std::vector<TDPoint>& Points, TIEPointBase PointBase, bool SnapAngles, bool FixToStartPt);
  void SetPoints(double StartX, double StartY, double EndX, double EndY, TIEPointBase PointBase, bool SnapAngles,
                 bool FixToStartPt);
  void SetPoints(const std::vector<TPoint>& Points, TIEPointBase PointBase, bool SnapAngles, bool FixToStartPt);
  // One point; Index outside 0..1 raises "Index out of bounds (%d)".
  void SetPoints(int32_t Index, int32_t X, int32_t Y, TIEPointBase PointBase, bool SnapAngles);
  TDPoint GetPointEx(int32_t Index, TIEPointBase PointBase) const;
  TIELinePoints GetPointsD(TIEPointBase PointBase) const;
  TIELineIPoints GetPointsI(TIEPointBase PointBase) const;
  // Points must hold exactly two elements, else "Array length invalid".
  void GetPointEx(std::vector<TPoint>& Points, TIEPointBase PointBase) const;
  TPoint GetPointR(int32_t Index) const;
  void SetPointR(int32_t Index, TPoint Pt);

  TPoint LinePoint1() const;
  TPoint LinePoint2() const;
  void SetLinePoint1(TPoint P) { SetPoints(0, P.X, P.Y, iepbBitmap, false); }
  void SetLinePoint2(TPoint P) { SetPoints(1, P.X, P.Y, iepbBitmap, false); }
  // The rounded rectangle of the two points (min x, min y, max x, max y).
  TRect LinePoints() const;
  // (Left, Top) and (Right, Bottom) become the start and end points.
  void SetLinePoints(const TRect& R);
  int32_t LineLength() const;
  // The end point moves to Value from the start point, keeping the direction.
  void SetLineLength(int32_t Value);

  // Turns the line to Angle degrees (counter-clockwise on screen): FixedPt 1 keeps the start,
  // 2 the end, anything else the midpoint.
  void RotateLine(double Angle, int32_t FixedPt);

  // ---- Line and label ----
  TColor LineColor() const { return fLineColor; }
  void SetLineColor(TColor v);
  int32_t LineWidth() const { return fLineWidth; }
  void SetLineWidth(int32_t v);
  TIEGPPenStyle LineStyle() const { return fLineStyle; }
  void SetLineStyle(TIEGPPenStyle v);
  TColor ShapeFillColor() const { return fLineFillColor; }
  void SetShapeFillColor(TColor v);
  TIELineEndShape StartShape() const { return fStartShape; }
  void SetStartShape(TIELineEndShape v);
  TIELineEndShape EndShape() const { return fEndShape; }
  void SetEndShape(TIELineEndShape v);
  int32_t ShapeSize() const { return fShapeSize; }
  void SetShapeSize(int32_t v);
  // Beyond +-10 the line is straight; a bend nearer to 0 than 0.025 becomes +-0.025.
  double Curve() const { return fCurve; }
  void SetCurve(double v);
  const std::string& LabelText() const { return fLabelText; }
  void SetLabelText(const std::string& v);
  TIELineLabelPos LabelPosition() const { return fLabelPosition; }
  void SetLabelPosition(TIELineLabelPos v);
  TIEShape LabelShape() const { return fLabelShape; }
  void SetLabelShape(TIEShape v);
  TIEAlignment LabelAlignment() const { return fLabelAlignment; }
  void SetLabelAlignment(TIEAlignment v);
  bool ReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool v);
  TIETextOverflow TextOverflow() const { return fTextOverflow; }
  void SetTextOverflow(TIETextOverflow v);
  double LabelHorzMargin() const { return fLabelHorzMargin; }
  void SetLabelHorzMargin(double v);
  double LabelVertMargin() const { return fLabelVertMargin; }
  void SetLabelVertMargin(double v);
  TColor LabelBorderColor() const { return fBorderColor; }
  void SetLabelBorderColor(TColor v);
  int32_t LabelBorderWidth() const { return fBorderWidth; }
  void SetLabelBorderWidth(int32_t v);
  TColor LabelFillColor() const { return fFillColor; }
  void SetLabelFillColor(TColor v);
  // The label font and text styling (the layer's own) belong to the layer; the setters copy
  // the given settings.
  TFont* LabelFont() const { return fFont.get(); }
  void SetLabelFont(const TFont* v);
  TIECanvasTextStyling* LabelTextStyling() const { return fTextStyling.get(); }
  void SetLabelTextStyling(const TIECanvasTextStyling* v);
  // The label box of the last drawing, relative to the layer, and its font height at scale 1.
  TRect LabelRect() const { return fLabelDrawRect; }
  int32_t TextDrawFontHeight() const { return fTextDrawFontH; }
  TRect Offset() const { return fOffset; }

  // ---- Base overrides ----
  TColor BorderColor() const override { return fLineColor; }
  void SetBorderColor(TColor v) override;
  int32_t BorderWidth() const override { return fLineWidth; }
  void SetBorderWidth(int32_t v) override;
  TColor FillColor() const override { return fLineFillColor; }
  void SetFillColor(TColor v) override;

  double PosXD() const override;
  double PosYD() const override;
  double WidthD() const override;
  double HeightD() const override;
  int32_t MinWidth() const override;
  int32_t MinHeight() const override;
  // The direction from the first point to the second, in [0, 360).
  double Rotate() const override;

  void Update() override;
  void SizeToFit() { Update(); }
  // Opens the owner's in-place editor on the label.
  void ActivateEditor();

  void RenderLayerBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                         bool FastOutput, bool EnableAlpha, bool UseDisplayAR, uint8_t Purpose,
                         bool LastFlag) override;
  // A copy at any size; the on-screen geometry (label box, end shapes, overhang) stays.
  void CopyToBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight, bool EnableAlpha,
                    bool UseDisplayAR) override;
  std::string GetDescription() const override;
  bool SupportsFeature(TIELayerFeatures Feature) const override;

  // The line, its end shapes and its label box and text as SVG elements (in a link when the
  // layer has a URL).
  std::string GetAsSVG() override;
  bool AddToPDF(TIEPDFBuilder* Dest) override;

  // The line's own part of the layer record, and its reader for a record of Version (older
  // records carry other fields; before 9000 the points come from the stored box and rotation).
  // Damage raises EIEException and leaves the line's own fields as they were.
  void SaveKindPart(TStream* Stream, bool MetaOnly, int32_t CompressionFormat) override;
  TIEKindPartRead LoadKindPart(TStream* Stream, int32_t Version) override;

protected:
  bool TellsOwnerOnRead() const override { return false; }
  void SetKindDefaults() override;
  void AssignKind(TIELayer* Source) override;
  void SwapKind(TIELayer* Other) override;
  void MoveKind(int64_t dx, int64_t dy) override;
  void SetSize(bool ChangeW, bool ChangeH, double NewW, double NewH) override;
  void RotateKind(double Value) override;

private:
  friend class TIEPolylineLayer;
  void ApplyPendingRotate();
  // Moves both points (Resize false) or, per axis, the point with the larger coordinate.
  void ShiftPoints(bool Resize, int32_t dx, int32_t dy);
  void DrawingStep(std::unique_ptr<TIEBitmap>& Dest, int32_t W, int32_t H, bool FastOutput, bool EnableAlpha,
                   bool UseDisplayAR, uint8_t Purpose);
  void FontChanged();
  // The resolution a measured length is given at: the owner's DPI times its scale (0: pixels).
  double MeasureDpiX() const;
  double MeasureDpiY() const;
  void StorePoints(TDPoint P0, TDPoint P1);
  bool HasLabel() const;
  bool LabelDrawn() const { return fLabelDrawRect.Left != 0 || fLabelDrawRect.Top != 0; }
  // The geometry pass, run before anything reads the derived box.
  void SettleGeometry() const { const_cast<TIELineLayer*>(this)->Update(); }

  TIELinePoints fPoints;
  std::string fLabelText;
  TIELineEndShape fStartShape = ieesNone, fEndShape = ieesNone;
  int32_t fShapeSize = 20;
  double fCurve = 0;
  TIELineLabelPos fLabelPosition = ielpAtEnd;
  TIEShape fLabelShape = iesRectangle;
  TIEAlignment fLabelAlignment = iejCenter;
  bool fReadOnly = false;
  TIETextOverflow fTextOverflow = ieoTruncate;
  bool fUpdatePending = true;
  bool fPendingRotate = false;
  double fPendingRotateVal = 0;
  TColor fLineColor = 0;
  int32_t fLineWidth = 1;
  TIEGPPenStyle fLineStyle = iegpSolid;
  TColor fLineFillColor = 0xFFFFFF;
  double fLabelHorzMargin = 0, fLabelVertMargin = 0;
  TRect fLabelDrawRect{};
  TIEEndShapeDrawInfo fStartShapePoints, fEndShapePoints;
  TPoint fTextDrawPos{};
  int32_t fTextDrawFontH = 0;
  TRect fOffset{};
};
