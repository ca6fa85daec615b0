// The thumbnail view's virtual plane: thumbnail sizes, gaps, columns, the layout pass, the scroll
// bars and the visibility tests. *div* truncates toward zero as C++ integer division does.
#include <algorithm>
#include <cmath>

#include "bitmap/dialog_helpers.h"
#include "browser/mview.h"
#include "browser/mview_user_action.h"
#include "core/geometry.h"
#include "core/settings.h"
#include "core/utility.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "processing/shadows.h"

namespace {

int32_t Trunc32(double v) { return static_cast<int32_t>(IETrunc(v)); }
int32_t Round32(double v) { return static_cast<int32_t>(IERound(v)); }

}  // namespace

double TIECustomMView::ScaleFactor() const {
  return GetGlobalSettings()->AutoScale() == iedsEnabled ? DialogScaleFactor(nullptr) : 1.0;
}

// A filter text that is empty or "*", or that has no field to test, does not count; an OnFilter
// handler counts on its own.
bool TIECustomMView::FilteringInForce() const {
  return (!fFilter.empty() && fFilter != "*" && fFilterField != iesbNone) || static_cast<bool>(OnFilter);
}

// Runs the filter itself instead of reading the Filtered flags, because the column count and the
// gap need this number before LayoutPass has set them. With a filter in force each call tests the
// whole list.
int32_t TIECustomMView::PassingCount() {
  if (!FilteringInForce()) return ImageCount();
  int32_t n = 0;
  for (int32_t i = 0; i < ImageCount(); ++i)
    if (!FilterRejects(GetImageFileName(i), i)) ++n;
  return n;
}

// Without a fixed width, the control's width is shared between GridWidth columns, once without
// (w1) and once with (w2) room for the vertical scroll bar. Example: width 820, borders 8, bar 17,
// 4 columns, 10 entries, scale 1: w1 is 200, h1 150, and 3 rows need 474 pixels. At height 500,
// 488 is more than 474, so 200 is used; a lower view gets w2, 195. The result is divided by the
// scale because ScaledW multiplies by it again.
int32_t TIECustomMView::EffectiveThumbW0() {
  if (fLay.ThumbWidth > 0) return fLay.ThumbWidth;
  const int32_t g = std::max(fLay.GridWidth, 1);
  const int32_t w1 = (Width() - 4 - 2 * fLay.HorzBorder) / g;
  const int32_t w2 = (Width() - 4 - GetGlobalSettings()->VScrollWidth() - 2 * fLay.HorzBorder) / g;
  const int32_t h1 = fLay.ThumbHeight > 0 ? fLay.ThumbHeight : Round32(w1 * 0.75);
  const int32_t rows = (PassingCount() + g - 1) / g;
  const bool fits = Height() - fLay.VertBorder - 4 > rows * (h1 + fLay.VertBorder) && !ScrollBarsAlwaysVisible();
  return Trunc32(std::max(fits ? w1 : w2, 50) / ScaleFactor());
}

int32_t TIECustomMView::EffectiveThumbH0() {
  return fLay.ThumbHeight > 0 ? fLay.ThumbHeight : Round32(EffectiveThumbW0() * 0.75);
}

int32_t TIECustomMView::ScaledW() { return Trunc32(EffectiveThumbW0() * fLay.Zoom * ScaleFactor() / 100.0); }
int32_t TIECustomMView::ScaledH() { return Trunc32(EffectiveThumbH0() * fLay.Zoom * ScaleFactor() / 100.0); }

// A negative gap means "take another one": horizontal gaps try the left gap first, then both kinds
// go through the list in order. With an upper gap of 16, a bottom gap of -1 becomes 16. If all are
// negative the result is 0.
int32_t TIECustomMView::ResolveGap(int32_t Value, bool Horizontal) const {
  if (Horizontal && Value < 0) Value = fLay.LeftGap;
  for (int32_t other : {fLay.UpperGap, fLay.LeftGap, fLay.BottomGap, fLay.RightGap})
    if (Value < 0) Value = other;
  return std::max(Value, 0);
}

