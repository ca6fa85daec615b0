// The two annotation kinds of the image parameters as objects of a vector view: the standard
// annotations (tag 32932) one object each and back, the program's own block as an object stream.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/params_view.h"
#include "core/message_words.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "io/annot_convert.h"
#include "io/imaging_annot.h"
#include "io/io_params_containers.h"
#include "io/layer_stream.h"
#include "platform/gui/rtf_text.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/unicode.h"
#include "vector/vect_view.h"

namespace {

using ieannot::BlockOf;
using ieannot::FromColor;
using ieannot::Ordered;
using ieannot::ToColor;

// The creation scale of annotation texts: font heights are stored in 1/7500 of the scale unit.
constexpr double kTextScale = 7500.0 / 1000.0;

// Target, or for none the view attached to the I/O component that owns Params, when it is a
// vector view.
TVevozAdVect* RequireVect(TVevozAdVect* Target, const TIOParams* Params) {
  // The cast gives null both for no attached view and for a view of another class, so one check
  // covers both and callers never get null.
  if (!Target) Target = dynamic_cast<TVevozAdVect*>(IEParamsAttachedView(Params));
  if (!Target) throw EIEException("Target not a TVevozAdVect");
  return Target;
}


// Reading and writing both ask this setting, so bytes written under one value are misread under
// the other.
bool Utf8Texts() {
  return IEGlobalSettings()->UTF8EncodeImagingAnnot();
}

// Annotation text bytes (UTF-8 or Windows-1252 by the setting) as the text of an object.
std::u16string DecodeText(const std::string& Bytes) {
  return IEUtf8ToUtf16(Utf8Texts() ? Bytes : IEAnsiToUtf8(Bytes, 1252));
}

// One UTF-16 unit as a Windows-1252 byte; '?' for what the code page lacks.
char AnsiByte(char16_t C) {
  // ASCII and 0xA0 to 0xFF have the same number in both sets; only 0x80 to 0x9F need the search.
  // Half of a surrogate pair is looked up alone, so a character outside the basic plane becomes
  // two question marks.
  if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) return char(C);
  for (int b = 0x80; b < 0xA0; ++b)
    if (IERtfCodePageChar(1252, uint8_t(b)) == char32_t(C)) return char(b);
  return '?';
}

std::string EncodeText(const std::u16string& Text) {
  if (Utf8Texts()) return IEUtf16ToUtf8(Text);
  std::string out;
  out.reserve(Text.size());
  for (char16_t c : Text)
    out.push_back(AnsiByte(c));
  return out;
}

// A line feed not already after a carriage return becomes CR LF.
std::u16string WithCrLf(const std::u16string& Text) {
  // For example "a\nb\r\n" becomes "a\r\nb\r\n". A carriage return standing alone is left as it
  // is.
  std::u16string out;
  out.reserve(Text.size() + Text.size() / 8);
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == u'\n' && (i == 0 || Text[i - 1] != u'\r')) out.push_back(u'\r');
    out.push_back(Text[i]);
  }
  return out;
}

// Capped so that a large unsigned size does not turn negative as a pen width.
int32_t LineSize(uint32_t Size) {
  return int32_t(std::min<uint32_t>(Size, 0x7FFFFFFF));
}

// Type 10 carries its background in rgbColor1 and its text colour in rgbColor2. The other text
// types carry the text colour in rgbColor1 and get a clear brush. TextFields writes the same
// arrangement back.
void AddMemo(TVevozAdVect* V, const TIEImagingObject& O) {
  const OIAN_MARK_ATTRIBUTES& a = O.attrib;
  const bool note = a.uType == 10;
  const int32_t h = V->AddNewObject(iekMEMO, a.lrBounds, ToColor(note ? a.rgbColor2 : a.rgbColor1));
  V->SetObjBrushColor(h, note ? ToColor(a.rgbColor1) : clWhite);
  V->SetObjBrushStyle(h, note ? bsSolid : bsClear);
  V->SetObjMemoBorderStyle(h, psClear);
  // The sign is turned and the scale removed: lfHeight 90 gives -(90 / 7.5) = -12. TextFields
  // reverses it, -12 back to 90.
  V->SetObjFontHeight(h, -int32_t(std::trunc(a.lfFont.lfHeight / kTextScale)));
  const char* face = a.lfFont.lfFaceName.data();
  // The name may fill the whole array without a terminator, so the length is bounded by the array.
  // An empty name leaves the object's font name alone.
  const std::string faceName(face, strnlen(face, a.lfFont.lfFaceName.size()));
  if (!faceName.empty()) V->SetObjFontName(h, IEUtf8ToUtf16(IEAnsiToUtf8(faceName, 1252)));
  TFontStyles st;
  if (a.lfFont.lfWeight >= 700) st.Include(fsBold);
  if (a.lfFont.lfItalic) st.Include(fsItalic);
  if (a.lfFont.lfUnderline) st.Include(fsUnderline);
  if (a.lfFont.lfStrikeOut) st.Include(fsStrikeOut);
  V->SetObjFontStyles(h, st);
  V->SetObjTextAlign(h, iejLeft);
  V->SetObjFontLocked(h, true);
  V->SetObjText(h, DecodeText(O.text));
}

