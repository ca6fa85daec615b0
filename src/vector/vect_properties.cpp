// The per-object accessors of the vector view and its bitmap pool.
#include <algorithm>
#include <cmath>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_resources.h"
#include "bitmap/codec_pixels.h"
#include "core/geometry.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/unicode.h"
#include "processing/resample_bitmap.h"
#include "vector/extended_object.h"
#include "vector/vect_view.h"

// ---- Plain properties ----

#define IEV_DEFINE_PROPERTY(T, N, F)                                                                   \
  T TVevozAdVect::GetObj##N(int32_t hobj) const {                                                      \
    const TIEVObject* o = GetObj(hobj);                                                                \
    return o ? o->F : T{};                                                                             \
  }                                                                                                    \
  void TVevozAdVect::SetObj##N(int32_t hobj, T v) {                                                    \
    TIEVObject* o = GetObj(hobj);                                                                      \
    if (!o) return;                                                                                    \
    o->F = v;                                                                                          \
    changed(hobj);                                                                                     \
  }
// Each entry of the list becomes a getter and a setter over one field of the record. The getter
// answers T{} for a handle GetObj does not find, and the setter ignores such a handle and calls
// changed only after the store. A property whose write must touch other state does not fit this
// pattern and gets its own pair below.
IEV_PLAIN_PROPERTIES(IEV_DEFINE_PROPERTY)
#undef IEV_DEFINE_PROPERTY

// ---- Properties with behaviour ----

TIEVObjectKind TVevozAdVect::GetObjKind(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return o ? o->Kind : iekNONE;
}

// The kind goes through applyKind so that a record turned into a text-like kind also receives the
// font and text that kind works with.
void TVevozAdVect::SetObjKind(int32_t hobj, TIEVObjectKind v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  applyKind(*o, v);
  changed(hobj);
}

void TVevozAdVect::applyKind(TIEVObject& o, TIEVObjectKind v) {
  o.Kind = v;
  // These kinds draw text, so they need a font record. One already present is kept, which lets an
  // object change kind and back without losing its font.
  const bool font = v == iekTEXT || v == iekRULER || v == iekANGLE || v == iekMEMO || v == iekLINELABEL ||
                    v == iekEXTENDED;
  if (font && !o.LogFont) o.LogFont = fVS.NewObj.LogFont;
  // An empty string is stored rather than no string, because code such as GetObjText and
  // GetObjExtent tests whether Text is present at all.
  if ((v == iekTEXT || v == iekLINELABEL || v == iekEXTENDED) && !o.Text) o.Text = std::u16string();
}

TIEVStyle TVevozAdVect::GetObjStyle(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return o ? o->Style : TIEVStyle();
}

void TVevozAdVect::SetObjStyle(int32_t hobj, TIEVStyle v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  // An object that stops being selectable must not stay in the selection, so it is unselected
  // first, while its old style is still in place. Negative handles skip this step.
  if (!v.Contains(ievsSelectable) && hobj >= 0) UnSelObject(hobj);
  o->Style = v;
  changed(hobj);
}

void* TVevozAdVect::GetObjUserData(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return o ? o->UserData : nullptr;
}

// Keeps the caller's pointer as it is, with length 0, and drops any copy made for an earlier
// pointer. The caller's block is not copied until SetObjUserDataLength gives it a size.
void TVevozAdVect::SetObjUserData(int32_t hobj, void* v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  o->UserData = v;
  o->UserDataLength = 0;
  o->OwnedUserData.clear();
  changed(hobj);
}

int32_t TVevozAdVect::GetObjUserDataLength(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return o ? o->UserDataLength : 0;
}

