// The object heap of the vector view: lookup, adding and freeing records, the template, the
// drawing order and the object selection with its groups.
#include <algorithm>
#include <climits>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "processing/contours.h"
#include "platform/rtl/errors.h"
#include "vector/extended_object.h"
#include "vector/vect_view.h"

namespace {

// Erases the first match only, which is enough for the drawing order and the selection list as
// long as each holds a handle once. A missing handle changes nothing.
void eraseValue(std::vector<int32_t>& v, int32_t h) {
  auto it = std::find(v.begin(), v.end(), h);
  if (it != v.end()) v.erase(it);
}

} // namespace

// ---- Lookup ----

const TIEVObject* TVevozAdVect::GetObj(int32_t hobj) const {
  // The special handles are sorted out before the heap is touched, so the template can be reached
  // even while no heap exists. The two handles that name no single record give null, and other bad
  // handles throw.
  if (hobj == IEV_NONE || hobj == IEV_ALL_OBJECTS) return nullptr;
  if (hobj == IEV_NEW_OBJECT) return &fVS.NewObj;
  if (hobj < IEV_NONE) throw EIEException("Invalid object index");
  if (!fVS.HeapExists) throw EIEException("Invalid Object Heap");
  if (hobj == IEV_PREVIOUS_INSERTED_OBJECT) {
    if (fVS.ObjHeap.empty()) throw EIEException("Invalid object index");
    return &fVS.ObjHeap.back();
  }
  if (hobj >= int32_t(fVS.ObjHeap.size())) throw EIEException("Invalid object index");
  return &fVS.ObjHeap[size_t(hobj)];
}

TIEVObject* TVevozAdVect::GetObj(int32_t hobj) {
  // Borrows the const lookup so both versions share one set of checks. The cast is sound because
  // this overload runs on a non-const view.
  return const_cast<TIEVObject*>(static_cast<const TVevozAdVect*>(this)->GetObj(hobj));
}

TIEVObject& TVevozAdVect::objRef(int32_t hobj) {
  // Turns the null that GetObj returns for "none" and "all objects" into an exception, for callers
  // that need one real record.
  TIEVObject* o = GetObj(hobj);
  if (!o) throw EIEException("Invalid object index");
  return *o;
}

// ---- Adding and freeing ----

