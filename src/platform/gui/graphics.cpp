/*
 * Holds the value state of fonts, pens and brushes and tells an owner when it changes. Setters
 * pass through Store, which reports whether the value differed, and only then call Changed, which
 * runs OnChange. The Assign methods copy several fields but notify at most once. Font heights are
 * kept in pixels at the font's own fPixelsPerInch, so point sizes, copies between fonts and
 * descriptors are rescaled through FontMulDiv.
 */
#include "platform/gui/graphics.h"

#include <cstdlib>

#include "platform/gui/sys_colors.h"

const char* const IEDefaultFontName = "DejaVu Sans";

namespace {

// a * b / c rounded half away from zero, as the toolkit's MulDiv.
int32_t FontMulDiv(int32_t a, int32_t b, int32_t c) {
  // A zero divisor answers -1 instead of dividing.
  if (c == 0) return -1;
  const int64_t p = int64_t(a) * b;
  // Adding half the divisor to the magnitudes before dividing rounds halves away from zero; the
  // sign is put back afterwards. For 10 * 96 / 72 this is (960 + 36) / 72 = 13.
  const int64_t q = (std::llabs(p) + std::llabs(int64_t(c)) / 2) / std::llabs(int64_t(c));
  return int32_t((p < 0) != (c < 0) ? -q : q);
}

template <typename T> bool Store(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

} // namespace

void TGraphicsObject::Changed() {
  // Runs synchronously after the new value is stored, so a handler already reads the new state.
  if (OnChange) OnChange(this);
}

// ---- TFont ----

TFont::TFont() = default;

TFont::TFont(const TIEFontDesc& Desc) {
  Assign(Desc);
}

void TFont::SetName(const std::string& Value) {
  if (Store(fName, Value)) Changed();
}
void TFont::SetCharset(TFontCharset Value) {
  if (Store(fCharset, Value)) Changed();
}
void TFont::SetColor(TColor Value) {
  if (Store(fColor, Value)) Changed();
}
void TFont::SetHeight(int32_t Value) {
  if (Store(fHeight, Value)) Changed();
}
int32_t TFont::Size() const {
  return -FontMulDiv(fHeight, 72, fPixelsPerInch);
}
void TFont::SetSize(int32_t Value) {
  // A size in points becomes a negative height: 10 at 96 pixels per inch gives -13, which Size()
  // turns back into 10.
  SetHeight(-FontMulDiv(Value, fPixelsPerInch, 72));
}
void TFont::SetStyle(TFontStyles Value) {
  if (Store(fStyle, Value)) Changed();
}
void TFont::SetPitch(TFontPitch Value) {
  if (Store(fPitch, Value)) Changed();
}
void TFont::SetOrientation(int32_t Value) {
  if (Store(fOrientation, Value)) Changed();
}
void TFont::SetPixelsPerInch(int32_t Value) {
  // Values below 1 are ignored, which keeps the divisor in Size() and Desc() positive. fHeight
  // stays as it is and no change is reported, so Size() answers differently afterwards: height -13
  // is 10 points at 96 but 5 at 192.
  if (Value >= 1) fPixelsPerInch = Value;
}

void IEExchangeFonts(TFont* A, TFont* B) {
  if (!A || !B || A == B) return;
  const TFontCharset charset = A->Charset();
  const TColor color = A->Color();
  const int32_t height = A->Height();
  const std::string name = A->Name();
  const TFontStyles style = A->Style();
  A->SetCharset(B->Charset());
  A->SetColor(B->Color());
  A->SetHeight(B->Height());
  A->SetName(B->Name());
  A->SetStyle(B->Style());
  B->SetCharset(charset);
  B->SetColor(color);
  B->SetHeight(height);
  B->SetName(name);
  B->SetStyle(style);
}

void TFont::Assign(const TFont* Source) {
  if (!Source || Source == this) return;
  // Must be worked out before the copies below make the fields equal.
  const bool changed = fName != Source->fName || fCharset != Source->fCharset || fColor != Source->fColor ||
                       !(fStyle == Source->fStyle) || fPitch != Source->fPitch ||
                       fOrientation != Source->fOrientation;
  fName = Source->fName;
  fCharset = Source->fCharset;
  fColor = Source->fColor;
  fStyle = Source->fStyle;
  fPitch = Source->fPitch;
  fOrientation = Source->fOrientation;
  const int32_t h = FontMulDiv(Source->fHeight, fPixelsPerInch, Source->fPixelsPerInch);
  // Store stands first because || would skip it, and lose the new height, when changed is already
  // true.
  if (Store(fHeight, h) || changed) Changed();
}

void TFont::Assign(const TIEFontDesc& Desc) {
  TFont d;
  d.fName = Desc.Name;
  d.fCharset = Desc.Charset;
  d.fColor = Desc.Color;
  d.fHeight = Desc.Height;
  d.fStyle = Desc.Style;
  // Desc carries neither pitch nor orientation, so this font's own values are put in and survive
  // the Assign below. That call also scales the height from d's default resolution to this font's.
  d.fPitch = fPitch;
  d.fOrientation = fOrientation;
  Assign(&d);
}

TIEFontDesc TFont::Desc() const {
  TIEFontDesc d;
  d.Name = fName;
  d.Charset = fCharset;
  d.Color = fColor;
  // Normalised to 96 pixels per inch: height -26 at 192 is given as -13.
  d.Height = FontMulDiv(fHeight, 96, fPixelsPerInch);
  d.Style = fStyle;
  return d;
}

// ---- TPen ----

TPen::TPen(const TIEPenDesc& Desc) {
  Assign(Desc);
}
void TPen::SetColor(TColor Value) {
  if (Store(fColor, Value)) Changed();
}
void TPen::SetWidth(int32_t Value) {
  if (Store(fWidth, Value)) Changed();
}
void TPen::SetStyle(TPenStyle Value) {
  if (Store(fStyle, Value)) Changed();
}
void TPen::SetMode(TPenMode Value) {
  if (Store(fMode, Value)) Changed();
}

void TPen::Assign(const TPen* Source) {
  if (!Source || Source == this) return;
  Assign(Source->Desc());
}

void TPen::Assign(const TIEPenDesc& Desc) {
  if (Desc == this->Desc()) return;
  fColor = Desc.Color;
  fWidth = Desc.Width;
  fStyle = Desc.Style;
  fMode = Desc.Mode;
  Changed();
}

TIEPenDesc TPen::Desc() const {
  return TIEPenDesc{fColor, fWidth, fStyle, fMode};
}

// ---- TBrush ----

void TBrush::SetColor(TColor Value) {
  if (Store(fColor, Value)) Changed();
}
void TBrush::SetStyle(TBrushStyle Value) {
  if (Store(fStyle, Value)) Changed();
}
void TBrush::SetBitmap(TBitmap* Value) {
  // Compares and keeps the pointer alone, so changing the pixels of the same bitmap reports
  // nothing here.
  if (Store(fBitmap, Value)) Changed();
}

void TBrush::Assign(const TBrush* Source) {
  if (!Source || Source == this) return;
  if (fColor == Source->fColor && fStyle == Source->fStyle && fBitmap == Source->fBitmap) return;
  fColor = Source->fColor;
  fStyle = Source->fStyle;
  fBitmap = Source->fBitmap;
  Changed();
}

TColor ColorToRGB(TColor Color) {
  if (Color == clNone || Color == clDefault) return clBlack;
  // Negative values name a system colour by their low byte; others just lose their top byte.
  if (Color < 0) return IEGetSysColor(Color & 0xFF);
  return Color & 0x00FFFFFF;
}