// Call this after SetObjUserData, which resets the length to 0. The first positive length turns
// the borrowed pointer into a copy held by the record.
void TVevozAdVect::SetObjUserDataLength(int32_t hobj, int32_t v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  // The record owns a copy rather than the caller's memory, so freeing it can never free a block
  // the caller still uses.
  if (v > 0 && o->UserData && o->UserData != o->OwnedUserData.data()) {
    // Exactly v bytes are read here, so the caller's block must still exist and be at least that
    // long.
    const uint8_t* src = static_cast<const uint8_t*>(o->UserData);
    o->OwnedUserData.assign(src, src + v);
  } else if (v > 0) {
    // Either there is no data yet or the record already holds its own copy. The copy is cut or
    // grown in place, and new bytes are zero: going from 4 to 6 keeps four bytes and adds two
    // zeros.
    o->OwnedUserData.resize(size_t(v), 0);
  } else {
    o->OwnedUserData.clear();
  }
  // Assigning or resizing may have moved the buffer, so for a positive length the pointer is taken
  // again from the vector.
  o->UserData = v > 0 ? o->OwnedUserData.data() : (o->OwnedUserData.empty() ? o->UserData : nullptr);
  o->UserDataLength = std::max(0, v);
  changed(hobj);
}

double TVevozAdVect::GetObjTextCurveCharRot(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return o ? o->CurvedCharRot / 10.0 : 0.0;
}

// Stored as whole tenths, so 12.34 becomes 123 and reads back as 12.3.
void TVevozAdVect::SetObjTextCurveCharRot(int32_t hobj, double v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  o->CurvedCharRot = int32_t(IERound(v * 10));
  changed(hobj);
}

int32_t TVevozAdVect::GetObjMemoFixedHeight(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return o ? o->MemoFixedHeight : 0;
}

void TVevozAdVect::SetObjMemoFixedHeight(int32_t hobj, int32_t v) {
  if (TIEVObject* o = GetObj(hobj)) o->MemoFixedHeight = v;
}

// The pointer leads into the record itself. It is valid only as long as the record stays where it
// is, and writes through it do not pass through changed.
TIEVSoftShadow* TVevozAdVect::GetObjSoftShadow(int32_t hobj) {
  TIEVObject* o = GetObj(hobj);
  return o ? &o->softShadow.v : nullptr;
}

// The record keeps ownership; the caller gets a borrowed pointer, or null when the handle is
// unknown or no extended object is attached.
TIEExtendedObject* TVevozAdVect::GetObjExtendedObject(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return o ? o->extendedObject.get() : nullptr;
}

std::string TVevozAdVect::GetObjName(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return o ? o->Name : std::string();
}

void TVevozAdVect::SetObjName(int32_t hobj, const std::string& v) {
  if (TIEVObject* o = GetObj(hobj)) o->Name = v;
}

// ---- Geometry ----

void TVevozAdVect::GetObjRect(int32_t hobj, TRect& Rect) const {
  Rect = GetObjRect(hobj);
}

TRect TVevozAdVect::GetObjRect(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return o ? TRect{o->x1, o->y1, o->x2, o->y2} : TRect{0, 0, 0, 0};
}

// Corners are stored in the order given, without sorting them. The aspect ratio is kept only for a
// bitmap object that really has a picture with a size; in other cases the flag has no effect.
void TVevozAdVect::SetObjRect(int32_t hobj, const TRect& Rect, bool bMaintainAspectRatio) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  TRect r = Rect;
  TIEBitmap* bmp = o->Kind == iekBITMAP ? GetObjBitmap(hobj) : nullptr;
  if (bMaintainAspectRatio && bmp && bmp->Width() > 0 && bmp->Height() > 0)
    r = IEFitImageRectInRect(bmp->Width(), bmp->Height(), Rect, true, true, true, true, 0, false);
  o->x1 = r.Left, o->y1 = r.Top, o->x2 = r.Right, o->y2 = r.Bottom;
  changed(hobj);
}

// The four edges are read through GetObjRect, so an unknown handle gives 0.
int32_t TVevozAdVect::GetObjLeft(int32_t hobj) const { return GetObjRect(hobj).Left; }
int32_t TVevozAdVect::GetObjTop(int32_t hobj) const { return GetObjRect(hobj).Top; }
int32_t TVevozAdVect::GetObjRight(int32_t hobj) const { return GetObjRect(hobj).Right; }
int32_t TVevozAdVect::GetObjBottom(int32_t hobj) const { return GetObjRect(hobj).Bottom; }

// Moves the object instead of resizing it: the opposite edge travels by the same distance. With x1
// = 10 and x2 = 30, setting 15 gives 15 and 35. The opposite edge has to be updated first, since
// the distance is measured from the old x1.
void TVevozAdVect::SetObjLeft(int32_t hobj, int32_t v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  o->x2 += v - o->x1;
  o->x1 = v;
  changed(hobj);
}

