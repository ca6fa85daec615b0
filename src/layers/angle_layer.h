#pragma once
// TIEAngleLayer: a measuring layer of two arms from a vertex, the arc between them and the angle
// as a label. Point 0 ends the first arm, point 1 is the vertex, point 2 ends the second arm.
// The points are kept in thousandths (0..1000) of the layer's real box; the layer's box is the
// real box grown by what the label and the arc need around it (the offsets), recomputed by
// Update or the next drawing after any change of points, label or font.
//
// Angles are degrees counter-clockwise on screen (0 to the right, 90 up), in [0, 360).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "layers/layer.h"

// The points in range coordinates of the real box; an x at or below -1000000 is unset.
using TIEAnglePoints = std::array<TPoint, 3>;

class TIEAngleLayer : public TIELayer {
public:
  // A right angle with its vertex at the lower left of a 100 x 100 real box, label "%s°".
  explicit TIEAngleLayer(TVevozAdView* Owner);
  // The same, then the common properties (and an angle's own) of TemplateLayer.
  TIEAngleLayer(TVevozAdView* Owner, TIELayer* TemplateLayer);
  ~TIEAngleLayer() override;

  TColor LineColor() const { return BorderColor(); }
  void SetLineColor(TColor Value) { SetBorderColor(Value); }
  int32_t LineWidth() const { return BorderWidth(); }
  void SetLineWidth(int32_t Value) { SetBorderWidth(Value); }
  void SetBorderWidth(int32_t v) override;
  // The label's font and text styling; a setter copies the one given in (nothing for null or the
  // layer's own) and the box is recomputed, as for any change made to them in place.
  TFont* LabelFont() const { return fFont.get(); }
  void SetLabelFont(const TFont* v);
  TIECanvasTextStyling* LabelTextStyling() const { return fTextStyling.get(); }
  void SetLabelTextStyling(const TIECanvasTextStyling* v);
  // The label; its first "%s" shows the angle, any other "%" stays as typed.
  const std::string& LabelText() const { return fLabelText; }
  void SetLabelText(const std::string& Value);
  int32_t LabelDecimalPlaces() const { return fLabelDecimalPlaces; }
  void SetLabelDecimalPlaces(int32_t Value);
  TIEAngleMode AngleMode() const { return fAngleMode; }
  void SetAngleMode(TIEAngleMode Value);

  // ---- Points ----
  // The points before the first unset one (0..3).
  int32_t PointCount() const;
  // Every point unset.
  void Clear();
  // Exactly three points in PointBase (an unset point stays unset); otherwise EIEException
  // "Invalid Points array size".
  void SetPoints(const std::vector<TPoint>& Points, TIEPointBase PointBase);
  // One point (Index 0..2, else EIEException "Index out of bounds (<Index>)").
  void SetPoints(int32_t Index, int32_t X, int32_t Y, TIEPointBase PointBase, bool SnapAngles = false);
  TDPoint GetPointEx(int32_t Index, TIEPointBase PointBase) const;
  void GetPointEx(TIEAnglePoints& Points, TIEPointBase PointBase) const;
  TPoint GetPointR(int32_t Index) const;
  void SetPointR(int32_t Index, TPoint Pt);
  // The first and third points change places; the arms keep their remembered lengths.
  void InvertAngle();

  // ---- Angles ----
  // The direction of the first arm (0 with fewer than two points); writing turns it about the
  // vertex, keeping its length.
  double StartAngle() const;
  void SetStartAngle(double Value);
  // The direction of the second arm (0 with fewer than three points).
  double EndAngle() const;
  void SetEndAngle(double Value);
  // The angle the label shows, after AngleMode; 0 without three points. Writing places the second
  // arm at that angle from the first.
  double SweepAngle() const;
  void SetSweepAngle(double Value);
  // The label with the angle put in (as drawn, SVG and PDF output).
  std::string AngleLabel() const;
  // The label with Angle put in, at LabelDecimalPlaces (what a hint shows before the angle is made).
  std::string AngleLabel(double Angle) const;

  // The real box in layer 0's pixels and the room around it.
  double RealPosX() const { return fRealPosX; }
  double RealPosY() const { return fRealPosY; }
  double RealWidth() const { return fRealWidth; }
  double RealHeight() const { return fRealHeight; }
  TRect Offsets() const { return fOffset; }

