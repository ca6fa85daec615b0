// The thumbnail view's paint: the pass over the visible images into the back buffer, one cell
// (background, display bitmap, border) and the display bitmaps themselves.
#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "browser/mview.h"
#include "browser/mview_rows.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "core/utility.h"
#include "io/imaging_annot.h"
#include "io/io_params.h"
#include "io/io_params_containers.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "platform/rtl/rounding.h"
#include "processing/shadows.h"
#include "processing/warps.h"
#include "view/background.h"

namespace {

int32_t Round(double v) { return static_cast<int32_t>(IERound(v)); }

bool IsIconSource(TIESourceType s) { return s == iestFileIcon || s == iestFolderIcon || s == iestDeviceIcon; }

}  // namespace

void TIECustomMView::SetThumbnailDisplayFilter(TResampleFilter Value) {
  if (Value == fLook.ThumbnailDisplayFilter) return;
  fLook.ThumbnailDisplayFilter = Value;
  ClearThumbnailCaches();
  UpdateEx(true, false);
}

// Applies to the pictures drawn from now on and to thumbnails stored later.
void TIECustomMView::SetThumbnailClipping(int32_t Value) {
  Value = std::clamp(Value, 0, 100);
  if (Value == fLook.ThumbnailClipping) return;
  fLook.ThumbnailClipping = Value;
  ClearThumbnailCaches();
  UpdateEx(true, false);
}

void TIECustomMView::SetThumbsRounded(int32_t Value) {
  fLook.ThumbsRounded = std::max(0, Value);
  ClearThumbnailCaches();
  Invalidate();
}

void TIECustomMView::SetIconSize(TIEVevozAdMViewIconSize Value) {
  if (Value == fLook.IconSize) return;
  fLook.IconSize = Value;
  ClearThumbnailCaches();
  UpdateEx(true, false);
}

// ---- The paint entry ----

void TIECustomMView::Paint() {
  if (fLockPaint > 0 || !HandleAllocated() || ClientWidth() <= 0 || ClientHeight() <= 0) {
    TBitmap* s = Surface();
    if (s->Width() != Width() || s->Height() != Height()) s->SetSize(Width(), Height());
    return;
  }
  // A first paint, or one after a resize, makes its back buffer (and the surface) before it
  // draws: the jobs start on the visible cells meanwhile.
  if (fLockUpdate == 0 && (fBackBuffer.Width() != ClientWidth() || fBackBuffer.Height() != ClientHeight()))
    RequestCellsFirst();
  // The format first: set on an empty bitmap it converts no pixels (the paint is then whole).
  if (fBackBuffer.PixelFormat() != pf24bit) {
    fBackBuffer.SetSize(0, 0);
    fBackBuffer.SetPixelFormat(pf24bit);
    fShown.Valid = false;
  }
  if (fBackBuffer.Width() != ClientWidth() || fBackBuffer.Height() != ClientHeight())
    fBackBuffer.SetSize(ClientWidth(), ClientHeight());
  if (fLockUpdate == 0) PaintToEx(&fBackBuffer, ClientRect());
  PresentBackBuffer();
  // The band of a drag selection goes on the surface only: the back buffer keeps the cells.
  if (fDrawMouseSelection && fDrawMouseSelectionRect.Right != 0) {
    fSurfaceIsBackBuffer = false;
    TCanvas* c = Surface()->Canvas();
    c->Brush()->SetStyle(bsClear);
    c->Pen()->SetStyle(psDot);
    c->Pen()->SetWidth(1);
    c->Pen()->SetColor(clBlack);
    c->Rectangle(fDrawMouseSelectionRect.Left, fDrawMouseSelectionRect.Top, fDrawMouseSelectionRect.Right + 1,
                 fDrawMouseSelectionRect.Bottom + 1);
  }
  if (fDrawVersion) {
    const std::string debug = ImageCount() > 0 ? "Image " + std::to_string(fSel.SelectedImage) + " of " +
                                                     std::to_string(ImageCount()) + " (" +
                                                     std::to_string(std::lround(fLay.Zoom)) + "%)"
                                               : std::string();
    fSurfaceIsBackBuffer = false;
    DrawVersionInfo(Surface()->Canvas(), debug, 0);
  }
  DoAfterEvent(ieaePaint);
}

void TIECustomMView::RequestCellsFirst() {
  int32_t lo = 0, hi = 0;
  if (!LoadsInBackground() || fRequestsMade || fLay.DisplayMode != mdGrid || !VisibleGridRange(lo, hi)) return;
  // The pass asks again in the same order from 0 and finds these requests in place.
  const bool shown = fAllDisplayed;
  int32_t first = -1, last = -1;
  bool previous = false;
  fPaintOrder = 0;
  RequestVisible(lo, hi, first, last, previous);
  fAllDisplayed = shown;
}