void TIECustomMView::ImageMargins(int32_t& L, int32_t& T, int32_t& R, int32_t& B) {
  L = ResolveGap(fLay.LeftGap, true);
  R = ResolveGap(fLay.RightGap, true);
  T = ResolveGap(fLay.UpperGap, false);
  B = ResolveGap(fLay.BottomGap, false);
  if (TextBlockWidthEff() > 0) {
    // Text beside the image leaves no text rows above or below, so the two margins are evened out
    // and the image sits in the middle: 16 and 20 become 18 each.
    T = B = (T + B) / 2;
  } else if (fShowText) {
    // A gap above 12 pixels holds its text inside the gap.
    if (fLay.UpperGap <= 12) T += TopTextHeight();
    B += InfoTextHeight();
    if (fLay.BottomGap <= 12) B += BottomTextHeight();
  }
}

int32_t TIECustomMView::TextBlockWidthEff() {
  // Zero means that the text does not stand beside the image, which ImageMargins uses as its test.
  // A TextBlockWidth of 0 or more is taken as given; a negative one lets the style choose, and a
  // single column takes the rest of the width.
  if (fStyle != iemsFlatAndWide && fStyle != iemsColumns && fStyle != iemsFilenames) return 0;
  const int32_t ws = ScaledW();
  const int32_t available = (HasParent() ? ClientWidth() : Width()) - ws - 2 * fLay.HorzBorder;
  int32_t tb = 0;
  if (fLay.TextBlockWidth >= 0) tb = fLay.TextBlockWidth;
  else if (fStyle == iemsColumns)
    tb = CalcTextColumnWidth(iemtpTop) + CalcTextColumnWidth(iemtpBottom) + CalcTextColumnWidth(iemtpInfo);
  else if (fLay.CurrentGridWidth == 1) tb = available;
  else if (fStyle == iemsFilenames) tb = 12 * ScaledH();
  else tb = 3 * ws;
  return std::min(tb, available);
}

int32_t TIECustomMView::ShadowSize(TIESourceType Source, int32_t h) const {
  if (!fSoftShadow->Enabled) return 0;
  if (Source == iestFileIcon && !fThumbnailOptionsEx.Contains(ietxShowShadowForIcons)) return 0;
  if ((Source == iestFolderIcon || Source == iestDeviceIcon) && !fThumbnailOptionsEx.Contains(ietxShowShadowForFolders))
    return 0;
  const int32_t size = _IECalcSoftShadowMargin(fSoftShadow->OffsetX(), fSoftShadow->OffsetY(), fSoftShadow->Radius);
  // On small thumbnails a shadow larger than half the height is left out: size 25 is dropped at h
  // 40 but kept at h 60.
  if (size > h / 2 && h < 50) return 0;
  return size;
}

// Gives three nested sizes: the image inside its margins, the cell with its text block, and the
// outer size, which adds the gap and so is the distance from one entry to the next.
TPoint TIECustomMView::ThumbSizeInfo(TIEThumbSizeType Data, bool CheckSoftShadow) {
  const int32_t ws = ScaledW(), hs = ScaledH();
  if (Data == itsImage) {
    int32_t L, T, R, B;
    ImageMargins(L, T, R, B);
    TPoint p{ws - L - R, hs - T - B};
    if (CheckSoftShadow) {
      const int32_t s = ShadowSize(iestDefault, EffectiveThumbH0() - B - T);
      p.X -= s;
      p.Y -= s;
    }
    return p;
  }
  const int32_t tb = TextBlockWidthEff();
  // The cell must be returned before HorizontalGap is called, since HorizontalGap asks for the
  // cell size itself and would otherwise recurse without end.
  if (Data == itsCell) return {ws + tb, hs};
  return {ws + tb + HorizontalGap(), hs + fLay.VertBorder};
}

// With automatic padding, the width left over by the columns is spread over the k + 1 gaps, outer
// edges included. Example: client width 800, border 10, cell 140: c is 150, 5 columns fit, and the
// 40 pixels left give 40 / 6 = 6 more, so the gap is 16. A row that the passing entries cannot
// fill gets no padding.
int32_t TIECustomMView::HorizontalGap() {
  if (!fThumbnailOptionsEx.Contains(ietxAutoPadThumbnailColumns) || fStyle == iemsFilenames || fLay.CurrentGridWidth == 1 ||
      fLay.GridWidth == 0)
    return fLay.HorzBorder;
  const int32_t c = ThumbSizeInfo(itsCell).X + fLay.HorzBorder;
  int32_t k = fLay.CurrentGridWidth;
  if (k == -1) k = HasParent() && c > 0 ? (ClientWidth() - fLay.HorzBorder) / c : -1;
  if (k >= 2 && k <= PassingCount()) return fLay.HorzBorder + (ClientWidth() - fLay.HorzBorder - c * k) / (k + 1);
  return fLay.HorzBorder;
}