void TVevozAdVect::SetObjTop(int32_t hobj, int32_t v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  o->y2 += v - o->y1;
  o->y1 = v;
  changed(hobj);
}

// The mirror of SetObjLeft: with x1 = 10 and x2 = 30, setting 40 moves the left edge to 20. To
// change the size, use SetObjWidth.
void TVevozAdVect::SetObjRight(int32_t hobj, int32_t v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  o->x1 += v - o->x2;
  o->x2 = v;
  changed(hobj);
}

void TVevozAdVect::SetObjBottom(int32_t hobj, int32_t v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  o->y1 += v - o->y2;
  o->y2 = v;
  changed(hobj);
}

// Both edges belong to the object, hence the + 1: 10 to 14 is 5 wide. The absolute value covers
// corners stored in reverse. An unknown handle has the rectangle 0, 0, 0, 0 and therefore reports
// 1, not 0.
int32_t TVevozAdVect::GetObjWidth(int32_t hobj) const {
  const TRect r = GetObjRect(hobj);
  return std::abs(r.Right - r.Left) + 1;
}

int32_t TVevozAdVect::GetObjHeight(int32_t hobj) const {
  const TRect r = GetObjRect(hobj);
  return std::abs(r.Bottom - r.Top) + 1;
}

// The left edge stays and the right one moves. The - 1 matches the inclusive count of GetObjWidth:
// x1 = 10 and v = 5 give x2 = 14. The result always lies to the right of x1 for v above 1, even if
// the corners were reversed before.
void TVevozAdVect::SetObjWidth(int32_t hobj, int32_t v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  o->x2 = o->x1 + v - 1;
  changed(hobj);
}

void TVevozAdVect::SetObjHeight(int32_t hobj, int32_t v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  o->y2 = o->y1 + v - 1;
  changed(hobj);
}

// Polyline points keep the coordinates they were added with, while the object's rectangle may be
// moved or stretched later. PolyBase is the box the points were recorded in, and the scale is the
// present box over that one. A base without width or height gives 1, which avoids dividing by zero
// for straight horizontal or vertical lines.
void IEVPolylineScale(const TIEVObject& o, double& sx, double& sy) {
  // Converted to double before subtracting, so that corners far apart cannot overflow 32 bits.
  const double bw = double(o.PolyBaseX2) - o.PolyBaseX1, bh = double(o.PolyBaseY2) - o.PolyBaseY1;
  sx = bw == 0 ? 1.0 : (double(o.x2) - o.x1) / bw;
  sy = bh == 0 ? 1.0 : (double(o.y2) - o.y1) / bh;
}

TDPoint IEVPolylinePointAt(const TIEVObject& o, const TPoint& p) {
  double sx = 1, sy = 1;
  IEVPolylineScale(o, sx, sy);
  // For a base of 0 to 100 shown in 50 to 250 the scale is 2, so a point at 25 lands at 50 + 25 *
  // 2 = 100.
  return TDPoint{o.x1 + (double(p.X) - o.PolyBaseX1) * sx, o.y1 + (double(p.Y) - o.PolyBaseY1) * sy};
}

// Both GetObjPolylinePoints and the drawing round through here, so the points reported are the
// points drawn.
TPoint IEVPolylinePointShown(const TIEVObject& o, const TPoint& p) {
  const TDPoint d = IEVPolylinePointAt(o, p);
  return TPoint{IERoundInt32(d.X), IERoundInt32(d.Y)};
}

// The rectangle is centred on the vertex P[1]. Its half sizes are the distances from the vertex to
// the larger X and the larger Y of the other two points: vertex (100, 100) with (150, 120) and
// (130, 180) gives 50 and 80, so 50, 20, 150, 180.
TRect IEVAngleRect(const std::array<TPoint, 3>& P) {
  const int32_t dx = std::abs(P[1].X - std::max(P[0].X, P[2].X));
  const int32_t dy = std::abs(P[1].Y - std::max(P[0].Y, P[2].Y));
  return TRect{P[1].X - dx, P[1].Y - dy, P[1].X + dx, P[1].Y + dy};
}