void TIECustomMView::PresentBackBuffer() {
  TBitmap* s = Surface();
  const TBitmap& b = fBackBuffer;
  const int32_t w = b.Width(), h = b.Height();
  // Rows copied in place: a new surface each paint costs more than the copy.
  auto copy = [&](const TRect& r) {
    const int32_t l = std::max(r.Left, 0), t = std::max(r.Top, 0), rr = std::min(r.Right, w), bb = std::min(r.Bottom, h);
    if (rr <= l || bb <= t) return;
    for (int32_t y = t; y < bb; ++y)
      std::memcpy(static_cast<uint8_t*>(s->ScanLine(y)) + 3 * l, static_cast<const uint8_t*>(b.ScanLine(y)) + 3 * l,
                  size_t(rr - l) * 3);
  };
  if (b.PixelFormat() != pf24bit) {
    s->Assign(&b);
  } else if (s->Width() != w || s->Height() != h || s->PixelFormat() != pf24bit) {
    // A new surface made at its size, then filled: made by a copy its memory would be faulted in
    // page by page.
    s->SetSize(0, 0);
    s->SetPixelFormat(pf24bit);
    s->SetSize(w, h);
    copy(Rect(0, 0, w, h));
  } else if (!fSurfaceIsBackBuffer || fBackChangedAll)
    copy(Rect(0, 0, w, h));
  else
    for (const TRect& r : fBackChanged) copy(r);
  // A running transition draws its frames on the surface between paints.
  fSurfaceIsBackBuffer = !TransitionRunning();
  fBackChangedAll = false;
  fBackChanged.clear();
}

void TIECustomMView::PaintTo(TBitmap* DestBitmap) { PaintToEx(DestBitmap, Rect(0, 0, Width(), Height())); }

void TIECustomMView::PaintToEx(TBitmap* DestBitmap, const TRect& PaintRect) {
  if (!DestBitmap) return;
  if (ImageCacheSize() >= 100) {
    const TPoint outer = ThumbSizeInfo(itsOuter);
    const int32_t cols = outer.X > 0 ? (ClientWidth() + outer.X - 1) / outer.X : 0;
    const int32_t rows = outer.Y > 0 ? (ClientHeight() + outer.Y - 1) / outer.Y : 0;
    CacheList()->SetMaxImagesInMemory(std::max(ImageCacheSize(), cols * rows));
  }
  // The paint shares nothing with the load jobs: they hand their pictures to this thread, which
  // stores them between paints.
  fPaintOrder = 0;
  bool previous = fAllDisplayed;
  int32_t first = -1, last = ImageCount() - 1;
  // Taken before painting: a request made during the paint is one for the next paint.
  const TShownFrame now = ShownFrameNow(DestBitmap);
  fDirtyTaken.clear();
  fDirtyTaken.swap(fDirtyRects);
  const bool dirtyAll = std::exchange(fDirtyAll, false);
  // Every change since the last paint is one of the rectangles, or the paint is whole.
  const bool dirtyKnown = !dirtyAll && now.Changes - fShown.Changes == fDirtyTaken.size();
  fPictureOverflow = false;
  // The header row of iemsColumns stays in place while the cells scroll: no shifted paint.
  if (fStyle == iemsColumns || !dirtyKnown ||
      !PaintShifted(DestBitmap, PaintRect, now, first, last, previous)) {
    if (DestBitmap == &fBackBuffer) fBackChangedAll = true;
    fRowClip = kNoRowClip;
    fPaintOrder = 0;
    // A corrupt file removed by the pass moves the cells after it: the pass starts over.
    do {
      PaintBackground(DestBitmap, PaintRect);
      first = -1;
      last = ImageCount() - 1;
    } while (!PaintPass(DestBitmap, PaintRect, first, last, previous));
  }
  fRowClip = kNoRowClip;
  DrawColumnHeaders(DestBitmap);
  const bool whole = PaintRect.Left <= 0 && PaintRect.Top <= 0 && PaintRect.Right >= ClientWidth() &&
                     PaintRect.Bottom >= ClientHeight();
  fShown = now;
  fShown.Valid = whole && !fPictureOverflow && now.Dest == &fBackBuffer;
  CollectLookAhead(last);
  PurgeInvisibleLoads();
  DiscardInvisible(first, last);
  if (OnDrawProgress && ImageCount() >= 2) OnDrawProgress(this, 100, 0);
  if (fAllDisplayed && !previous && OnAllDisplayed) OnAllDisplayed(this);
}

