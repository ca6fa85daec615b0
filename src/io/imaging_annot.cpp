/*
 * Converts between the annotation tag's byte buffer and a list of annotation objects. Loading
 * walks the records in order, gathers named blocks, and completes an object when the next
 * attribute record or the end of the buffer shows that its blocks are all in. Its type then
 * decides which block supplies points, text or image. Saving writes the same kinds of records
 * back. Both directions run the attributes through one field visitor, so the stored order is
 * defined in a single place.
 */
#include "io/imaging_annot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "bitmap/bitmap.h"
#include "bitmap/codec_pixels.h"
#include "core/settings.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"

namespace {

constexpr int32_t kDefaultScale = 7500;

[[noreturn]] void Corrupt(const std::string& What) {
  throw EIEException("Annotation buffer is corrupt: " + What);
}

// Reads little-endian values from a block; never past its end.
class TAnnotReader {
public:
  TAnnotReader(const uint8_t* Data, size_t Size) : fData(Data), fSize(Size) {}
  size_t Left() const { return fSize - fPos; }
  size_t Pos() const { return fPos; }
  const uint8_t* Here() const { return fData + fPos; }
  // Compares with the bytes left instead of adding N to the position, so a huge N from a damaged
  // buffer cannot wrap around and pass.
  void Need(size_t N, const char* What) const {
    if (N > Left())
      Corrupt(std::string(What) + " needs " + std::to_string(N) + " bytes, " + std::to_string(Left()) +
              " left");
  }
  uint32_t U32(const char* What) {
    Need(4, What);
    const uint32_t v = IEGetLE32(fData + fPos);
    fPos += 4;
    return v;
  }
  int32_t I32(const char* What) { return int32_t(U32(What)); }
  uint8_t U8() { return fData[fPos++]; } // after Need
  void Skip(size_t N, const char* What) {
    Need(N, What);
    fPos += N;
  }

private:
  const uint8_t* fData;
  size_t fSize;
  size_t fPos = 0;
};

class TAnnotWriter {
public:
  std::vector<uint8_t> Bytes;
  void U32(uint32_t v) {
    const size_t at = Bytes.size();
    Bytes.resize(at + 4);
    IEPutLE32(Bytes.data() + at, v);
  }
  void Raw(const void* P, size_t N) {
    const auto* b = static_cast<const uint8_t*>(P);
    Bytes.insert(Bytes.end(), b, b + N);
  }
  // A type 6 (or 2, Shared) named block: its data size is filled in after the data.
  void Block(const char* Name, const std::vector<uint8_t>& Data, bool Shared = false) {
    U32(Shared ? 2 : 6);
    // The record size counts the eight name bytes and the four-byte data size, not the data that
    // follows.
    U32(12);
    // Eight bytes, padded with zeros; a name of eight characters has no terminator.
    char name[8] = {};
    std::memcpy(name, Name, std::min<size_t>(std::strlen(Name), sizeof name));
    Raw(name, 8);
    U32(uint32_t(Data.size()));
    Raw(Data.data(), Data.size());
  }
  // The terminating zero is counted in the block size, so "0" is stored as two bytes.
  void TextBlock(const char* Name, const std::string& Text, bool Shared = false) {
    std::vector<uint8_t> d(Text.begin(), Text.end());
    d.push_back(0);
    Block(Name, d, Shared);
  }
};

// The attribute record, field by field in its stored order.
template <class Io> void VisitAttributes(OIAN_MARK_ATTRIBUTES& A, Io& io) {
  // The fields must add up to IEOIANMarkAttributesSize: 48 bytes up to the reserved sizes, 60 for
  // the font, 16 for the next four fields and 40 for the last ten, 164 in all. A change here
  // alters reading and writing together.
  io.U32(A.uType);
  io.I32(A.lrBounds.Left), io.I32(A.lrBounds.Top), io.I32(A.lrBounds.Right), io.I32(A.lrBounds.Bottom);
  io.Bytes(A.rgbColor1.data(), 4), io.Bytes(A.rgbColor2.data(), 4);
  io.I32(A.bHighlighting), io.I32(A.bTransparent);
  io.U32(A.uLineSize), io.U32(A.uReserved1), io.U32(A.uReserved2);
  TIELogFontA& f = A.lfFont;
  io.I32(f.lfHeight), io.I32(f.lfWidth), io.I32(f.lfEscapement), io.I32(f.lfOrientation), io.I32(f.lfWeight);
  io.Bytes(&f.lfItalic, 1), io.Bytes(&f.lfUnderline, 1), io.Bytes(&f.lfStrikeOut, 1),
      io.Bytes(&f.lfCharSet, 1);
  io.Bytes(&f.lfOutPrecision, 1), io.Bytes(&f.lfClipPrecision, 1), io.Bytes(&f.lfQuality, 1);
  io.Bytes(&f.lfPitchAndFamily, 1);
  io.Bytes(reinterpret_cast<uint8_t*>(f.lfFaceName.data()), 32);
  io.I32(A.bReserved3), io.U32(A.Time), io.I32(A.bVisible), io.U32(A.dwReserved4);
  for (int32_t& r : A.lReserved)
    io.I32(r);
}

struct TAttrRead {
  TAnnotReader& R;
  void U32(uint32_t& v) { v = R.U32("annotation attributes"); }
  void I32(int32_t& v) { v = R.I32("annotation attributes"); }
  void Bytes(uint8_t* p, size_t n) {
    // U8 does not check the end itself, so the whole run is checked once before the loop.
    R.Need(n, "annotation attributes");
    for (size_t i = 0; i < n; ++i)
      p[i] = R.U8();
  }
};
// Takes references it does not modify, because the visitor is shared with TAttrRead; the saver
// therefore passes a copy of the object.
struct TAttrWrite {
  TAnnotWriter& W;
  void U32(uint32_t& v) { W.U32(v); }
  void I32(int32_t& v) { W.U32(uint32_t(v)); }
  void Bytes(uint8_t* p, size_t n) { W.Raw(p, n); }
};

using TBlockSet = std::map<std::string, std::vector<uint8_t>>;

// An object's own block hides a shared one of the same name. The pointer refers into the map and
// is valid until that map is cleared or the block replaced.
const std::vector<uint8_t>* FindBlock(const TBlockSet& Own, const TBlockSet& Shared, const char* Name) {
  auto it = Own.find(Name);
  if (it != Own.end()) return &it->second;
  it = Shared.find(Name);
  return it != Shared.end() ? &it->second : nullptr;
}

void ReadPoints(TIEImagingObject& O, const std::vector<uint8_t>& D) {
  TAnnotReader r(D.data(), D.size());
  // The first word is read past; the second is the count that is used.
  r.U32("point block");
  const uint32_t n = r.U32("point count");
  // Checked before the resize, so a damaged count raises an error instead of allocating memory for
  // points the block does not hold.
  r.Need(size_t(n) * 8, "points");
  O.points.resize(n);
  for (TPoint& p : O.points)
    p.X = r.I32("points"), p.Y = r.I32("points");
}

// Expects four words, two of them ignored, then the creation scale and the text length, followed
// by the text. The font height is changed here too, so the attributes must have been read before.
void ReadText(TIEImagingObject& O, const std::vector<uint8_t>& D) {
  TAnnotReader r(D.data(), D.size());
  r.U32("text header");
  r.U32("text header");
  int32_t scale = r.I32("text header");
  const uint32_t len = r.U32("text header");
  r.Need(len, "text");
  const auto* t = reinterpret_cast<const char*>(r.Here());
  // The text ends at the first zero byte or at the stated length, whichever comes first.
  O.text.assign(t, strnlen(t, len));
  // The scale is a divisor below.
  if (scale == 0) scale = kDefaultScale;
  // The height stored at the creation scale, brought to the default scale.
  const double h = std::trunc(1000.0 / scale * O.attrib.lfFont.lfHeight);
  // A height of -12 created at scale 1000 stays -12 in the first step and becomes -90 here, as 12
  // times 7.5.
  const double height = -std::trunc(kDefaultScale / 1000.0 * -h);
  // A tiny scale with a large height can exceed the range of int32_t, where the conversion would
  // be undefined.
  O.attrib.lfFont.lfHeight = int32_t(std::clamp(height, -1e6, 1e6));
}

// An annotation whose block is absent is still listed, just without points, text or image. O is
// moved from at the end, so the caller must give it a new value before using it again.
void EndObject(std::vector<TIEImagingObject>& List, TIEImagingObject& O, const TBlockSet& Own,
               const TBlockSet& Shared) {
  const uint32_t t = O.attrib.uType;
  if (t == 1) {
    if (const auto* dib = FindBlock(Own, Shared, "OiDIB")) {
      auto image = std::make_shared<TIEBitmap>();
      _IEDIBToBitmapRows(dib->data(), int64_t(dib->size()), image.get());
      O.image = image;
    }
  } else if (t == 3 || t == 4) {
    if (const auto* d = FindBlock(Own, Shared, "OiAnoDat")) ReadPoints(O, *d);
  } else if (t >= 7 && t <= 10) {
    if (const auto* d = FindBlock(Own, Shared, "OiAnText")) ReadText(O, *d);
  }
  List.push_back(std::move(O));
}

void ParseBuffer(TAnnotReader& R, std::vector<TIEImagingObject>& List) {
  R.U32("header");
  // A zero second word marks the layout in which four further bytes follow each block size; they
  // are skipped.
  const bool longSizes = R.U32("header") == 0;
  // Shared blocks stay available to the objects completed later, while own blocks are cleared at
  // each attribute record.
  TBlockSet shared, own;
  TIEImagingObject current;
  bool open = false;
  while (R.Left() > 0) {
    const uint32_t type = R.U32("record type");
    if (type == 2 || type == 6) {
      R.U32("record size");
      R.Need(8, "block name");
      const auto* n = reinterpret_cast<const char*>(R.Here());
      const std::string name(n, strnlen(n, 8));
      R.Skip(8, "block name");
      const uint32_t size = R.U32("block size");
      if (longSizes) R.Skip(4, "block size");
      R.Need(size, "named block");
      (type == 2 ? shared : own)[name].assign(R.Here(), R.Here() + size);
      R.Skip(size, "named block");
    } else if (type == 5) {
      R.U32("record size");
      R.Need(IEOIANMarkAttributesSize, "annotation attributes");
      // The previous object must be completed before its blocks are cleared on the next line. Own
      // blocks that precede the first attribute record are dropped by that clearing.
      if (open) EndObject(List, current, own, shared);
      own.clear();
      current = TIEImagingObject();
      TAttrRead io{R};
      VisitAttributes(current.attrib, io);
      open = true;
    } else {
      R.U32("record size");
    }
  }
  // No further attribute record follows the last object, so it is completed here.
  if (open) EndObject(List, current, own, shared);
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> Values) {
  TAnnotWriter w;
  for (uint32_t v : Values)
    w.U32(v);
  return w.Bytes;
}

} // namespace