int32_t TVevozAdVect::addObject(const TIEVObject& Source) {
  // A handle is the record's index in the heap, so it must be read before the record is appended.
  const int32_t h = int32_t(fVS.ObjHeap.size());
  // The plain values copy as bytes; of the owned parts, only what every object and its kind keep.
  TIEVObject& o = fVS.ObjHeap.emplace_back(static_cast<const TIEVObjectValues&>(Source));
  fVS.HeapExists = true;
  // The end of the drawing order is the front, so a new object starts above the others.
  fVS.Obj.push_back(h);
  // The byte copy brought along the source's slot number and user data pointer. Both are cleared
  // so that this record doesn't release a slot it holds no share in, or point at data belonging to
  // the source. Kinds that show a picture take their own share below.
  o.BitmapIdx = -1;
  o.UserData = nullptr;
  o.UserDataLength = 0;
  o.Name = Source.Name;
  o.softShadow = Source.softShadow;
  if (Source.Kind == iekEXTENDED && Source.extendedObject) {
    // Records never move in the heap, so the instance can keep this address.
    o.extendedObject = Source.extendedObject->Clone();
    if (o.extendedObject) {
      // A parent the clone already has is kept. The back pointer and handle are set in either
      // case, since those of the source name another record.
      if (!o.extendedObject->Parent) o.extendedObject->Parent = this;
      o.extendedObject->Object = &o;
      o.extendedObject->Instance(h);
    }
  }
  if (Source.Kind == iekBITMAP || (Source.Kind == iekMEMO && Source.MemoHasBitmap)) shareSlot(o, Source.BitmapIdx);
  switch (Source.Kind) {
  case iekTEXT:
  case iekLINELABEL:
  case iekEXTENDED:
    o.Text = Source.Text;
    // These kinds end up with a text even if the source has none, while a memo below may stay
    // without one.
    if (!o.Text) o.Text = std::u16string();
    o.LogFont = Source.LogFont;
    o.CurvedPos = Source.CurvedPos;
    break;
  case iekMEMO:
    o.Text = Source.Text;
    o.LogFont = Source.LogFont;
    if (Source.TextFormatRef) {
      // The format references run parallel to the characters, so the copy is made exactly as long
      // as the text. For a text of 4 characters, 6 references are cut to 4, and 2 are filled up
      // with two zeros.
      const size_t n = o.Text ? o.Text->size() : 0;
      std::vector<int32_t> ref(Source.TextFormatRef->begin(),
                               Source.TextFormatRef->begin() + std::min(n, Source.TextFormatRef->size()));
      ref.resize(n, 0);
      o.TextFormatRef = std::move(ref);
      o.TextFormat = Source.TextFormat;
    }
    break;
  case iekRULER:
  case iekANGLE:
    o.LogFont = Source.LogFont;
    break;
  default:
    break;
  }
  // The excluded kinds run from a first point to a second, so their corner order carries a
  // direction. The others are stored with x1 <= x2 and y1 <= y2.
  if (o.Kind != iekLINE && o.Kind != iekRULER && o.Kind != iekPOLYLINE && o.Kind != iekLINELABEL) {
    if (o.x1 > o.x2) std::swap(o.x1, o.x2);
    if (o.y1 > o.y2) std::swap(o.y1, o.y2);
  }
  if (o.Kind == iekPOLYLINE) {
    o.PolyPoints = Source.PolyPoints;
  } else {
    o.PolyBaseX1 = o.PolyBaseY1 = o.PolyBaseX2 = o.PolyBaseY2 = 0;
  }
  return h;
}

void TVevozAdVect::freeObject(TIEVObject& o) {
  // The share in the picture is given back while the index is still known. The record itself stays
  // in the heap, emptied, so that the handles of later objects keep their meaning.
  releaseSlot(o.BitmapIdx);
  o.BitmapIdx = -1;
  o.Name.clear();
  o.LogFont.reset();
  o.Text.reset();
  o.TextFormatRef.reset();
  o.TextFormat.clear();
  o.CurvedPos.clear();
  o.PolyPoints.clear();
  o.PolyBaseX1 = o.PolyBaseY1 = o.PolyBaseX2 = o.PolyBaseY2 = 0;
  o.DrawnPoints.clear();
  o.extendedObject.reset();
  o.UserData = nullptr;
  o.UserDataLength = 0;
  o.OwnedUserData.clear();
}

void TVevozAdVect::resetTemplate(TIEVObject& o) {
  // Copies field by field instead of assigning a whole new object, so whatever isn't listed
  // survives, such as the template's name, text, font and bitmap slot. The pen colour is the one
  // value not taken from a default object.
  const TIEVObject d;
  o.x1 = d.x1, o.y1 = d.y1, o.x2 = d.x2, o.y2 = d.y2;
  o.a1 = d.a1, o.a2 = d.a2;
  o.PenColor = 0xFFFFFF, o.PenStyle = d.PenStyle, o.PenWidth = d.PenWidth;
  o.BrushColor = d.BrushColor, o.BrushStyle = d.BrushStyle, o.BoxHighlight = d.BoxHighlight;
  o.LabelBrushColor = d.LabelBrushColor, o.LabelBrushStyle = d.LabelBrushStyle;
  o.BeginShape = d.BeginShape, o.EndShape = d.EndShape, o.ShapeWidth = d.ShapeWidth, o.ShapeHeight = d.ShapeHeight;
  o.LabelPosition = d.LabelPosition, o.LabelBorder = d.LabelBorder;
  o.TextAlign = d.TextAlign, o.TextAutoSize = d.TextAutoSize, o.LineSpace = d.LineSpace;
  o.MemoBorderColor = d.MemoBorderColor, o.MemoBorderStyle = d.MemoBorderStyle;
  o.MemoFixedHeight = d.MemoFixedHeight, o.MemoHasBitmap = d.MemoHasBitmap;
  o.MemoCharsBrushStyle = d.MemoCharsBrushStyle;
  o.MemoMarginLeft = d.MemoMarginLeft, o.MemoMarginTop = d.MemoMarginTop;
  o.MemoMarginRight = d.MemoMarginRight, o.MemoMarginBottom = d.MemoMarginBottom;
  o.CurvedCharRot = d.CurvedCharRot, o.CurvedStretch = d.CurvedStretch;
  o.MaintainTextAlignmentOnRotate = d.MaintainTextAlignmentOnRotate;
  o.FontLocked = d.FontLocked, o.FontQuality = d.FontQuality, o.BitmapBorder = d.BitmapBorder;
  o.GroupIndex = d.GroupIndex;
}

