/*
 * Stores and restores the preview settings in two independent ways. For streams,
 * TIEPPFields::Visit walks the fields once in a fixed order, and either TWriter or TReader does
 * the work at each field, so saving and loading cannot disagree about the layout. For text
 * properties, FindEntry looks a name up in a static table whose entries know how to get and set
 * one field. The file methods only wrap the stream methods.
 */
#include "io/print_preview_params.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "core/color_helpers.h"
#include "core/ie_streams.h"
#include "core/stream_io.h"
#include "core/string_helpers.h"
#include "io/io_params_stream_io.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr int32_t kVersion = 81;
// Eight doubles (64), twelve 32-bit integers (48) and eight single bytes for the enums and
// Booleans (8) make 120. LoadFromStream reads no more than this, so it must grow with any field
// added to Visit.
constexpr int64_t kFieldBytes = 120; // every field of version 81, after the magic and version

// Writes the fields in stream order.
struct TWriter {
  TStream* S;
  void F64(double& v) { IEPWriteF64(S, v); }
  void I32(int32_t& v) { IEPWriteI32(S, v); }
  void Bool(bool& v) { IEPWriteU8(S, v ? 1 : 0); }
  // The bound matters only when reading; it is accepted here so that Visit can make the same call
  // on both types.
  template <class E> void Enum(E& v, int) { IEPWriteU8(S, uint8_t(v)); }
};

// Reads the fields from the bytes the stream had; a field the bytes do not hold, and every one
// after it, keeps its value.
struct TReader {
  // Held by reference: the vector must outlive the reader.
  const std::vector<uint8_t>& B;
  // The offset of the next field, which is also the number of bytes used so far; LoadFromStream
  // places the stream by it.
  size_t At = 0;
  bool Short = false;
  // Checks without advancing; LE does that. Short stays set once a field did not fit: with 5 bytes
  // left a double fails, and a following Boolean must not take the first of those bytes as its
  // own.
  bool Take(size_t n) {
    Short = Short || At + n > B.size();
    return !Short;
  }
  // Call only after Take has granted the bytes, and with n at most 4, the width of the result. The
  // bytes 51 00 00 00 (hex) give 0x51, which is 81.
  uint32_t LE(size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
      v |= uint32_t(B[At + i]) << (8 * i);
    At += n;
    return v;
  }
  void F64(double& v) {
    if (!Take(8)) return;
    // The low half comes first in the stream, and the declarators are evaluated from left to
    // right.
    const uint64_t lo = LE(4), hi = LE(4);
    const uint64_t bits = lo | (hi << 32);
    std::memcpy(&v, &bits, 8);
  }
  void I32(int32_t& v) {
    if (Take(4)) v = int32_t(LE(4));
  }
  void Bool(bool& v) {
    if (Take(1)) v = LE(1) != 0;
  }
  // The byte is unsigned, so only the upper end needs holding: a position byte of 200 becomes 8,
  // ppBottomRight.
  template <class E> void Enum(E& v, int Last) {
    if (Take(1)) v = E(std::min<int>(int(LE(1)), Last));
  }
};

} // namespace

// The stream order (PrintThumbnails before the thumbnail fields, PrintSelected after the dialog
// size), the fields of version 81 last.
struct TIEPPFields {
  // This order is the stream format: moving a line makes existing streams load into the wrong
  // fields. Without Version81 the visit stops after 86 bytes; the remaining fields add 34. P is
  // not const because the reader assigns through it.
  template <class Io> static void Visit(TIOPrintPreviewParams& P, Io& io, bool Version81) {
    io.F64(P.fMarginTop), io.F64(P.fMarginLeft), io.F64(P.fMarginRight), io.F64(P.fMarginBottom);
    io.Enum(P.fPosition, int(ppBottomRight)), io.Enum(P.fSize, int(psMultiplePages));
    io.F64(P.fWidth), io.F64(P.fHeight), io.F64(P.fGamma);
    io.Bool(P.fPrintThumbnails), io.I32(P.fThumbnailColumns), io.I32(P.fThumbnailRows);
    io.F64(P.fThumbnailSpacing), io.Enum(P.fThumbnailStyle, int(ptCellBorder)), io.Bool(P.fThumbnailShowText);
    io.I32(P.fDlgWidth), io.I32(P.fDlgHeight), io.Bool(P.fPrintSelected);
    if (!Version81) return;
    io.I32(P.fContactSheetWidth), io.I32(P.fContactSheetHeight), io.I32(P.fContactSheetMargins);
    io.I32(P.fContactSheetSpacing), io.I32(P.fHeadingSize), io.I32(P.fHeadingColor);
    io.Bool(P.fDlgMaximized), io.I32(P.fMaxiDlgWidth), io.I32(P.fMaxiDlgHeight), io.Bool(P.fMaxiDlgMaximized);
  }

