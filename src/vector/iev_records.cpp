// One object record of the object stream: written field by field at the current version, read
// at any accepted version. The clipboard and undo share this record with the IEV files.
#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "components/vevozad_io.h"
#include "platform/rtl/errors.h"
#include "vector/extended_object.h"
#include "vector/iev_format.h"
#include "vector/vect_view.h"

namespace {

// Groups nest: deeper than this is damage, not a drawing.
constexpr int32_t kMaxGroupDepth = 32;
// A group's count is read with a plain I32 and not with Count, so this cap is what bounds it
// before its members are read.
constexpr int32_t kMaxGroupCount = 100000;

// Writer and reader both choose the text block by this test, so a kind added here changes the
// stored layout of that kind.
bool hasTextFields(TIEVObjectKind k) {
  return k == iekTEXT || k == iekLINELABEL || k == iekEXTENDED;
}

// An enumeration byte from the stream; values the enumeration does not have read as its first.
template <typename E>
E enumFrom(uint8_t b, int Last) {
  // Last has to be the highest value of the enumeration: one added behind it without a change at
  // the calls would be written, but read back as 0.
  return E(b <= Last ? b : 0);
}

// The stored character format: the padding bytes are written as zeros.
void writeCharInfo(TIEVOut& W, const TIECharInfoBytes& c) {
  // Works on a copy, so the object keeps its bytes. Zeroed padding makes equal formats give equal
  // records, whatever the unused bytes held.
  TIECharInfoBytes z = c;
  std::fill(z.begin() + 265, z.begin() + 268, 0);
  std::fill(z.begin() + 278, z.end(), 0);
  W.Bytes(z.data(), z.size());
}

// The order of these writes is the format, and readCommon has to follow it step by step. A new
// field needs a new version character and a test for it in the reader, or older streams would be
// read out of step.
void writeCommon(TIEVOut& W, const TIEVObject& o, int32_t hobj) {
  W.I32(hobj);
  W.I32(o.x1), W.I32(o.y1), W.I32(o.x2), W.I32(o.y2);
  W.U8(uint8_t(o.Kind));
  W.Bool(o.AspectRatio);
  W.U8(uint8_t(o.BlendOperation));
  W.I32(o.Layer);
  W.I32(o.GroupIndex);
  const TIEVSoftShadow& s = o.softShadow.v;
  W.Bool(s.Enabled);
  W.F64(s.Radius);
  W.I32(s.OffsetX()), W.I32(s.OffsetY());
  W.I32(s.Intensity);
  W.U8(s.ShadowColor.b), W.U8(s.ShadowColor.g), W.U8(s.ShadowColor.r);
  W.Str8(o.Name);
  W.I32(o.ID);
  W.I32(int32_t(o.PenColor));
  W.U8(uint8_t(o.PenStyle));
  W.I32(o.PenWidth);
  W.I32(int32_t(o.BrushColor));
  W.U8(uint8_t(o.BrushStyle));
  // The style takes a single byte, of which the reader keeps the low five bits.
  W.U8(uint8_t(o.Style.Bits64()));
  W.I32(o.Transparency);
  W.Bool(o.BoxHighlight);
  W.U8(uint8_t(o.FontQuality));
  // A null pointer or a negative length is stored as length 0 with no bytes after it, which reads
  // back as an object without user data.
  const int32_t udl = o.UserData ? std::max(0, o.UserDataLength) : 0;
  W.I32(udl);
  if (udl > 0) W.Bytes(o.UserData, size_t(udl));
}

const std::u16string& textOf(const TIEVObject& o) {
  static const std::u16string empty;
  return o.Text ? *o.Text : empty;
}

void writeMemo(TIEVOut& W, const TIEVObject& o) {
  W.Text(textOf(o));
  W.Font(o.LogFont ? &*o.LogFont : nullptr);
  W.Bool(bool(o.TextFormatRef));
  if (o.TextFormatRef) {
    const std::vector<int32_t>& ref = *o.TextFormatRef;
    // No count is stored for the references: the reader takes one for each unit of the text. A
    // short list is therefore filled up with 0 and a long one cut, so a text of 5 units with 3
    // references stores those three, then 0 and 0.
    const size_t n = textOf(o).size();
    for (size_t i = 0; i < n; ++i) W.I32(i < ref.size() ? ref[i] : 0);
  }
  W.I32(int32_t(o.TextFormat.size()));
  for (const TIECharInfoBytes& c : o.TextFormat) writeCharInfo(W, c);
  W.Bool(o.FontLocked);
  W.Bool(o.TextAutoSize);
  W.I32(o.LineSpace);
  W.I32(int32_t(o.MemoBorderColor));
  W.U8(uint8_t(o.MemoBorderStyle));
  W.U8(uint8_t(o.TextAlign));
  W.I32(o.MemoFixedHeight);
  W.Bool(o.MemoHasBitmap);
  // The two picture fields exist only behind a set flag, and readMemo tests the same flag before
  // it asks for them.
  if (o.MemoHasBitmap) {
    W.I32(o.BitmapIdx);
    W.Bool(o.BitmapBorder);
  }
  W.F64(o.MemoMarginLeft), W.F64(o.MemoMarginTop), W.F64(o.MemoMarginRight), W.F64(o.MemoMarginBottom);
  W.U8(uint8_t(o.MemoCharsBrushStyle));
}

// Writes the blocks that the kind needs, in a fixed order that the reading side repeats. One kind
// can pass through several: a line label stores its label fields, then the line ends, then the
// text block.
void writeKindFields(TIEVOut& W, const TIEVObject& o) {
  const TIEVObjectKind k = o.Kind;
  if (k == iekLINELABEL) {
    W.I32(int32_t(o.LabelBrushColor));
    W.U8(uint8_t(o.LabelBrushStyle));
    W.U8(uint8_t(o.LabelPosition));
    W.U8(uint8_t(o.LabelBorder));
  }
  if (k == iekLINE || k == iekLINELABEL) {
    W.U8(uint8_t(o.BeginShape)), W.U8(uint8_t(o.EndShape));
    W.I32(o.ShapeWidth), W.I32(o.ShapeHeight);
  }
  if (k == iekARC) W.F64(o.a1), W.F64(o.a2);
  if (k == iekBITMAP) {
    W.I32(o.BitmapIdx);
    W.Bool(o.BitmapBorder);
    W.Text(textOf(o));
  }
  if (hasTextFields(k)) {
    W.U8(uint8_t(o.TextAlign));
    W.Bool(o.TextAutoSize);
    W.Text(textOf(o));
    W.Font(o.LogFont ? &*o.LogFont : nullptr);
    // The reader takes exactly this many points of 16 bytes, so the count must agree with the loop
    // below it. Rotation and stretch follow only when there are points; a straight text stores
    // just the 0.
    W.I32(o.CurvedLen());
    for (const TDPoint& p : o.CurvedPos) W.F64(p.X), W.F64(p.Y);
    if (o.CurvedLen() > 0) {
      W.I32(o.CurvedCharRot);
      W.Bool(o.CurvedStretch);
    }
    W.Bool(o.MaintainTextAlignmentOnRotate);
  }
  if (k == iekMEMO) writeMemo(W, o);
  // Stored for every kind, and at this place: after the memo block and before the ruler, polyline
  // and angle blocks.
  W.Bool(o.TextEditable);
  if (k == iekRULER) {
    W.U8(uint8_t(o.RulerUnit)), W.U8(uint8_t(o.RulerType));
    W.Font(o.LogFont ? &*o.LogFont : nullptr);
  }
  if (k == iekPOLYLINE) {
    W.I32(o.PolyPointsCount());
    for (const TPoint& p : o.PolyPoints) W.I32(p.X), W.I32(p.Y);
    W.I32(o.PolyBaseX1), W.I32(o.PolyBaseY1), W.I32(o.PolyBaseX2), W.I32(o.PolyBaseY2);
    W.Bool(o.PolyClosed);
  }
  if (k == iekANGLE) {
    for (const TPoint& p : o.AnglePoints) W.I32(p.X), W.I32(p.Y);
    W.Font(o.LogFont ? &*o.LogFont : nullptr);
  }
}

// The record a reading starts from: every value zero but those with a stated default.
TIEVObject emptyRecord() {
  // What is set here is what a field keeps when the stream's version is too old to hold it. A
  // record of version '<' has no transparency, for instance, and so comes out with 255.
  TIEVObjectValues v;
  std::memset(static_cast<void*>(&v), 0, sizeof v);
  TIEVObject r(v);
  r.BitmapIdx = -1;
  r.Transparency = 255;
  r.FontLocked = true;
  r.CurvedStretch = true;
  r.CurvedCharRot = -10;
  r.TextEditable = true;
  // Streams before '=' store no shadow switch, radius or offsets, so their objects keep the radius
  // 3 and the offsets 2 and 2 set below.
  const TIEVSoftShadow fresh;
  r.softShadow->Assign(&fresh);
  r.softShadow->Radius = 3.0;
  r.softShadow->SetOffsetX(2);
  r.softShadow->SetOffsetY(2);
  return r;
}

} // namespace