int32_t TIECustomMView::CalcGridWidth() {
  if (fStyle == iemsColumns || fLay.ThumbWidth <= 0) return 1;
  // A positive width is a fixed column count, 0 puts all passing entries in one row, and a
  // negative width is worked out from the client area: (800 - 10) / 150 gives 5. A view too narrow
  // for one column still gets one, unless no entry passes.
  if (fLay.CurrentGridWidth > 0) return fLay.CurrentGridWidth;
  if (fLay.CurrentGridWidth == 0) return PassingCount();
  int32_t k = 0;
  const int32_t outer = ThumbSizeInfo(itsOuter).X;
  if (HasParent() && outer > 0) k = (ClientWidth() - fLay.HorzBorder) / outer;
  if (k < 1) k = PassingCount() > 0 ? 1 : 0;
  return k;
}

TPoint TIECustomMView::GridOffset() {
  const bool centred = fLay.DisplayMode == mdGrid && fThumbnailOptionsEx.Contains(ietxCenterThumbnailColumn);
  const TPoint outer = ThumbSizeInfo(itsOuter);
  TPoint o{0, 0};
  if (centred) {
    if (fLay.CurrentGridWidth == 1) {
      o.X = (ClientWidth() - outer.X) / 2;
    } else if (fLay.CurrentGridWidth != 0) {
      const int32_t k = fLay.CurrentGridWidth == -1 ? CalcGridWidth() : fLay.CurrentGridWidth;
      // Never negative: the view origin cannot go below 0, so columns placed to the left of the
      // plane could not be scrolled to.
      o.X = std::max(0, (ClientWidth() - outer.X * k) / 2);
    }
  } else if (IsRightToLeftLayout()) {
    o.X = std::max(0, ClientWidth() - outer.X * CalcGridWidth());
  }
  if (centred && fLay.CurrentGridWidth == 0) o.Y = (ClientHeight() - ThumbSizeInfo(itsCell).Y) / 2;
  else if (const int32_t header = ColumnHeaderHeight(); header > 0)
    o.Y = header + 4;
  return o;
}

void TIECustomMView::LayoutPass() {
  // Starts again from the width asked for. A count stored by an earlier pass would make
  // CalcGridWidth return it unchanged, whatever the view's size is now.
  fLay.CurrentGridWidth = fLay.GridWidth;
  if (ScaleFactor() * fLay.Zoom != 100) fLay.CurrentGridWidth = CalcGridWidth();
  const int32_t k = CalcGridWidth();
  const TPoint outer = ThumbSizeInfo(itsOuter), cell = ThumbSizeInfo(itsCell), o = GridOffset();
  const int32_t hg = HorizontalGap();
  const bool filtering = FilteringInForce();
  const bool rtl = IsRightToLeftLayout();
  int32_t row = 0, col = 0;
  fLay.VWidth = fLay.VHeight = fLay.FilteredCount = 0;
  // The first value is true just for an unfiltered grid, where the row of entry i is simply i
  // divided by the column count. The count is kept at 1 or more because CalcGridWidth can give 0.
  fLay.Grid = TIEMGridLayout{fLay.DisplayMode == mdGrid && !filtering, std::max(k, 1), std::max(o.Y, fLay.VertBorder), outer.Y,
                      ImageCount()};
  // Entries may have moved: the next discard looks at all of them.
  fDiscard.Full = true;
  for (int32_t i = 0; i < ImageCount(); ++i) {
    TIEImageInfo* info = Info(i);
    // A rejected entry advances neither row nor col, so the shown entries close up. Its X and Y
    // keep their last values, and readers must look at Filtered first.
    if (filtering && FilterRejects(info->Filename, i)) {
      info->row = info->col = -1;
      info->Filtered = true;
      continue;
    }
    int32_t x = outer.X * (rtl ? k - col - 1 : col), y = outer.Y * row;
    if (fLay.DisplayMode == mdGrid) {
      x += std::max(o.X, fThumbnailOptionsEx.Contains(ietxCenterThumbnailColumn) ? hg : fLay.HorzBorder);
      y += std::max(o.Y, fLay.VertBorder);
    } else if (fThumbnailOptionsEx.Contains(ietxCenterSingleFrame) && HasParent()) {
      x = std::max(x, (ClientWidth() - cell.X) / 2);
      y = std::max(y, (ClientHeight() - cell.Y) / 2);
    }
    info->X = x;
    info->Y = y;
    info->row = row;
    info->col = col;
    info->Filtered = false;
    ++fLay.FilteredCount;
    // Until the loop ends these hold the largest left and top positions; the outer size added
    // afterwards turns them into extents. Rows at 8, 128 and 248 with an outer height of 120 give
    // 368.
    fLay.VWidth = std::max(fLay.VWidth, x);
    fLay.VHeight = std::max(fLay.VHeight, y);
    if (fLay.DisplayMode == mdSingle) continue;  // every image at the same place
    if (++col >= k) {
      col = 0;
      ++row;
    }
  }
  fLay.VWidth += outer.X;
  fLay.VHeight += outer.Y;
}

