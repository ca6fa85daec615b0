#pragma once
// Plain descriptions of a font and a pen. The settings and the persisted streams keep these values;
// the canvas builds its drawing objects from them, so no toolkit object has to live in a record.
#include <cstdint>
#include <string>

#include "platform/gui/colors.h"
#include "platform/rtl/iset.h"

// Font style flags; their ordinals are the bits of the stored style byte.
enum TFontStyle : int { fsBold = 0, fsItalic = 1, fsUnderline = 2, fsStrikeOut = 3 };
using TFontStyles = TIESet<TFontStyle, 8>;

// Character sets of the desktop toolkit (stored as one byte).
using TFontCharset = uint8_t;
constexpr TFontCharset ANSI_CHARSET = 0;
constexpr TFontCharset DEFAULT_CHARSET = 1;

// A font: name, character set, colour, height and style.
// Height follows the toolkit's rule: a negative value is the character height in pixels, a positive
// value the cell height; 0 means "the default size".
struct TIEFontDesc {
  std::string Name; // UTF-8; empty = the default face
  TFontCharset Charset = DEFAULT_CHARSET;
  TColor Color = clWindowText;
  int32_t Height = 0;
  TFontStyles Style;

  // Point size at the given logical DPI (the toolkit's Size property); 0 for a zero height.
  int32_t Size(int32_t pixelsPerInch = 96) const;
  // Sets Height from a point size at the given logical DPI.
  void SetSize(int32_t points, int32_t pixelsPerInch = 96);

  friend bool operator==(const TIEFontDesc&, const TIEFontDesc&) = default;
};

// Pen styles and raster modes of the desktop toolkit, in the toolkit's order.
enum TPenStyle : int {
  psSolid = 0,
  psDash = 1,
  psDot = 2,
  psDashDot = 3,
  psDashDotDot = 4,
  psClear = 5,
  psInsideFrame = 6,
  psUserStyle = 7,
  psAlternate = 8
};
enum TPenMode : int {
  pmBlack = 0,
  pmWhite = 1,
  pmNop = 2,
  pmNot = 3,
  pmCopy = 4,
  pmNotCopy = 5,
  pmMergePenNot = 6,
  pmMaskPenNot = 7,
  pmMergeNotPen = 8,
  pmMaskNotPen = 9,
  pmMerge = 10,
  pmNotMerge = 11,
  pmMask = 12,
  pmNotMask = 13,
  pmXor = 14,
  pmNotXor = 15
};

// A pen: colour, width in pixels, style and raster mode.
struct TIEPenDesc {
  TColor Color = clBlack;
  int32_t Width = 1;
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;

  friend bool operator==(const TIEPenDesc&, const TIEPenDesc&) = default;
};

// Size <-> Height, rounding halves away from zero as the toolkit's MulDiv does.
inline int32_t TIEFontDesc::Size(int32_t pixelsPerInch) const {
  if (Height == 0 || pixelsPerInch <= 0) return 0;
  const int64_t h = Height < 0 ? -int64_t(Height) : int64_t(Height);
  const int64_t pts = (h * 72 + pixelsPerInch / 2) / pixelsPerInch;
  return static_cast<int32_t>(Height < 0 ? pts : -pts);
}
inline void TIEFontDesc::SetSize(int32_t points, int32_t pixelsPerInch) {
  const int64_t p = points < 0 ? -int64_t(points) : int64_t(points);
  const int64_t h = (p * pixelsPerInch + 36) / 72;
  Height = static_cast<int32_t>(points < 0 ? h : -h);
}
