// The thumbnail view's paint after a vertical scroll: the back buffer still shows the cells that
// stay, so they are moved and only the bands that changed are painted. The result is the frame a
// whole paint gives; whenever that cannot be sure, the paint is whole.
#include <algorithm>
#include <cstdlib>

#include "browser/mview.h"
#include "browser/mview_rows.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"

bool TIECustomMView::TShownFrame::SameButOrigin(const TShownFrame& o) const {
  return Valid && Dest == o.Dest && Width == o.Width && Height == o.Height && ViewX == o.ViewX && Count == o.Count &&
         Selected == o.Selected && Hover == o.Hover && MultiCount == o.MultiCount && MultiSum == o.MultiSum &&
         Background == o.Background && HoverColour == o.HoverColour && Focused == o.Focused;
}

void TIECustomMView::InvalidateRect(const TRect& R) {
  ++fPaintChanges;
  // A cell's own repaint stays a rectangle of its own: many of them at once are painted whole.
  constexpr size_t kMaxDirty = 64;
  if (fDirtyRects.size() < kMaxDirty)
    fDirtyRects.push_back(Rect(R.Left + fLay.ViewX, R.Top + fLay.ViewY, R.Right + fLay.ViewX, R.Bottom + fLay.ViewY));
  else
    fDirtyAll = true;
  TIEView::InvalidateRect(R);
}

TIECustomMView::TShownFrame TIECustomMView::ShownFrameNow(TBitmap* Dest) const {
  TShownFrame f;
  f.Dest = Dest;
  f.Width = Dest->Width();
  f.Height = Dest->Height();
  f.ViewX = fLay.ViewX;
  f.ViewY = fLay.ViewY;
  f.Count = ImageCount();
  f.Selected = fSel.SelectedImage;
  f.Hover = fHoverLastIdx;
  f.MultiCount = int64_t(fSel.MultiSelected.size());
  for (int32_t i : fSel.MultiSelected) f.MultiSum += i;
  f.Changes = fPaintChanges;
  f.Background = fBackground;
  f.HoverColour = fLook.ThumbnailsBackgroundHover;
  f.Focused = Focused();
  return f;
}

// Whether a band of cells can be painted alone: rows and the canvas both cut to the band (texts
// and rounded shapes the rows cannot draw go through the clipped canvas), and nothing else draws.
bool TIECustomMView::CellsDrawnByRows() {
  if (fLook.ThumbnailsInternalBorder || fThumbnailFrame || fThumbnailFrameSelected) return false;
  if (HasCellControls()) return false;
  if (fLook.FillThumbnail && fLook.ThumbnailsBackgroundStyle != iebsSolid) return false;
  if (OnBeforeImageDraw || OnBeforeImageDrawEx || OnImageDraw || OnImageDraw2 || OnGetColors || OnImageOut ||
      OnDrawProgress)
    return false;
  if (fShowText && (OnGetText || OnGetTextEx)) return false;
  // The background stays where it is while the cells move: only a plain colour may be moved.
  if (fBackgroundStyle != iebsSolid || (fWallpaper && !fWallpaper->Bitmap()->Empty())) return false;
  return IEMPlainCanvas(fBackBuffer.Canvas());
}