// A mark's point (relative to its bounds) in the image, held to the 32-bit range: the file's
// numbers may lie anywhere in it.
int32_t At(int32_t Origin, int32_t Offset) { return ClampToInt32(int64_t(Origin) + Offset); }

// Adds at most one object, chosen by uType. Marks that lack their picture or points are turned
// away before AddNewObject, so no empty object stays in the view.
void AddAnnotationObject(TVevozAdVect* V, const TIEImagingObject& O) {
  const OIAN_MARK_ATTRIBUTES& a = O.attrib;
  const TRect& b = a.lrBounds;
  // PenFields reads this back with a limit of 200, so 127 returns as highlighted and 255 as plain.
  const int32_t transparency = a.bHighlighting ? 127 : 255;
  switch (a.uType) {
  case 1: {
    if (!O.image) return;
    const int32_t h = V->AddNewObject(iekBITMAP, b, clBlack);
    V->SetObjBitmap(h, O.image.get());
    return;
  }
  case 3: {
    if (O.points.size() < 2) return;
    // The rectangle runs from the first point to the second and is not put in order, which keeps
    // the direction of the line. Further points are ignored.
    const TRect r{At(b.Left, O.points[0].X), At(b.Top, O.points[0].Y), At(b.Left, O.points[1].X),
                  At(b.Top, O.points[1].Y)};
    const int32_t h = V->AddNewObject(iekLINE, r, ToColor(a.rgbColor1));
    V->SetObjPenStyle(h, psSolid);
    V->SetObjPenWidth(h, LineSize(a.uLineSize));
    V->SetObjBeginShape(h, iesNone);
    V->SetObjEndShape(h, iesNone);
    V->SetObjTransparency(h, transparency);
    return;
  }
  case 4: {
    if (O.points.empty()) return;
    const int32_t h = V->AddNewObject(iekPOLYLINE, b, ToColor(a.rgbColor1));
    std::vector<TPoint> pts;
    pts.reserve(O.points.size());
    // Mark points are relative to the bounds, while the object takes image coordinates. FromObject
    // subtracts the same origin again.
    for (const TPoint& p : O.points)
      pts.push_back({At(b.Left, p.X), At(b.Top, p.Y)});
    V->SetObjPolylinePoints(h, pts);
    V->SetObjPenStyle(h, psSolid);
    V->SetObjPenWidth(h, LineSize(a.uLineSize));
    V->SetObjTransparency(h, transparency);
    return;
  }
  case 5:
  case 6: {
    const int32_t h = V->AddNewObject(iekBOX, b, ToColor(a.rgbColor1));
    // Type 5 is an outline with a clear brush, type 6 a filled area without a pen. Both take their
    // colour from rgbColor1, and highlighting is a flag of the box rather than a transparency.
    if (a.uType == 5) {
      V->SetObjPenWidth(h, LineSize(a.uLineSize));
      V->SetObjPenStyle(h, psSolid);
      V->SetObjBrushStyle(h, bsClear);
    } else {
      V->SetObjBrushColor(h, ToColor(a.rgbColor1));
      V->SetObjBrushStyle(h, bsSolid);
      V->SetObjPenStyle(h, psClear);
    }
    V->SetObjBoxHighLight(h, a.bHighlighting != 0);
    return;
  }
  case 7:
  case 8:
  case 9:
  case 10:
    AddMemo(V, O);
    return;
  default:
    return; // kept in the list, nothing to show
  }
}

// Shared by lines and polylines. A negative pen width is stored as 0, because the field is
// unsigned.
void PenFields(const TVevozAdVect* V, int32_t h, OIAN_MARK_ATTRIBUTES& a) {
  a.rgbColor1 = FromColor(V->GetObjPenColor(h));
  a.uLineSize = uint32_t(std::max(0, V->GetObjPenWidth(h)));
  a.bHighlighting = V->GetObjTransparency(h) < 200;
}