int32_t TIECustomMView::MaximumViewX() const { return std::max(fLay.VWidth - ClientWidth(), 0); }
int32_t TIECustomMView::MaximumViewY() const { return std::max(fLay.VHeight - ClientHeight(), 0); }

void TIECustomMView::SyncScrollBar(bool Vertical) {
  const TScrollStyle kind = Vertical ? ssVertical : ssHorizontal;
  if (fScrollBars != kind && fScrollBars != ssBoth) return;
  const int32_t extent = Vertical ? ClientHeight() : ClientWidth();
  const int32_t max = Vertical ? MaximumViewY() : MaximumViewX();
  double& ratio = Vertical ? fLay.RYScroll : fLay.RXScroll;
  if (max > 0 && ImageCount() > 0) {
    // The ratio is the number of plane pixels per scroll bar unit, which maps planes of any length
    // to the bar's 65535 units. Positions are divided by it on the way to the bar, and Scroll
    // multiplies by it on the way back.
    ratio = (extent + max - 1) / 65535.0;
    SetScrollBarState(kind, true, extent / ratio, (Vertical ? fLay.ViewY : fLay.ViewX) / ratio);
  } else {
    SetScrollBarState(kind, false, 0, 0);
    ShowScrollBars(kind, fScrollBarsAlwaysVisible);
  }
}

void TIECustomMView::SyncScrollBars() {
  // Showing or hiding a bar changes the client area, which can change the layout and with it the
  // need for a bar. The loop repeats until the client size holds still; the limit of 9 rounds ends
  // a case where a bar keeps coming and going.
  for (int32_t round = 0; round < 9; ++round) {
    const TScrollStyle shown = CurrentScrollBars();
    const int32_t cw = ClientWidth(), ch = ClientHeight();
    // A plane that has shrunk may leave the origin beyond its new end, so it is pulled back before
    // the bars take their positions from it.
    const int32_t vx = std::clamp(fLay.ViewX, 0, MaximumViewX()), vy = std::clamp(fLay.ViewY, 0, MaximumViewY());
    if (vx != fLay.ViewX || vy != fLay.ViewY) {
      fLay.ViewX = vx;
      fLay.ViewY = vy;
      DoViewChange(0);
    }
    SyncScrollBar(false);
    SyncScrollBar(true);
    if (CurrentScrollBars() != shown) LayoutPass();
    if (ClientWidth() == cw && ClientHeight() == ch) break;
  }
  fLay.CurrScaling = static_cast<float>(ScaleFactor());
}

void TIECustomMView::UpdateEx(bool UpdateCache, bool RepositionSelection) {
  // Every change ends here: the layout always runs (an inserted entry gets its place at once);
  // UpdateCache also drops the display thumbnails; RepositionSelection scrolls the selected entry
  // into view once the layout is done.
  if (fDestroying || fUpdating || fLockUpdate > 0) return;
  // No lock: the jobs read nothing of the layout (their requests carry what they need) and the
  // GUI thread stores what they load.
  fUpdating = true;
  // While fUpdating is set, a nested UpdateEx returns at once, for example from a Resize that a
  // newly shown scroll bar sets off.
  try {
    if (UpdateCache) ClearThumbnailCaches();
    LayoutPass();
    SyncScrollBars();
  } catch (...) {
    // Left set after an exception, the flag would make each later UpdateEx return without a
    // layout.
    fUpdating = false;
    throw;
  }
  fUpdating = false;
  if (RepositionSelection) EnsureSelectedVisible();
  Invalidate();
  UpdateAttachedVevozAdView(true);
}