bool TIECustomMView::LoadInPaint(int32_t idx) {
  const bool ordinary = Info(idx)->SourceType == iestDefault;
  if (ObtainImageNow(idx, false, false) || !ordinary || !fIOOptionsEx.Contains(ieixRemoveCorrupted)) return true;
  if (DeleteWithoutUpdate(idx, false)) UpdateEx(false, false);
  DoChanged(true);
  return false;
}

void TIECustomMView::PaintBackground(TBitmap* Dest, const TRect& PaintRect) {
  const bool whole = PaintRect.Left <= 0 && PaintRect.Top <= 0 && PaintRect.Right >= ClientWidth() - 1 &&
                     PaintRect.Bottom >= ClientHeight() - 1;
  const TRect r = whole ? ClientRect() : PaintRect;
  Dest->SetPixelFormat(pf24bit);
  if (fBackgroundStyle == iebsSolid && (!fWallpaper || fWallpaper->Bitmap()->Empty())) {
    // The colour as the bitmap fill resolves it.
    IEMFillRows(IEMRowsOf(Dest, r), r.Left, r.Top, r.Right, r.Bottom, ColorToRGBRecord(fBackground));
    return;
  }
  TIEBitmap wrap;
  wrap.EncapsulateTBitmap(Dest, false);
  IEDrawBackground(&wrap, fBackgroundStyle, fBackground, fBackgroundColor2, r.Left, r.Top, r.Right - r.Left,
                   r.Bottom - r.Top, 0, 0, 0, 0, fChessboardSize, fChessboardBrushStyle, fGradientEndColor,
                   fGradientDir, fWallpaper.get(), fWallpaperStyle, nullptr, false, false);
}

bool TIECustomMView::VisibleGridRange(int32_t& Lo, int32_t& Hi) {
  const int32_t count = ImageCount();
  if (!fLay.Grid.Plain || fLay.Grid.Count != count || fLay.Grid.PitchY <= 0 || OnDrawProgress) return false;
  const int32_t ch = ThumbSizeInfo(itsCell).Y;
  // Rows from the last whose bottom is above the control to the first whose top is below it
  // (one more on each side than needed: each entry is tested as the general pass tests it).
  const int64_t above = int64_t(fLay.ViewY) - fLay.Grid.Top - ch + 1;
  const int64_t below = int64_t(fLay.ViewY) + Height() - 1 - fLay.Grid.Top;
  const int64_t r0 = above <= 0 ? 0 : above / fLay.Grid.PitchY;
  const int64_t r1 = below < 0 ? -1 : below / fLay.Grid.PitchY;
  Lo = int32_t(std::clamp<int64_t>(r0 * fLay.Grid.Cols, 0, count));
  Hi = int32_t(std::clamp<int64_t>((r1 + 1) * fLay.Grid.Cols, Lo, count));
  // Entries moved in the list since the layout: their places are not the grid's any more.
  for (int32_t i : {Lo, Hi - 1})
    if (i >= 0 && i < count && (Info(i)->row != i / fLay.Grid.Cols || Info(i)->Filtered)) return false;
  return true;
}

bool TIECustomMView::PaintPass(TBitmap* Dest, const TRect& PaintRect, int32_t& First, int32_t& Last,
                               bool& Previous) {
  const int32_t count = ImageCount();
  fAllDisplayed = true;
  int32_t lo = 0, hi = 0;
  if (fLay.DisplayMode == mdGrid && VisibleGridRange(lo, hi)) {
    for (int32_t idx = lo; idx < hi; ++idx)
      if (!PaintEntry(Dest, PaintRect, idx, First, Last, Previous)) return false;
    return true;
  }
  const int32_t n = fLay.DisplayMode == mdSingle && count > 0 ? 1 : count;
  int32_t idx = fLay.DisplayMode == mdSingle && count > 0 ? std::clamp(fFrame, 0, count - 1) : 0;
  for (int32_t step = 0; step < n; ++step, idx = (idx + 1) % count) {
    if (OnDrawProgress && n >= 2) OnDrawProgress(this, static_cast<int32_t>(int64_t(step) * 100 / n), idx);
    if (!PaintEntry(Dest, PaintRect, idx, First, Last, Previous)) return false;
  }
  return true;
}