// Appends one record: the common fields, the block of its kind and, for an extended object, its
// class name and data. The record has no length of its own, so loadRecord must use up exactly
// these bytes or the records after it are read from the wrong place.
void TVevozAdVect::saveRecord(TIEVOut& W, int32_t hobj) {
  const TIEVObject& o = objRef(hobj);
  writeCommon(W, o, hobj);
  if (o.Kind == iekNONE) {
    // A record of no kind would read as a group: store it as a group with no members.
    W.I32(0);
    // From version 'J' on the group branch of loadRecord takes this flag after the count and drops
    // it, so it has to be written here as well.
    W.Bool(o.TextEditable);
    return;
  }
  writeKindFields(W, o);
  if (o.Kind != iekEXTENDED) return;
  // Without its registered name the class's data could not be read past: such an instance is
  // stored as an extended record without data.
  std::string name;
  if (o.extendedObject) {
    const TIEExtendedObject& instance = *o.extendedObject;
    // The name registered for the instance's actual type comes first and its own ClassName is the
    // fallback. Either way the name must be registered, or only the 0 flag is stored.
    name = IEExtendedObjectClassName(typeid(instance));
    if (name.empty()) name = o.extendedObject->ClassName;
  }
  const bool stored = !name.empty() && IEExtendedObjectRegistered(name);
  W.Bool(stored);
  if (!stored) return;
  W.Str8(name);
  // The class's bytes are appended without a length. Its LoadFromStream therefore has to stop
  // exactly where its SaveToStream ended.
  TMemoryStream m;
  o.extendedObject->SaveToStream(&m);
  W.Bytes(m.Memory(), size_t(m.Size()));
}