void TIECustomMView::Resize() {
  TIEView::Resize();
  // CurrScaling is above 0 once a layout has stored it. Both sides are compared as float, since a
  // double such as 1.1 differs from its own float value and would look like a new scale each time.
  const bool rescaled = fLay.CurrScaling > 0 && fLay.CurrScaling != static_cast<float>(ScaleFactor());
  if (rescaled) {
    if (fTopTextHeight > 0) fTopTextHeight = -13;
    if (fInfoTextHeight > 0) fInfoTextHeight = -13;
    if (fBottomTextHeight > 0) fBottomTextHeight = -13;
  }
  // With an automatic width the thumbnails change size with the view, so the cached ones no longer
  // fit.
  UpdateEx(fLay.ThumbWidth < 1 || rescaled, false);
}

// ---- Geometry setters ----

void TIECustomMView::SetZoom(double Value) {
  if (Value == 0) return;
  // A negative value is a wanted height in unscaled pixels: -240 with a thumbnail height of 120
  // becomes 200 percent.
  if (Value < 0) Value = -Value / EffectiveThumbH0() * 100.0;
  const double old = fLay.Zoom;
  fLay.Zoom = Value;
  fLay.CurrentGridWidth = fLay.GridWidth;
  if (Value != 100) fLay.CurrentGridWidth = CalcGridWidth();
  // The origin grows with the content, so about the same entries stay in view: 300 at 100 percent
  // becomes 600 at 200. UpdateEx clamps it to the new plane later.
  fLay.ViewX = Round32(fLay.ViewX / old * Value);
  fLay.ViewY = Round32(fLay.ViewY / old * Value);
  // UpdateEx drops them too, but it returns early while updates are locked; here they go in either
  // case.
  ClearThumbnailCaches();
  UpdateEx(true, false);
}

double TIECustomMView::MaxViewZoom() {
  // The cell is the scaled thumbnail plus a text block that never takes more than the width
  // the thumbnail leaves.
  const double w = EffectiveThumbW0() * ScaleFactor(), h = EffectiveThumbH0() * ScaleFactor();
  if (w <= 0 || h <= 0) return fLay.Zoom;
  // The tighter direction decides. A 160 by 120 thumbnail at scale 1, in a client area of 820 by
  // 480 with borders of 10, allows 5 times across and 4 times down, so 400.
  return std::max(0.0, std::min((ClientWidth() - 2.0 * fLay.HorzBorder) / w, double(ClientHeight()) / h) * 100.0);
}

double TIECustomMView::MinViewZoom() {
  const double side = std::max(EffectiveThumbW0(), EffectiveThumbH0()) * ScaleFactor();
  if (side <= 0) return fLay.Zoom;
  return MinThumbPixels / side * 100.0;
}

double TIECustomMView::BoundUserZoom(double Value) {
  // A view without a window shows nothing, so it has no size to keep to.
  if (Value == fLay.Zoom || !HandleAllocated()) return Value;
  // The limits stop a change but do not push the zoom the other way. With a current zoom of 600
  // and a maximum of 400, a request for 650 stays at 600, while 550 is accepted on the way down.
  if (Value < fLay.Zoom) return std::max(Value, std::min(fLay.Zoom, MinViewZoom()));
  return std::min(Value, std::max(fLay.Zoom, MaxViewZoom()));
}

void TIECustomMView::SetUpperGap(int32_t Value) { SetAndUpdate(fLay.UpperGap, Value); }
void TIECustomMView::SetBottomGap(int32_t Value) { SetAndUpdate(fLay.BottomGap, Value); }
void TIECustomMView::SetLeftGap(int32_t Value) { SetAndUpdate(fLay.LeftGap, Value); }
void TIECustomMView::SetRightGap(int32_t Value) { SetAndUpdate(fLay.RightGap, Value); }
void TIECustomMView::SetSideGap(int32_t Value) {
  fLay.LeftGap = fLay.RightGap = Value;
  UpdateEx(true, false);
}

void TIECustomMView::SetTextMargin(int32_t Value) {
  fLay.TextMargin = std::max(0, Value);
  fParentFont = false;
  if (fTopTextHeight != 0) fTopTextHeight = -13;
  if (fBottomTextHeight != 0) fBottomTextHeight = -13;
  UpdateEx(true, false);
}

void TIECustomMView::SetTextBlockWidth(int32_t Value) { SetAndUpdate(fLay.TextBlockWidth, Value); }

