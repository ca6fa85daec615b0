// Presentation styles of the thumbnail view, their presets, the style level of the mouse wheel,
// and the text columns of iemsColumns with their header row.
#include <algorithm>
#include <cmath>

#include "bitmap/bitmap.h"
#include "bitmap/canvas_helpers.h"
#include "browser/mview.h"
#include "core/message_words.h"
#include "core/utility.h"
#include "platform/gui/canvas.h"
#include "view/background.h"

namespace {

// One row of the style table. The four flags go to SetStyleEx in this order and choose which
// groups of settings it may touch; a Zoom of 0 leaves the choice of zoom to that method.
struct TStylePreset {
  TIEVevozAdMViewDefaultText Top, Info, Bottom;
  double Zoom;
  bool Spacing, Style, Font, Grid;
};

// Styles without a case of their own, iemsFlat and iemsFilenames among them, share the default
// row; its zoom of 0 lets SetStyleEx tell them apart, giving 100 for the first and -24 for the
// second. Layer rows never ask for a grid adjustment, so the grid width stays as it was.
TStylePreset PresetOf(TIEMStyle Style, bool LayerList) {
  if (LayerList) {
    switch (Style) {
    case iemsLargeFlat: return {iedtNone, iedtNone, iedtLayerNameInfo, 200, true, true, false, false};
    case iemsFlatAndWide: return {iedtLayerNameInfo, iedtLayerSizeAndPos, iedtNone, 33, true, true, false, false};
    case iemsColumns: return {iedtLayerNameKind, iedtLayerDescription, iedtLayerSizeAndPos, 33, true, true, false, false};
    default: return {iedtNone, iedtNone, iedtLayerNameInfo, 0, true, true, false, false};
    }
  }
  switch (Style) {
  case iemsLargeFlat: return {iedtNone, iedtNone, iedtFilename, 200, true, true, false, false};
  case iemsFlatAndWide: return {iedtFilename, iedtFileCreateDate, iedtImageDimAndSize, 50, true, true, false, true};
  case iemsColumns: return {iedtFilename, iedtImageDimAndSize, iedtFileCreateDate, -24, true, true, false, true};
  default: return {iedtNone, iedtNone, iedtFilename, 0, true, true, false, true};
  }
}

}  // namespace

void TIECustomMView::SetStyle(TIEMStyle Value) {
  if (Value == fStyle) return;
  // Without automatic adjustment only the style itself changes: zoom, gaps, borders and default
  // texts keep their values, so just the caches and the layout need renewing.
  if (!fAutoAdjustStyle) {
    fStyle = Value;
    ClearThumbnailCaches();
    UpdateEx(true, false);
    return;
  }
  const TStylePreset p = PresetOf(Value, IsLayerList());
  SetStyleEx(Value, p.Top, p.Info, p.Bottom, p.Zoom, p.Spacing, p.Style, p.Font, p.Grid);
}

