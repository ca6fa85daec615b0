// The layer kinds on a PDF page: each draws itself into the page builder where the owner view's
// page placement puts it. Shapes, lines, angles, polylines and texts stay vector content (paths
// and base-14 text); pictures go as images.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/draw_engines.h"
#include "bitmap/point_list.h"
#include "codecs/pdf_builder.h"
#include "components/vevozad_io.h"
#include "core/geometry.h"
#include "core/progress.h"
#include "io/io_params.h"
#include "layers/angle_layer.h"
#include "layers/image_layer.h"
#include "layers/layer.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "layers/shape_layer.h"
#include "layers/text_layer.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "view/layer_owner.h"

namespace {

// Layer 0's pixels to page points.
struct TPagePlacement {
  double Scale = 1;
  int32_t Margin = 0, OffX = 0, OffY = 0;
  // The offset is added in layer pixels before scaling and the margin in page points after it:
  // with Scale 0.5, Margin 10 and OffX 4, x = 20 lands at 10 + 24 * 0.5 = 22.
  double X(double x) const { return Margin + (x + OffX) * Scale; }
  double Y(double y) const { return Margin + (y + OffY) * Scale; }
  // Rounding comes after the scaling, so the error is at most about half a page point whatever the
  // scale.
  TDPoint RoundedPoint(double x, double y) const { return {double(IERound(X(x))), double(IERound(Y(y)))}; }
};

TPagePlacement placementOf(TIELayer* Layer) {
  TPagePlacement p;
  Layer->GetPDFPlacement(p.Scale, p.Margin, p.OffX, p.OffY);
  return p;
}

// Both settings count and multiply: a Transparency of 51 is 0.2, and with an Opacity of 0.5 the
// result is 0.1. The 255.0 keeps the division in floating point.
double effectiveOpacity(const TIELayer* Layer) {
  return Layer->Transparency() / 255.0 * Layer->Opacity();
}

// A font's height in points on the page: its pixel height at its own resolution, scaled.
double pageFontSize(const TFont* Font, double Scale) {
  // Size 12 at 96 pixels per inch is 16 pixels high, which a Scale of 0.5 turns into 8 points.
  return Font->Size() * Scale * Font->PixelsPerInch() / 72.0;
}

// Text at (X, Y): one line as it is; text with line breaks keeps its lines (the box form breaks
// only there when its right edge is out of reach).
void addTextLines(TIEPDFBuilder* Dest, double X, double Y, const std::string& Text, double FontSize,
                  const TFont* Font, double Rotation, double Opacity) {
  // Either character alone is enough to choose the box form. The single-line form keeps the
  // fractions of X and Y.
  if (Text.find_first_of("\r\n") == std::string::npos) {
    Dest->AddText(X, Y, Text, FontSize, Font, Rotation, Opacity);
    return;
  }
  // TRect holds whole numbers, so the start is rounded here. The far edges are absolute positions,
  // not a size.
  const TRect box{int32_t(IERound(X)), int32_t(IERound(Y)), 1 << 28, 1 << 28};
  Dest->AddText(box, Text, FontSize, Font, Rotation, Opacity);
}

} // namespace

// False tells the caller that nothing was put on the page; a kind with a page form overrides this.
bool TIELayer::AddToPDF(TIEPDFBuilder*) {
  return false;
}