void TVevozAdVect::initTemplate() {
  fVS.NewObj = TIEVObject();
  // Needed even after the fresh assignment, because the template's pen colour differs from that of
  // a default object.
  resetTemplate(fVS.NewObj);
  std::unique_ptr<TIEBitmap> icon = makeIconBitmap(32513, 64, 64);
  giveBitmap(fVS.NewObj, icon.get());
  fVS.Font.Name = "Arial";
  SetObjFont(IEV_NEW_OBJECT, fVS.Font);
  fVS.NewObj.RulerUnit = fVS.MUnit;
  fVS.NewObj.softShadow->SetOffsetX(0);
  fVS.NewObj.softShadow->SetOffsetY(0);
}

int32_t TVevozAdVect::AddNewObject(bool bDefaultProps) {
  const int32_t h = addObject(fVS.NewObj);
  // The reset comes after the copy, so the new object still gets the settings made on the template
  // and only the next one starts from defaults.
  if (bDefaultProps) resetTemplate(fVS.NewObj);
  DoVectorialChanged();
  Update();
  return h;
}

int32_t TVevozAdVect::AddNewObject(TIEVObjectKind Kind, const TRect& Rect, TColor Color, bool bDefaultProps) {
  const int32_t h = addObject(fVS.NewObj);
  if (bDefaultProps) resetTemplate(fVS.NewObj);
  // What SetObjKind, SetObjRect and SetObjPenColor do, with one repaint for the three.
  TIEVObject& o = fVS.ObjHeap[size_t(h)];
  // The kind is applied to the finished record, so what addObject copied and sorted was decided by
  // the template's kind, not by this one.
  applyKind(o, Kind);
  o.x1 = Rect.Left, o.y1 = Rect.Top, o.x2 = Rect.Right, o.y2 = Rect.Bottom;
  o.PenColor = Color;
  Update();
  DoVectorialChanged();
  return h;
}

int32_t TVevozAdVect::CreatePolygonsFromSelection() {
  TIEMask* mask = SelectionMask();
  if (!Selected() || !mask || mask->IsEmpty()) return 0;
  // The polygons come as one flat list in which a point with the break value in X opens the next
  // polygon. Points before the first break belong to no object and are skipped.
  const std::vector<TPoint> pts = _IEMaskToPolygons(mask, mask->X1(), mask->Y1(), mask->X2(), mask->Y2(), 4);
  int32_t count = 0;
  int32_t cur = -1;
  auto dropShort = [&] {
    // Fewer than three points enclose no area. The object being dropped is the newest, so
    // removeOne takes it off the end of the heap and leaves no emptied record behind.
    if (cur >= 0 && fVS.ObjHeap[size_t(cur)].PolyPointsCount() < 3) {
      removeOne(cur);
      --count;
    }
    cur = -1;
  };
  for (const TPoint& p : pts) {
    if (p.X == IEPolygonBreakValue) {
      dropShort();
      cur = addObject(fVS.NewObj);
      TIEVObject& o = fVS.ObjHeap[size_t(cur)];
      o.Kind = iekPOLYLINE;
      o.PolyPoints.clear();
      o.PolyBaseX1 = o.PolyBaseY1 = o.PolyBaseX2 = o.PolyBaseY2 = 0;
      // The rectangle starts inside out, left and top at the far positive end and right and bottom
      // at the negative one, so that a minimum or maximum taken with a real point replaces both
      // sides.
      o.x1 = o.y1 = IEVFarCoord;
      o.x2 = o.y2 = -IEVFarCoord;
      ++count;
    } else if (cur >= 0) {
      AddPolyLinePoint(cur, p.X, p.Y);
    }
  }
  // The last polygon has no break after it, so its length is checked here.
  dropShort();
  if (count > 0) {
    DoVectorialChanged();
    Update();
  }
  return count;
}