void TIECustomMView::SetGridWidth(int32_t Value) {
  // Both are set so that CalcGridWidth answers for the new width even if UpdateEx returns without
  // a layout.
  fLay.GridWidth = fLay.CurrentGridWidth = Value;
  UpdateEx(true, false);
}

void TIECustomMView::SetDisplayMode(TIEMDisplayMode Value) {
  // Playback shows one image at a time; the mode asked for meanwhile is the one it ends in.
  if (fPlaying) {
    fSaveDM = Value;
    return;
  }
  SetAndUpdate(fLay.DisplayMode, Value);
}

void TIECustomMView::SetThumbnailOptionsEx(TIEMThumbnailOptionsEx Value) {
  // Must be compared before the new set is stored, or the change could not be seen.
  const bool icons = Value.Contains(ietxOnlyShowIcons) != fThumbnailOptionsEx.Contains(ietxOnlyShowIcons);
  fThumbnailOptionsEx = Value;
  if (icons) {
    // Thumbnails become icons or pictures again: those that can be made anew are.
    for (int32_t i = 0; i < ImageCount(); ++i) DropThumbnail(i);
    ClearThumbnailCaches();
  }
  UpdateEx(true, false);
}

void TIECustomMView::SetBiDiMode(TIEBiDiMode Value) { SetAndUpdate(fBiDiMode, Value); }

void TIECustomMView::SetShowText(bool Value) { SetAndUpdate(fShowText, Value); }

// ---- Origin, visibility and scrolling ----

void TIECustomMView::SetViewOrigin(bool Vertical, int32_t Value) {
  int32_t& origin = Vertical ? fLay.ViewY : fLay.ViewX;
  // Compares the unclamped request. At the end of the plane, a request beyond it still hides the
  // editor and repaints, but the origin stays the same, which is why ScrollAxis compares positions
  // itself.
  if (Value == origin) return;
  HideTextEditor(false);  // the editor would stay where the text was
  origin = std::clamp(Value, 0, Vertical ? MaximumViewY() : MaximumViewX());
  // Not counted as a change: the next paint may shift what the back buffer shows.
  TIEView::Invalidate();
  if (fScrollBars == (Vertical ? ssVertical : ssHorizontal) || fScrollBars == ssBoth)
    IESetScrollPos(this, Vertical ? sbVertical : sbHorizontal, true, origin / (Vertical ? fLay.RYScroll : fLay.RXScroll));
}

void TIECustomMView::SetViewX(int32_t Value) { SetViewOrigin(false, Value); }
void TIECustomMView::SetViewY(int32_t Value) { SetViewOrigin(true, Value); }

void TIECustomMView::SetViewXY(int32_t X, int32_t Y) {
  // Moves both axes with one repaint, where SetViewX followed by SetViewY would ask for two.
  if (!HasParent() || (X == fLay.ViewX && Y == fLay.ViewY)) return;
  HideTextEditor(false);
  fLay.ViewX = std::clamp(X, 0, MaximumViewX());
  fLay.ViewY = std::clamp(Y, 0, MaximumViewY());
  if (fScrollBars == ssHorizontal || fScrollBars == ssBoth) IESetScrollPos(this, sbHorizontal, true, fLay.ViewX / fLay.RXScroll);
  if (fScrollBars == ssVertical || fScrollBars == ssBoth) IESetScrollPos(this, sbVertical, true, fLay.ViewY / fLay.RYScroll);
  TIEView::Invalidate();
}

bool TIECustomMView::IsVisibleInRect(int32_t idx, const TRect& R) {
  const TIEImageInfo* info = Info(idx);
  // An index without an entry is an error here, while GetImageVisibility answers 0 for it.
  if (!info) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, idx);
  const TPoint cell = ThumbSizeInfo(itsCell);
  const int32_t x = info->X - fLay.ViewX, y = info->Y - fLay.ViewY;
  // The corners are inclusive, hence the - 1: a cell 100 wide at x 0 covers 0 to 99.
  return IERectsOverlap(x, y, x + cell.X - 1, y + cell.Y - 1, R);
}

bool TIECustomMView::IsVisible(int32_t idx) { return IsVisibleInRect(idx, Rect(0, 0, Width() - 1, Height() - 1)); }