bool TIECustomMView::PaintShifted(TBitmap* Dest, const TRect& PaintRect, const TShownFrame& Now, int32_t& First,
                                  int32_t& Last, bool& Previous) {
  const TShownFrame before = fShown;
  fShown.Valid = false;
  const int32_t w = ClientWidth(), h = ClientHeight();
  const bool whole = PaintRect.Left <= 0 && PaintRect.Top <= 0 && PaintRect.Right >= w && PaintRect.Bottom >= h;
  if (!whole || !before.SameButOrigin(Now) || Dest != &fBackBuffer || Dest->Width() != w || Dest->Height() != h ||
      Dest->PixelFormat() != pf24bit || fLay.DisplayMode != mdGrid)
    return false;
  // Content moves by dy. Beyond half the height, painting whole costs about the same.
  const int32_t dy = before.ViewY - Now.ViewY;
  int32_t lo = 0, hi = 0;
  if (std::abs(dy) > h / 2 || !CellsDrawnByRows() || !VisibleGridRange(lo, hi)) return false;
  // The cells kept may still wait for their pictures: they are asked for as a whole pass would.
  if (!RequestVisible(lo, hi, First, Last, Previous)) return false;
  fRequestsMade = true;
  struct TRequestsMade {
    bool& f;
    ~TRequestsMade() { f = false; }
  } made{fRequestsMade};
  // A cell draws up to its border's width outside its box (and its fill one pixel more): the
  // cells that left or came in may have drawn that far into the rows that stay.
  const int32_t reach = std::max({fLook.ThumbnailsBorderWidth, fLook.SelectionWidth, 1}) + 1;
  if (dy != 0) {
    fBackChangedAll = true;
    IEMShiftRows(IEMRowsOf(Dest, ClientRect()), dy);
    const TRect top = Rect(0, 0, w, std::max(dy, 0) + reach);
    const TRect bottom = Rect(0, h + std::min(dy, 0) - reach, w, h);
    if (!PaintBand(Dest, top, reach, First, Last, Previous) || !PaintBand(Dest, bottom, reach, First, Last, Previous))
      return false;
  }
  // What was invalidated, where it is now, grown by what a cell may draw outside its box.
  // (Indexed: a request above may have added a cell.)
  for (size_t i = 0; i < fDirtyTaken.size(); ++i) {
    const TRect d = fDirtyTaken[i];
    const TRect r = Rect(d.Left - Now.ViewX - reach, d.Top - Now.ViewY - reach, d.Right - Now.ViewX + reach,
                         d.Bottom - Now.ViewY + reach);
    if (!PaintBand(Dest, r, reach, First, Last, Previous)) return false;
    if (fBackChanged.size() < 256) fBackChanged.push_back(r);
    else fBackChangedAll = true;
  }
  // A picture larger than its area may reach further: then the frame is painted whole.
  return !fPictureOverflow;
}

// The same visit as the pass's (PaintEntry) without drawing.
bool TIECustomMView::RequestVisible(int32_t Lo, int32_t Hi, int32_t& First, int32_t& Last, bool& Previous) {
  const bool loadable = !fIEMBitmap->IsVirtual();
  const TRect client = ClientRect();
  fAllDisplayed = true;
  First = -1;
  Last = ImageCount() - 1;
  for (int32_t idx = Lo; idx < Hi; ++idx) {
    TIEImageInfo* info = Info(idx);
    if (info->Filtered || info->row <= -1 || !IsVisible(idx)) continue;
    if (First < 0) First = idx;
    Last = idx;
    if (!loadable || info->image || info->cacheImage || !IsVisibleInRect(idx, client)) continue;
    Previous = false;
    // A request may look up the file's details, which its texts show: the cell is drawn again.
    const int64_t size = info->FileSize;
    if (!LoadsInBackground() || !RequestImage(idx, fPaintOrder++)) return false;
    info = Info(idx);
    if (info->FileSize != size) {
      const int32_t m = std::max(0, fLook.SelectionWidth - 1);
      const TPoint cell = ThumbSizeInfo(itsCell);
      const int32_t x = GetImageX(idx), y = GetImageY(idx);
      fDirtyTaken.push_back(Rect(x - m, y - m, x + cell.X + m, y + cell.Y + m));
    }
    if (!info->image && !info->cacheImage) fAllDisplayed = false;
  }
  return true;
}

bool TIECustomMView::PaintBand(TBitmap* Dest, const TRect& Band, int32_t Grow, int32_t& First, int32_t& Last,
                               bool& Previous) {
  const TRect band = Rect(std::max(Band.Left, 0), std::max(Band.Top, 0), std::min(Band.Right, ClientWidth()),
                          std::min(Band.Bottom, ClientHeight()));
  if (band.Right <= band.Left || band.Bottom <= band.Top) return true;
  fRowClip = band;
  // The canvas is cut to the band as the rows are (it had no clip: CellsDrawnByRows).
  TCanvas* canvas = Dest->Canvas();
  canvas->IntersectClipRect(band);
  struct TUnclip {
    TCanvas* c;
    ~TUnclip() { c->ResetClipRect(); }
  } unclip{canvas};
  PaintBackground(Dest, band);
  // Every cell that reaches into the band, drawn in the order of a whole paint, cut to it.
  const TRect cells = Rect(band.Left - Grow, band.Top - Grow, band.Right + Grow, band.Bottom + Grow);
  int32_t lo = 0, hi = 0;
  if (!VisibleGridRange(lo, hi)) return false;
  First = -1;
  Last = ImageCount() - 1;
  for (int32_t idx = lo; idx < hi; ++idx)
    if (!PaintEntry(Dest, cells, idx, First, Last, Previous)) return false;
  return true;
}
