#pragma once
// The drawing objects of a canvas: TFont, TPen and TBrush. They are plain values with a change
// event; the canvas reads them at every drawing call, so a change takes effect on the next call.
// Fonts and pens convert to and from the plain descriptions the settings keep (font_desc.h).
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gui/colors.h"
#include "platform/gui/font_desc.h"
#include "platform/rtl/object.h"

class TBitmap;

enum TFontPitch : int { fpDefault = 0, fpVariable = 1, fpFixed = 2 };
enum TBrushStyle : int {
  bsSolid = 0,
  bsClear = 1,
  bsHorizontal = 2,
  bsVertical = 3,
  bsFDiagonal = 4,
  bsBDiagonal = 5,
  bsCross = 6,
  bsDiagCross = 7
};

// The face drawn when a font names none (or names one the system does not have): a face every
// minimal desktop installation carries.
extern const char* const IEDefaultFontName;

// Base of the three: OnChange fires after every effective change (a setter given the current
// value does nothing).
class TGraphicsObject : public TObject {
public:
  std::function<void(TObject* Sender)> OnChange;

protected:
  void Changed();
};

// A font. Height follows the toolkit's rule: negative = character height in pixels, positive =
// cell height (ascent + descent), 0 = the default size. Pixels are those of the device the font is
// used on, whose resolution is PixelsPerInch (96 for the screen and bitmaps, the printer's
// resolution for a printer canvas); Size is the height in points at that resolution.
class TFont : public TGraphicsObject {
public:
  TFont();
  // A font made from a stored description, whose heights are screen pixels (96 per inch).
  explicit TFont(const TIEFontDesc& Desc);

  const std::string& Name() const { return fName; }
  void SetName(const std::string& Value);
  TFontCharset Charset() const { return fCharset; }
  void SetCharset(TFontCharset Value);
  TColor Color() const { return fColor; }
  void SetColor(TColor Value);
  int32_t Height() const { return fHeight; }
  void SetHeight(int32_t Value);
  // Points at PixelsPerInch (rounded half away from zero, as the toolkit does).
  int32_t Size() const;
  void SetSize(int32_t Value);
  TFontStyles Style() const { return fStyle; }
  void SetStyle(TFontStyles Value);
  TFontPitch Pitch() const { return fPitch; }
  void SetPitch(TFontPitch Value);
  // Angle of the text base line in tenths of a degree, counter-clockwise.
  int32_t Orientation() const { return fOrientation; }
  void SetOrientation(int32_t Value);
  int32_t PixelsPerInch() const { return fPixelsPerInch; }
  // Values below 1 are ignored. The height stays in pixels (the point size changes).
  void SetPixelsPerInch(int32_t Value);

  // Copies everything but PixelsPerInch; the height is scaled to this font's resolution so that
  // the point size stays. nullptr does nothing.
  void Assign(const TFont* Source);
  // Takes a stored description (heights in screen pixels, scaled to this font's resolution).
  void Assign(const TIEFontDesc& Desc);
  // The description of this font, its height given in screen pixels.
  TIEFontDesc Desc() const;

private:
  std::string fName;
  TFontCharset fCharset = DEFAULT_CHARSET;
  TColor fColor = clWindowText;
  int32_t fHeight = -11; // 8 points on the screen
  TFontStyles fStyle;
  TFontPitch fPitch = fpDefault;
  int32_t fOrientation = 0;
  int32_t fPixelsPerInch = 96;
};

// Exchanges the charset, colour, height, name and style of A and B (each font tells of its change);
// pitch, orientation and resolution stay. Null or the same font twice does nothing.
void IEExchangeFonts(TFont* A, TFont* B);

// A pen: colour, width in pixels (values below 1 draw 1 pixel wide), style and raster mode.
class TPen : public TGraphicsObject {
public:
  TPen() = default;
  explicit TPen(const TIEPenDesc& Desc);

  TColor Color() const { return fColor; }
  void SetColor(TColor Value);
  int32_t Width() const { return fWidth; }
  void SetWidth(int32_t Value);
  TPenStyle Style() const { return fStyle; }
  void SetStyle(TPenStyle Value);
  TPenMode Mode() const { return fMode; }
  void SetMode(TPenMode Value);

  void Assign(const TPen* Source);
  void Assign(const TIEPenDesc& Desc);
  TIEPenDesc Desc() const;

private:
  TColor fColor = clBlack;
  int32_t fWidth = 1;
  TPenStyle fStyle = psSolid;
  TPenMode fMode = pmCopy;
};

// A brush: colour and style, or a pattern bitmap that is tiled instead (not owned: it must live as
// long as the brush uses it; nullptr for none).
class TBrush : public TGraphicsObject {
public:
  TColor Color() const { return fColor; }
  void SetColor(TColor Value);
  TBrushStyle Style() const { return fStyle; }
  void SetStyle(TBrushStyle Value);
  TBitmap* Bitmap() const { return fBitmap; }
  void SetBitmap(TBitmap* Value);

  void Assign(const TBrush* Source);

private:
  TColor fColor = clWhite;
  TBrushStyle fStyle = bsSolid;
  TBitmap* fBitmap = nullptr;
};

// The RGB value (0x00BBGGRR) a TColor stands for: system colours through the system colour table,
// palette-relative and palette-index forms (high byte 1 or 2) by their low three bytes; clNone
// and clDefault give black.
TColor ColorToRGB(TColor Color);