// Expects lrBounds to be set already, since it may extend them. The brush alone decides the type,
// so marks read as type 8 or 9 are written as 7, or as 10 once they have a background.
void TextFields(const TVevozAdVect* V, int32_t h, TIEImagingObject& O) {
  OIAN_MARK_ATTRIBUTES& a = O.attrib;
  if (V->GetObjBrushStyle(h) != bsClear) {
    a.uType = 10;
    a.rgbColor1 = FromColor(V->GetObjBrushColor(h));
    a.rgbColor2 = FromColor(V->GetObjPenColor(h));
  } else {
    a.uType = 7;
    a.rgbColor1 = FromColor(V->GetObjPenColor(h));
  }
  const int32_t height = V->GetObjFontHeight(h);
  // An auto-sized text gets one font height more at the bottom: with height -12 the bounds grow by
  // 12. The absolute value is needed as heights may be negative.
  if (V->GetObjKind(h) == iekTEXT && V->GetObjTextAutoSize(h)) a.lrBounds.Bottom += std::abs(height);
  a.lfFont.lfHeight = -int32_t(std::trunc(height * kTextScale));
  const TFontStyles st = V->GetObjFontStyles(h);
  // Only two weights are written; AddMemo takes 700 and above as bold.
  a.lfFont.lfWeight = st.Contains(fsBold) ? 700 : 400;
  a.lfFont.lfItalic = st.Contains(fsItalic);
  a.lfFont.lfUnderline = st.Contains(fsUnderline);
  a.lfFont.lfStrikeOut = st.Contains(fsStrikeOut);
  const std::u16string face = V->GetObjFontName(h);
  // Stops one short of the array, which leaves the last byte for the terminator. A longer name is
  // cut.
  for (size_t i = 0; i < face.size() && i < a.lfFont.lfFaceName.size() - 1; ++i)
    a.lfFont.lfFaceName[i] = AnsiByte(face[i]);
  // Line ends are converted before encoding, while the text is still whole UTF-16 units.
  O.text = EncodeText(WithCrLf(V->GetObjText(h)));
}

// The annotation of one object; false for the kinds no annotation stands for.
bool FromObject(const TVevozAdVect* V, int32_t h, TIEImagingObject& O) {
  // O must be fresh: fields that do not apply to the kind are not reset. On false it may be partly
  // filled, and the caller drops it.
  OIAN_MARK_ATTRIBUTES& a = O.attrib;
  a.dwReserved4 = 0x000FF83F;
  a.bVisible = 1;
  const TRect r = V->GetObjRect(h);
  // The bounds are ordered but r is kept as it was for the line's ends. A line from (100, 50) to
  // (20, 80) has its origin at (20, 50) and the points (80, 0) and (0, 30).
  a.lrBounds = Ordered(r);
  switch (V->GetObjKind(h)) {
  case iekLINE:
    a.uType = 3;
    O.points = {{r.Left - a.lrBounds.Left, r.Top - a.lrBounds.Top},
                {r.Right - a.lrBounds.Left, r.Bottom - a.lrBounds.Top}};
    PenFields(V, h, a);
    return true;
  case iekBOX:
    // A filled box is written as type 6 with the brush colour only; its border colour and width
    // have no place there.
    if (V->GetObjBrushStyle(h) != bsClear) {
      a.uType = 6;
      a.rgbColor1 = FromColor(V->GetObjBrushColor(h));
    } else {
      a.uType = 5;
      a.rgbColor1 = FromColor(V->GetObjPenColor(h));
      a.uLineSize = uint32_t(std::max(0, V->GetObjPenWidth(h)));
    }
    a.bHighlighting = V->GetObjBoxHighLight(h);
    return true;
  case iekBITMAP: {
    TIEBitmap* bmp = V->GetObjBitmap(h);
    if (!bmp) return false;
    a.uType = 1;
    // The annotation gets a bitmap of its own, so it does not depend on the object staying in the
    // view.
    auto copy = std::make_shared<TIEBitmap>();
    copy->Assign(bmp);
    O.image = std::move(copy);
    return true;
  }
  case iekTEXT:
  case iekMEMO:
    TextFields(V, h, O);
    return true;
  case iekPOLYLINE: {
    a.uType = 4;
    const int32_t n = V->GetObjPolylinePointsCount(h);
    O.points.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
      // Made relative to the ordered bounds, the counterpart of the shift in AddAnnotationObject.
      const TPoint p = V->GetObjPolylinePoints(h, i);
      O.points.push_back({p.X - a.lrBounds.Left, p.Y - a.lrBounds.Top});
    }
    PenFields(V, h, a);
    return true;
  }
  default:
    return false; // ellipses, arcs, rulers, angles, labels and extended objects
  }
}

} // namespace