bool TIEImageLayer::AddToPDF(TIEPDFBuilder* Dest) {
  if (!fOwner) return false;
  // Has to come before fBitmap is read and tested below.
  waitForImage();
  TIEBitmap* b = fBitmap;
  if (!b || b->IsEmpty()) return false;
  // The builder takes black-and-white and RGB pictures; others go as RGB with their alpha.
  std::unique_ptr<TIEBitmap> copy;
  if (b->PixelFormat() != ie1g && b->PixelFormat() != ie24RGB) {
    copy = std::make_unique<TIEBitmap>();
    // A failed allocation raises an error, unlike a missing or empty picture, which just returns
    // false.
    if (!copy->Allocate(b->Width(), b->Height(), ie24RGB)) IERaise(IEERR_BITMAP_UNAVAILABLE, 0);
    copy->CopyAndConvertFormat(b);
    // The alpha is a bitmap of its own beside the colour pixels, so it takes a second conversion,
    // done where the source has one.
    if (b->HasAlphaChannel()) copy->AlphaChannel()->CopyAndConvertFormat(b->AlphaChannel());
    // From here b points into copy, which is declared outside the if so that it still owns the
    // pixels when AddImage reads them.
    b = copy.get();
  }
  const TPagePlacement p = placementOf(this);
  TProgressRec progress;
  IEInitProgressRecNoEvent(nullptr, false, progress);
  // A size that rounds to 0 would mean "the pixel size" to the builder.
  const int32_t w = std::max<int32_t>(1, int32_t(IERound(Width() * p.Scale)));
  const int32_t h = std::max<int32_t>(1, int32_t(IERound(Height() * p.Scale)));
  // Width and height are those of the unturned picture; the angle is passed separately.
  Dest->AddImage(p.X(PosX()), p.Y(PosY()), w, h, b, Rotate(), effectiveOpacity(this), fOwner->IO()->Params(),
                 progress);
  return true;
}

bool TIEShapeLayer::AddToPDF(TIEPDFBuilder* Dest) {
  if (!fOwner) return false;
  const TPagePlacement p = placementOf(this);
  const double opacity = effectiveOpacity(this);
  // The builder gets two corners, not a corner and a size. The angle is negated and in whole
  // degrees, so a Rotate() of 30.4 goes in as -30. A false result leads to the picture fallback
  // below.
  if (Dest->AddShape(p.X(PosX()), p.Y(PosY()), p.X(PosX() + Width()), p.Y(PosY() + Height()), fShape,
                     -int32_t(IERound(Rotate())), fBorderColor, fBorderWidth * p.Scale, opacity,
                     fFillColor != clNone, fFillColor, opacity))
    return true;
  // An outline the builder cannot make: the layer goes as its picture.
  TIEImageLayer picture(Owner(), this, 2, false);
  // The temporary layer lives until this call returns, and its result becomes the shape's: false
  // if the picture turns out empty.
  return picture.AddToPDF(Dest);
}

bool TIETextLayer::AddToPDF(TIEPDFBuilder* Dest) {
  if (!fOwner) return false;
  const TPagePlacement p = placementOf(this);
  const double opacity = effectiveOpacity(this);
  const int32_t x1 = PosX(), y1 = PosY(), x2 = PosX() + Width(), y2 = PosY() + Height();
  // The box goes in before the text so that the text lies on top of it. A border or a fill alone
  // is enough to draw it.
  if (fBorderColor != clNone || fFillColor != clNone)
    Dest->AddShape(p.X(x1), p.Y(y1), p.X(x2), p.Y(y2), fBorderShape, 0, fBorderColor, fBorderWidth * p.Scale,
                   opacity, fFillColor != clNone, fFillColor, opacity);
  const std::string text = ShownText();
  // A layer without text still counts as drawn, since its box may already be on the page.
  if (text.empty()) return true;
  // The inset is in layer pixels and is scaled with the position: a border of 3 gives 6 pixels, or
  // 3 points at Scale 0.5. Without a border colour the text starts at the very corner.
  const int32_t inset = fBorderColor != clNone ? 2 * fBorderWidth : 0;
  const double size = pageFontSize(fFont.get(), p.Scale);
  // Unwrapped text needs just its start point and may run past the layer's right edge; wrapped
  // text gets the box, inset on all four sides.
  if (!fWordWrap) {
    addTextLines(Dest, p.X(x1 + inset), p.Y(y1 + inset), text, size, fFont.get(), Rotate(), opacity);
  } else {
    const TRect box{int32_t(IERound(p.X(x1 + inset))), int32_t(IERound(p.Y(y1 + inset))),
                    int32_t(IERound(p.X(x2 - inset))), int32_t(IERound(p.Y(y2 - inset)))};
    Dest->AddText(box, text, size, fFont.get(), Rotate(), opacity);
  }
  return true;
}