// Applies a style and, group by group as the flags allow, the settings that go with it. SetStyle
// calls it with a preset; a direct caller can pass its own texts and zoom.
void TIECustomMView::SetStyleEx(TIEMStyle aStyle, TIEVevozAdMViewDefaultText TopText,
                                TIEVevozAdMViewDefaultText InfoText, TIEVevozAdMViewDefaultText BottomText,
                                double iThumbZoom, bool bAdjustSpacing, bool bAdjustStyle, bool bAdjustFont,
                                bool bAdjustGrid) {
  LockUpdate();
  // The destructor releases the lock on every way out, exceptions included, so the many changes
  // below happen under one update lock.
  struct TUnlock {
    TIECustomMView* V;
    ~TUnlock() { V->UnlockUpdate(); }
  } unlock{this};
  ClearThumbnailCaches();
  fStyle = aStyle;
  double zoom = iThumbZoom;
  if (zoom == 0) {
    switch (aStyle) {
    case iemsLargeFlat: zoom = 200; break;
    case iemsFlatAndWide: zoom = 50; break;
    case iemsColumns:
    case iemsFilenames: zoom = -24; break;
    default: zoom = 100; break;
    }
  }
  // The zoom has to be set before the cell height is read below, so that the test sees the new
  // size.
  SetZoom(zoom);
  bool small = aStyle == iemsFilenames;
  // A flat and wide cell less than 30 high with a bottom text alone is treated like a file name
  // list: no border and narrow gaps.
  if (aStyle == iemsFlatAndWide)
    small = ThumbSizeInfo(itsCell).Y < 30 && TopText == iedtNone && InfoText == iedtNone && BottomText != iedtNone;
  const bool compact = aStyle == iemsColumns || small;
  if (bAdjustFont) {
    TFontStyles s = fTopTextFont->Style();
    // The top text is bold only where it heads a block with both other texts below the same style;
    // in other cases bold is taken off again, left over from an earlier style or not.
    if (aStyle == iemsFlatAndWide && InfoText != iedtNone && BottomText != iedtNone)
      s.Include(fsBold);
    else
      s.Exclude(fsBold);
    fTopTextFont->SetStyle(s);
  }
  if (bAdjustStyle) {
    // Compact layouts drop the border. Going back, only a width of 0 is replaced by 1, so a wider
    // border set by the caller survives.
    if (compact)
      fLook.ThumbnailsBorderWidth = 0;
    else if (fLook.ThumbnailsBorderWidth == 0)
      fLook.ThumbnailsBorderWidth = 1;
    if (aStyle == iemsColumns || aStyle == iemsFilenames)
      fThumbnailOptionsEx.Include(ietxOnlyShowIcons);
    else
      fThumbnailOptionsEx.Exclude(ietxOnlyShowIcons);
  }
  if (bAdjustSpacing) {
    // The first matching case wins: 2 when compact, 0 with the soft shadow on, 4 for flat and
    // wide, otherwise 6.
    int32_t g = 6;
    if (compact)
      g = 2;
    else if (fSoftShadow->Enabled)
      g = 0;
    else if (aStyle == iemsFlatAndWide || aStyle == iemsFilenames)
      g = 4;
    fLay.UpperGap = fLay.BottomGap = fLay.LeftGap = g;
    fLay.RightGap = -1;
    if (compact) {
      fLay.VertBorder = fLay.HorzBorder = 0;
      // The margin is only pushed to a limit, at least 6 when compact and at most 4 otherwise: a
      // margin of 5 becomes 6 in the column style and 4 on return to a flat one, while a margin of
      // 3 stays 3 in a flat style.
      if (fLay.TextMargin < 6) fLay.TextMargin = 6;
    } else {
      // A border of 0 may come from a compact style, so it gets the default of 8; other values are
      // kept.
      if (fLay.VertBorder == 0) fLay.VertBorder = 8;
      if (fLay.HorzBorder == 0) fLay.HorzBorder = 8;
      if (fLay.TextMargin > 4) fLay.TextMargin = 4;
    }
    fLay.TextBlockWidth = -1;
  }
  if (bAdjustGrid) fLay.GridWidth = aStyle == iemsFlatAndWide ? 1 : -1;
  SetDefaultTopText(TopText);
  SetDefaultInfoText(InfoText);
  SetDefaultBottomText(BottomText);
}

// Sets look and spacing directly instead of through SetStyleEx, so no preset is applied and the
// default texts and the zoom keep their values.
void TIECustomMView::SetModernStyling(bool bAutoGridWidth, int32_t iThumbWidth, int32_t iThumbHeight, bool bSoftShadow,
                                      bool DarkColors) {
  LockUpdate();
  struct TUnlock {
    TIECustomMView* V;
    ~TUnlock() { V->UnlockUpdate(); }
  } unlock{this};
  fStyle = iemsFlat;
  fSoftShadow->Radius = 2.0;
  fSoftShadow->SetOffsetX(1);
  fSoftShadow->SetOffsetY(1);
  fSoftShadow->Intensity = 50;
  fSoftShadow->Enabled = bSoftShadow;
  SetBackground(DarkColors ? TColor(0x202020) : clWindow);
  fLook.ThumbnailsBackgroundSelected = DarkColors ? TColor(0x777777) : TColor(0xFCEADA);
  fLook.ThumbnailsBackgroundHover = DarkColors ? TColor(0x4D4D4D) : TColor(0xFFF3E5);
  fLook.SelectionColor = DarkColors ? TColor(0x3C3C3C) : TColor(0xCEA27D);
  // In light mode the top font's colour decides for all three: if it is already clWindowText, the
  // info and bottom fonts keep their own colours.
  if (DarkColors || fTopTextFont->Color() != clWindowText) {
    const TColor text = DarkColors ? TColor(0xFFFFFF) : clWindowText;
    fTopTextFont->SetColor(text);
    fInfoTextFont->SetColor(text);
    fBottomTextFont->SetColor(text);
  }
  fLook.ThumbnailsBorderColor = DarkColors ? TColor(0x202020) : clBtnFace;
  fLook.ThumbnailsBackground = clNone;
  fLay.TextMargin = 4;
  fLay.HorzBorder = 8;
  fLay.VertBorder = 8;
  fLay.UpperGap = fLay.BottomGap = fLay.LeftGap = bSoftShadow ? 0 : 6;
  fLay.RightGap = -1;
  fLook.TextBackgroundStyle = bsClear;
  fLook.ThumbnailsInternalBorder = false;
  // Two zeros keep the present thumbnail size. Otherwise both values are stored as given, and the
  // cached thumbnails of the old size are dropped.
  if (iThumbWidth != 0 || iThumbHeight != 0) {
    fLay.ThumbWidth = iThumbWidth;
    fLay.ThumbHeight = iThumbHeight;
    ClearThumbnailCaches();
  }
  if (bAutoGridWidth) fLay.GridWidth = fLay.CurrentGridWidth = -1;
}