// ---------------------------------------------------------------- TIEImagingAnnot

void TIEImagingAnnot::CopyToTVevozAdVect(TVevozAdVect* Target) const {
  // Objects are added to those the view already holds; nothing is removed first.
  Target = RequireVect(Target, fParent);
  for (const TIEImagingObject& o : fObjects)
    AddAnnotationObject(Target, o);
}

void TIEImagingAnnot::CopyFromTVevozAdVect(TVevozAdVect* Target) {
  // The view is resolved before the list is cleared, so the exception for a missing view leaves
  // the annotations as they were.
  Target = RequireVect(Target, fParent);
  fObjects.clear();
  // Index order is kept in the list. Each index is first turned into the handle that the object
  // getters take.
  for (int32_t i = 0; i < Target->ObjectsCount(); ++i) {
    TIEImagingObject o;
    if (FromObject(Target, Target->GetObjFromIndex(i), o)) fObjects.push_back(std::move(o));
  }
}

// ---------------------------------------------------------------- TIEVevozAdAnnot

void TIEVevozAdAnnot::CopyFromTVevozAdVect(TVevozAdVect* Target) {
  Target = RequireVect(Target, fParent);
  TMemoryStream m;
  // The stream is written before the old block is dropped, so an exception while saving leaves the
  // block and its flag unchanged.
  Target->SaveToStreamIEV(&m, IEV_ALL_OBJECTS);
  fData.clear();
  // The flag must match the data: it tells the readers below whether the block is an object stream
  // or a layer stream.
  fIEVectObjects = true;
  fData = BlockOf(m);
}

void TIEVevozAdAnnot::CopyToTVevozAdVect(TVevozAdVect* Target) const {
  // A missing vector view raises even when the block is empty; an empty block then adds nothing.
  Target = RequireVect(Target, fParent);
  if (fData.empty()) return;
  TMemoryStream m;
  m.WriteBuffer(fData.data(), int64_t(fData.size()));
  // Writing leaves the position at the end, so it is set back before reading.
  m.SetPosition(0);
  if (fIEVectObjects) {
    if (!Target->LoadFromStreamIEV(&m, false)) throw EIEException("File stream is corrupt");
    return;
  }
  // Layers reach the objects through a view of their own.
  TVevozAdView layers;
  layers.LayersLoadFromStream(&m, false, nullptr);
  Target->CopyAllLayersFrom(&layers, false, true);
}

// For layers the count comes from the stream header alone, with a negative one taken as 0. For
// objects the whole block is loaded into a temporary view and counted there.
int32_t TIEVevozAdAnnot::ObjectsCount() const {
  if (fData.empty()) return 0;
  TMemoryStream m;
  m.WriteBuffer(fData.data(), int64_t(fData.size()));
  m.SetPosition(0);
  try {
    if (!fIEVectObjects) {
      TIELayersStreamHeader h;
      return IEReadLayersStreamHeader(&m, false, nullptr, h) ? std::max(0, h.LayerCount) : 0;
    }
    std::unique_ptr<TVevozAdVect> vect = TVevozAdVect::CreateInternal();
    return vect->LoadFromStreamIEV(&m, false) ? vect->ObjectsCount() : 0;
  } catch (const EIEException&) {
    return 0; // a damaged block holds nothing that can be shown
  }
}

// Objects are loaded into a temporary view and drawn straight onto the target. Layers are merged
// with the target's picture, and the result replaces it.
void TIEVevozAdAnnot::DrawToBitmap(TIEBitmap* target, bool Antialias) const {
  if (!target || fData.empty()) return;
  if (fIEVectObjects) {
    std::unique_ptr<TVevozAdVect> vect = TVevozAdVect::CreateInternal();
    CopyToTVevozAdVect(vect.get());
    vect->SetObjGraphicRender(true);
    vect->DrawObjectsToBitmap(target, Antialias, true);
    return;
  }
  TVevozAdView view;
  CopyToTVevozAdView(&view);
  // The block's background layer stands for the image it was made on: the target takes its place.
  view.IEBitmap()->Assign(target);
  view.LayersSaveMergedTo(target, false);
}