// Writes bare records: no header, no count, no pictures and no compression. Whoever reads them
// back has to know the version and how many there are. The records are built in memory first, so
// an exception while building them leaves Stream as it was.
void TVevozAdVect::SaveObjectToStream(TStream* Stream, int32_t hobj) {
  TIEVOut W;
  if (hobj == IEV_ALL_OBJECTS) {
    for (int32_t h : fVS.Obj) saveRecord(W, h);
  } else {
    saveRecord(W, hobj);
  }
  Stream->WriteBuffer(W.B.data(), int64_t(W.B.size()));
}

// ---- Reading ----

int32_t TVevozAdVect::readBitmapIdx(TIEVIn& R, const TIEVReadContext& C) const {
  // The index is read even when it is not wanted, to keep the position right. With an offset of 3
  // a stored 2 means slot 5, and becomes -1 when the pool has 5 slots or fewer. The sum is taken
  // in 64 bits so that a large index cannot wrap.
  const int32_t i = R.I32();
  if (!C.KeepBitmapIndex || i < 0) return -1;
  const int64_t slot = int64_t(i) + C.BitmapIndexOffset;
  // An index past the pool names no picture.
  return slot < int64_t(fVS.Bitmaps.size()) ? int32_t(slot) : -1;
}

void TVevozAdVect::readCommon(TIEVIn& R, uint8_t v, TIEVObject& r) {
  // Versions compare by character code, so '9' comes before ':', '<' before '=', and all of these
  // before 'A'. The stored handle is dropped because addObject gives the object a new one.
  if (v >= '<') R.I32();
  r.x1 = R.I32(), r.y1 = R.I32(), r.x2 = R.I32(), r.y2 = R.I32();
  const uint8_t kind = R.U8();
  // Unlike the other enumerations an unknown kind raises: the kind decides which fields follow, so
  // a replacement value would misread the rest.
  if (kind > iekEXTENDED) IEVCorrupt("unknown object kind");
  r.Kind = TIEVObjectKind(kind);
  if (v >= 'M') r.AspectRatio = R.Bool();
  if (v >= 'R') r.BlendOperation = enumFrom<TIERenderOperation>(R.U8(), ielLuminosity2);
  if (v >= 'S') r.Layer = R.I32();
  if (v >= 'V') r.GroupIndex = R.I32();
  TIEVSoftShadow& s = r.softShadow.v;
  if (v >= '=') {
    s.Enabled = R.Bool();
    s.Radius = R.F64();
    s.SetOffsetX(R.I32());
    s.SetOffsetY(R.I32());
  }
  if (v >= 'O') {
    s.Intensity = R.I32();
    s.ShadowColor.b = R.U8(), s.ShadowColor.g = R.U8(), s.ShadowColor.r = R.U8();
  }
  r.Name = R.Str8();
  r.ID = R.I32();
  r.PenColor = TColor(R.I32());
  r.PenStyle = enumFrom<TPenStyle>(R.U8(), psAlternate);
  r.PenWidth = R.I32();
  r.BrushColor = TColor(R.I32());
  r.BrushStyle = enumFrom<TBrushStyle>(R.U8(), bsDiagCross);
  r.Style = TIEVStyle::FromBits64(R.U8() & 0x1F);  // bits past ievsHideGrips name nothing
  if (v >= '=') r.Transparency = R.I32();
  if (v >= '@') r.BoxHighlight = R.Bool();
  if (v >= 'Q') r.FontQuality = enumFrom<TIEFontQuality>(R.U8(), iefqProof);
  if (v >= 'I') {
    // Count has compared the length with the bytes left before the buffer is sized. The bytes wait
    // in the record until loadRecord hands them to the stored object.
    const int32_t n = R.Count(1, "user data longer than the stream");
    r.OwnedUserData.resize(size_t(n));
    R.Bytes(r.OwnedUserData.data(), n);
  }
}