  enum TKind { kFloat, kInt, kBool, kColor };
  // Float is set only for kFloat entries, Set and Get only for the others. Look at Kind before
  // calling one, since calling an empty std::function throws.
  struct TEntry {
    const char* Name;
    TKind Kind;
    int32_t Fallback; // an integer text that does not parse
    std::function<double&(TIOPrintPreviewParams&)> Float;
    std::function<void(TIOPrintPreviewParams&, int32_t)> Set;
    std::function<int32_t(const TIOPrintPreviewParams&)> Get;
  };
  static const std::vector<TEntry>& Table();
};

namespace {

// The lambdas reach private fields because they are expanded inside Table, a member of the
// befriended TIEPPFields.
#define IEPP_FLOAT(NAME, FIELD)                                                                              \
  {                                                                                                          \
    NAME, TIEPPFields::kFloat, 0, [](TIOPrintPreviewParams& p) -> double& { return p.FIELD; }, nullptr,      \
        nullptr                                                                                              \
  }
// Enums, Booleans and colours travel as int32_t, and TYPE converts back to the field's own type.
#define IEPP_INT(NAME, KIND, FALLBACK, FIELD, TYPE)                                                          \
  {                                                                                                          \
    NAME, TIEPPFields::KIND, FALLBACK, nullptr,                                                              \
        [](TIOPrintPreviewParams& p, int32_t v) { p.FIELD = TYPE(v); },                                      \
        [](const TIOPrintPreviewParams& p) { return int32_t(p.FIELD); }                                      \
  }

} // namespace

// Built on the first call and kept for the rest of the program, so pointers to its entries stay
// valid. The order is free here, unlike in Visit, because lookup goes by name.
const std::vector<TIEPPFields::TEntry>& TIEPPFields::Table() {
  static const std::vector<TEntry> table = {
      IEPP_FLOAT("MARGINTOP", fMarginTop),
      IEPP_FLOAT("MARGINLEFT", fMarginLeft),
      IEPP_FLOAT("MARGINRIGHT", fMarginRight),
      IEPP_FLOAT("MARGINBOTTOM", fMarginBottom),
      IEPP_INT("POSITION", kInt, 0, fPosition, TIOPrintPreviewPosition),
      IEPP_INT("SIZE", kInt, 0, fSize, TIOPrintPreviewSize),
      IEPP_FLOAT("WIDTH", fWidth),
      IEPP_FLOAT("HEIGHT", fHeight),
      IEPP_FLOAT("GAMMA", fGamma),
      IEPP_INT("PRINTTHUMBNAILS", kBool, 0, fPrintThumbnails, bool),
      IEPP_INT("THUMBNAILCOLUMNS", kInt, 4, fThumbnailColumns, int32_t),
      IEPP_INT("THUMBNAILROWS", kInt, 5, fThumbnailRows, int32_t),
      IEPP_FLOAT("THUMBNAILSPACING", fThumbnailSpacing),
      IEPP_INT("THUMBNAILSTYLE", kInt, 0, fThumbnailStyle, TIOPrintPreviewThumbnailStyle),
      IEPP_INT("THUMBNAILSHOWTEXT", kBool, 0, fThumbnailShowText, bool),
      IEPP_INT("DLGWIDTH", kInt, 0, fDlgWidth, int32_t),
      IEPP_INT("DLGHEIGHT", kInt, 0, fDlgHeight, int32_t),
      IEPP_INT("DLGMAXIMIZED", kBool, 0, fDlgMaximized, bool),
      IEPP_INT("MAXIDLGWIDTH", kInt, 0, fMaxiDlgWidth, int32_t),
      IEPP_INT("MAXIDLGHEIGHT", kInt, 0, fMaxiDlgHeight, int32_t),
      IEPP_INT("MAXIDLGMAXIMIZED", kBool, 0, fMaxiDlgMaximized, bool),
      IEPP_INT("PRINTSELECTED", kBool, 0, fPrintSelected, bool),
      // These fallbacks differ from Reset's values on purpose: older settings files depend on them.
      IEPP_INT("CONTACTSHEETWIDTH", kInt, 12, fContactSheetWidth, int32_t),
      IEPP_INT("CONTACTSHEETHEIGHT", kInt, 800, fContactSheetHeight, int32_t),
      IEPP_INT("CONTACTSHEETSPACING", kInt, 12, fContactSheetSpacing, int32_t),
      IEPP_INT("CONTACTSHEETMARGINS", kInt, 6, fContactSheetMargins, int32_t),
      IEPP_INT("HEADINGSIZE", kInt, 5, fHeadingSize, int32_t),
      IEPP_INT("HEADINGCOLOR", kColor, 0, fHeadingColor, TColor),
  };
  return table;
}

#undef IEPP_FLOAT
#undef IEPP_INT

namespace {

// Upper-casing makes the lookup ignore case, so "marginLeft" finds "MARGINLEFT". The lambda takes
// unsigned char because toupper is undefined for negative values. Null means that no entry has the
// name.
const TIEPPFields::TEntry* FindEntry(const std::string& Prop) {
  std::string name = IERemoveControlCharsW(Prop);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  for (const TIEPPFields::TEntry& e : TIEPPFields::Table())
    if (name == e.Name) return &e;
  return nullptr;
}

} // namespace