int32_t TVevozAdVect::GetObjPolylinePointsCount(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return o ? o->PolyPointsCount() : 0;
}

TPoint TVevozAdVect::GetObjPolylinePoints(int32_t hobj, int32_t index) const {
  const TIEVObject* o = GetObj(hobj);
  // An unknown handle and an index out of range both answer (-1, -1), which a real point may also
  // have; check the count first when the difference matters. GetObjAnglePoints throws on a bad
  // index instead.
  if (!o || index < 0 || index >= o->PolyPointsCount()) return TPoint{-1, -1};
  return IEVPolylinePointShown(*o, o->PolyPoints[size_t(index)]);
}

void TVevozAdVect::SetObjPolylinePoints(int32_t hobj, const std::vector<TPoint>& Points) {
  TIEVObject* o = GetObj(hobj);
  if (o) {
    o->PolyPoints.clear();
    o->PolyBaseX1 = o->PolyBaseY1 = o->PolyBaseX2 = o->PolyBaseY2 = 0;
    // The box starts inside out, so the first point added sets all four edges through the min and
    // max in AddPolyLinePoint.
    o->x1 = o->y1 = IEVFarCoord;
    o->x2 = o->y2 = -IEVFarCoord;
    for (const TPoint& p : Points) AddPolyLinePoint(hobj, p.X, p.Y);
  }
  Update();
}

// Appends a point and widens the box to hold it. It repaints nothing itself, which lets
// SetObjPolylinePoints add a whole list and call Update once.
void TVevozAdVect::AddPolyLinePoint(int32_t hobj, int32_t X, int32_t Y) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  // A point equal to the one just before it is dropped, so the stored count can be lower than the
  // number of points passed in.
  if (!o->PolyPoints.empty() && o->PolyPoints.back().X == X && o->PolyPoints.back().Y == Y) return;
  o->PolyPoints.push_back(TPoint{X, Y});
  o->x1 = std::min(o->x1, X), o->x2 = std::max(o->x2, X);
  o->y1 = std::min(o->y1, Y), o->y2 = std::max(o->y2, Y);
  // Base and rectangle are made equal, so right after an add the scale is 1 and points show at
  // their own coordinates.
  o->PolyBaseX1 = o->x1, o->PolyBaseY1 = o->y1, o->PolyBaseX2 = o->x2, o->PolyBaseY2 = o->y2;
}

void TVevozAdVect::RemovePolyLinePoint(int32_t hobj, int32_t Index) {
  TIEVObject* o = GetObj(hobj);
  if (!o || o->Kind != iekPOLYLINE || Index < 0 || Index >= o->PolyPointsCount()) return;
  // Works on a copy because SetObjPolylinePoints clears PolyPoints before it reads its argument.
  // Rebuilding also applies the duplicate rule again: removing B from A, B, A leaves a single A.
  std::vector<TPoint> rest = o->PolyPoints;
  rest.erase(rest.begin() + Index);
  SetObjPolylinePoints(hobj, rest);
}

TPoint TVevozAdVect::GetObjAnglePoints(int32_t hobj, int32_t index) const {
  if (index < 0 || index > 2) throw EIEException("Index out of bounds (" + std::to_string(index) + ")");
  const TIEVObject* o = GetObj(hobj);
  return o ? o->AnglePoints[size_t(index)] : TPoint{0, 0};
}

void TVevozAdVect::SetObjAnglePoints(int32_t hobj, const std::vector<TPoint>& Points) {
  // Checked before the handle, so a wrong number of points throws even for an object that does not
  // exist.
  if (Points.size() != 3) throw EIEException("Invalid Points array size");
  if (TIEVObject* o = GetObj(hobj)) {
    std::copy(Points.begin(), Points.end(), o->AnglePoints.begin());
    // The rectangle is derived from the points and must be recomputed whenever they change.
    const TRect r = IEVAngleRect(o->AnglePoints);
    o->x1 = r.Left, o->y1 = r.Top, o->x2 = r.Right, o->y2 = r.Bottom;
  }
  Update();
}

// ---- Font and text ----

