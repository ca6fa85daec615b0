// A layer as a measuring ruler: its mode and units, the measured value, its text and the hint.
#include <cmath>
#include <string>

#include "core/message_words.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "core/units.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "core/geometry.h"
#include "layers/angle_layer.h"
#include "layers/layer.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "layers/shape_layer.h"
#include "layers/text_layer.h"
#include "view/layer_owner.h"

void TIELayer::SetRulerMode(TIERulerMode Value) {
  // The comparison is with the mode as asked for; the replacement of iermLabel for box-shaped
  // kinds and polylines comes after it.
  if (Value == fRulerMode) return;
  // Box-shaped kinds and polylines draw no label: their measures show as hints only.
  if (Value == iermLabel && (fKind == ielkImage || fKind == ielkShape || fKind == ielkPolyline)) Value = iermHintOnly;
  // A text layer's label is plain text.
  if (Value == iermLabel && fKind == ielkText) static_cast<TIETextLayer*>(this)->SetEnableFormatting(false);
  fRulerMode = Value;
  LayerChange(true, true);
}

void TIELayer::SetRulerUnits(TIEUnits Value) { SetField(fRulerUnits, Value, true); }

// Multiplies the image's DPI by the owner's scale on each axis. Without an owner both results are
// 0, and the callers hand that on to the unit helpers as it is.
void TIELayer::RulerResolution(double& DpiX, double& DpiY) const {
  DpiX = DpiY = 0;
  if (!fOwner) return;
  const TIOParams* p = fOwner->IO()->Params();
  DpiX = p->DpiX() * fOwner->ScaleX();
  DpiY = p->DpiY() * fOwner->ScaleY();
}

// Measures a box of the layer's Width and Height placed at the origin, so the layer's position
// plays no part. Here ierLength means the perimeter. ierDefault yields 0, so a caller has to turn
// it into a real aspect first, as RulerValue does.
double TIELayer::RulerBoxValue(TIERulerAspect Aspect, bool Ellipse) {
  double dx, dy;
  RulerResolution(dx, dy);
  const TRect box = Rect(0, 0, Width(), Height());
  switch (Aspect) {
    case ierLength: return IEPerimeterInUnits(box, fRulerUnits, Ellipse, dx, dy);
    case ierArea: return IEAreaInUnits(box, fRulerUnits, Ellipse, dx, dy);
    default: return 0;
  }
}

double TIELayer::RulerValue(TIERulerAspect Aspect) {
  // Angles are answered before ierDefault is replaced below. An angle layer asked for a length or
  // an area goes on to the box measure at the end.
  if (fKind == ielkAngle && Aspect == ierDefault) {
    const auto* a = static_cast<TIEAngleLayer*>(this);
    // Three points give the sweep between the arms; otherwise the start angle is turned by half a
    // circle, so a StartAngle of 200 makes 380, which wraps to 20.
    return IEWrapAngle360(a->PointCount() == 3 ? a->SweepAngle() : a->StartAngle() + 180);
  }
  if (Aspect == ierDefault) Aspect = fKind == ielkLine ? ierLength : ierArea;
  if (fKind == ielkLine && Aspect == ierLength) {
    // Takes the unrounded end points, so the value does not carry the rounding that LineLength
    // has.
    const TIELinePoints p = static_cast<TIELineLayer*>(this)->GetPointsD(iepbBitmap);
    double dx, dy;
    RulerResolution(dx, dy);
    return IEDistanceInUnits(p.P[0], p.P[1], fRulerUnits, dx, dy);
  }
  if (fKind == ielkPolyline) {
    auto* pl = static_cast<TIEPolylineLayer*>(this);
    if (Aspect == ierLength) return pl->CalculateLength(fRulerUnits);
    if (Aspect == ierArea) return pl->CalculateArea(fRulerUnits);
    return 0;
  }
  // Only an ellipse, as a shape or as a text layer's border, is measured as one; the other shapes
  // count as their full box. A line asked for its area ends up here too.
  const bool ellipse = (fKind == ielkShape && static_cast<TIEShapeLayer*>(this)->Shape() == iesEllipse) ||
                       (fKind == ielkText && static_cast<TIETextLayer*>(this)->BorderShape() == iesEllipse);
  return RulerBoxValue(Aspect, ellipse);
}

std::string TIELayer::FormatRulerValue(double Value, bool IsArea) const {
  std::string s = IEFloatToGroupedStr(IEGlobalSettings()->MeasureDecimalPlaces(), true, Value) + " " +
                  IEGlobalSettings()->MeasureUnits(fRulerUnits);
  if (IsArea) s += "\u00B2";
  return s;
}

std::string TIELayer::RulerHint() {
  auto caption = [](TMsgLanguageWords Word, const std::string& Value) { return LookupMessageWord(Word) + ": " + Value; };
  switch (fKind) {
    case ielkLine:
      return FormatRulerValue(RulerValue(ierLength), false);
    case ielkPolyline: {
      std::string s = caption(IEMsg_Length, FormatRulerValue(RulerValue(ierLength), false));
      const double a = RulerValue(ierArea);
      // A NaN area has to be tested by itself, because NaN > 0 is false and the area line would
      // silently drop out. An area of 0 is left out of the hint.
      if (a > 0 || std::isnan(a)) s += "\r\n" + caption(IEMsg_Area, FormatRulerValue(a, false));
      return s;
    }
    case ielkAngle:
      return caption(IEMsg_Angle, IEFloatToGroupedStr(static_cast<TIEAngleLayer*>(this)->LabelDecimalPlaces(), true,
                                                      RulerValue(ierDefault)) +
                                      "\u00B0");
    case ielkText: {
      std::string s = caption(IEMsg_Area, FormatRulerValue(RulerValue(ierArea), false));
      // The perimeter is shown only when the text layer has a border with a colour and a width of
      // at least 1.
      if (BorderColor() != clNone && BorderWidth() >= 1)
        s += "\r\n" + caption(IEMsg_Perimeter, FormatRulerValue(RulerValue(ierLength), false));
      return s;
    }
    default:
      return caption(IEMsg_Area, FormatRulerValue(RulerValue(ierArea), false));
  }
}