bool TIECustomMView::PaintEntry(TBitmap* Dest, const TRect& PaintRect, int32_t idx, int32_t& First, int32_t& Last,
                                bool& Previous) {
  const bool loadable = !fIEMBitmap->IsVirtual();
  TIEImageInfo* info = Info(idx);
  if (info->Filtered || info->row <= -1 || !IsVisible(idx)) return true;
  if (First < 0) First = idx;
  Last = idx;
  if (!IsVisibleInRect(idx, PaintRect)) return true;
  if (loadable && !info->image && !info->cacheImage && !fRequestsMade) {
    // The event waits for this thumbnail. The loader takes it in the paint order; without
    // background loading, or for what it does not take, it is loaded here, on the painting thread.
    Previous = false;
    if (!LoadsInBackground() || !RequestImage(idx, fPaintOrder++)) {
      if (!LoadInPaint(idx)) return false;
      info = Info(idx);
    }
  }
  if (loadable && !info->image && !info->cacheImage) fAllDisplayed = false;
  const bool selected = fLook.VisibleSelection && fLay.DisplayMode == mdGrid && IsSelected(idx);
  DrawThumbnailCell(Dest, info, idx, selected);
  return true;
}

// ---- One cell ----

void TIECustomMView::SetFrame(std::unique_ptr<TIEBitmap>& Field, TIEBitmap* Value) {
  Field = Value ? std::make_unique<TIEBitmap>(Value) : nullptr;
  Invalidate();
}

void TIECustomMView::DrawCellFrame(TBitmap* Dest, bool Selected, int32_t& x, int32_t& y, int32_t& cw, int32_t& ch,
                                   int32_t tb) {
  TIEBitmap* frame = Selected ? fThumbnailFrameSelected.get() : fThumbnailFrame.get();
  frame->RenderToTBitmap(Dest, nullptr, nullptr, nullptr, x, y, cw - tb, ch, 0, 0, frame->Width(), frame->Height(),
                         true, false, 255, rfNone, true, ielNormal, 1.0);
  const double S = ScaleFactor();
  const TRect& r = fThumbnailFrameRect;
  cw = Round(S * (r.Right - r.Left));
  ch = Round(S * (r.Bottom - r.Top));
  x += Round(S * r.Left);
  y += Round(S * r.Top);
}

TIECustomMView::TCellColors TIECustomMView::CellColors(TIEImageInfo* info, int32_t idx, bool Selected) {
  // A selection hidden while the control has no focus.
  const bool hidden = fLook.HideSelectionOnDefocus && !Focused();
  const bool hover = fLook.ThumbnailsBackgroundHover != clNone && idx == fHoverLastIdx && fLay.DisplayMode != mdSingle &&
                     (!Selected || hidden);
  TCellColors c{};
  if (!fLook.FillThumbnail) c.Background = clNone;
  else if (fThumbnailOptionsEx.Contains(ietxFillWithImgBackground)) c.Background = info->Background;
  else if (hover) c.Background = fLook.ThumbnailsBackgroundHover;
  else if (!Selected) c.Background = fLook.ThumbnailsBackground;
  else if (!hidden) c.Background = fLook.ThumbnailsBackgroundSelected;
  else c.Background = cl3DLight;
  if (c.Background == clNone && fLook.FillThumbnail) c.Background = fLook.ThumbnailsBackground;
  if (c.Background == clNone && fLook.FillThumbnail) c.Background = fBackground;
  c.Style = fLook.ThumbnailsBackgroundStyle;
  c.BorderWidth = Selected && fLook.SelectionWidth >= 0 ? fLook.SelectionWidth : fLook.ThumbnailsBorderWidth;
  if (c.BorderWidth < 1 || fLay.DisplayMode == mdSingle) c.Border = clNone;
  else if (hidden) c.Border = clBtnShadow;
  else c.Border = Selected ? fLook.SelectionColor : fLook.ThumbnailsBorderColor;
  if (OnGetColors) OnGetColors(this, idx, Selected, hover, c.Background, c.Style, c.Border, c.BorderWidth);
  return c;
}

bool TIECustomMView::RoundRectByRows(TBitmap* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t PenWidth,
                                     TColor Colour, const TRect* Hole) {
  // The shape is a mask of the cell's size: a cell larger than the bitmap is left to the canvas.
  if (!RowsAsCanvas(Dest) || W > Dest->Width() || H > Dest->Height()) return false;
  auto it = std::find_if(fCellShapes.begin(), fCellShapes.end(), [&](const TCellShape& s) {
    return s.W == W && s.H == H && s.PenWidth == PenWidth;
  });
  if (it == fCellShapes.end()) {
    // A few sizes at a time at most (cells, selected cells): an old one is dropped when many come.
    if (fCellShapes.size() >= 8) fCellShapes.erase(fCellShapes.begin());
    fCellShapes.push_back(TCellShape{W, H, PenWidth, IEMRoundRectShape(W, H, 4, PenWidth)});
    it = fCellShapes.end() - 1;
  }
  const TIEMShape& shape = it->Shape;
  if (!shape.Solid) return false;
  IEMFillShape(BackRows(Dest), shape, X, Y, IEMCanvasColor(Colour), Hole);
  return true;
}