namespace {

void setFaceName(LOGFONTW& lf, const std::u16string& name) {
  std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
  // At most 31 units are copied, so the last element of the zeroed array remains as the
  // terminator.
  const size_t n = std::min<size_t>(name.size(), 31);
  std::copy(name.begin(), name.begin() + ptrdiff_t(n), lf.lfFaceName);
}

} // namespace

// Replaces the whole font record, creating it if there was none. An angle set earlier with
// SetObjFontAngle is not carried over, so set the angle afterwards. The font's colour lands in
// PenColor, which is shared with the object's lines.
void TVevozAdVect::SetObjFont(int32_t hobj, const TIEFontDesc& v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  LOGFONTW lf;
  lf.lfHeight = v.Height;
  lf.lfWeight = v.Style.Contains(fsBold) ? 700 : 400;
  lf.lfItalic = v.Style.Contains(fsItalic) ? 1 : 0;
  lf.lfUnderline = v.Style.Contains(fsUnderline) ? 1 : 0;
  lf.lfStrikeOut = v.Style.Contains(fsStrikeOut) ? 1 : 0;
  lf.lfCharSet = v.Charset;
  setFaceName(lf, IEUtf8ToUtf16(v.Name));
  o->LogFont = lf;
  o->PenColor = v.Color;
  changed(hobj);
}

int32_t TVevozAdVect::GetObjFontHeight(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return o && o->LogFont ? o->LogFont->lfHeight : 0;
}

// Like the other setters for a single font attribute, this changes an existing font record and
// never creates one; without a font the value is dropped.
void TVevozAdVect::SetObjFontHeight(int32_t hobj, int32_t v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  if (o->LogFont) o->LogFont.Mutable().lfHeight = v;
  changed(hobj);
}

std::u16string TVevozAdVect::GetObjFontName(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  if (!o || !o->LogFont) return std::u16string();
  const char16_t* f = o->LogFont->lfFaceName;
  // The search stops at the end of the array too, so a name filling all 32 units is still read
  // within bounds.
  return std::u16string(f, std::find(f, f + 32, u'\0'));
}

void TVevozAdVect::SetObjFontName(int32_t hobj, const std::u16string& v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  if (o->LogFont) setFaceName(o->LogFont.Mutable(), v);
  changed(hobj);
}

TFontStyles TVevozAdVect::GetObjFontStyles(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return IELogFontWToFontStyles(o && o->LogFont ? &*o->LogFont : nullptr);
}

void TVevozAdVect::SetObjFontStyles(int32_t hobj, TFontStyles v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  if (o->LogFont) {
    LOGFONTW& lf = o->LogFont.Mutable();
    // Bold is the only weight distinction kept: any other weight in the record is replaced by 700
    // or 400.
    lf.lfWeight = v.Contains(fsBold) ? 700 : 400;
    lf.lfItalic = v.Contains(fsItalic) ? 1 : 0;
    lf.lfUnderline = v.Contains(fsUnderline) ? 1 : 0;
    lf.lfStrikeOut = v.Contains(fsStrikeOut) ? 1 : 0;
  }
  changed(hobj);
}

double TVevozAdVect::GetObjFontAngle(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return o && o->LogFont ? o->LogFont->lfEscapement / 10.0 : 0.0;
}

void TVevozAdVect::SetObjFontAngle(int32_t hobj, double v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  // The escapement counts tenths of a degree, so 45 degrees is stored as 450.
  if (o->LogFont) o->LogFont.Mutable().lfEscapement = int32_t(IERound(v * 10));
  changed(hobj);
}

std::u16string TVevozAdVect::GetObjText(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return o && o->Text ? *o->Text : std::u16string();
}

void TVevozAdVect::SetObjText(int32_t hobj, const std::u16string& v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  // The character formats describe the old text, so they go before the new one is stored.
  o->TextFormatRef.reset();
  o->TextFormat.clear();
  std::u16string t;
  t.reserve(v.size());
  // Carriage returns are dropped and line feeds alone separate lines: the four units of "a\r\nb"
  // become three.
  for (char16_t c : v)
    if (c != u'\r') t.push_back(c);
  o->Text = std::move(t);
  // Has to follow the store, since the rectangle is fitted to the new text.
  if (o->TextAutoSize) StretchTextRect(hobj);
  changed(hobj);
}

// ---- Bitmap pool ----