// ---- Removing ----

void TVevozAdVect::removeOne(int32_t h) {
  // The special handle is resolved to an index first, because the steps below compare and erase
  // plain indices.
  if (h == IEV_PREVIOUS_INSERTED_OBJECT) h = int32_t(fVS.ObjHeap.size()) - 1;
  TIEVObject& o = objRef(h);
  // Has to run while the record is in the heap, since it reads the group index there. The rest of
  // the object's group leaves the selection too, though only this object is removed.
  unselectWithGroup(h);
  freeObject(o);
  eraseValue(fVS.Obj, h);
  // Only the last record can leave the heap without shifting others. With 5 records, removing
  // handle 4 shrinks the heap to 4, while removing handle 2 leaves an emptied record that no
  // longer appears in the drawing order.
  if (h == int32_t(fVS.ObjHeap.size()) - 1) fVS.ObjHeap.pop_back();
  DoVectorialChanged();
}

void TVevozAdVect::RemoveObject(int32_t hobj) {
  CancelInteracts();
  ObjAutoSaveUndo();
  if (hobj == IEV_ALL_SELECTED_OBJECTS) {
    // Works on a copy, because each removeOne takes handles out of the live selection, whole
    // groups at a time.
    const std::vector<int32_t> sel = fVS.SelObj;
    for (int32_t h : sel) removeOne(h);
  } else {
    removeOne(hobj);
  }
  Update();
}

void TVevozAdVect::RemoveAllObjects() {
  CancelInteracts();
  ObjAutoSaveUndo();
  // The template's picture survives as the only slot of the new pool.
  std::unique_ptr<TIEBitmap> icon;
  // The picture is moved out before the pool is cleared, which would destroy it with the other
  // slots.
  if (fVS.NewObj.BitmapIdx >= 0 && fVS.NewObj.BitmapIdx < int32_t(fVS.Bitmaps.size()))
    icon = std::move(fVS.Bitmaps[size_t(fVS.NewObj.BitmapIdx)].fBitmap);
  fVS.ObjHeap.clear();
  fVS.HeapExists = false;
  fVS.Obj.clear();
  // Noted before the selection is emptied, so the event is raised only if something was selected.
  const bool hadSelection = !fVS.SelObj.empty();
  selClear();
  fVS.Bitmaps.clear();
  fVS.NewObj.BitmapIdx = -1;
  if (icon) {
    fVS.Bitmaps.push_back(TIEVBitmap{std::move(icon), 1});
    fVS.NewObj.BitmapIdx = 0;
  }
  if (hadSelection) raiseSelectObject();
  DoVectorialChanged();
  Update();
}

void TVevozAdVect::LayersRemove(int32_t idx, bool SwapBackgroundProps) {
  // Runs from the end, so that erasing an entry doesn't shift those still to be visited.
  for (int32_t i = int32_t(fVS.Obj.size()) - 1; i >= 0; --i) {
    if (i >= int32_t(fVS.Obj.size())) continue;
    const int32_t h = fVS.Obj[size_t(i)];
    if (fVS.ObjHeap[size_t(h)].Layer == idx) RemoveObject(h);
  }
  TVevozAdView::LayersRemove(idx, SwapBackgroundProps);
  // The layers above moved down one: their objects follow them.
  for (int32_t h : fVS.Obj) {
    int32_t& layer = fVS.ObjHeap[size_t(h)].Layer;
    if (layer > idx) --layer;
  }
  Update();
}