void TIECustomMView::FillCell(TBitmap* Dest, const TCellColors& c, int32_t x, int32_t y, int32_t w, int32_t h,
                              const TRect* Hole) {
  TCanvas* canvas = Dest->Canvas();
  if (c.Style == iebsSolid && !fLook.ThumbnailsBorderCurved && RowsAsCanvas(Dest)) {
    // What the canvas's rectangle without a pen covers: one pixel more each way.
    const TIEMRows rows = BackRows(Dest);
    const TRGB colour = IEMCanvasColor(c.Background);
    const int32_t x2 = x + w + 1, y2 = y + h + 1;
    if (!Hole) {
      IEMFillRows(rows, x, y, x2, y2, colour);
      return;
    }
    // Above, below, left and right of the hole.
    const TRect& o = *Hole;
    IEMFillRows(rows, x, y, x2, std::min(o.Top, y2), colour);
    IEMFillRows(rows, x, std::max(o.Bottom, y), x2, y2, colour);
    IEMFillRows(rows, x, std::max(o.Top, y), std::min(o.Left, x2), std::min(o.Bottom, y2), colour);
    IEMFillRows(rows, std::max(o.Right, x), std::max(o.Top, y), x2, std::min(o.Bottom, y2), colour);
  } else if (c.Style == iebsSolid) {
    canvas->Pen()->SetStyle(psClear);
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(c.Background);
    if (fLook.ThumbnailsBorderCurved) {
      // The picture covers the hole: the rows leave it out, the canvas fills it anyway.
      if (!RoundRectByRows(Dest, x, y, w + 1, h + 1, 0, c.Background, Hole))
        canvas->RoundRect(x, y, x + w + 1, y + h + 1, 4, 4);
    } else canvas->Rectangle(x, y, x + w + 1, y + h + 1);
  } else {
    TIEBitmap wrap;
    wrap.EncapsulateTBitmap(Dest, false);
    IEDrawBackground(&wrap, c.Style, c.Background, fBackgroundColor2, x, y, w, h, 0, 0, 0, 0, fChessboardSize,
                     fChessboardBrushStyle, fGradientEndColor, fGradientDir, nullptr, iewoNormal, nullptr, false,
                     false);
  }
}

void TIECustomMView::DrawCellBorder(TBitmap* Dest, const TCellColors& c, int32_t x, int32_t y, int32_t w,
                                    int32_t h) {
  if (c.BorderWidth <= 0 || c.Border == clNone) return;
  TCanvas* Canvas = Dest->Canvas();
  if (!fLook.ThumbnailsBorderCurved && w >= 2 && h >= 2 && RowsAsCanvas(Dest)) {
    const TIEMRows rows = BackRows(Dest);
    const TRGB colour = IEMCanvasColor(c.Border);
    for (int32_t i = 0; i < c.BorderWidth; ++i) IEMFrameRows(rows, x - i, y - i, x + w + i, y + h + i, colour);
    return;
  }
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetColor(c.Border);
  if (fLook.ThumbnailsBorderCurved) {
    const int32_t k = c.BorderWidth / 2;
    Canvas->Pen()->SetWidth(c.BorderWidth);
    if (!RoundRectByRows(Dest, x - k, y - k, w + 2 * k, h + 2 * k, c.BorderWidth, c.Border))
      Canvas->RoundRect(x - k, y - k, x + w + k, y + h + k, 4, 4);
  } else {
    Canvas->Pen()->SetWidth(1);
    for (int32_t i = 0; i < c.BorderWidth; ++i) Canvas->Rectangle(x - i, y - i, x + w + i, y + h + i);
  }
  Canvas->Pen()->SetWidth(1);
}

void TIECustomMView::FlushCellFill(TBitmap* Dest, const TRect* Hole) {
  if (!fPendingFill.Pending) return;
  fPendingFill.Pending = false;
  const TPendingFill& f = fPendingFill;
  FillCell(Dest, f.Colors, f.X, f.Y, f.W, f.H, Hole);
}

TPoint TIECustomMView::DrawCentred(TBitmap* Dest, TIEBitmap* bmp, int32_t x, int32_t y, int32_t iw, int32_t ih,
                                   bool Alpha) {
  const int32_t w = bmp->Width(), h = bmp->Height();
  const TPoint p{x + std::abs(iw - w) / 2, y + std::abs(ih - h) / 2};
  if (w > iw || h > ih) fPictureOverflow = true;
  const TIEMRows rows = BackRows(Dest);
  if (rows.Row0 && IEMPlainCopySource(bmp)) {
    // Every pixel of the picture is written: the fill under it would be overwritten.
    const TRect hole = Rect(p.X, p.Y, p.X + w, p.Y + h);
    FlushCellFill(Dest, &hole);
    IEMCopyRows(rows, bmp, p.X, p.Y);
    return p;
  }
  FlushCellFill(Dest, nullptr);
  // The render takes its update rectangle with the right and bottom edges included.
  const TRect& c = fRowClip;
  const TRect update = Rect(c.Left, c.Top, c.Right - 1, c.Bottom - 1);
  bmp->RenderToTBitmap(Dest, nullptr, nullptr, c == kNoRowClip ? nullptr : &update, p.X, p.Y, w, h, 0, 0, w, h,
                       Alpha, false, 255, fLook.ThumbnailDisplayFilter, true, ielNormal, 1.0);
  return p;
}