// Places the current style on the scale that SetStyleLevel takes. From level 4 on the zoom
// decides, one level per 50: zoom 300 gives (300 - 150) / 50 + 4 = 7, and a zoom of 150 or less
// gives 4.
int32_t TIECustomMView::GetStyleLevel() const {
  switch (fStyle) {
  case iemsColumns: return 0;
  case iemsFilenames: return 1;
  case iemsFlatAndWide: return 2;
  case iemsFlat: return 3;
  default: return std::max(0, int32_t(std::trunc((fLay.Zoom - 150) / 50))) + 4;
  }
}

void TIECustomMView::SetStyleLevel(int32_t Value) {
  // Levels run from 0 to 11; a step past either end changes nothing and reports no view change.
  if (Value < 0 || Value >= 12) return;
  LockUpdate();
  {
    struct TUnlock {
      TIECustomMView* V;
      ~TUnlock() { V->UnlockUpdate(); }
    } unlock{this};
    switch (Value) {
    case 0: SetStyle(iemsColumns); break;
    case 1: SetStyle(iemsFilenames); break;
    case 2: SetStyle(iemsFlatAndWide); break;
    case 3: SetStyle(iemsFlat); break;
    default:
      fLay.Zoom = (Value - 4) * 50 + 150;
      SetStyle(iemsLargeFlat);
      break;
    }
  }
  // Called after the inner block has ended, so this method's update lock is already released.
  DoViewChange(2);
}

TIEVevozAdMViewCols TIECustomMView::TextColumns() const {
  TIEVevozAdMViewCols r;
  for (TIEVevozAdMViewDefaultText k : {fDefaultTopText, fDefaultBottomText, fDefaultInfoText})
    if (k != iedtNone) r.Include(k);
  return r;
}

// Takes a set of kinds, not their positions. Kinds already shown stay where they are and new ones
// fill the free positions; an empty request falls back to the file name.
void TIECustomMView::SetTextColumns(TIEVevozAdMViewCols Value) {
  Value.Exclude(iedtNone);
  if (Value.Empty()) Value.Include(iedtFilename);
  // Works because neither set can hold iedtNone here: it was excluded above, and TextColumns
  // leaves it out.
  if (Value == TextColumns()) return;
  TIEVevozAdMViewDefaultText top = fDefaultTopText, bottom = fDefaultBottomText, info = fDefaultInfoText;
  for (TIEVevozAdMViewDefaultText* p : {&top, &bottom, &info}) {
    // Each kind that is kept is taken out of Value, which leaves just the new kinds for the loop
    // below. A kind shown in two positions is therefore kept only in the first of them.
    if (*p != iedtNone && Value.Contains(*p))
      Value.Exclude(*p);
    else
      *p = iedtNone;
  }
  for (int32_t k = iedtFilename; k <= iedtCustom; ++k) {
    const auto kind = TIEVevozAdMViewDefaultText(k);
    if (!Value.Contains(kind)) continue;
    // New kinds are placed in enum order: bottom first, then top, then info. Once bottom and top
    // are taken, each further kind replaces the one in info.
    if (bottom == iedtNone)
      bottom = kind;
    else if (top == iedtNone)
      top = kind;
    else
      info = kind;
  }
  LockUpdate();
  struct TUnlock {
    TIECustomMView* V;
    ~TUnlock() { V->UnlockUpdate(); }
  } unlock{this};
  SetDefaultTopText(top);
  SetDefaultBottomText(bottom);
  SetDefaultInfoText(info);
}