int32_t TIECustomMView::GetImageVisibility(int32_t idx) {
  const TIEImageInfo* info = Info(idx);
  if (!info || info->Filtered) return 0;
  const TPoint cell = ThumbSizeInfo(itsCell);
  const int32_t x = info->X - fLay.ViewX, y = info->Y - fLay.ViewY;
  return IERectVisibility(Rect(0, 0, ClientWidth() - 1, ClientHeight() - 1), Rect(x, y, x + cell.X - 1, y + cell.Y - 1));
}

void TIECustomMView::CenterSelected() { CenterImage(fSel.SelectedImage); }
void TIECustomMView::CenterFrame() { CenterImage(fFrame); }

void TIECustomMView::CenterImage(int32_t idx) {
  const TIEImageInfo* info = Info(idx);
  if (!info) return;
  const TPoint cell = ThumbSizeInfo(itsCell);
  // Half of the free space goes before the entry: client width 800, cell 160 and X 1000 ask for
  // origin 680. Near the ends of the plane the clamping leaves the entry off centre.
  SetViewXY(info->X - (ClientWidth() - cell.X) / 2, info->Y - (ClientHeight() - cell.Y) / 2);
}

namespace {

// The target of a scroll command for an origin, its line and page steps and its maximum.
int32_t ScrollTarget(TIEScrollCommand Command, int32_t Pos, int32_t Origin, int32_t Line, int32_t Page, int32_t Max) {
  // The result may lie outside the plane: origin 30 less a line of 120 gives -90, which
  // SetViewOrigin turns into 0. The end of a scroll returns the origin, so nothing moves.
  switch (Command) {
    case iescPosition: return Pos;
    case iescBottom: return Max;
    case iescTop: return 0;
    case iescLineDown: return Origin + Line;
    case iescLineUp: return Origin - Line;
    case iescPageDown: return Origin + Page;
    case iescPageUp: return Origin - Page;
    case iescEndScroll: return Origin;
  }
  return Origin;
}

}  // namespace

bool TIECustomMView::ScrollAxis(bool Vertical, TIEScrollCommand Command, int32_t Pos) {
  TUserAction user(fUserAction);
  const TIEScrollBarParams& params = Vertical ? fVScrollBarParams : fHScrollBarParams;
  const TPoint outer = ThumbSizeInfo(itsOuter);
  // A step of -1 stands for the natural one: an entry with its gap for a line, the client area for
  // a page.
  const int32_t line = params.LineStep != -1 ? params.LineStep : (Vertical ? outer.Y : outer.X);
  const int32_t page = params.PageStep != -1 ? params.PageStep : (Vertical ? ClientHeight() : ClientWidth());
  const int32_t before = Vertical ? fLay.ViewY : fLay.ViewX;
  SetViewOrigin(Vertical, ScrollTarget(Command, Pos, before, line, page, Vertical ? MaximumViewY() : MaximumViewX()));
  const bool moved = (Vertical ? fLay.ViewY : fLay.ViewX) != before;
  // At an end of the plane the clamped origin is unchanged, and neither event is sent.
  if (moved) {
    DoViewChange(0);
    DoAfterEvent(ieaeScroll);
  }
  return moved;
}

bool TIECustomMView::DoVScroll(TIEScrollCommand Command, int32_t Pos) { return ScrollAxis(true, Command, Pos); }
bool TIECustomMView::DoHScroll(TIEScrollCommand Command, int32_t Pos) { return ScrollAxis(false, Command, Pos); }

void TIECustomMView::Scroll(TScrollBarKind Bar, int32_t Code, int32_t Position) {
  const TIEScrollCommand command = IEScrollCodeToCommand(Code);
  const bool vertical = Bar == sbVertical;
  const TIEScrollBarParams& params = vertical ? fVScrollBarParams : fHScrollBarParams;
  constexpr int32_t ThumbTrack = 5;
  // Code 5 is the position sent while the scroll thumb is being dragged. Without Tracking those
  // are dropped, and the view waits for the position sent on release.
  if (command == iescPosition && Code == ThumbTrack && !params.Tracking) return;
  // The bar reports its own units, so the ratio converts them to plane pixels: 20000 units at 0.05
  // are 1000 pixels. For other commands the target has no effect, as ScrollTarget reads Pos for
  // iescPosition alone.
  const int32_t target = command == iescPosition ? Trunc32(Position * (vertical ? fLay.RYScroll : fLay.RXScroll))
                                                  : (vertical ? fLay.ViewY : fLay.ViewX);
  if (vertical) DoVScroll(command, target);
  else DoHScroll(command, target);
}