bool TIELineLayer::AddToPDF(TIEPDFBuilder* Dest) {
  if (!fOwner) return false;
  // A fresh geometry pass settles the end shapes and the label box.
  fUpdatePending = true;
  Update();
  const TPagePlacement p = placementOf(this);
  const double opacity = effectiveOpacity(this);
  const double width = fLineWidth * p.Scale;
  const TPoint a = LinePoint1(), b = LinePoint2();
  // The line goes in first, so the end shapes drawn after it cover its ends.
  Dest->AddLinePath(std::vector<TDPoint>{p.RoundedPoint(a.X, a.Y), p.RoundedPoint(b.X, b.Y)}, fLineColor,
                    width, opacity, vivezButtCaps, false, clNone, opacity);
  // End shape points, label box and text position are relative to the layer's position, so px and
  // py are added to them. LinePoint1() and LinePoint2() are used without that.
  const int32_t px = PosX(), py = PosY();
  // An end shape without a fill colour is filled white, so that at full opacity the line does not
  // show through it.
  const TColor shapeFill = fLineFillColor == clNone ? TColor(0xFFFFFF) : fLineFillColor;
  for (const TIEEndShapeDrawInfo* info : {&fStartShapePoints, &fEndShapePoints}) {
    // An end without a shape has no points.
    if (info->PointCount <= 0) continue;
    if (info->Shape == ieesCircle || info->Shape == ieesDot) {
      // Two points give opposite corners of the circle's box, in no fixed order: (8, 2) and (4, 6)
      // become the box from (4, 2) to (8, 6).
      const TDPoint c1 = p.RoundedPoint(px + info->Points[0].X, py + info->Points[0].Y);
      const TDPoint c2 = p.RoundedPoint(px + info->Points[1].X, py + info->Points[1].Y);
      Dest->AddEllipse(std::min(c1.X, c2.X), std::min(c1.Y, c2.Y), std::max(c1.X, c2.X), std::max(c1.Y, c2.Y),
                       fLineColor, width, opacity, true, shapeFill, opacity);
    } else {
      std::vector<TDPoint> pts;
      for (int32_t i = 0; i < info->PointCount; ++i)
        pts.push_back(p.RoundedPoint(px + info->Points[i].X, py + info->Points[i].Y));
      // ieesArrow2 is passed like the plain line, with the flag before the fill colour false; the
      // other outlines pass true.
      Dest->AddLinePath(pts, fLineColor, width, opacity, vivezButtCaps, info->Shape != ieesArrow2, shapeFill,
                        opacity);
    }
  }
  // In label mode the text is measured afresh from the two stored points; otherwise it is the
  // layer's own label text.
  const std::string text = fRulerMode == iermLabel ? IEMeasureLabel(fPoints.P[0], fPoints.P[1], fRulerUnits,
                                                                    MeasureDpiX(), MeasureDpiY())
                                                   : fLabelText;
  // A box whose left and right are both 0 stands for no label. The line is already on the page, so
  // the result is true.
  if (text.empty() || (fLabelDrawRect.Left == 0 && fLabelDrawRect.Right == 0)) return true;
  // The label's fill, border and angle as the SVG output has them.
  TColor labelFill = fFillColor;
  int32_t labelBorder = fBorderWidth;
  double textAngle = 0;
  // Labels above or below the line lose box and border and turn with it; at other positions they
  // stay upright and keep both.
  if (fLabelPosition == ielpAbove || fLabelPosition == ielpBelow || fLabelPosition == ielpAutoAbove ||
      fLabelPosition == ielpAutoBelow) {
    labelFill = clNone;
    labelBorder = 0;
    textAngle = Rotate();
  }
  const TDPoint r1 = p.RoundedPoint(px + fLabelDrawRect.Left, py + fLabelDrawRect.Top);
  const TDPoint r2 = p.RoundedPoint(px + fLabelDrawRect.Right, py + fLabelDrawRect.Bottom);
  // A fill without a border is still drawn, with clNone passed as the border colour.
  if (labelBorder > 0 || labelFill != clNone)
    Dest->AddShape(r1.X, r1.Y, r2.X, r2.Y, fLabelShape, 0, labelBorder > 0 ? fBorderColor : clNone,
                   labelBorder * p.Scale, opacity, labelFill != clNone, labelFill, opacity);
  const TDPoint t = p.RoundedPoint(px + fTextDrawPos.X, py + fTextDrawPos.Y);
  addTextLines(Dest, t.X, t.Y, text, pageFontSize(fFont.get(), p.Scale), fFont.get(), textAngle, opacity);
  return true;
}