// ---- Finding ----

int32_t TVevozAdVect::GetObjFromIndex(int32_t idx) const {
  // Answers -1 for a place outside the order. moveInOrder relies on this when it steps past either
  // end.
  return idx >= 0 && idx < int32_t(fVS.Obj.size()) ? fVS.Obj[size_t(idx)] : -1;
}

int32_t TVevozAdVect::GetIndexFromObj(int32_t hobj) const {
  auto it = std::find(fVS.Obj.begin(), fVS.Obj.end(), hobj);
  return it == fVS.Obj.end() ? -1 : int32_t(it - fVS.Obj.begin());
}

int32_t TVevozAdVect::GetObjFromName(const std::string& oName) const {
  // Searches from the front backwards, so among objects with the same name the topmost one is
  // found. Emptied records aren't in the order and can't match.
  for (auto it = fVS.Obj.rbegin(); it != fVS.Obj.rend(); ++it)
    if (fVS.ObjHeap[size_t(*it)].Name == oName) return *it;
  return -1;
}

int32_t TVevozAdVect::GetObjFromID(int32_t oID) const {
  for (auto it = fVS.Obj.rbegin(); it != fVS.Obj.rend(); ++it)
    if (fVS.ObjHeap[size_t(*it)].ID == oID) return *it;
  return -1;
}

TRect TVevozAdVect::ObjectsExtents() const {
  // Measured from the origin, so parts at negative coordinates add nothing. Coordinates are
  // inclusive, hence the 1: an object reaching x = 99 gives a right side of 100.
  TRect r{0, 0, 0, 0};
  for (int32_t h : fVS.Obj) {
    const TIEVObject& o = fVS.ObjHeap[size_t(h)];
    r.Right = std::max(r.Right, std::max(o.x1, o.x2) + 1);
    r.Bottom = std::max(r.Bottom, std::max(o.y1, o.y2) + 1);
  }
  return r;
}

// ---- Drawing order ----

void TVevozAdVect::moveInOrder(int32_t hobj, int32_t refobj, bool Above) {
  const int32_t pos = GetIndexFromObj(hobj);
  if (pos < 0) return;
  // Here this handle means a single step past the neighbour. With the order 4, 7, 9, moving 4 up
  // takes 7 as reference and gives 7, 4, 9. At the end of the order there is no neighbour, and the
  // -1 sends the object to the very front or back.
  if (refobj == IEV_PREVIOUS_INSERTED_OBJECT) {
    const int32_t next = Above ? pos + 1 : pos - 1;
    refobj = GetObjFromIndex(next);
  }
  // A reference that is not in the order (the moved object included) names no place: nothing moves.
  if (refobj >= 0 && (refobj == hobj || GetIndexFromObj(refobj) < 0)) {
    if (!Above) return;
  }
  fVS.Obj.erase(fVS.Obj.begin() + pos);
  if (refobj < 0) {
    if (Above)
      fVS.Obj.push_back(hobj);
    else
      fVS.Obj.insert(fVS.Obj.begin(), hobj);
    return;
  }
  // Looked up again after the erase, since a reference behind the removed object has moved down
  // one place.
  const int32_t rpos = GetIndexFromObj(refobj);
  if (rpos < 0) {  // above an object that is not drawn: the bottom
    fVS.Obj.insert(fVS.Obj.begin(), hobj);
    return;
  }
  fVS.Obj.insert(fVS.Obj.begin() + (Above ? rpos + 1 : rpos), hobj);
}