void TVevozAdVect::releaseSlot(int32_t i) {
  // Gives up one reference. The last one frees the picture but leaves the slot in the vector,
  // because objects refer to slots by index and removing one would shift the others. An index of
  // -1 is ignored. The caller must reset its own BitmapIdx.
  if (i < 0 || i >= int32_t(fVS.Bitmaps.size())) return;
  TIEVBitmap& s = fVS.Bitmaps[size_t(i)];
  if (s.fRefCount <= 1) {
    s.fBitmap.reset();
    s.fRefCount = 0;
  } else {
    --s.fRefCount;
  }
}

// Returns the first empty slot, or appends one. The slot stays empty until the caller fills it, so
// a second call before that gives the same index. Appending may move the vector's elements, so
// references into it must not be held across this call.
int32_t TVevozAdVect::freeSlot() {
  for (size_t i = 0; i < fVS.Bitmaps.size(); ++i)
    if (!fVS.Bitmaps[i].fBitmap) return int32_t(i);
  fVS.Bitmaps.emplace_back();
  return int32_t(fVS.Bitmaps.size()) - 1;
}

// Points the object at the picture of slot i. With sharing on, that means one more reference; with
// sharing off, the object receives a copy in a slot of its own with a count of 1. An index without
// a picture leaves the object with none.
void TVevozAdVect::shareSlot(TIEVObject& o, int32_t i) {
  releaseSlot(o.BitmapIdx);
  o.BitmapIdx = -1;
  if (i < 0 || i >= int32_t(fVS.Bitmaps.size()) || !fVS.Bitmaps[size_t(i)].fBitmap) return;
  if (fVS.ShareBitmaps) {
    o.BitmapIdx = i;
    ++fVS.Bitmaps[size_t(i)].fRefCount;
    return;
  }
  auto copy = std::make_unique<TIEBitmap>();
  copy->AssignEx(fVS.Bitmaps[size_t(i)].fBitmap.get(), false);
  const int32_t slot = freeSlot();
  fVS.Bitmaps[size_t(slot)] = TIEVBitmap{std::move(copy), 1};
  o.BitmapIdx = slot;
}

// B stays the caller's: it is matched against the pool or copied, so a local bitmap may be passed.
// Null just takes the picture away.
void TVevozAdVect::giveBitmap(TIEVObject& o, TIEBitmap* B) {
  releaseSlot(o.BitmapIdx);
  o.BitmapIdx = -1;
  if (!B) return;
  if (fVS.ShareBitmaps) {
    // With sharing on, an equal picture already in the pool is reused. Two objects given the same
    // picture end with one slot and a count of 2, and releaseSlot frees it when the second lets
    // go.
    for (int32_t i = int32_t(fVS.Bitmaps.size()) - 1; i >= 0; --i) {
      TIEVBitmap& s = fVS.Bitmaps[size_t(i)];
      if (s.fBitmap && _IEBitmapsEqual(s.fBitmap.get(), B)) {
        ++s.fRefCount;
        o.BitmapIdx = i;
        return;
      }
    }
  }
  auto copy = std::make_unique<TIEBitmap>();
  copy->AssignEx(B, false);
  const int32_t slot = freeSlot();
  fVS.Bitmaps[size_t(slot)] = TIEVBitmap{std::move(copy), 1};
  o.BitmapIdx = slot;
}

// Borrowed from the pool, and null if there is no picture. Under sharing, a change made through
// this pointer shows in every object using the slot.
TIEBitmap* TVevozAdVect::GetObjBitmap(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  if (!o || o->BitmapIdx < 0 || o->BitmapIdx >= int32_t(fVS.Bitmaps.size())) return nullptr;
  return fVS.Bitmaps[size_t(o->BitmapIdx)].fBitmap.get();
}

void TVevozAdVect::setBitmapAndUpdate(int32_t hobj, TIEBitmap* B) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  giveBitmap(*o, B);
  changed(hobj);
}

void TVevozAdVect::SetObjBitmap(int32_t hobj, TIEBitmap* v) {
  setBitmapAndUpdate(hobj, v);
}