bool TIEAngleLayer::AddToPDF(TIEPDFBuilder* Dest) {
  // Two arms need three points, and pts[0] to pts[2] are read below without a further check.
  if (!fOwner || PointCount() < 3) return false;
  // Brings fTextDrawPos up to date before the label is placed by it.
  Update();
  const TPagePlacement p = placementOf(this);
  const double opacity = effectiveOpacity(this);
  TIEAnglePoints pts;
  // The points come in bitmap coordinates, so no layer position is added to them, unlike the
  // label's.
  GetPointEx(pts, iepbBitmap);
  // Point 1 is the corner both arms share; points 0 and 2 are their far ends.
  for (int32_t arm : {0, 2})
    Dest->AddLinePath(std::vector<TDPoint>{p.RoundedPoint(pts[1].X, pts[1].Y),
                                           p.RoundedPoint(pts[size_t(arm)].X, pts[size_t(arm)].Y)},
                      LineColor(), LineWidth() * p.Scale, opacity, vivezButtCaps, false, clNone, opacity);
  const std::string label = AngleLabel();
  if (!label.empty())
    addTextLines(Dest, p.X(fRealPosX + fTextDrawPos.X), p.Y(fRealPosY + fTextDrawPos.Y), label,
                 pageFontSize(fFont.get(), p.Scale), fFont.get(), 0, opacity);
  return true;
}

bool TIEPolylineLayer::AddToPDF(TIEPDFBuilder* Dest) {
  if (!fOwner) return false;
  // AddLinePath takes no angle, so a rotation has to be in the points before they are read.
  FixRotation();
  Update();
  // No points means nothing to draw, which still counts as done.
  if (fPoints.PtCount == 0) return true;
  const TPagePlacement p = placementOf(this);
  const double opacity = effectiveOpacity(this);
  const int32_t bw = BorderWidth();
  std::vector<TDPoint> v;
  v.reserve(size_t(fPoints.PtCount));
  for (int32_t i = 0; i < fPoints.PtCount; ++i)
    v.push_back({double(IERound(fPoints.Pts[i].X)), double(IERound(fPoints.Pts[i].Y))});
  const TDRect r{double(IERound(p.X(PosX() + bw / 2))), double(IERound(p.Y(PosY() + bw / 2))),
                 double(IERound(p.X(PosX() + Width() - bw))), double(IERound(p.Y(PosY() + Height() - bw)))};
  // Stretches v in place to the page rectangle r, so afterwards the points are page coordinates
  // and need no further placement.
  IEStretchDPolyline(v.data(), int32_t(v.size()), r, fAspectRatioLocked);
  // The fill needs both a closed polyline and a fill colour.
  Dest->AddLinePath(v, BorderColor(), bw * p.Scale, opacity, vivezButtCaps,
                    fPolylineClosed && fFillColor != clNone, fFillColor, opacity);
  return true;
}