void TVevozAdVect::SetObjFrontOf(int32_t hobj, int32_t refobj) {
  if (hobj == IEV_ALL_SELECTED_OBJECTS) {
    const std::vector<int32_t> sel = fVS.SelObj;
    // Each object goes directly above the reference, so the later ones push the earlier ones up:
    // selecting 1, then 2, above 5 gives 5, 2, 1.
    for (int32_t h : sel) moveInOrder(h, refobj, true);
  } else {
    if (hobj == IEV_PREVIOUS_INSERTED_OBJECT) hobj = int32_t(fVS.ObjHeap.size()) - 1;
    // Called only for its exception on a bad handle. moveInOrder would silently ignore one.
    GetObj(hobj);
    moveInOrder(hobj, refobj, true);
  }
  Update();
}

void TVevozAdVect::SetObjBackTo(int32_t hobj, int32_t refobj) {
  if (hobj == IEV_ALL_SELECTED_OBJECTS) {
    const std::vector<int32_t> sel = fVS.SelObj;
    // Each object goes directly below the reference, so selecting 1, then 2, below 5 gives 1, 2,
    // 5.
    for (int32_t h : sel) moveInOrder(h, refobj, false);
  } else {
    if (hobj == IEV_PREVIOUS_INSERTED_OBJECT) hobj = int32_t(fVS.ObjHeap.size()) - 1;
    GetObj(hobj);
    moveInOrder(hobj, refobj, false);
  }
  Update();
}

// ---- Selection ----

// The flags answer "is it selected" at once; fVS.SelObj keeps the order of selection.
bool TVevozAdVect::isSel(int32_t h) const {
  return h >= 0 && size_t(h) < fVS.SelFlag.size() && fVS.SelFlag[size_t(h)] != 0;
}

void TVevozAdVect::selAppend(int32_t h) {
  // Keeps a handle from entering the list twice, which group selection would otherwise cause
  // because it meets the object itself again among the members.
  if (isSel(h)) return;
  if (fVS.SelFlag.size() <= size_t(h)) fVS.SelFlag.resize(std::max(fVS.ObjHeap.size(), size_t(h) + 1), 0);
  fVS.SelFlag[size_t(h)] = 1;
  fVS.SelObj.push_back(h);
}

void TVevozAdVect::selErase(int32_t h) {
  if (!isSel(h)) return;
  fVS.SelFlag[size_t(h)] = 0;
  eraseValue(fVS.SelObj, h);
}

void TVevozAdVect::selClear() {
  // Resets just the flags of listed handles, which is enough because flags and list are changed
  // together.
  for (int32_t h : fVS.SelObj) fVS.SelFlag[size_t(h)] = 0;
  fVS.SelObj.clear();
}

void TVevozAdVect::selectWithGroup(int32_t h) {
  const TIEVObject& o = fVS.ObjHeap[size_t(h)];
  // An object that can't be selected doesn't bring in its group either.
  if (!o.Style.Contains(ievsSelectable)) return;
  selAppend(h);
  if (o.GroupIndex == 0) return;
  for (int32_t g : fVS.Obj) {
    const TIEVObject& m = fVS.ObjHeap[size_t(g)];
    if (m.GroupIndex == o.GroupIndex && m.Style.Contains(ievsSelectable)) selAppend(g);
  }
}

void TVevozAdVect::unselectWithGroup(int32_t h) {
  // The object itself is dropped whatever its style says, while the group members below are tested
  // for being selectable.
  selErase(h);
  const int32_t g = fVS.ObjHeap[size_t(h)].GroupIndex;
  if (g == 0) return;
  for (int32_t m : fVS.Obj)
    if (fVS.ObjHeap[size_t(m)].GroupIndex == g && fVS.ObjHeap[size_t(m)].Style.Contains(ievsSelectable))
      selErase(m);
}

void TVevozAdVect::AddSelObject(int32_t hobj) {
  if (hobj == IEV_PREVIOUS_INSERTED_OBJECT) hobj = int32_t(fVS.ObjHeap.size()) - 1;
  objRef(hobj);
  if (hobj < 0 || isSel(hobj)) return;
  selectWithGroup(hobj);
  raiseSelectObject();
  Update();
}