void TVevozAdVect::readMemo(TIEVIn& R, const TIEVReadContext& C, TIEVObject& r) {
  const uint8_t v = C.Version;
  const bool wide = v >= 'U';
  r.Text = R.Text(wide);
  LOGFONTW f;
  if (R.Font(wide, f)) r.LogFont = f;
  // Before 'C' there was no flag and the references were always stored, so their presence is
  // assumed.
  const bool hasRef = v >= 'C' ? R.Bool() : true;
  std::vector<int32_t> ref;
  if (hasRef) {
    const size_t n = r.Text->size();
    // The number of references comes from the text just read, so the text has to be read first.
    // The check stands before the allocation.
    R.Need(int64_t(n) * 4, "character formats longer than the stream");
    ref.resize(n);
    for (size_t i = 0; i < n; ++i) ref[i] = R.I32();
  }
  const int32_t m = R.Count(IEVCharInfoSize, "character formats longer than the stream");
  r.TextFormat.resize(size_t(m));
  for (TIECharInfoBytes& c : r.TextFormat) R.Bytes(c.data(), IEVCharInfoSize);
  // A reference to a format the record does not hold takes the first.
  for (int32_t& i : ref)
    if (i < 0 || i >= m) i = 0;
  // Moved in only after the loop has brought each index into range. When m is 0 all of them are 0
  // beside an empty table.
  if (hasRef) r.TextFormatRef = std::move(ref);
  r.FontLocked = R.Bool();
  r.TextAutoSize = R.Bool();
  r.LineSpace = R.I32();
  r.MemoBorderColor = TColor(R.I32());
  r.MemoBorderStyle = enumFrom<TPenStyle>(R.U8(), psAlternate);
  r.TextAlign = enumFrom<TIEAlignment>(R.U8(), iejJustify);
  r.MemoFixedHeight = R.I32();
  // Before 'I' the flag stays false from the empty record, so no picture fields are looked for.
  if (v >= 'I') r.MemoHasBitmap = R.Bool();
  if (r.MemoHasBitmap) {
    r.BitmapIdx = readBitmapIdx(R, C);
    if (v >= 'B') r.BitmapBorder = R.Bool();
  }
  if (v >= 'H') {
    r.MemoMarginLeft = R.F64(), r.MemoMarginTop = R.F64();
    r.MemoMarginRight = R.F64(), r.MemoMarginBottom = R.F64();
  }
  if (v >= 'L') r.MemoCharsBrushStyle = enumFrom<TBrushStyle>(R.U8(), bsDiagCross);
}