void TVevozAdVect::ObjSetTBitmap(int32_t hobj, TBitmap* bmp) {
  if (!bmp) {
    SetObjBitmap(hobj, nullptr);
    return;
  }
  // The temporary may go at the end of this call because giveBitmap keeps no pointer to it.
  TIEBitmap tmp;
  tmp.CopyFromTBitmap(bmp);
  SetObjBitmap(hobj, &tmp);
}

TIEBitmap* TVevozAdVect::GetObjBitmapAlpha(int32_t hobj) const {
  TIEBitmap* b = GetObjBitmap(hobj);
  return b ? b->AlphaChannel() : nullptr;
}

void TVevozAdVect::SetObjBitmapAlpha(int32_t hobj, TIEBitmap* v) {
  TIEBitmap* b = GetObjBitmap(hobj);
  if (!b || !v) return;
  b->AlphaChannel()->AssignEx(v, false);
  changed(hobj);
}

std::unique_ptr<TIEBitmap> TVevozAdVect::makeIconBitmap(int32_t ico, int32_t w, int32_t h) const {
  // Sizes below 1 are raised to 1, and the picture starts black, so every failure below still
  // returns a usable bitmap.
  auto out = std::make_unique<TIEBitmap>(std::max(1, w), std::max(1, h), ie24RGB);
  out->Fill(0.0);
  TIEBitmap icon;
  try {
    const std::vector<uint8_t> png = IEReadResource("IEICON_" + std::to_string(ico));
    if (!icon.Read(png.data(), int64_t(png.size()), iofDefault) || icon.Width() < 1) return out;
  } catch (const EIEException&) {
    return out;  // no such icon: the black picture
  }
  TIEBitmap sized(out->Width(), out->Height(), icon.PixelFormat());
  _IEResampleBitmapTo(&icon, &sized, rfFastLinear, nullptr);
  // The loop reads rows as TRGB, so the scaled icon must be 24-bit whatever its source format.
  if (sized.PixelFormat() != ie24RGB) sized.SetPixelFormat(ie24RGB);
  const bool alpha = icon.HasAlphaChannel();
  for (int32_t y = 0; y < out->Height(); ++y) {
    const TRGB* src = static_cast<const TRGB*>(sized.GetScanLine(y));
    const uint8_t* a = alpha ? static_cast<const uint8_t*>(sized.AlphaChannel()->GetScanLine(y)) : nullptr;
    TRGB* dst = static_cast<TRGB*>(out->GetScanLine(y));
    for (int32_t x = 0; x < out->Width(); ++x) {
      // The icon is laid over black, so its colours are just scaled by the alpha: 200 at alpha 128
      // gives 200 * 128 / 255 = 100. Without alpha the factor is 255 and colours stay unchanged.
      const int32_t k = a ? a[x] : 255;
      dst[x].r = uint8_t(src[x].r * k / 255);
      dst[x].g = uint8_t(src[x].g * k / 255);
      dst[x].b = uint8_t(src[x].b * k / 255);
    }
  }
  return out;
}

void TVevozAdVect::SetObjBitmapICO(int32_t hobj, int32_t ico, int32_t iwidth, int32_t iheight) {
  std::unique_ptr<TIEBitmap> b = makeIconBitmap(ico, iwidth, iheight);
  setBitmapAndUpdate(hobj, b.get());
}

bool TVevozAdVect::SetObjBitmapFromFile(int32_t hobj, const std::u16string& FileName) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return false;
  // Read into a temporary first, so a file that fails to load leaves the object's present picture
  // alone. Library exceptions are turned into false.
  TIEBitmap b;
  try {
    if (!b.Read(IEUtf16ToUtf8(FileName), nullptr, true) || b.Width() < 1) return false;
  } catch (const EIEException&) {
    return false;
  }
  giveBitmap(*o, &b);
  return true;
}

bool TVevozAdVect::SetObjBitmapFromStream(int32_t hobj, TStream* Stream, int32_t FileFormat) {
  TIEVObject* o = GetObj(hobj);
  // A null stream is refused like an unknown handle. As with files, the object's picture is
  // replaced only after a successful read.
  if (!o || !Stream) return false;
  TIEBitmap b;
  try {
    if (!b.Read(Stream, FileFormat, nullptr) || b.Width() < 1) return false;
  } catch (const EIEException&) {
    return false;
  }
  giveBitmap(*o, &b);
  return true;
}