  // Recomputes the real box and the offsets when a change is pending.
  void Update() override;
  void RenderLayerBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                         bool FastOutput, bool EnableAlpha, bool UseDisplayAR, uint8_t Purpose,
                         bool LastFlag) override;
  void CopyToBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                    bool EnableAlpha, bool UseDisplayAR) override;
  // The box is brought up to date first, so the paint is sized for the current geometry.
  void PaintTo(TIEBitmap* DstBitmap, int32_t LyrIdx, int32_t* XLUT, int32_t* YLUT, const TRect* UpdRect,
               int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc,
               int32_t dxSrc, int32_t dySrc, bool EnableAlpha, bool SolidBackground, TResampleFilter Filter,
               TIEAntialiasMode RotationFilter, bool ResizingLayer) override {
    Update();
    TIELayer::PaintTo(DstBitmap, LyrIdx, XLUT, YLUT, UpdRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc,
                      dySrc, EnableAlpha, SolidBackground, Filter, RotationFilter, ResizingLayer);
  }
  // The two arms as lines and the label as text; empty without three points.
  std::string GetAsSVG() override;
  bool AddToPDF(TIEPDFBuilder* Dest) override;
  double PosXD() const override { return fRealPosX - fOffset.Left; }
  double PosYD() const override { return fRealPosY - fOffset.Top; }
  double WidthD() const override { return fOffset.Left + fRealWidth + fOffset.Right; }
  double HeightD() const override { return fOffset.Top + fRealHeight + fOffset.Bottom; }
  int32_t MinWidth() const override { return LineWidth() + fOffset.Left + fOffset.Right; }
  int32_t MinHeight() const override { return LineWidth() + fOffset.Top + fOffset.Bottom; }
  double PreferredAspectRatio() const override { return fRealHeight > 0 ? fRealWidth / fRealHeight : 0; }
  std::string GetDescription() const override;
  bool SupportsFeature(TIELayerFeatures Feature) const override;

protected:
  // The record's angle part: font, label, decimals, mode, points, real box, applied rotation,
  // offsets and the sweep cache, stored once the record's size is found sound. Angle records
  // began with version 8005.
  void SaveKindPart(TStream* Stream, bool MetaOnly, int32_t CompressionFormat) override;
  TIEKindPartRead LoadKindPart(TStream* Stream, int32_t Version) override;
  int32_t FirstRecordVersion() const override { return 8005; }
  void SetKindDefaults() override;
  void AssignKind(TIELayer* Source) override;
  void SwapKind(TIELayer* Other) override;
  void MoveKind(int64_t dx, int64_t dy) override;
  void SetSize(bool ChangeW, bool ChangeH, double NewW, double NewH) override;
  void RotateKind(double Value) override;

private:
  // The vertex angle of the points (bitmap coordinates, rounded), before the mode.
  double MeasuredSweep() const;
  // The sweep handed to the angle engine, which applies the mode itself.
  double EngineSweep() const;
  // Hands the changes of the label's font and text styling to this layer (again after a swap).
  void AttachLabelHandlers();
  // What a change of font or styling does: the box is recomputed (nothing while updating).
  void LabelChanged();
  void PointsChanged();
  void SetDefaultPoints(int32_t Count);
  TDPoint ToRange(double X, double Y, TIEPointBase From) const;
  void NormalizeRealBox();
  // Draws (Purpose 0 or 1) or measures (3) into Dest at W x H; returns the bounds of the drawing.
  TRect DrawingStep(std::unique_ptr<TIEBitmap>& Dest, int32_t W, int32_t H, bool FastOutput, bool EnableAlpha,
                    uint8_t Purpose);
  // Writes point Index (in the bitmap base) and keeps both arm lengths.
  void MoveArm(int32_t Index, double Angle, double& ArmLength);

  std::string fLabelText;
  TIEAnglePoints fPoints{};
  int32_t fLabelDecimalPlaces = 1;
  TIEAngleMode fAngleMode = ieaNormal;
  double fLine1Len = 0, fLine2Len = 0;
  mutable double fSweepAngle = -999;
  TPoint fTextDrawPos{};
  double fRealPosX = 0, fRealPosY = 0, fRealWidth = 100, fRealHeight = 100;
  TRect fOffset{};
  bool fUpdatePending = true;
  double fWasRotate = 0;
};