// Each test skips a field that the version did not store yet. A version '8' text, for example, has
// its alignment, the narrow text and the font, and nothing more.
void TVevozAdVect::readTextFields(TIEVIn& R, uint8_t v, TIEVObject& r) {
  const bool wide = v >= 'U';
  if (v >= '4') r.TextAlign = enumFrom<TIEAlignment>(R.U8(), iejJustify);
  if (v >= '9') r.TextAutoSize = R.Bool();
  r.Text = R.Text(wide);
  LOGFONTW f;
  if (R.Font(wide, f)) r.LogFont = f;
  if (v >= '?') {
    // A point is two doubles, hence 16 bytes.
    const int32_t n = R.Count(16, "curve points longer than the stream");
    r.CurvedPos.resize(size_t(n));
    for (TDPoint& p : r.CurvedPos) p.X = R.F64(), p.Y = R.F64();
    if (n > 0) {
      r.CurvedCharRot = R.I32();
      // A curved text of version 'V' stops after the rotation and keeps the stretch that the empty
      // record switched on.
      if (v >= 'W') r.CurvedStretch = R.Bool();
    }
  }
  if (v >= 'T') r.MaintainTextAlignmentOnRotate = R.Bool();
}

// Mirrors writeKindFields block for block, with a version test where a field or block came later.
// Fields that are skipped keep their values from emptyRecord.
void TVevozAdVect::readKindFields(TIEVIn& R, const TIEVReadContext& C, TIEVObject& r) {
  const uint8_t v = C.Version;
  const TIEVObjectKind k = r.Kind;
  if (k == iekLINELABEL) {
    r.LabelBrushColor = TColor(R.I32());
    r.LabelBrushStyle = enumFrom<TBrushStyle>(R.U8(), bsDiagCross);
    r.LabelPosition = enumFrom<TIELabelPos>(R.U8(), ielEnd);
    if (v >= 'P') r.LabelBorder = enumFrom<TIELabelBorder>(R.U8(), ielEllipse);
  }
  if (k == iekLINE || k == iekLINELABEL) {
    r.BeginShape = enumFrom<TIEVArrowShape>(R.U8(), iesOutArrow);
    r.EndShape = enumFrom<TIEVArrowShape>(R.U8(), iesOutArrow);
    r.ShapeWidth = R.I32(), r.ShapeHeight = R.I32();
  }
  if (k == iekARC) r.a1 = R.F64(), r.a2 = R.F64();
  if (k == iekBITMAP) {
    r.BitmapIdx = readBitmapIdx(R, C);
    if (v >= 'B') r.BitmapBorder = R.Bool();
    if (v >= 'F') r.Text = R.Text(v >= 'U');
  }
  if (hasTextFields(k)) readTextFields(R, v, r);
  if (k == iekMEMO) readMemo(R, C, r);
  if (v >= 'J') r.TextEditable = R.Bool();
  if (k == iekRULER && v >= '5') {
    r.RulerUnit = enumFrom<TIEUnits>(R.U8(), ieuMiles);
    r.RulerType = enumFrom<TIEVRulerType>(R.U8(), iertQuoteEnd);
    LOGFONTW f;
    // The version test has to come first: Font takes a flag byte from the stream, and older
    // records have none to give.
    if (v >= 'A' && R.Font(v >= 'U', f)) r.LogFont = f;
    // Covers both cases without a font: a version before 'A' and a stored flag of 0.
    if (!r.LogFont) r.LogFont = defaultMeasureFont(12);
  }
  if (k == iekPOLYLINE && v >= '8') {
    // A point is two 32-bit integers, hence 8 bytes.
    const int32_t n = R.Count(8, "polyline points longer than the stream");
    r.PolyPoints.resize(size_t(n));
    for (TPoint& p : r.PolyPoints) p.X = R.I32(), p.Y = R.I32();
    r.PolyBaseX1 = R.I32(), r.PolyBaseY1 = R.I32(), r.PolyBaseX2 = R.I32(), r.PolyBaseY2 = R.I32();
    if (v >= ';') r.PolyClosed = R.Bool();
  }
  if (k == iekANGLE) {
    if (v >= ':')
      for (TPoint& p : r.AnglePoints) p.X = R.I32(), p.Y = R.I32();
    LOGFONTW f;
    if (v >= 'K' && R.Font(v >= 'U', f)) r.LogFont = f;
    if (!r.LogFont) r.LogFont = defaultMeasureFont(10);
  }
}