void TIECustomMView::DrawThumbnailCell(TBitmap* Dest, TIEImageInfo* info, int32_t idx, bool Selected) {
  if (!Dest || !info) return;
  fTopTextRect = fInfoTextRect = fBottomTextRect = TRect{};
  int32_t L, T, R, B;
  ImageMargins(L, T, R, B);
  const int32_t tb = TextBlockWidthEff();
  const TPoint cell = ThumbSizeInfo(itsCell);
  int32_t cw = cell.X, ch = cell.Y;
  int32_t x = info->X - fLay.ViewX, y = info->Y - fLay.ViewY;
  TCanvas* canvas = Dest->Canvas();
  if (OnBeforeImageDraw) OnBeforeImageDraw(this, idx, x, y, canvas);
  const bool framed = fThumbnailFrame && fThumbnailFrameSelected;
  if (framed) DrawCellFrame(Dest, Selected, x, y, cw, ch, tb);
  if (OnBeforeImageDrawEx) {
    TRect r = Rect(0, 0, cw, ch);
    OnBeforeImageDrawEx(this, idx, x, y, Dest, r);
    cw = r.Right - r.Left;
    ch = r.Bottom - r.Top;
    x += r.Left;
    y += r.Top;
  }
  const int32_t iw = std::max(1, cw - tb - L - R), ih = std::max(1, ch - B - T);
  fCellText = TCellText{canvas, idx, x, y, cw, ch, tb, 0, B, R, Selected, false};
  std::string top, infoText, bottom;
  int32_t bw = 0;
  if (fShowText) {
    CellTexts(idx, top, infoText, bottom);
    if ((fStyle == iemsFlatAndWide || fStyle == iemsFilenames) && fLook.ThumbnailsBorderWidth == 0) {
      const int32_t e = DrawCellTexts(top, infoText, bottom, true);
      if (e >= 1 && e <= cw - 1) bw = e;
    }
  }
  const TCellColors c = CellColors(info, idx, Selected);
  // The fill waits for the picture unless a handler sees the cell before the picture is drawn.
  fPendingFill = TPendingFill{c.Background != clNone, c, x, y, bw == 0 ? cw : bw, ch};
  if (OnImageOut) FlushCellFill(Dest, nullptr);
  TRect picture{};
  if (!info->cacheImage && (info->image || fIEMBitmap->IsVirtual())) {
    bool cached = false;
    // A cell larger than the bitmap it is drawn on (a zoom set by the program) gets a picture no
    // larger than that bitmap: what is made here is drawn and cached whole.
    const int32_t dw = std::min(iw, std::max(Dest->Width(), 1)), dh = std::min(ih, std::max(Dest->Height(), 1));
    UseDisplaySource(idx, info, [&](TIEBitmap* src) {
      // A thumbnail held at its display size is drawn and cached from where it is held.
      int32_t w = 0, h = 0;
      std::unique_ptr<TIEBitmap> made;
      const std::unique_ptr<TIEBitmap> annotated = AnnotatedCopy(idx, src);
      if (annotated) src = annotated.get();
      TIEBitmap* bmp = src;
      if (ShownAsHeld(info, src, dw, dh)) info->InternalRect = Rect(0, 0, src->Width(), src->Height());
      else bmp = (made = MakeDisplayBitmap(src, info, w, h, dw, dh)).get();
      const TPoint p = DrawCentred(Dest, bmp, x + L, y + T, iw, ih, fLook.EnableAlphaChannel);
      picture = Rect(p.X, p.Y, p.X + bmp->Width(), p.Y + bmp->Height());
      if (!fEnableImageCaching) return;
      // The held thumbnail itself, as the store holds it (no annotations drawn in, no handler
      // given it to change): the cache borrows its pixels, copied only when the store changes or
      // drops them. A fast thumbnail about to be dropped is copied at once.
      const bool asStored = bmp == src && !annotated && !OnImageOut && !fIEMBitmap->IsVirtual();
      if (asStored && !(fStoreType == ietFastThumb && CanReloadImage(idx)))
        info->cacheImage = CacheList()->AddLoan(fIEMBitmap->ImageList(), info->image);
      // Written straight into the cache's storage: a mapped copy would cost a copy more.
      if (!info->cacheImage) info->cacheImage = CacheList()->AddIEBitmapNoMap(bmp);
      if (info->cacheImage) CacheList()->SetImageIdentifier(info->cacheImage, CacheIdentifier(idx, info));
      cached = info->cacheImage != nullptr;
    });
    // Fast thumbnails keep only what is drawn when the picture can be loaded again.
    if (cached && fStoreType == ietFastThumb) DropThumbnail(idx);
  } else if (info->cacheImage) {
    CacheList()->ReadBitmap(info->cacheImage, [&](TIEBitmap* cached) {
      const TPoint p = DrawCentred(Dest, cached, x + L, y + T, iw, ih, true);
      picture = Rect(p.X, p.Y, p.X + cached->Width(), p.Y + cached->Height());
    });
  } else if (fThumbnailOptionsEx.Contains(ietxEnableInternalIcons) &&
             (!fThumbnailOptionsEx.Contains(ietxShowIconWhileLoading) || info->Filename.empty())) {
    // Nothing to show yet: the plain document icon stands in. (A file's own icon while it loads
    // comes with the background loader; this thread loads every named entry before drawing it.)
    LoadResourceIcon(fDefaultFileIcon, "IMVRES_1000", iw, ih);
    DrawCentred(Dest, fDefaultFileIcon.get(), x + L, y + T, iw, ih, true);
  }
  FlushCellFill(Dest, nullptr);
  if (picture.Right > picture.Left && fLook.ThumbnailsInternalBorder && !IsIconSource(info->SourceType)) {
    canvas->Brush()->SetStyle(bsClear);
    canvas->Pen()->SetStyle(psSolid);
    canvas->Pen()->SetWidth(1);
    canvas->Pen()->SetColor(fLook.ThumbnailsInternalBorderColor);
    const TRect& r = info->InternalRect;
    canvas->Rectangle(picture.Left + r.Left, picture.Top + r.Top, picture.Left + r.Right, picture.Top + r.Bottom);
  }
  if (fShowText) DrawCellTexts(top, infoText, bottom, false);
  DrawCellControls(Dest, idx, x, y, cw, ch);
  if (OnImageDraw) OnImageDraw(this, idx, x, y, canvas);
  if (OnImageDraw2) OnImageDraw2(this, idx, x, y, picture, canvas);
  if (!OnBeforeImageDrawEx && !framed) DrawCellBorder(Dest, c, x, y, bw == 0 ? cw : bw, ch);
}