// The pointer refers into the list and must not be kept across adding, clearing or loading.
TIEImagingObject* TIEImagingAnnot::GetObject(int32_t idx) {
  return idx >= 0 && idx < ObjectsCount() ? &fObjects[size_t(idx)] : nullptr;
}

// Copies the list alone: the parent and the changed flag stay as they are, and images are shared
// with Source.
void TIEImagingAnnot::Assign(const TIEImagingAnnot* Source) {
  if (!Source || Source == this) return;
  fObjects = Source->fObjects;
}

void TIEImagingAnnot::LoadFromStandardBuffer(const void* Buffer, int32_t BufLen) {
  fObjects.clear();
  if (!Buffer || BufLen <= 0) return;
  TAnnotReader r(static_cast<const uint8_t*>(Buffer), size_t(BufLen));
  try {
    ParseBuffer(r, fObjects);
  } catch (...) {
    // Objects completed before the damage was met are discarded too, so a caller never sees half a
    // list.
    fObjects.clear();
    throw;
  }
  // Reached only after a successful parse; an empty buffer returns earlier and leaves the flag
  // alone.
  fUserChanged = false;
}

std::vector<uint8_t> TIEImagingAnnot::SaveToStandardBuffer() const {
  if (fObjects.empty()) return {};
  TAnnotWriter w;
  w.U32(0);
  // A nonzero second word tells ParseBuffer that block sizes are four bytes long.
  w.U32(1);
  w.TextBlock("OiGroup", "0", true);
  w.TextBlock("OiIndex", "1", true);
  const TIEGlobalSettings* s = GetGlobalSettings();
  for (size_t i = 0; i < fObjects.size(); ++i) {
    TIEImagingObject o = fObjects[i];
    w.U32(5);
    w.U32(IEOIANMarkAttributesSize);
    TAttrWrite io{w};
    VisitAttributes(o.attrib, io);
    const uint32_t t = o.attrib.uType;
    // An image annotation without an image keeps its attributes but gets no data blocks.
    if (t == 1 && o.image) {
      std::vector<uint8_t> head = Words({1, 1000, uint32_t(s->SystemDpiX()), uint32_t(s->SystemDpiY()),
                                         uint32_t(s->SystemDpiX()), uint32_t(s->SystemDpiY())});
      // Six words make 24 bytes; the rest up to 56 is zero. EndObject does not use this block for
      // images.
      head.resize(56);
      w.Block("OiAnoDat", head);
      TIEPackedDIB dib = _CopyBitmaptoDIBEx(o.image.get(), 0, 0, 0, 0, 0, 0);
      w.Block("OiDIB", dib);
    } else if (t == 3 || t == 4) {
      TAnnotWriter d;
      // The count is stored twice, matching the two words ReadPoints takes before the points.
      d.U32(uint32_t(o.points.size()));
      d.U32(uint32_t(o.points.size()));
      for (const TPoint& p : o.points)
        d.U32(uint32_t(p.X)), d.U32(uint32_t(p.Y));
      w.Block("OiAnoDat", d.Bytes);
    } else if (t >= 7 && t <= 10) {
      // The length leaves out the terminating zero, which is appended below but counted in the
      // block's own size.
      std::vector<uint8_t> d = Words({0, 1000, uint32_t(kDefaultScale), uint32_t(o.text.size())});
      d.insert(d.end(), o.text.begin(), o.text.end());
      d.push_back(0);
      w.Block("OiAnText", d);
    }
    w.TextBlock("OiGroup", "0");
    w.TextBlock("OiIndex", std::to_string(i));
  }
  return w.Bytes;
}