LOGFONTW TVevozAdVect::defaultMeasureFont(int32_t Height) const {
  // Starts from the font of the new-object template, when it has one, so that weight, style and
  // character set carry over; only height and face are replaced.
  LOGFONTW f = fVS.NewObj.LogFont ? *fVS.NewObj.LogFont : LOGFONTW();
  f.lfHeight = Height;
  // The whole face is cleared first because the copy writes five letters and no terminator, and a
  // longer old name would show behind them.
  std::fill(std::begin(f.lfFaceName), std::end(f.lfFaceName), u'\0');
  std::copy_n(u"Arial", 5, f.lfFaceName);
  return f;
}

void TVevozAdVect::readExtended(TIEVIn& R, uint8_t v, TIEVObject& r) {
  // Before 'N', or with a flag of 0, nothing more is stored and the object stays without an
  // instance.
  if (v < 'N' || !R.Bool()) return;
  const std::string name = R.Str8();
  std::unique_ptr<TIEExtendedObject> x = IECreateExtendedObject(name);
  // Its data carry no length: without the class nothing after them can be found.
  if (!x) throw EIEException("File stream is corrupt");
  x->Parent = this;
  x->Initialize();
  // The view starts at the beginning of the block and not at the current position, so positions in
  // the view and in R are the same numbers.
  TIEVMemoryView m(R.Data(), R.Pos() + R.Left());
  m.SetPosition(R.Pos());
  if (!x->LoadFromStream(&m)) throw EIEException("File stream is corrupt");
  // Goes on where the class stopped reading. A position behind the block is pulled back to its
  // end, so Left() cannot turn negative.
  R.SetPos(std::min<int64_t>(m.Position(), R.Pos() + R.Left()));
  r.extendedObject = std::move(x);
}

