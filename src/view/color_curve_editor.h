#pragma once
// TIEColorCurveEditor: the tone-curve model (processing/tone_curve.h) as an editor control. It
// paints the current channel's curve over the source's histogram, a quarter grid and the
// diagonal, lets the mouse add, drag and delete points, shows a cross-hair at the mouse and can
// drive a preview view that shows the source with the curves applied. Neutral like the views:
// it paints into its surface and takes input through TCustomControl.
//
// Plot mapping, with m = Margin and W, H the control's size: sW = (W - 2(m + 1)) / 255, value v
// is at x = round(v * sW) + m + 1 (halves to even, clamped to 0..W), y likewise from 255 - v.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/iset.h"
#include "processing/tone_curve.h"

class TIEBitmap;
class TVevozAdView;
class TCanvas;

enum TIECurveDisplayOption : int { coBorder = 0, coFrame, coHistogram, coDiagonal, coGuidelines, coCursorSight };
using TIECurveDisplayOptions = TIESet<TIECurveDisplayOption, 8>;
enum TIECurveEditingOption : int { cePointAddition = 0, cePointRemoval, cePointAdjustment, cePointMovement };
using TIECurveEditingOptions = TIESet<TIECurveEditingOption, 8>;
enum TIEPointShape : int { iepsSquare = 0, iepsCircle };
enum TIECurveEditType : int { ctPointSelected = 0, ctPointAdded, ctPointRemoved, ctPointMoved };
using TIECurveEditEvent = std::function<void(TObject* Sender, TIECurveEditType EditType, int32_t Index)>;

class TIEColorCurveEditor : public TIEColorCurve {
public:
  // 272 x 272 pixels, identity curves, no source.
  TIEColorCurveEditor();
  ~TIEColorCurveEditor() override;

  int32_t Margin() const { return fMargin; }
  void SetMargin(int32_t Value);
  TIECurveDisplayOptions DisplayOptions() const { return fDisplayOptions; }
  void SetDisplayOptions(TIECurveDisplayOptions Value);
  TIECurveEditingOptions EditingOptions() const { return fEditingOptions; }
  void SetEditingOptions(TIECurveEditingOptions Value) { fEditingOptions = Value; }
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool Value);
  // A view (not owned) that shows the source with the curves applied; null for none. The view
  // must outlive the editor or be set back to null first.
  TVevozAdView* PreviewVevozAdView() const { return fPreviewView; }
  void SetPreviewVevozAdView(TVevozAdView* Value);
  bool PreviewFullSize() const { return fPreviewFullSize; }
  void SetPreviewFullSize(bool Value);

  // Colours; they show at the next paint.
  TColor Color = clBtnFace;
  bool ParentColor = true;
  TColor BackgroundColor = 0xFFFFFF;
  TColor BorderColor = clWindowFrame;
  TColor FrameColor = 0x808080;
  TColor GuidelineColor = 0xEEEEEE;
  TColor SightColor = 0xC0C0C0;
  TColor CurveColor = 0x000000;
  TColor PointColor = 0x000000;
  TColor PointFill = 0xFFFFFF; // clNone: hollow points
  int32_t PointSize = 8;
  TIEPointShape PointShape = iepsSquare;
  int32_t HistogramHeight = 90; // percent of the plot for the tallest bin

  TIECurveEditEvent OnCurveEdit;

  int32_t ValueToX(int32_t v) const;
  int32_t ValueToY(int32_t v) const;
  int32_t XToValue(int32_t x) const;
  int32_t YToValue(int32_t y) const;
  // The first point of the current channel within PointSize div 2 + 1 value units of pt, or -1.
  int32_t PointHit(TPoint pt) const;
  // The mouse position, (-1, -1) while the mouse is outside.
  TPoint MousePos() const { return fMousePos; }

  // Rebuilds the preview (after AssignSource, a new view or size) and repaints.
  void Update() override;

protected:
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseLeave() override;

private:
  void DrawBackground(TCanvas* C);
  void DrawHistogram(TCanvas* C);
  void DrawCurve(TCanvas* C);
  void DrawPoints(TCanvas* C);
  void DrawSight(TCanvas* C);
  void UpdatePreview();
  void ShowPreview();
  void Edited(TIECurveEditType EditType, int32_t Index);
  bool DragMovesX(int32_t idx, int32_t x) const;

  int32_t fMargin = 8;
  TIECurveDisplayOptions fDisplayOptions{coFrame, coHistogram, coDiagonal, coGuidelines, coCursorSight};
  TIECurveEditingOptions fEditingOptions{cePointAddition, cePointRemoval, cePointAdjustment, cePointMovement};
  bool fEnabled = true;
  TVevozAdView* fPreviewView = nullptr;
  bool fPreviewFullSize = false;
  bool fPreviewValid = false;
  bool fCurveStale = false; // a drag changed the curve since the preview last showed it
  std::unique_ptr<TIEBitmap> fPreviewBitmap; // the source at the preview's size
  TPoint fMousePos{-1, -1};
  bool fLeftDown = false;
  TBitmap fBack;
};
