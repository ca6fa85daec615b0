// Vector objects into another view (objects of a vector view, layers of any other view) and
// layers back into objects.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "layers/angle_layer.h"
#include "layers/image_layer.h"
#include "layers/layer.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "layers/shape_layer.h"
#include "layers/text_layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/unicode.h"
#include "vector/extended_object.h"
#include "vector/vect_view.h"

namespace {

// Degrees per radian: the objects' arc angles and atan2 are in radians, while the layers are given
// degrees.
constexpr double kDeg = 180.0 / M_PI;

bool hasStyle(const TIEVObject& o, TIEVStyleItem i) { return o.Style.Contains(i); }

std::string faceName(const LOGFONTW& lf) {
  // The array holds 32 units and a full one has no terminator, so the scan is bounded as well as
  // stopped at a zero.
  size_t n = 0;
  while (n < 32 && lf.lfFaceName[n]) ++n;
  return IEUtf16ToUtf8(std::u16string(lf.lfFaceName, n));
}

// The font of a label or text taken from the object's LOGFONT: name, height (when set), style and
// the pen's colour.
void fontFromObject(TFont* F, const TIEVObject& o, bool AsSize) {
  // An object without a LOGFONT leaves the layer's font, colour included, as it was.
  if (!F || !o.LogFont) return;
  const LOGFONTW& lf = *o.LogFont;
  F->SetName(faceName(lf));
  if (lf.lfHeight != 0) {
    // A LOGFONT height may be negative, so the size takes its magnitude with a floor of 3: -12
    // gives 12 and -2 gives 3. SetHeight gets the signed value.
    if (AsSize) F->SetSize(std::max(3, std::abs(lf.lfHeight)));
    else F->SetHeight(lf.lfHeight);
  }
  F->SetStyle(IELogFontWToFontStyles(&lf));
  F->SetColor(o.PenColor);
}

TIELineEndShape endShape(TIEVArrowShape s) {
  switch (s) {
    case iesInArrow: return ieesReverseArrow;
    case iesOutArrow: return ieesArrow;
    default: return ieesNone;
  }
}

// Not a full inverse of endShape: shapes other than none and the reversed arrow, such as a bar,
// all come back as the out arrow.
TIEVArrowShape arrowShape(TIELineEndShape s) {
  switch (s) {
    case ieesNone: return iesNone;
    case ieesReverseArrow: return iesInArrow;
    default: return iesOutArrow;
  }
}

}  // namespace

void TVevozAdVect::CopyAllObjectsTo(TVevozAdView* Dest) {
  if (!Dest) return;
  // Held for the whole run; both the normal and the throwing path must release it exactly once, or
  // Dest would stay locked.
  Dest->LockUpdate();
  try {
    // The loop runs over a copy of the list, since Dest may be this very view and adding objects
    // would change the list being walked.
    const std::vector<int32_t> order = fVS.Obj;
    for (int32_t h : order) CopyObjectTo(h, Dest, false);
  } catch (...) {
    Dest->UnlockUpdate();
    throw;
  }
  Dest->UnlockUpdate();
}

void TVevozAdVect::CopySelectedObjectsTo(TVevozAdView* Dest) {
  if (!Dest) return;
  // Copied for the same reason: the selection must not shift under the loop while objects are
  // added.
  const std::vector<int32_t> sel = fVS.SelObj;
  for (int32_t h : sel) CopyObjectTo(h, Dest, false);
  Dest->Update();
}