// Reads one record and returns the handle of the object it added. A group adds no object of its
// own: its members are added one by one and the result is IEV_NONE.
int32_t TVevozAdVect::loadRecord(TIEVIn& R, const TIEVReadContext& C, int32_t Depth) {
  const uint8_t v = C.Version;
  TIEVObject r = emptyRecord();
  readCommon(R, v, r);
  if (r.Kind == iekNONE) {
    const int32_t n = R.I32();
    // The outermost record has depth 0, so groups are accepted at depths 0 to 31 and one at 32
    // raises.
    if (n < 0 || n > kMaxGroupCount || Depth >= kMaxGroupDepth) {
      if (IO()) IO()->SetAborting(true);
      throw EIEException("File stream is corrupt");
    }
    if (v >= 'J') R.Bool();
    TIEVReadContext inner = C;
    // Members keep their picture index even when the caller asked to drop it for the record
    // itself; the offset still applies.
    inner.KeepBitmapIndex = true;
    for (int32_t i = 0; i < n; ++i) loadRecord(R, inner, Depth + 1);
    return IEV_NONE;
  }
  readKindFields(R, C, r);
  if (r.Kind == iekEXTENDED) readExtended(R, v, r);
  const int32_t h = addObject(r);
  TIEVObject& o = fVS.ObjHeap[size_t(h)];
  // UserData has to point into the buffer that the stored object owns, so the bytes are moved
  // there first and the pointer and length are taken afterwards.
  if (!r.OwnedUserData.empty()) {
    o.OwnedUserData = std::move(r.OwnedUserData);
    o.UserData = o.OwnedUserData.data();
    o.UserDataLength = int32_t(o.OwnedUserData.size());
  }
  return h;
}

// Reads a single record, with its members if it is a group. The version comes from the caller
// because bare records do not store one.
int32_t TVevozAdVect::LoadObjectFromStream(TStream* Stream, char Version, bool KeepBitmapIndex,
                                           int32_t BitmapIndexOffset) {
  const uint8_t v = uint8_t(Version);
  if (!IEVVersionAccepted(v)) throw EIEException("File stream is corrupt: unknown version");
  const TIEVReadContext C{v, KeepBitmapIndex, BitmapIndexOffset};
  const int64_t start = Stream->Position();
  // Read from memory: a memory stream in place, any other stream through a copy of what is left.
  std::vector<uint8_t> copy;
  const uint8_t* data;
  int64_t size;
  int64_t base = 0;
  // In place, reader and stream positions are equal and base is 0. A copy begins at the stream's
  // position: from 100, base is 100, the reader starts at 0, and after a record of 40 bytes the
  // stream is set to 140.
  if (auto* m = dynamic_cast<TCustomMemoryStream*>(Stream)) {
    data = static_cast<const uint8_t*>(m->Memory());
    size = m->Size();
  } else {
    // A position behind the end gives an empty copy, and the first field read from it then raises.
    copy.resize(size_t(std::max<int64_t>(0, Stream->Size() - start)));
    Stream->ReadBuffer(copy.data(), int64_t(copy.size()));
    data = copy.data();
    size = int64_t(copy.size());
    base = start;
  }
  TIEVIn R(data, size);
  R.SetPos(start - base);
  // Making the copy moved the stream to its end. This puts it right behind the bytes used, or
  // where reading stopped when an exception passes through.
  struct TSetBack {
    TStream* S;
    TIEVIn& R;
    int64_t base;
    ~TSetBack() { S->SetPosition(base + R.Pos()); }
  } setBack{Stream, R, base};
  return loadRecord(R, C, 0);
}