void TIECustomMView::SetTextColumnWidths(TIEMTextPos Col, int32_t Value) {
  // Col indexes the width array, so its range is checked before the stored value is read.
  if (Col < iemtpTop || Col > iemtpInfo || fTextColumnWidths[Col] == Value) return;
  fTextColumnWidths[Col] = Value;
  UpdateEx(true, false);
}

// Shares the text area among the three columns. Hidden columns count 0, -1 marks an automatic
// width and other values are fixed. With 400 available, 40 for buttons and widths of 100, -1 and
// -1, the automatic columns get (400 - 140) / 2 = 130 each, and the rightmost adds the buttons:
// 100 + 130 + 170 = 400.
int32_t TIECustomMView::CalcTextColumnWidth(TIEMTextPos Col) {
  if (Col < iemtpTop || Col > iemtpInfo) return 0;
  const int32_t A = (HasParent() ? ClientWidth() : Width()) - ScaledW() - 2 * fLay.HorzBorder;
  // The per-thumbnail buttons widen the rightmost column, unless they would take more than a
  // quarter of the row.
  int32_t bw = ButtonsWidth(false);
  if (A / 4 < bw) bw = 0;
  const int32_t T = fLay.TextBlockWidth > 0 && fLay.TextBlockWidth <= A ? fLay.TextBlockWidth : A;
  if (T < 1) return 0;
  int32_t w[3];
  int32_t automatic = 0, fixed = bw;
  for (int32_t p : {iemtpTop, iemtpBottom, iemtpInfo}) {
    w[p] = GetDefaultText(TIEMTextPos(p)) == iedtNone ? 0 : fTextColumnWidths[p];
    if (w[p] == -1)
      ++automatic;
    else
      fixed += w[p];
  }
  // Fixed widths that do not fit shrink in proportion: three of 200 in an area of 300 without
  // buttons become 100 each. Setting fixed to T then leaves 0 for the automatic columns.
  if (T < fixed) {
    for (int32_t& v : w)
      if (v > 0) v = int32_t(std::trunc(double(v) * T / fixed));
    fixed = T;
  }
  int32_t r = w[Col];
  if (r == -1) r = automatic > 0 ? (T - fixed) / automatic : 0;
  if (bw > 0 && r > 0) {
    // The rightmost visible column owns the button space, looked for from info through bottom to
    // top. An automatic width is still -1 here and so counts as visible.
    const TIEMTextPos owner = w[iemtpInfo] != 0 ? iemtpInfo : (w[iemtpBottom] != 0 ? iemtpBottom : iemtpTop);
    if (owner == Col) r += bw;
  }
  return r;
}

// A result of 0 means there is no header row, and DrawColumnHeaders then draws nothing. When the
// info text has no height, its font supplies the band height instead.
int32_t TIECustomMView::ColumnHeaderHeight() {
  if (fStyle != iemsColumns) return 0;
  const int32_t band = InfoTextHeight() > 0 ? InfoTextHeight() : ComputeBandHeight(fInfoTextFont.get());
  if (band < 1) return 0;
  return ResolveGap(fLay.UpperGap, false) + band + ResolveGap(fLay.BottomGap, false) + 2;
}

std::string TIECustomMView::GetColumnHeaderText(TIEVevozAdMViewDefaultText Kind) const {
  switch (Kind) {
  case iedtFilename:
  case iedtFilenameNoExt: return LookupMessageWord(IEMsg_Filename);
  case iedtFilePath: return LookupMessageWord(IEMsg_Folder);
  case iedtImageDimensions: return LookupMessageWord(IEMsg_Dimensions);
  case iedtImageDimAndSize: return LookupMessageWord(IEMsg_Properties);
  case iedtFileSize:
  case iedtLayerSize: return LookupMessageWord(IEMsg_Size);
  case iedtFileCreateDate:
  case iedtFileCreateDateTime:
  case iedtFileCreateDateAndSize: return LookupMessageWord(IEMsg_DateCreated);
  case iedtFileEditDate:
  case iedtFileEditDateTime:
  case iedtFileEditDateAndSize: return LookupMessageWord(IEMsg_DateModified);
  case iedtFileType:
  case iedtFileExt:
  case iedtLayerKind: return LookupMessageWord(IEMsg_Type);
  case iedtLayerName:
  case iedtLayerNameKind:
  case iedtLayerNameInfo: return LookupMessageWord(IEMsg_Name);
  case iedtLayerDescription: return LookupMessageWord(IEMsg_Description);
  case iedtLayerPosition:
  case iedtLayerSizeAndPos: return LookupMessageWord(IEMsg_Position);
  default: return LookupMessageWord(IEMsg_Caption);
  }
}

