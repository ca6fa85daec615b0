// Properties by name of the drawn kinds (shape, line, polyline, angle, text): their own keys, the
// text styling keys of layers that draw text, and the kinds' part of the text commands.
#include <string>
#include <vector>

#include "bitmap/ie_canvas.h"
#include "layers/angle_layer.h"
#include "layers/layer.h"
#include "layers/layer_properties.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "layers/shape_layer.h"
#include "layers/text_layer.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"

namespace {

// Integers separated by ","; all of them must parse.
std::vector<int32_t> intList(const std::string& Value) {
  // Every comma ends a piece, so the result has one entry more than there are commas and is never
  // an empty vector. Two commas in a row, or an empty text, hand IEPropInt an empty piece; "5,6,7"
  // gives three entries.
  std::vector<int32_t> v;
  size_t start = 0;
  while (true) {
    const size_t comma = Value.find(',', start);
    // The last piece has no comma after it, so the length passed is npos and substr takes the
    // rest. A piece that does not parse throws from here, before a caller has touched its layer.
    v.push_back(IEPropInt(Value.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return v;
}

// The counterpart of intList: {10, 20, 30} becomes "10,20,30". An empty vector becomes an empty
// text, which intList would not turn back into an empty vector; setPolyline handles that case
// itself.
std::string joinInts(const std::vector<int32_t>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s;
}

// Finds the styling the text keys act on. A line layer draws its text as a label and has a
// separate styling for it; other kinds give theirs only when they have a font. Null means that the
// text styling keys are neither listed nor accepted for the layer.
TIECanvasTextStyling* textStyling(TIELayer* l) {
  if (l->Kind() == ielkLine) return static_cast<TIELineLayer*>(l)->LabelTextStyling();
  return l->IE_Font() ? l->IE_TextStyling() : nullptr;
}

void getShape(TIEShapeLayer* l, TStrings* P) {
  // Enumerations are written as ordinals, the form IEPropEnum reads back.
  P->Add(IEPropLine("IELP_Shape", IEPropIntStr(l->Shape())));
  P->Add(IEPropLine("IELP_ShapeModifier", IEPropIntStr(l->ShapeModifier())));
}

// The kind setters share one contract: true means the key belongs to the kind and was applied,
// false means the key is unknown here. A value that does not parse throws while the argument is
// evaluated, so the layer's setter is not reached.
bool setShape(TIEShapeLayer* l, const std::string& n, const std::string& v) {
  if (SameText(n, "IELP_Shape")) l->SetShape(TIEShape(IEPropEnum(v, IEShapeCount - 1)));
  else if (SameText(n, "IELP_ShapeModifier")) l->SetShapeModifier(IEPropInt(v));
  else return false;
  return true;
}

// Lists the line's keys in a form setLine can read back. IELP_LineLength, IELP_BorderColor and
// IELP_BorderWidth are accepted by setLine but not written here, so a new key has to be considered
// on both sides.
void getLine(TIELineLayer* l, TStrings* P) {
  auto add = [&](const char* k, const std::string& v) { P->Add(IEPropLine(k, v)); };
  add("IELP_LineColor", IEPropColorStr(l->LineColor()));
  add("IELP_LineWidth", IEPropIntStr(l->LineWidth()));
  add("IELP_LineStyle", IEPropIntStr(l->LineStyle()));
  add("IELP_LineFillColor", IEPropColorStr(l->ShapeFillColor()));
  add("IELP_LabelText", l->LabelText());
  add("IELP_LabelAlignment", IEPropIntStr(l->LabelAlignment()));
  add("IELP_LabelPosition", IEPropIntStr(l->LabelPosition()));
  add("IELP_LabelColor", IEPropColorStr(l->LabelBorderColor()));
  add("IELP_LabelWidth", IEPropIntStr(l->LabelBorderWidth()));
  add("IELP_BorderShape", IEPropIntStr(l->LabelShape()));
  add("IELP_ReadOnly", IEPropBoolStr(l->ReadOnly()));
  add("IELP_TextOverflow", IEPropIntStr(l->TextOverflow()));
  add("IELP_HorzMargin", IEPropFloatStr(l->LabelHorzMargin()));
  add("IELP_VertMargin", IEPropFloatStr(l->LabelVertMargin()));
  add("IELP_LineEndShape", IEPropIntStr(l->EndShape()));
  add("IELP_LineShapeSize", IEPropIntStr(l->ShapeSize()));
  add("IELP_LineStartShape", IEPropIntStr(l->StartShape()));
  add("IELP_LineCurve", IEPropFloatStr(l->Curve()));
  // The end points are taken in bitmap coordinates because setLine applies them with the same
  // iepbBitmap base. A line from (10, 20) to (110, 20) is written as "10,20,110,20".
  const TIELineIPoints p = l->GetPointsI(iepbBitmap);
  add("IELP_LinePoints", joinInts({p.P[0].X, p.P[0].Y, p.P[1].X, p.P[1].Y}));
}

// Enumeration values are limited to the last enumerator named in each call, so the cast cannot
// yield an ordinal beyond it. Those limits must move along when an enumeration gets a new last
// value.
bool setLine(TIELineLayer* l, const std::string& n, const std::string& v) {
  if (SameText(n, "IELP_BorderColor")) l->SetBorderColor(IEPropColor(v));
  else if (SameText(n, "IELP_BorderWidth")) l->SetBorderWidth(IEPropInt(v));
  else if (SameText(n, "IELP_LineColor")) l->SetLineColor(IEPropColor(v));
  else if (SameText(n, "IELP_LineWidth")) l->SetLineWidth(IEPropInt(v));
  else if (SameText(n, "IELP_LineStyle")) l->SetLineStyle(TIEGPPenStyle(IEPropEnum(v, iegpWideDash)));
  else if (SameText(n, "IELP_LineFillColor")) l->SetShapeFillColor(IEPropColor(v));
  else if (SameText(n, "IELP_LabelText")) l->SetLabelText(v);
  else if (SameText(n, "IELP_LabelAlignment")) l->SetLabelAlignment(TIEAlignment(IEPropEnum(v, iejJustify)));
  else if (SameText(n, "IELP_LabelPosition"))
    l->SetLabelPosition(TIELineLabelPos(IEPropEnum(v, ielpAutoBelow)));
  else if (SameText(n, "IELP_LabelColor")) l->SetLabelBorderColor(IEPropColor(v));
  else if (SameText(n, "IELP_LabelWidth")) l->SetLabelBorderWidth(IEPropInt(v));
  else if (SameText(n, "IELP_BorderShape")) l->SetLabelShape(TIEShape(IEPropEnum(v, IEShapeCount - 1)));
  else if (SameText(n, "IELP_ReadOnly")) l->SetReadOnly(IEPropBool(v));
  else if (SameText(n, "IELP_TextOverflow")) l->SetTextOverflow(TIETextOverflow(IEPropEnum(v, ieoHide)));
  else if (SameText(n, "IELP_HorzMargin")) l->SetLabelHorzMargin(IEPropFloat(v));
  else if (SameText(n, "IELP_VertMargin")) l->SetLabelVertMargin(IEPropFloat(v));
  else if (SameText(n, "IELP_LineEndShape")) l->SetEndShape(TIELineEndShape(IEPropEnum(v, ieesDot)));
  else if (SameText(n, "IELP_LineShapeSize")) l->SetShapeSize(IEPropInt(v));
  else if (SameText(n, "IELP_LineStartShape")) l->SetStartShape(TIELineEndShape(IEPropEnum(v, ieesDot)));
  else if (SameText(n, "IELP_LineCurve")) l->SetCurve(IEPropFloat(v));
  else if (SameText(n, "IELP_LinePoints")) {
    const std::vector<int32_t> p = intList(v);
    // The count is checked before the points are set: "10,20,110" parses as integers but is
    // refused here, and the line keeps its old end points.
    if (p.size() != 4) throw EIEPropertyValue("four integers expected: " + v);
    l->SetPoints(p[0], p[1], p[2], p[3], iepbBitmap, false, true);
  } else if (SameText(n, "IELP_LineLength")) {
    // The length is a way to change the line, not a stored key of its own: getLine writes the end
    // points instead.
    l->SetLineLength(IEPropInt(v));
  } else {
    return false;
  }
  return true;
}

// Flattens the points to x,y pairs in range coordinates: (0, 0), (50, 100) becomes "0,0,50,100". A
// polyline without points gives an empty value, which setPolyline accepts.
void getPolyline(TIEPolylineLayer* l, TStrings* P) {
  std::vector<int32_t> pts;
  for (int32_t i = 0; i < l->PointCount(); ++i) {
    const TPoint p = l->GetPoint(i, iepbRange);
    pts.push_back(p.X);
    pts.push_back(p.Y);
  }
  P->Add(IEPropLine("IELP_PolylinePoints", joinInts(pts)));
  // Comes after the points on purpose or not, the order matters when lines are applied in
  // sequence: the points are set with the layer's present closed state, and this key then settles
  // it.
  P->Add(IEPropLine("IELP_PolylineClosed", IEPropBoolStr(l->PolylineClosed())));
  P->Add(IEPropLine("IELP_AutoSize", IEPropBoolStr(l->AutoSize())));
  P->Add(IEPropLine("IELP_LineStyle", IEPropIntStr(l->LineStyle())));
}

bool setPolyline(TIEPolylineLayer* l, const std::string& n, const std::string& v) {
  if (SameText(n, "IELP_PolylinePoints")) {
    // Checked before the points are replaced, so a bad list leaves them.
    const std::vector<int32_t> p = v.empty() ? std::vector<int32_t>{} : intList(v);
    // The parsed list serves only as a check, since SetPoints takes the text itself. "0,0,100" has
    // three integers and is refused because the last point lacks its y.
    if (p.size() % 2) throw EIEPropertyValue("pairs of integers expected: " + v);
    // Passing the current closed state keeps an open polyline open and a closed one closed while
    // its points are replaced.
    l->SetPoints(v, l->PolylineClosed(), false);
  } else if (SameText(n, "IELP_PolylineClosed")) {
    l->SetPolylineClosed(IEPropBool(v));
  } else if (SameText(n, "IELP_AutoSize")) {
    l->SetAutoSize(IEPropBool(v));
  } else if (SameText(n, "IELP_LineStyle")) {
    l->SetLineStyle(TIEGPPenStyle(IEPropEnum(v, iegpWideDash)));
  } else {
    return false;
  }
  return true;
}

// Writes the points as x,y pairs, like getPolyline. The start, end and sweep angles are not
// listed; setAngle takes them as ways to alter the angle.
void getAngle(TIEAngleLayer* l, TStrings* P) {
  std::vector<int32_t> pts;
  for (int32_t i = 0; i < l->PointCount(); ++i) {
    const TPoint p = l->GetPointR(i);
    pts.push_back(p.X);
    pts.push_back(p.Y);
  }
  P->Add(IEPropLine("IELP_AnglePoints", joinInts(pts)));
  P->Add(IEPropLine("IELP_LabelText", l->LabelText()));
  P->Add(IEPropLine("IELP_AngleMode", IEPropIntStr(l->AngleMode())));
}

// Box keys are converted from the real box to the drawn one. With offsets of 5 on the left and 7
// on the right, IELP_Width 100 sets a drawn width of 112, and IELP_PosX 50 sets a drawn position
// of 45, so the real box starts at 50.
bool setAngle(TIEAngleLayer* l, const std::string& n, const std::string& v) {
  // The box of an angle is its real box (the drawing's room around it is derived).
  if (SameText(n, "IELP_Width")) l->SetWidthD(IEPropInt(v) + l->Offsets().Left + l->Offsets().Right);
  else if (SameText(n, "IELP_Height")) l->SetHeightD(IEPropInt(v) + l->Offsets().Top + l->Offsets().Bottom);
  else if (SameText(n, "IELP_PosX")) l->SetPosXD(IEPropInt(v) - l->Offsets().Left);
  else if (SameText(n, "IELP_PosY")) l->SetPosYD(IEPropInt(v) - l->Offsets().Top);
  else if (SameText(n, "IELP_AnglePoints")) {
    const std::vector<int32_t> p = intList(v);
    // Exactly three points make an angle, hence six integers. The check stands before Clear, so a
    // bad list leaves the old points in place.
    if (p.size() != 6) throw EIEPropertyValue("three points expected: " + v);
    std::vector<TPoint> pts;
    // Safe to read p[i + 1] because the size is known to be six: the pairs start at 0, 2 and 4.
    for (size_t i = 0; i < p.size(); i += 2) pts.push_back(TPoint{p[i], p[i + 1]});
    l->Clear();
    l->SetPoints(pts, iepbRange);
  } else if (SameText(n, "IELP_LabelText")) {
    l->SetLabelText(v);
  } else if (SameText(n, "IELP_AngleMode")) {
    l->SetAngleMode(TIEAngleMode(IEPropEnum(v, ieaLargeOnly)));
  } else if (SameText(n, "IELP_StartAngle")) {
    l->SetStartAngle(IEPropFloat(v));
  } else if (SameText(n, "IELP_EndAngle")) {
    l->SetEndAngle(IEPropFloat(v));
  } else if (SameText(n, "IELP_InvertAngle")) {
    // A command rather than a value: the text is not read, and applying the key a second time
    // inverts again.
    l->InvertAngle();
  } else if (SameText(n, "IELP_IncreaseAngle")) {
    // Relative to the present sweep: with a sweep of 30 a value of 15 gives 45, and applying the
    // same key again gives 60. The amount is a whole number, unlike the start and end angles.
    l->SetSweepAngle(l->SweepAngle() + IEPropInt(v));
  } else if (SameText(n, "IELP_DecreaseAngle")) {
    l->SetSweepAngle(l->SweepAngle() - IEPropInt(v));
  } else {
    return false;
  }
  return true;
}

// Lists what setText reads back. IELP_SizeToFit is missing because it is a command and has no
// state to write.
void getText(TIETextLayer* l, TStrings* P) {
  auto add = [&](const char* k, const std::string& v) { P->Add(IEPropLine(k, v)); };
  add("IELP_BorderShape", IEPropIntStr(l->BorderShape()));
  // Plain and rich text may span several lines while a property has just one, so line breaks are
  // folded here and unfolded by setText.
  add("IELP_Text", IEPropTextToLine(l->Text()));
  add("IELP_RichText", IEPropTextToLine(l->RichText()));
  add("IELP_EnableFormatting", IEPropBoolStr(l->EnableFormatting()));
  add("IELP_AutoSize", IEPropBoolStr(l->AutoSize()));
  add("IELP_ReadOnly", IEPropBoolStr(l->ReadOnly()));
  add("IELP_TextOverflow", IEPropIntStr(l->TextOverflow()));
  add("IELP_TextAlignment", IEPropIntStr(l->Alignment()));
  add("IELP_TextLayout", IEPropIntStr(l->Layout()));
  add("IELP_WordWrap", IEPropBoolStr(l->WordWrap()));
  add("IELP_HorzMargin", IEPropFloatStr(l->HorzMargin()));
  add("IELP_VertMargin", IEPropFloatStr(l->VertMargin()));
  add("IELP_BorderRotate", IEPropFloatStr(l->BorderRotate()));
  add("IELP_TextOffsetX", IEPropFloatStr(l->TextOffsetX()));
  add("IELP_TextOffsetY", IEPropFloatStr(l->TextOffsetY()));
}

// Follows the same contract as the other kind setters. IELP_SizeToFit ignores its value and
// resizes the layer to its text at once, so its result depends on the text and margins applied
// before it.
bool setText(TIETextLayer* l, const std::string& n, const std::string& v) {
  if (SameText(n, "IELP_BorderShape")) l->SetBorderShape(TIEShape(IEPropEnum(v, IEShapeCount - 1)));
  else if (SameText(n, "IELP_Text")) l->SetText(IEPropLineToText(v));
  else if (SameText(n, "IELP_RichText")) l->SetRichText(IEPropLineToText(v));
  else if (SameText(n, "IELP_EnableFormatting")) l->SetEnableFormatting(IEPropBool(v));
  else if (SameText(n, "IELP_AutoSize")) l->SetAutoSize(IEPropBool(v));
  else if (SameText(n, "IELP_ReadOnly")) l->SetReadOnly(IEPropBool(v));
  else if (SameText(n, "IELP_TextOverflow")) l->SetTextOverflow(TIETextOverflow(IEPropEnum(v, ieoHide)));
  else if (SameText(n, "IELP_TextAlignment")) l->SetAlignment(TIEAlignment(IEPropEnum(v, iejJustify)));
  else if (SameText(n, "IELP_TextLayout")) l->SetLayout(TIELayout(IEPropEnum(v, ielCenter)));
  else if (SameText(n, "IELP_WordWrap")) l->SetWordWrap(IEPropBool(v));
  else if (SameText(n, "IELP_HorzMargin")) l->SetHorzMargin(IEPropFloat(v));
  else if (SameText(n, "IELP_VertMargin")) l->SetVertMargin(IEPropFloat(v));
  else if (SameText(n, "IELP_BorderRotate")) l->SetBorderRotate(IEPropFloat(v));
  else if (SameText(n, "IELP_TextOffsetX")) l->SetTextOffsetX(IEPropFloat(v));
  else if (SameText(n, "IELP_TextOffsetY")) l->SetTextOffsetY(IEPropFloat(v));
  else if (SameText(n, "IELP_SizeToFit")) l->SizeToText(false);
  else return false;
  return true;
}

}  // namespace

// Applies a text command to one layer. Combinations that do not fit the kind, such as a layout for
// a line, fall through all branches and change nothing, so a caller may pass layers of mixed
// kinds.
void IEDrawnKindTextProperties(TIELayer* Layer, TIETextAdjustment Adjust, int32_t Value) {
  const bool text = Layer->Kind() == ielkText, line = Layer->Kind() == ielkLine;
  if (Adjust == ietaSetAlignment && (text || line)) {
    // An ordinal out of range is ignored without an exception, unlike in the property keys, and is
    // stopped before the cast to the enumeration.
    if (Value < iejLeft || Value > iejJustify) return;
    if (text) static_cast<TIETextLayer*>(Layer)->SetAlignment(TIEAlignment(Value));
    else static_cast<TIELineLayer*>(Layer)->SetLabelAlignment(TIEAlignment(Value));
  } else if (Adjust == ietaSetLayout && text) {
    if (Value < ielTop || Value > ielCenter) return;
    static_cast<TIETextLayer*>(Layer)->SetLayout(TIELayout(Value));
  } else if (Adjust == ietaRemoveFormatting && text) {
    // Value has no meaning for this command and is not looked at.
    static_cast<TIETextLayer*>(Layer)->SetEnableFormatting(false);
  }
}

// Adds the text styling lines first and then the kind's own lines; a layer without text styling
// gets just the second group.
void IEGetDrawnKindProperties(TIELayer* Layer, TStrings* Props) {
  if (TIECanvasTextStyling* st = textStyling(Layer)) {
    Props->Add(IEPropLine("IELP_TextBorderWidth", IEPropIntStr(st->BorderWidth())));
    Props->Add(IEPropLine("IELP_TextBorderColor", IEPropColorStr(st->BorderColor)));
    Props->Add(IEPropLine("IELP_TextBorderLineJoin", IEPropIntStr(st->BorderLineJoin)));
    Props->Add(IEPropLine("IELP_TextFillTransparency1", IEPropIntStr(st->FillTransparency1)));
    Props->Add(IEPropLine("IELP_TextFillTransparency2", IEPropIntStr(st->FillTransparency2)));
    Props->Add(IEPropLine("IELP_TextFillColor2", IEPropColorStr(st->FillColor2)));
    Props->Add(IEPropLine("IELP_TextFillGradient", IEPropIntStr(st->FillGradient)));
  }
  // The casts rely on Kind() matching the object's real class. A new kind with keys needs a case
  // here and in IESetDrawnKindProperty.
  switch (Layer->Kind()) {
    case ielkShape: getShape(static_cast<TIEShapeLayer*>(Layer), Props); break;
    case ielkLine: getLine(static_cast<TIELineLayer*>(Layer), Props); break;
    case ielkPolyline: getPolyline(static_cast<TIEPolylineLayer*>(Layer), Props); break;
    case ielkAngle: getAngle(static_cast<TIEAngleLayer*>(Layer), Props); break;
    case ielkText: getText(static_cast<TIETextLayer*>(Layer), Props); break;
    default: break;
  }
}

// Tries the text styling keys first and the kind's own keys next. On a layer without text styling
// those keys go on to the kind's setter, which does not know them and answers false.
bool IESetDrawnKindProperty(TIELayer* Layer, const std::string& Name, const std::string& Value) {
  if (TIECanvasTextStyling* st = textStyling(Layer)) {
    // Assumed true and cleared only when no name matches. A value that fails to parse leaves by
    // exception before anything is assigned.
    bool hit = true;
    if (SameText(Name, "IELP_TextBorderWidth")) st->SetBorderWidth(IEPropInt(Value));
    else if (SameText(Name, "IELP_TextBorderColor")) st->BorderColor = IEPropColor(Value);
    else if (SameText(Name, "IELP_TextBorderLineJoin"))
      st->BorderLineJoin = TIECanvasPenLineJoin(IEPropEnum(Value, ieljMiterClipped));
    else if (SameText(Name, "IELP_TextFillTransparency1")) st->FillTransparency1 = IEPropInt(Value);
    else if (SameText(Name, "IELP_TextFillTransparency2")) st->FillTransparency2 = IEPropInt(Value);
    else if (SameText(Name, "IELP_TextFillColor2")) st->FillColor2 = IEPropColor(Value);
    else if (SameText(Name, "IELP_TextFillGradient")) st->FillGradient = TIEGDIPlusGradient(IEPropEnum(Value, gpgBottomRight));
    else hit = false;
    if (hit) return true;
  }
  // Reached when the key is no styling key; the kind's answer is passed on unchanged.
  switch (Layer->Kind()) {
    case ielkShape: return setShape(static_cast<TIEShapeLayer*>(Layer), Name, Value);
    case ielkLine: return setLine(static_cast<TIELineLayer*>(Layer), Name, Value);
    case ielkPolyline: return setPolyline(static_cast<TIEPolylineLayer*>(Layer), Name, Value);
    case ielkAngle: return setAngle(static_cast<TIEAngleLayer*>(Layer), Name, Value);
    case ielkText: return setText(static_cast<TIETextLayer*>(Layer), Name, Value);
    default: return false;
  }
}