// ---- Display bitmaps ----

bool TIECustomMView::UseDisplaySource(int32_t idx, TIEImageInfo* info, const std::function<void(TIEBitmap*)>& Use) {
  if (!info || (!info->image && !fIEMBitmap->IsVirtual())) return false;
  bool used = false;
  auto use = [&](TIEBitmap* src) {
    if (!src || src->Width() <= 0 || src->Height() <= 0) return;
    Use(src);
    used = true;
  };
  // Only the pixels are drawn, read where the store holds them; an OnImageOut handler may look
  // at the parameters too.
  if (!OnImageOut) {
    fIEMBitmap->ReadTIEBitmap(idx, use);
    return used;
  }
  TIEBitmap* src = fIEMBitmap->GetTIEBitmap(idx);
  if (!src) return false;
  struct TRelease {
    TIECustomMultiBitmap* m;
    int32_t i;
    ~TRelease() { m->ReleaseBitmap(i, false); }
  } release{fIEMBitmap, idx};
  OnImageOut(this, idx, src);
  use(src);
  return used;
}

std::unique_ptr<TIEBitmap> TIECustomMView::CreateThumbnailBitmap(int32_t idx, TIEImageInfo* info, int32_t& OutW,
                                                                 int32_t& OutH, int32_t MaxW, int32_t MaxH) {
  std::unique_ptr<TIEBitmap> result;
  UseDisplaySource(idx, info, [&](TIEBitmap* src) {
    const std::unique_ptr<TIEBitmap> annotated = AnnotatedCopy(idx, src);
    result = MakeDisplayBitmap(annotated ? annotated.get() : src, info, OutW, OutH, MaxW, MaxH);
  });
  return result;
}

