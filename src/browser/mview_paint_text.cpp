// The texts of a thumbnail cell: which are shown, where they go and how they are cut to fit.
#include <algorithm>
#include <string>

#include "bitmap/canvas_helpers.h"
#include "browser/mview.h"
#include "platform/gui/canvas.h"

void TIECustomMView::CellTexts(int32_t idx, std::string& Top, std::string& Info, std::string& Bottom) {
  Top = IE_GetDisplayText(idx, iemtpTop, true, false);
  Info = IE_GetDisplayText(idx, iemtpInfo, true, false);
  Bottom = IE_GetDisplayText(idx, iemtpBottom, true, false);
  // Other styles keep the three texts apart, and an empty one is skipped later by DrawCellText.
  if (fStyle != iemsFilenames) return;
  // One text only, in the bottom position.
  if (Bottom.empty()) Bottom = Top.empty() ? Info : Top;
  // Cleared only after the fallback has read them: bottom wins, then top, then info.
  Top.clear();
  Info.clear();
}

// The three calls run in a fixed order because each placed text sets Drawn, which the later ones
// are positioned by. The result is the largest right extent; a text that is not placed counts as
// 0.
int32_t TIECustomMView::DrawCellTexts(const std::string& Top, const std::string& Info, const std::string& Bottom,
                                      bool MeasureOnly) {
  fCellText.Drawn = false;
  const int32_t a = DrawCellText(Top, fTopTextFont.get(), iemtpTop, MeasureOnly);
  const int32_t b = DrawCellText(Info, fInfoTextFont.get(), iemtpInfo, MeasureOnly);
  const int32_t c = DrawCellText(Bottom, fBottomTextFont.get(), iemtpBottom, MeasureOnly);
  return std::max({a, b, c});
}

namespace {

// The vertical offset of a side text inside its band; false when it is to be skipped.
bool SideTextTop(int32_t a, int32_t th, TIEMTextPos Position, bool Drawn, int32_t& Band, int32_t& o) {
  // With a = 60 and th = 40 the offsets are -10 for a third, -5 for half and 10 for the full
  // height, so a top text ends with the whole height. Division rounds toward zero, so a text one
  // pixel taller than its band still counts as fitting.
  Band = a / 3;
  o = (Band - th) / 2;
  if (o < 0 && Position != iemtpBottom) {
    Band = a / 2;
    o = (Band - th) / 2;
    if (o < 0 && Position == iemtpTop) {
      Band = a;
      o = (Band - th) / 2;
    }
  }
  // Still too tall: skipped when another text is already placed, otherwise kept at offset 0.
  if (o < 0) {
    if (Drawn) return false;
    o = 0;
  }
  return true;
}

}  // namespace

int32_t TIECustomMView::DrawCellText(std::string Text, TFont* Font, TIEMTextPos Position, bool MeasureOnly) {
  TCellText& c = fCellText;
  if (Text.empty() || !c.Canvas || !Font) return 0;
  TCanvas* canvas = c.Canvas;
  canvas->SetFont(Font);
  const double scale = fParentFont ? 1.0 : ScaleFactor();
  canvas->Font()->SetHeight(static_cast<int32_t>(Font->Height() * scale));
  TBrushStyle style = fLook.TextBackgroundStyle;
  TColor brush = fLook.TextBackgroundColor;
  TIEMTruncSide trunc = fLook.TextTruncSide;
  if (c.Selected && fLook.SelectedFontColor != clNone) canvas->Font()->SetColor(fLook.SelectedFontColor);
  // Called for drawing only. A handler that empties the text drops it before Drawn is set, so the
  // following texts are placed as if it had not existed.
  if (!MeasureOnly && OnGetTextEx) {
    OnGetTextEx(this, c.idx, Position, Text, canvas->Font(), style, brush, trunc);
    if (Text.empty()) return 0;
  }
  canvas->Brush()->SetStyle(style);
  if (style != bsClear) canvas->Brush()->SetColor(brush);
  const bool columns = fStyle == iemsColumns && c.tb != 0;
  int32_t aw = c.tb == 0 ? c.cw - 2 * fLay.TextMargin - 2 : c.tb - 2 * fLay.TextMargin;
  // The first text placed gives up a margin on both sides; later ones start at their column's edge
  // and give up one.
  if (columns) aw = CalcTextColumnWidth(Position) - (c.Drawn ? 1 : 2) * fLay.TextMargin;
  if (aw <= 0) return 0;
  // Measured once when it fits (the shortening would measure it again to leave it as it is).
  TSize ext = IETextExtent(canvas, Text);
  if (ext.cx > aw) {
    Text = IEShortenTextToWidth(Text, trunc, canvas, aw);
    ext = IETextExtent(canvas, Text);
  }
  const int32_t tw = ext.cx, th = ext.cy;
  int32_t tx = 0, ty = 0, offset = 0, width = tw;
  if (c.tb == 0) {
    tx = c.x + 1;
    // Centred between one pixel left free on each side: cw = 120 and tw = 60 give offset 29, so
    // the text starts 30 pixels into the cell.
    offset = (c.cw - tw - 2) / 2;
    width = c.cw - 2;
    if (Position == iemtpTop) ty = c.y + fLay.TextMargin;
    else if (Position == iemtpInfo) ty = c.y + c.ch - c.B;
    else ty = c.y + c.ch - th - 1 - fLay.TextMargin;
  } else if (columns) {
    // Columns left to right: top, bottom, info.
    tx = c.x + c.ci + c.cw - c.tb + (c.Drawn ? 0 : fLay.TextMargin);
    if (Position != iemtpTop) tx += CalcTextColumnWidth(iemtpTop);
    if (Position == iemtpInfo) tx += CalcTextColumnWidth(iemtpBottom);
    ty = c.y + (c.ch - th) / 2;
  } else {
    tx = c.x + c.ci + c.cw + fLay.TextMargin - c.tb;
    int32_t band = 0, o = 0;
    if (!SideTextTop(c.ch - 2 * fLay.TextMargin, th, Position, c.Drawn, band, o)) return 0;
    // With ch = 100, a margin of 2 and th = 12, the band is 32 and o is 10: top lies at 12, info
    // at 44, bottom at 76. A bottom text alone is centred, at 44.
    if (Position == iemtpTop) ty = c.y + fLay.TextMargin + o;
    else if (Position == iemtpInfo) ty = c.y + fLay.TextMargin + band + o;
    else ty = c.Drawn ? c.y + fLay.TextMargin + 2 * band + o : c.y + (c.ch - th) / 2;
  }
  if (!MeasureOnly) {
    if (fThumbnailOptionsEx.Contains(ietxDrawTextFullWidth) && style != bsClear)
      canvas->FillRect(Rect(c.x + c.ci + 1, ty, c.x + c.ci + c.cw - 1, ty + th));
    canvas->TextOut(tx + offset, ty, Text);
  }
  // Relative to the cell's origin. A text that returned early leaves its rectangle as it was.
  const TRect r = Rect(tx - c.x, ty - c.y, tx + width - c.x, ty + th - c.y);
  if (Position == iemtpTop) fTopTextRect = r;
  else if (Position == iemtpInfo) fInfoTextRect = r;
  else fBottomTextRect = r;
  // Set when measuring too, so both passes place the texts by the same rule.
  c.Drawn = true;
  return tx + offset + tw + c.R - c.x - c.ci;
}