// Returns the new object's handle when Dest is a vector view, or the new layer's index otherwise;
// -1 means no destination or a kind that has no matching layer. With MoveObject the source is
// removed at the very end, once everything has been read from it.
int32_t TVevozAdVect::CopyObjectTo(int32_t hobj, TVevozAdView* Dest, bool MoveObject) {
  TIEVObject& o = objRef(hobj);
  if (!Dest) return -1;
  int32_t result = -1;
  if (auto* V = dynamic_cast<TVevozAdVect*>(Dest)) {
    // Only these kinds own a picture in the pool, and the index is range-checked, so src stays
    // null for an object whose picture is missing.
    const bool withBitmap = o.Kind == iekBITMAP || (o.Kind == iekMEMO && o.MemoHasBitmap);
    TIEBitmap* src = withBitmap && o.BitmapIdx >= 0 && o.BitmapIdx < int32_t(fVS.Bitmaps.size())
                         ? fVS.Bitmaps[size_t(o.BitmapIdx)].fBitmap.get()
                         : nullptr;
    if (V == this) {
      // Adding to the same heap leaves o valid, because growing adds blocks and does not move
      // records; the move step below still reads o.
      result = addObject(o);
    } else {
      TIEVObject copy;
      // This assigns just the base part of the record. The members outside it are copied one by
      // one below, so a new member there needs a line of its own or it is lost between views.
      static_cast<TIEVObjectValues&>(copy) = o;
      // The index refers to this view's pool and would name an unrelated picture in the other one;
      // it is set again once the copy has its own slot.
      copy.BitmapIdx = -1;
      copy.Name = o.Name;
      copy.Text = o.Text;
      copy.LogFont = o.LogFont;
      copy.CurvedPos = o.CurvedPos;
      copy.TextFormatRef = o.TextFormatRef;
      copy.TextFormat = o.TextFormat;
      copy.PolyPoints = o.PolyPoints;
      copy.softShadow = o.softShadow;
      copy.extendedObject = o.extendedObject;
      // The copy's instance belongs to the other view: its clone takes that view as Parent before
      // it initialises (it would otherwise keep pointing at this view, which may go first).
      TIEExtendedObject* x = o.Kind == iekEXTENDED ? o.extendedObject.get() : nullptr;
      TVevozAdVect* parent = x ? x->Parent : nullptr;
      if (x) x->Parent = V;
      try {
        result = V->addObject(copy);
      } catch (...) {
        // The source instance must get its Parent back on failure too, since it still belongs to
        // this view.
        if (x) x->Parent = parent;
        throw;
      }
      if (x) x->Parent = parent;
      if (TIEExtendedObject* n = V->fVS.ObjHeap[size_t(result)].extendedObject.get()) n->Parent = V;
      if (src) {
        // The copy gets a pool entry of its own in the other view.
        auto b = std::make_unique<TIEBitmap>();
        b->AssignEx(src, false);
        const int32_t slot = V->freeSlot();
        V->fVS.Bitmaps[size_t(slot)] = TIEVBitmap{std::move(b), 1};
        V->fVS.ObjHeap[size_t(result)].BitmapIdx = slot;
      }
    }
    if (MoveObject) {
      TIEVObject& n = V->fVS.ObjHeap[size_t(result)];
      // The buffer changes owner before the pointer is set, so UserData points into the new
      // record's storage. Data the record did not own is handed over as the bare pointer.
      n.OwnedUserData = std::move(o.OwnedUserData);
      n.UserData = n.OwnedUserData.empty() ? o.UserData : n.OwnedUserData.data();
      n.UserDataLength = o.UserDataLength;
      // The source forgets the data so that removing it later cannot affect what the new record
      // now holds.
      o.UserData = nullptr;
      o.UserDataLength = 0;
      o.OwnedUserData.clear();
    }
  } else {
    TIELayerKind kind;
    switch (o.Kind) {
      case iekLINE: case iekRULER: case iekLINELABEL: kind = ielkLine; break;
      case iekBOX: case iekELLIPSE: kind = ielkShape; break;
      case iekARC: case iekPOLYLINE: kind = ielkPolyline; break;
      case iekBITMAP: kind = ielkImage; break;
      case iekTEXT: case iekMEMO: kind = ielkText; break;
      case iekANGLE: kind = ielkAngle; break;
      // Extended objects and those of no kind leave here, before a layer is added and before the
      // removal, so a move that cannot be done keeps its source.
      default: return -1;
    }
    Dest->LayersAddEx(kind, 0, 0, 0, 0, nullptr, true, false, false, true);
    // The new layer is found again as the current one, so nothing may change the current layer
    // between adding it and reading it here.
    result = Dest->LayersCurrent();
    TIELayer* L = Dest->CurrentLayer();
    // Held within a quarter of the drawing range: a layer works with sums and differences of its
    // position, size and margins, which then stay in 32 bits.
    const TRect x = GetObjExtent(hobj);
    auto held = [](int32_t v) { return std::clamp(v, -IEVDrawLimit / 4, IEVDrawLimit / 4); };
    const TRect e{held(x.Left), held(x.Top), held(x.Right), held(x.Bottom)};
    // Sizes of far-flung corners kept in the 32-bit range.
    const int32_t w = int32_t(std::min<int64_t>(std::abs(int64_t(e.Right) - e.Left) + 1, INT32_MAX));
    const int32_t h = int32_t(std::min<int64_t>(std::abs(int64_t(e.Bottom) - e.Top) + 1, INT32_MAX));
    L->SetWidth(w);
    L->SetHeight(h);
    L->SetVisible(hasStyle(o, ievsVisible));
    L->SetSelectable(hasStyle(o, ievsSelectable));
    L->SetTransparency(o.Transparency);
    L->SetPosX(e.Left);
    L->SetPosY(e.Top);
    // A layer has one lock where an object has two styles, so lacking either locks it. On the way
    // back both styles follow the lock: an object that could move but not be sized returns with
    // neither.
    L->SetLocked(!(hasStyle(o, ievsMoveable) && hasStyle(o, ievsSizeable)));
    L->SetOperation(o.BlendOperation);
    // User data travels only with a move; a plain copy starts with none.
    if (MoveObject && o.UserData && o.UserDataLength > 0) {
      L->SetUserData(o.UserData, o.UserDataLength);
    } else {
      L->SetUserDataLen(0);
    }
    L->SetName(o.Name);
    L->SetGroupIndex(o.GroupIndex);
    L->SetAspectRatioLocked(o.AspectRatio);
    L->SetTag(o.ID);
    // A memo has border settings of its own, applied in the text branch below.
    if (o.Kind != iekMEMO) L->SetBorderColor(o.PenStyle == psClear ? clNone : o.PenColor);
    L->SetBorderWidth(o.PenWidth);
    L->SetFillColor(o.BrushStyle == bsClear ? clNone : o.BrushColor);
    if (L->SoftShadow) L->SoftShadow->Assign(&o.softShadow.v);

    if (auto* IL = dynamic_cast<TIEImageLayer*>(L)) {
      if (TIEBitmap* b = GetObjBitmap(hobj)) IL->SetBitmapEx(b, true);
      // Replaces the width set above: a picture's border is either 0 or 1 wide, whatever the pen
      // width.
      IL->SetBorderWidth(o.BitmapBorder && o.PenWidth >= 1 ? 1 : 0);
    } else if (auto* SL = dynamic_cast<TIEShapeLayer*>(L)) {
      SL->SetShape(o.Kind == iekBOX ? iesRectangle : iesEllipse);
    } else if (auto* LL = dynamic_cast<TIELineLayer*>(L)) {
      // A ruler points the other way (the layer turns its line once it is laid out, so the angle
      // is given whole rather than read back).
      // The ends may lie anywhere in the 32-bit range: their differences are taken in double.
      const double dy = double(o.y1) - o.y2, dx = double(o.x1) - o.x2;
      // The direction runs from the second end to the first, negated because y grows downwards.
      // Ends (0, 100) and (0, 0) give atan2(100, 0) = 90, so -90. Ends (0, 0) and (100, 0) give
      // -180, which the ruler's half turn brings to 0.
      double rot = -double(std::atan2(float(dy), float(dx))) * kDeg;
      if (o.Kind == iekRULER) rot += 180;
      LL->SetRotate(rot);
      LL->SetLabelFillColor(o.LabelBrushStyle == bsClear ? clNone : o.LabelBrushColor);
      switch (o.LabelBorder) {
        // No border is expressed as a width of 0; the other cases choose the shape and leave the
        // width alone. CopyAllLayersFrom reads the same convention back.
        case ielNone: LL->SetLabelBorderWidth(0); break;
        case ielRectangle: LL->SetLabelShape(iesRectangle); break;
        case ielRoundRect: LL->SetLabelShape(iesRoundRect); break;
        case ielEllipse: LL->SetLabelShape(iesEllipse); break;
      }
      fontFromObject(LL->LabelFont(), o, false);
      LL->SetRulerMode(o.Kind == iekRULER ? iermLabel : iermNone);
      LL->SetLabelText(o.Text ? IEUtf16ToUtf8(*o.Text) : std::string());
      LL->SetLabelAlignment(o.TextAlign);
      // The position also records the kind: CopyAllLayersFrom takes a hidden label as a plain
      // line, and ruler mode with the label above or below as a ruler.
      if (o.Kind == iekLINE) LL->SetLabelPosition(ielpHide);
      else if (o.Kind == iekRULER) LL->SetLabelPosition(ielpBelow);
      else LL->SetLabelPosition(o.LabelPosition == ielBegin ? ielpAtStart : ielpAtEnd);
      if (o.Kind == iekRULER) LL->SetRulerUnits(o.RulerUnit);
      LL->SetReadOnly(!o.TextEditable);
      LL->SetStartShape(o.Kind == iekRULER ? ieesBar : endShape(o.BeginShape));
      LL->SetEndShape(o.Kind == iekRULER ? ieesBar : endShape(o.EndShape));
      LL->SetShapeSize(o.ShapeWidth);
    } else if (auto* PL = dynamic_cast<TIEPolylineLayer*>(L)) {
      // Whatever points the new layer has are dropped first, so that it ends up with the object's
      // alone.
      PL->ClearAllPoints();
      if (o.Kind == iekPOLYLINE) {
        // A base of no width or height has no position on that axis: 0.
        const double bw = double(o.PolyBaseX2) - o.PolyBaseX1, bh = double(o.PolyBaseY2) - o.PolyBaseY1;
        for (const TPoint& p : o.PolyPoints) {
          // Points become thousandths of the base box: with a base from 20 to 120, 45 gives 0.25
          // and so 250. The object's present size is carried by the layer's width and height
          // instead.
          const int32_t x = bw == 0 ? 0 : IERoundInt32((double(p.X) - o.PolyBaseX1) / bw * 1000);
          const int32_t y = bh == 0 ? 0 : IERoundInt32((double(p.Y) - o.PolyBaseY1) / bh * 1000);
          PL->AddPoint(x, y, iepbRange, false);
        }
        PL->SetPolylineClosed(o.PolyClosed);
      } else {
        // The file's angles may be anything: within a turn, and one that is no number as 0.
        auto turn = [](double a) { return std::isfinite(a) ? std::fmod(a, 360.0) : 0.0; };
        const double start = turn(o.a1 * kDeg);
        // Adding a full turn before subtracting, then taking one off at 360 or more, wraps the
        // sweep. Angles of 90 and 0 degrees give 450 and so 90; 0 and 90 give 270; equal angles
        // give 0.
        double sweep = start + 360 - turn(o.a2 * kDeg);
        if (sweep >= 360) sweep -= 360;
        PL->SetPoints(-start, sweep, 0);
      }
    } else if (auto* AL = dynamic_cast<TIEAngleLayer*>(L)) {
      AL->SetPoints(std::vector<TPoint>(o.AnglePoints.begin(), o.AnglePoints.end()), iepbBitmap);
      if (o.LogFont) {
        // Here the LOGFONT height is used as a font size rather than a height, unlike for the line
        // and text layers.
        fontFromObject(AL->LabelFont(), o, true);
        AL->SetLabelDecimalPlaces(fVS.FloatDigits);
      }
    } else if (auto* TL = dynamic_cast<TIETextLayer*>(L)) {
      fontFromObject(TL->Font(), o, false);
      TL->SetText(o.Text ? IEUtf16ToUtf8(*o.Text) : std::string());
      TL->SetAutoSize(o.TextAutoSize);
      TL->SetReadOnly(!o.TextEditable);
      TL->SetAlignment(o.TextAlign);
      if (o.Kind == iekMEMO) TL->SetBorderColor(o.MemoBorderStyle == psClear ? clNone : o.MemoBorderColor);
      TL->SetWidth(w);
      TL->SetHeight(h);
      // Fitting comes last, after the font, text, auto-size flag and box have been set.
      TL->SizeToText(true);
    }
  }
  // From here o refers to a removed record and must not be read.
  if (MoveObject) RemoveObject(hobj);
  Dest->Update();
  return result;
}