void TVevozAdVect::UnSelObject(int32_t hobj) {
  if (hobj == IEV_PREVIOUS_INSERTED_OBJECT) hobj = int32_t(fVS.ObjHeap.size()) - 1;
  objRef(hobj);
  if (hobj < 0) return;
  // Remembered beforehand, so that no event is raised for an object that wasn't selected.
  const bool was = isSel(hobj);
  unselectWithGroup(hobj);
  if (was) raiseSelectObject();
}

void TVevozAdVect::SelAllObjects() {
  selClear();
  // Sized once rather than grown object by object.
  fVS.SelObj.reserve(fVS.Obj.size());
  if (fVS.SelFlag.size() < fVS.ObjHeap.size()) fVS.SelFlag.resize(fVS.ObjHeap.size(), 0);
  for (int32_t h : fVS.Obj) {
    const TIEVObject& o = fVS.ObjHeap[size_t(h)];
    const int32_t l = std::min(o.x1, o.x2), t = std::min(o.y1, o.y2);
    const int32_t r = std::max(o.x1, o.x2), b = std::max(o.y1, o.y2);
    // Objects reaching into negative or far coordinates aren't picked themselves, but can still
    // come in as group members of one that is.
    if (l >= 0 && t >= 0 && r <= IEVFarCoord && b <= IEVFarCoord) selectWithGroup(h);
  }
  raiseSelectObject();
  Update();
}

void TVevozAdVect::UnSelAllObjects() {
  selClear();
  raiseSelectObject();
  Update();
}

bool TVevozAdVect::IsSelObject(int32_t hobj) const {
  // With an empty heap the handle becomes -1, which isSel answers with false.
  if (hobj == IEV_PREVIOUS_INSERTED_OBJECT) hobj = int32_t(fVS.ObjHeap.size()) - 1;
  return isSel(hobj);
}

int32_t TVevozAdVect::GetSelObjects(int32_t idx) const {
  return idx >= 0 && idx < int32_t(fVS.SelObj.size()) ? fVS.SelObj[size_t(idx)] : -1;
}

void TVevozAdVect::GroupObjects(bool bSelectedOnly) {
  int32_t top = 0;
  // The highest index is sought among all objects even when only the selection is grouped, so the
  // new group can't merge with an existing one. Without groups the index is 1000, and with 1000 in
  // use it is 1001.
  for (int32_t h : fVS.Obj) top = std::max(top, fVS.ObjHeap[size_t(h)].GroupIndex);
  const int32_t g = std::max(1000, top + 1);
  for (int32_t h : bSelectedOnly ? fVS.SelObj : fVS.Obj) fVS.ObjHeap[size_t(h)].GroupIndex = g;
}

void TVevozAdVect::UngroupObjects(bool bSelectedOnly) {
  for (int32_t h : bSelectedOnly ? fVS.SelObj : fVS.Obj) fVS.ObjHeap[size_t(h)].GroupIndex = 0;
}

int32_t TVevozAdVect::GetObjGroupIndex(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  return o ? o->GroupIndex : 0;
}

void TVevozAdVect::SetObjGroupIndex(int32_t hobj, int32_t v) {
  TIEVObject* o = GetObj(hobj);
  if (!o) return;
  o->GroupIndex = v;
  // Index 0 means no group, so there are no members whose selection has to be matched.
  if (hobj < 0 || v == 0) {
    changed(hobj);
    return;
  }
  // A selected object that joins a group brings the group's selectable members into the selection.
  if (isSel(hobj)) {
    selectWithGroup(hobj);
  } else {
    for (int32_t h : fVS.Obj) {
      if (fVS.ObjHeap[size_t(h)].GroupIndex != v) continue;
      if (isSel(h)) AddSelObject(hobj);
      break;
    }
  }
  changed(hobj);
}