// The constructor relies on this for every field, as none has an initializer of its own; a field
// added to the class must be set here too.
void TIOPrintPreviewParams::Reset() {
  fMarginTop = fMarginLeft = fMarginRight = fMarginBottom = 1.0;
  fPosition = ppCenter;
  fSize = psFitToPage;
  fWidth = fHeight = -1.0;
  fGamma = 1.0;
  fPrintSelected = fPrintThumbnails = false;
  fThumbnailColumns = 4;
  fThumbnailRows = 5;
  fThumbnailSpacing = 0.1;
  fThumbnailStyle = ptFlat;
  fThumbnailShowText = true;
  fContactSheetWidth = 1200;
  fContactSheetHeight = 800;
  fContactSheetMargins = 12;
  fContactSheetSpacing = 6;
  fHeadingSize = 5;
  fHeadingColor = 0;
  fDlgWidth = fDlgHeight = 0;
  fDlgMaximized = false;
  fMaxiDlgWidth = fMaxiDlgHeight = 0;
  fMaxiDlgMaximized = true;
}

void TIOPrintPreviewParams::SaveToStream(TStream* Stream) const {
  IESaveAnsiStringToStream(Stream, "IEPP");
  IEPWriteI32(Stream, kVersion);
  TWriter w{Stream};
  // The cast only satisfies Visit's signature; TWriter reads the fields and changes none.
  TIEPPFields::Visit(const_cast<TIOPrintPreviewParams&>(*this), w, true);
}

void TIOPrintPreviewParams::LoadFromStream(TStream* Stream) {
  const int64_t start = Stream->Position();
  uint8_t head[12] = {};
  const int64_t got = Stream->Read(head, 12);
  int32_t version = 0;
  // The magic is stored as a string with its 4-byte length in front, so 8 bytes are compared. An
  // old stream begins with the top margin instead: 1.0 starts with six zero bytes and does not
  // match.
  if (got == 12 && std::memcmp(head, "\x04\0\0\0IEPP", 8) == 0) {
    version = int32_t(uint32_t(head[8]) | uint32_t(head[9]) << 8 | uint32_t(head[10]) << 16 |
                      uint32_t(head[11]) << 24);
  } else {
    // Written before the magic existed: the fields start at once.
    Stream->SetPosition(start);
  }
  // Asks for the full 120 bytes whatever the version, then shrinks to what arrived, a negative
  // result counting as none. For an old stream that can be more than its 86 bytes, which the final
  // SetPosition gives back.
  std::vector<uint8_t> bytes(kFieldBytes);
  bytes.resize(size_t(std::max<int64_t>(0, Stream->Read(bytes.data(), kFieldBytes))));
  TReader r{bytes};
  // The version is still 0 for a stream without the magic, so it gets the short visit; versions
  // above 81 are read by the layout of 81.
  TIEPPFields::Visit(*this, r, version >= kVersion);
  // Leave the stream after what was used, as a reader of the fields one by one would.
  Stream->SetPosition(start + (version ? 12 : 0) + int64_t(r.At));
}

void TIOPrintPreviewParams::SaveToFile(const std::string& FileName) const {
  TIESafeSaveFile file(FileName);
  SaveToStream(file.Stream());
  // Reached only when all fields were written without an exception.
  file.Commit();
}

void TIOPrintPreviewParams::LoadFromFile(const std::string& FileName) {
  TIEWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

std::string TIOPrintPreviewParams::GetProperty(const std::string& Prop) const {
  const TIEPPFields::TEntry* e = FindEntry(Prop);
  if (!e) return std::string();
  // Float hands out a mutable reference, hence the cast; it is only read here.
  auto& self = const_cast<TIOPrintPreviewParams&>(*this);
  switch (e->Kind) {
  case TIEPPFields::kFloat:
    return IEFloatToStrW(e->Float(self));
  case TIEPPFields::kBool:
    return e->Get(*this) ? "1" : "0";
  case TIEPPFields::kColor:
    return IEColorToStr(e->Get(*this));
  case TIEPPFields::kInt:
    break;
  }
  // Enums come out as their number, so ppCenter gives "4".
  return std::to_string(e->Get(*this));
}

// Text that does not parse still overwrites the field: with 0 for floats and colours, false for
// Booleans and the entry's fallback for integers. Setting THUMBNAILCOLUMNS to "abc" stores 4,
// whatever it held before.
void TIOPrintPreviewParams::SetProperty(const std::string& Prop, const std::string& Value) {
  const TIEPPFields::TEntry* e = FindEntry(Prop);
  if (!e) return;
  const std::string v = IERemoveControlCharsW(Value);
  switch (e->Kind) {
  case TIEPPFields::kFloat:
    e->Float(*this) = IEStrToFloatDefW(v, 0);
    return;
  case TIEPPFields::kBool:
    e->Set(*this, IEStrToBoolW(v, false) ? 1 : 0);
    return;
  case TIEPPFields::kColor:
    e->Set(*this, IEStrToColorDef(v, 0));
    return;
  case TIEPPFields::kInt:
    e->Set(*this, StrToIntDef(v, e->Fallback));
    return;
  }
}