// Columns run top, bottom, info from left to right. DrawColumnHeaders passes true for FirstDrawn
// once a heading has been drawn; until then the text margin is added on the left.
int32_t TIECustomMView::TextColumnLeft(TIEMTextPos Position, bool FirstDrawn) {
  // The check-box indent of the cells is 0 while the view shows no check boxes.
  int32_t x = ThumbSizeInfo(itsCell).X - TextBlockWidthEff();
  if (!FirstDrawn) x += fLay.TextMargin;
  if (Position == iemtpBottom || Position == iemtpInfo) x += CalcTextColumnWidth(iemtpTop);
  if (Position == iemtpInfo) x += CalcTextColumnWidth(iemtpBottom);
  return x;
}

void TIECustomMView::DrawColumnHeaders(TBitmap* Dest) {
  const int32_t h = ColumnHeaderHeight();
  if (h <= 0 || !Dest) return;
  TCanvas* canvas = Dest->Canvas();
  if (fLook.FillThumbnail) {
    TIEBitmap wrap;
    wrap.EncapsulateTBitmap(Dest, false);
    IEDrawBackground(&wrap, fBackgroundStyle, fBackground, fBackgroundColor2, 0, 0, ThumbSizeInfo(itsCell).X, h, 0,
                     0, 0, 0, fChessboardSize, fChessboardBrushStyle, fGradientEndColor, fGradientDir, nullptr,
                     fWallpaperStyle, nullptr, false, false);
  }
  if (!fShowText) return;
  bool drawn = false;
  for (TIEMTextPos pos : {iemtpTop, iemtpInfo, iemtpBottom}) {
    std::string text = GetColumnHeaderText(GetDefaultText(pos));
    // Index -1 stands for the header row where an entry's index would otherwise go; OnGetTextEx
    // below gets the same value.
    DoGetText(-1, text, pos);
    if (text.empty()) {
      fTextColsCurrentRight[pos] = 0;
      continue;
    }
    // The font is set anew for each column because OnGetTextEx is handed the canvas font and may
    // change it. The height is scaled from fInfoTextFont, so scaling does not build up from column
    // to column.
    canvas->SetFont(fInfoTextFont.get());
    canvas->Font()->SetHeight(int32_t(fInfoTextFont->Height() * (fParentFont ? 1.0 : ScaleFactor())));
    TBrushStyle style = fLook.TextBackgroundStyle;
    TColor brush = fLook.TextBackgroundColor;
    TIEMTruncSide trunc = fLook.TextTruncSide;
    if (OnGetTextEx) {
      OnGetTextEx(this, -1, pos, text, canvas->Font(), style, brush, trunc);
      if (text.empty()) continue;
    }
    canvas->Brush()->SetStyle(style);
    if (style != bsClear) canvas->Brush()->SetColor(brush);
    int32_t width = CalcTextColumnWidth(pos) - fLay.TextMargin;
    // Before the first drawn heading a second margin comes off, matching the one TextColumnLeft
    // adds. With a column of 100 and a margin of 6 that heading covers 6 to 94, and a later one 0
    // to 94 of its own column.
    if (!drawn) width -= fLay.TextMargin;
    const int32_t x = TextColumnLeft(pos, drawn);
    if (width > 0) {
      // Shortened only now, since the width has to be measured with the font the handler left on
      // the canvas.
      text = IEShortenTextToWidth(text, trunc, canvas, width);
      DrawColumnHeaderBackground(canvas, Rect(x, 0, x + width, h), pos);
      const int32_t th = IETextExtent(canvas, text).cy;
      canvas->TextOut(x, (h - th) / 2, text);
      drawn = true;
      fTextColsCurrentRight[pos] = x + width;
    } else {
      // A column without room, such as one whose kind is iedtNone, draws nothing and records its
      // left edge as its right one.
      fTextColsCurrentRight[pos] = x;
    }
  }
}
