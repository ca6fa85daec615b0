// Resizing the text columns of the details style with the mouse, the header row's clicks, the
// selection settings that keep the selected entry in sight, and showing a list that belongs to
// someone else.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browser/mview.h"
#include "components/vevozad_mio.h"
#include "io/multi_bitmap.h"
#include "platform/gui/cursors.h"
#include "platform/rtl/rounding.h"

namespace {

// How close (pixels) the pointer must be to a column's right edge to grab it.
constexpr int32_t BorderSlack = 5;

}  // namespace

// ---- Text columns ----

bool TIECustomMView::TextColumnMouseDown(int32_t X) {
  if (fResizingTextColIdx < 0) return false;
  fResizingTextColClickX = X;
  fResizingTextColWidth = CalcTextColumnWidth(TIEMTextPos(fResizingTextColIdx));
  return true;
}

void TIECustomMView::TextColumnMouseMove(int32_t X, int32_t Y) {
  if (fStyle != iemsColumns) return;
  const int32_t c = fResizingTextColIdx;
  if (c >= iemtpTop && c <= iemtpInfo && fResizingTextColClickX > -1) {
    // Columns left of the dragged one keep the width they show now, those right of it share
    // what is left.
    int32_t shown[3];
    for (int32_t p = iemtpTop; p <= iemtpInfo; ++p) shown[p] = CalcTextColumnWidth(TIEMTextPos(p));
    int32_t left = 0;
    for (int32_t p = iemtpTop; p < c; ++p) {
      fTextColumnWidths[p] = shown[p];
      left += shown[p];
    }
    for (int32_t p = c + 1; p <= iemtpInfo; ++p) fTextColumnWidths[p] = -1;
    const int32_t thumb = int32_t(IERound(EffectiveThumbW0() * fLay.Zoom * ScaleFactor() / 100.0));
    const int32_t avail = ClientWidth() - thumb - 2 * fLay.HorzBorder - left;
    fTextColumnWidths[c] = std::max(0, std::min(fResizingTextColWidth + X - fResizingTextColClickX, avail));
    // The thumbnails keep their size: only the layout moves.
    UpdateEx(false, false);
    Invalidate();
    return;
  }
  const int32_t header = ColumnHeaderHeight();
  if (Y < 0 || Y >= header) return;
  for (int32_t p = iemtpTop; p <= iemtpInfo; ++p) {
    const int32_t r = fTextColsCurrentRight[p];
    if (r <= 0 || std::abs(X - r) > BorderSlack) continue;
    // The last column's border at the right end of the row is grabbed only when it can move.
    if (X < ThumbSizeInfo(itsCell).X || fLay.TextBlockWidth != -1 || CalcTextColumnWidth(iemtpInfo) == 0) {
      fResizingTextColIdx = p;
      SetCursor(crHSplit);
    }
    break;
  }
}

bool TIECustomMView::TextColumnMouseUp() {
  if (fResizingTextColClickX < 0) return false;
  fResizingTextColClickX = -1;
  return true;
}

void TIECustomMView::TextColumnHeaderRelease(int32_t X, int32_t Y) {
  const int32_t header = ColumnHeaderHeight();
  if (header <= 0 || Y < 0 || Y >= header) return;
  for (int32_t p = iemtpTop; p <= iemtpInfo; ++p)
    if (fTextColsCurrentRight[p] > X) {
      ColumnHeaderClick(p);
      return;
    }
}

// ---- Selection settings ----

void TIECustomMView::SetSelectedImageAlwaysVisible(bool Value) {
  fSel.AlwaysVisible = Value;
  if (Value) EnsureSelectedVisible();
}

void TIECustomMView::SetSelectionWidthNoFocus(int32_t Value) {
  fLook.HideSelectionOnDefocus = Value == 0;
  UpdateEx(false, false);
}

void TIECustomMView::FilenamesToIDs(std::vector<std::string>& List) {
  for (std::string& s : List) s = std::to_string(GetImageID(FilenameToIndex(s)));
}

// ---- An outside list ----

void TIECustomMView::SetExternalMBitmap(TIECustomMultiBitmap* Value) {
  // Nothing may go on reading the old list: the loader stops and the selection (indexes into it)
  // is let go first.
  StopLoading();
  DeselectWithoutUpdate(false);
  std::unique_ptr<TIECustomMultiBitmap> old;
  {
    if (Value) {
      if (!fIEMBitmapIsExternal) old = std::move(fOwnedMBitmap);
      else if (fIEMBitmap != Value) fIEMBitmap->SetIE_Owner(nullptr);
      fIEMBitmap = Value;
      fIEMBitmapIsExternal = true;
    } else if (fIEMBitmapIsExternal) {
      fIEMBitmap->SetIE_Owner(nullptr);
      fOwnedMBitmap = std::make_unique<TIEMultiBitmap>(true);
      fIEMBitmap = fOwnedMBitmap.get();
      fIEMBitmapIsExternal = false;
    }
    fIEMBitmap->SetIE_Owner(this);
    fMIO.reset();
  }
  fCheckedCount = -1;
  ClearEx(false, true);
}