// Turns each layer of a supported class into a new object of this view; layers of other classes
// are passed over. The class picks the object's kind, the shared fields are copied next, and the
// branches at the end add or override what is particular to the kind.
void TVevozAdVect::CopyAllLayersFrom(TVevozAdView* Src, bool IncludeLayer0, bool IncludeImageLayers) {
  if (!Src) return;
  LockUpdate();
  try {
    for (int32_t i = 0; i < Src->LayersCount(); ++i) {
      TIELayer* L = Src->GetLayer(i);
      if (i == 0 && !IncludeLayer0) continue;
      auto* IL = dynamic_cast<TIEImageLayer*>(L);
      auto* SL = dynamic_cast<TIEShapeLayer*>(L);
      auto* LL = dynamic_cast<TIELineLayer*>(L);
      auto* PL = dynamic_cast<TIEPolylineLayer*>(L);
      auto* TL = dynamic_cast<TIETextLayer*>(L);
      auto* AL = dynamic_cast<TIEAngleLayer*>(L);
      if (IL && !IncludeImageLayers) continue;
      // Only shapes with a counterpart are taken; a rounded rectangle becomes a plain box.
      if (SL && SL->Shape() != iesEllipse && SL->Shape() != iesRectangle && SL->Shape() != iesRoundRect) continue;
      TIEVObjectKind kind = iekNONE;
      if (IL) kind = iekBITMAP;
      else if (SL) kind = SL->Shape() == iesEllipse ? iekELLIPSE : iekBOX;
      else if (LL) {
        // Ruler mode alone is not enough: with the label elsewhere, the layer is treated as a
        // labelled line if it has visible text and as a plain line if not.
        if (LL->RulerMode() == iermLabel && (LL->LabelPosition() == ielpAbove || LL->LabelPosition() == ielpBelow))
          kind = iekRULER;
        else if (!LL->LabelText().empty() && LL->LabelPosition() != ielpHide)
          kind = iekLINELABEL;
        else
          kind = iekLINE;
      } else if (PL) kind = iekPOLYLINE;
      else if (TL) kind = iekTEXT;
      else if (AL) kind = iekANGLE;
      else continue;

      const int32_t h = AddNewObject(false);
      SetObjKind(h, kind);
      TIEVObject& o = objRef(h);
      if (LL) {
        const TPoint p1 = LL->LinePoint1(), p2 = LL->LinePoint2();
        o.x1 = p1.X, o.y1 = p1.Y, o.x2 = p2.X, o.y2 = p2.Y;
      } else if (AL) {
        std::vector<TPoint> pts;
        for (int32_t k = 0; k < 3; ++k) {
          const TDPoint p = AL->GetPointEx(k, iepbBitmap);
          // Layer points are fractional while objects keep whole bitmap pixels, so each one is
          // rounded.
          pts.push_back(TPoint{int32_t(IERound(p.X)), int32_t(IERound(p.Y))});
        }
        SetObjAnglePoints(h, pts);
      } else {
        o.x1 = L->PosX(), o.y1 = L->PosY(), o.x2 = L->PosX() + L->Width(), o.y2 = L->PosY() + L->Height();
      }
      // Fields both directions share.
      auto setStyle = [&](TIEVStyleItem item, bool on) {
        if (on) o.Style.Include(item);
        else o.Style.Exclude(item);
      };
      setStyle(ievsVisible, L->Visible());
      setStyle(ievsSelectable, L->Selectable());
      setStyle(ievsMoveable, !L->Locked());
      setStyle(ievsSizeable, !L->Locked());
      o.Transparency = L->Transparency();
      o.BlendOperation = L->Operation();
      o.Name = L->Name();
      o.GroupIndex = L->GroupIndex();
      o.AspectRatio = L->AspectRatioLocked();
      o.ID = L->Tag();
      if (L->BorderColor() == clNone) {
        // Only the style changes, so the object keeps the pen colour it was created with; the
        // brush below works the same way.
        o.PenStyle = psClear;
      } else {
        o.PenStyle = psSolid;
        o.PenColor = L->BorderColor();
      }
      o.PenWidth = L->BorderWidth();
      if (L->FillColor() == clNone) {
        o.BrushStyle = bsClear;
      } else {
        o.BrushStyle = bsSolid;
        o.BrushColor = L->FillColor();
      }
      if (L->SoftShadow) o.softShadow->Assign(L->SoftShadow.get());

      if (IL) {
        SetObjBitmap(h, IL->Bitmap());
        // The picture is set first and the border after it. PenWidth is replaced only when the
        // layer shows a border, which takes both a width and a colour.
        TIEVObject& ob = objRef(h);
        if (IL->BorderWidth() != 0 && IL->BorderColor() != clNone) {
          ob.BitmapBorder = true;
          ob.PenWidth = IL->BorderWidth();
        } else {
          ob.BitmapBorder = false;
        }
      } else if (LL) {
        if (LL->LabelFillColor() == clNone) {
          o.LabelBrushStyle = bsClear;
        } else {
          o.LabelBrushStyle = bsSolid;
          o.LabelBrushColor = LL->LabelFillColor();
        }
        // The absence of a border is tested before the shape, since the layer still has a shape
        // when its border is not drawn.
        if (LL->LabelBorderWidth() == 0 || LL->LabelBorderColor() == clNone) {
          o.LabelBorder = ielNone;
        } else if (LL->LabelShape() == iesEllipse) {
          o.LabelBorder = ielEllipse;
        } else if (LL->LabelShape() == iesRectangle) {
          o.LabelBorder = ielRectangle;
        } else if (LL->LabelShape() == iesRoundRect) {
          o.LabelBorder = ielRoundRect;
        }
        if (TFont* F = LL->LabelFont()) {
          SetObjFontName(h, IEUtf8ToUtf16(F->Name()));
          SetObjFontStyles(h, F->Style());
          SetObjFontHeight(h, F->Height());
        }
        SetObjText(h, IEUtf8ToUtf16(LL->LabelText()));
        TIEVObject& ol = objRef(h);
        ol.TextAlign = LL->LabelAlignment();
        if (LL->RulerMode() != iermLabel) {
          // Positions other than start and end have no counterpart, so the object keeps its
          // default.
          if (LL->LabelPosition() == ielpAtStart) ol.LabelPosition = ielBegin;
          else if (LL->LabelPosition() == ielpAtEnd) ol.LabelPosition = ielEnd;
        } else {
          ol.RulerType = iertQuoteCenter;
        }
        ol.TextEditable = !LL->ReadOnly();
        ol.BeginShape = arrowShape(LL->StartShape());
        ol.EndShape = arrowShape(LL->EndShape());
        ol.ShapeWidth = LL->ShapeSize();
        if (LL->RulerMode() == iermLabel) {
          ol.RulerUnit = LL->RulerUnits();
          // The digits belong to the view and not to this object, so copying one ruler sets the
          // precision for the whole view from the global settings.
          SetFloatDigits(IEGlobalSettings()->MeasureDecimalPlaces());
        }
      } else if (PL) {
        o.PolyPoints.clear();
        const int32_t px0 = L->PosX(), py0 = L->PosY(), w = L->Width(), hh = L->Height();
        o.x1 = px0, o.y1 = py0, o.x2 = px0 + w, o.y2 = py0 + hh;
        for (int32_t j = 0; j < PL->PointCount(); ++j) {
          const TPoint r = PL->GetPointR(j);
          // Points are thousandths of the layer's size: with PosX 50 and a width of 200, 250 gives
          // 50000, then 50, and so x = 100. The product is formed unsigned because signed overflow
          // would be undefined.
          const int32_t mx = int32_t(uint32_t(r.X) * uint32_t(w)), my = int32_t(uint32_t(r.Y) * uint32_t(hh));
          AddPolyLinePoint(h, px0 + int32_t(IERound(mx / 1000.0)), py0 + int32_t(IERound(my / 1000.0)));
        }
        objRef(h).PolyClosed = PL->PolylineClosed();
      } else if (TL) {
        if (TFont* F = TL->Font()) {
          SetObjFontName(h, IEUtf8ToUtf16(F->Name()));
          SetObjFontStyles(h, F->Style());
          SetObjFontHeight(h, F->Height());
          // A text object keeps its font colour in PenColor, where fontFromObject reads it, so
          // this replaces the border colour stored there earlier.
          objRef(h).PenColor = F->Color();
        }
        SetObjText(h, IEUtf8ToUtf16(TL->Text()));
        TIEVObject& ot = objRef(h);
        ot.TextAutoSize = TL->AutoSize();
        ot.TextEditable = !TL->ReadOnly();
        ot.TextAlign = TL->Alignment();
        TL->SizeToText(true);
      }
    }
  } catch (...) {
    // The lock is released before the error goes on; objects already added stay in the view, as
    // nothing is rolled back.
    UnlockUpdate();
    throw;
  }
  UnlockUpdate();
}