std::unique_ptr<TIEBitmap> TIECustomMView::AnnotatedCopy(int32_t idx, TIEBitmap* src) {
  if (!fLook.AnnotationsVisible || fStoreType == ietThumb || fIEMBitmap->IsVirtual()) return nullptr;
  TIOParams* p = fIEMBitmap->GetParams(idx);
  if (!p) return nullptr;
  const bool own = p->VevozAdAnnot() && !p->VevozAdAnnot()->IsEmpty();
  const bool imaging = p->ImagingAnnot_Assigned() && p->ImagingAnnot()->ObjectsCount() > 0;
  if (!own && !imaging) return nullptr;
  auto copy = std::make_unique<TIEBitmap>(src);
  if (own) p->VevozAdAnnot()->DrawToBitmap(copy.get(), true);
  if (imaging) p->ImagingAnnot()->DrawToBitmap(copy.get(), true);
  return copy;
}

TIECustomMView::TDisplayFit TIECustomMView::FitDisplayBitmap(TIEImageInfo* info, int32_t sw, int32_t sh, int32_t MaxW,
                                                             int32_t MaxH) {
  TDisplayFit f;
  const int32_t d = f.d = ShadowSize(info->SourceType, MaxH);
  const bool ordinary = info->SourceType == iestDefault || info->SourceType == iestCustomImage;
  const int32_t clip = ordinary && fLook.ThumbnailClipping > 0 ? fLook.ThumbnailClipping : 0;
  IECalcClippedFitSize(sw, sh, MaxW - d, MaxH - d, clip, f.OutW, f.OutH, f.vw, f.vh);
  bool stretch = fThumbnailOptionsEx.Contains(ietxStretchSmallImages);
  if (IsIconSource(info->SourceType)) {
    stretch = false;
    if (fLook.IconSize == ieicStretchHD || fLook.IconSize == ieicStretchAll) {
      stretch = (sw > 32 && sh > 32) || fLook.IconSize == ieicStretchAll;
      f.Twice = !stretch && 2 * sw < f.OutW && 2 * sh < f.OutH;
    }
  }
  if (!stretch && sw < MaxW - d && sh < MaxH - d) f.OutW = f.vw = sw, f.OutH = f.vh = sh;
  f.Filter = fLook.ThumbnailDisplayFilter;
  if (f.Filter == rfNone && f.OutW < 2.5 * MaxW && f.OutH < 2.5 * MaxH) f.Filter = rfFastLinear;
  return f;
}

bool TIECustomMView::ShownAsHeld(TIEImageInfo* info, TIEBitmap* src, int32_t MaxW, int32_t MaxH) {
  const int32_t sw = src->Width(), sh = src->Height();
  const TDisplayFit f = FitDisplayBitmap(info, sw, sh, MaxW, MaxH);
  return f.OutW == sw && f.OutH == sh && f.vw == sw && f.vh == sh && !f.Twice && f.d == 0 && fLook.ThumbsRounded <= 0;
}

std::unique_ptr<TIEBitmap> TIECustomMView::MakeDisplayBitmap(TIEBitmap* src, TIEImageInfo* info, int32_t& OutW,
                                                             int32_t& OutH, int32_t MaxW, int32_t MaxH) {
  const int32_t sw = src->Width(), sh = src->Height();
  const TDisplayFit f = FitDisplayBitmap(info, sw, sh, MaxW, MaxH);
  const int32_t d = f.d, vw = f.vw, vh = f.vh;
  const bool twice = f.Twice;
  TResampleFilter filter = f.Filter;
  OutW = f.OutW;
  OutH = f.OutH;
  auto result = std::make_unique<TIEBitmap>(src);
  if (result->PixelFormat() == ie1g && (OutW < sw || OutH < sh)) {
    result->SetPixelFormat(ie24RGB);
    filter = rfFastLinear;
  }
  if (OutW != sw || OutH != sh) result->Resample(OutW, OutH, filter);
  if (OutW != vw || OutH != vh) result->Resize(vw, vh, 0, 255, iehCenter, ievCenter);
  else if (twice) result->Resample(2 * OutW, 2 * OutH, rfNone);
  OutW = result->Width();
  OutH = result->Height();
  if (fLook.ThumbsRounded > 0) {
    const int32_t r = std::min(MaxW, MaxH) / fLook.ThumbsRounded;
    _IERoundImage(result.get(), r, r, this, nullptr);
  }
  if (d > 0) {
    const int32_t bw = OutW, bh = OutH;
    OutW += d;
    OutH += d;
    const int32_t l = (OutW - bw) / 2, t = (OutH - bh) / 2;
    info->InternalRect = Rect(l, t, l + bw + 1, t + bh + 1);
    _IEAddSoftShadow(result.get(), fSoftShadow->OffsetX(), fSoftShadow->OffsetY(), this, nullptr, 0,
                     fSoftShadow->ShadowColor, true, fSoftShadow->Intensity, fSoftShadow->Radius);
    OutW = result->Width();
    OutH = result->Height();
  } else {
    info->InternalRect = Rect(0, 0, OutW, OutH);
  }
  return result;
}
