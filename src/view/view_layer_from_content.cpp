// New layers made of what the image already holds: the selected area, the outline of the selection
// or of a colour region, rendered text, the alpha channel, the clipboard or a file.
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "core/geometry.h"
#include "layers/layer.h"
#include "layers/polyline_layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "processing/contours.h"
#include "processing/region_grow.h"
#include "view/vevozad_view.h"

namespace {

bool isPolygonBreak(const TPoint& p) { return p.X == IEPolygonBreakValue || p.X == IEPolylineBreak; }

// Work's result, with Unlock run after it however it ends.
template <class W, class U>
auto unlockingAfter(W Work, U Unlock) {
  try {
    auto r = Work();
    Unlock();
    return r;
  } catch (...) {
    Unlock();
    throw;
  }
}

}  // namespace

int32_t TVevozAdView::insertLayerByCode(int32_t idx, TIELayerKind Kind, TIEBitmap* Adopted, int32_t PosX,
                                        int32_t PosY) {
  const int32_t r = LayersInsertEx(idx < 0 ? LayersCount() : idx, Kind, PosX, PosY, 0, 0, Adopted, false, undoByCode(),
                                   true, true);
  DoNewLayer(r, Kind);
  ImageChange(iechgLayers);
  return r;
}

int32_t TVevozAdView::LayersCreateFromSelection(int32_t idx, bool ClearSelection) {
  LockUpdate();
  return unlockingAfter([&] { return copySelectionToLayer(idx, ClearSelection); }, [this] { UnlockUpdate(); });
}

int32_t TVevozAdView::copySelectionToLayer(int32_t idx, bool ClearSelection) {
  TIELayer* cur = CurrentLayer();
  // The current layer's display scale, so that the copy covers exactly the area it came from.
  const double sx = cur->OriginalWidth() > 0 ? double(cur->Width()) / cur->OriginalWidth() : 1;
  const double sy = cur->OriginalHeight() > 0 ? double(cur->Height()) / cur->OriginalHeight() : 1;
  auto bmp = std::make_unique<TIEBitmap>();
  int32_t x = cur->PosX(), y = cur->PosY();
  if (Selected()) {
    CopySelectionToBitmap(bmp.get(), !fEnableAlphaChannel);
    x += int32_t(IERound(SelX1() * sx));
    y += int32_t(IERound(SelY1() * sy));
    if (ClearSelection) Proc()->ClearSel(true, 0);
  } else {
    checkImageLayer();
    bmp->Assign(fIEBitmap);
  }
  const int32_t w = bmp->Width(), h = bmp->Height();
  const int32_t r = insertLayerByCode(idx, ielkImage, bmp.release(), x, y);
  TIELayer* l = GetLayer(r);
  l->SetPosX(x);
  l->SetPosY(y);
  l->SetWidth(int32_t(IERound(w * sx)));
  l->SetHeight(int32_t(IERound(h * sy)));
  l->SetBorderWidth(0);
  l->SetBorderColor(0);
  l->SetOpacity(1);
  Deselect();
  return r;
}

// A polygon of at least 2 points spanning 3 pixels one way or the other becomes a polyline layer
// at idx; -1 when it is too small.
int32_t TVevozAdView::addPolylineLayer(int32_t idx, std::vector<TPoint>& Points, TPoint Origin, bool Closed) {
  if (Points.size() < 2) return -1;
  int32_t x1, x2, y1, y2;
  IEGetPolylineBounds(Points.data(), int32_t(Points.size()), x1, x2, y1, y2);
  if (x2 < 1 || y2 < 1 || (x2 - x1 < 3 && y2 - y1 < 3)) return -1;
  const int32_t r = insertLayerByCode(idx, ielkPolyline, nullptr, -1, -1);
  auto* l = static_cast<TIEPolylineLayer*>(GetLayer(r));
  l->SetPosX(Origin.X + x1);
  l->SetPosY(Origin.Y + y1);
  l->SetWidth(x2 - x1);
  l->SetHeight(y2 - y1);
  IEStretchPolyline(Points.data(), int32_t(Points.size()), TRect{0, 0, 1000, 1000}, false);
  l->SetPoints(Points, Closed, iepbRange);
  return r;
}

int32_t TVevozAdView::LayersCreatePolylineFromSelection(int32_t idx, bool ClosePolygon) {
  std::vector<TPoint> pts;
  if (fSel.Mask && !fSel.Mask->IsEmpty())
    pts = _IEMaskToPolygons(fSel.Mask.get(), 0, 0, fSel.Mask->Width() - 1, fSel.Mask->Height() - 1, 1);
  int32_t last = -1;
  if (pts.size() >= 2) {
    const TPoint origin{CurrentLayer()->PosX(), CurrentLayer()->PosY()};
    std::vector<TPoint> polygon;
    for (size_t i = 0; i < pts.size(); ++i) {
      // A break or the list's last entry ends the polygon gathered so far.
      if (isPolygonBreak(pts[i]) || i + 1 == pts.size()) {
        const int32_t r = addPolylineLayer(idx, polygon, origin, ClosePolygon);
        if (r >= 0) {
          last = r;
          if (idx != -1) idx = r + 1;
        }
        polygon.clear();
      } else {
        polygon.push_back(pts[i]);
      }
    }
  }
  Deselect();
  return last;
}

int32_t TVevozAdView::LayersCreateFromEdge(int32_t x, int32_t y, int32_t Tolerance, bool MaxFilter, int32_t idx) {
  WaitForImageReady();
  if (fSel.Base == iesbClientArea) {
    x = XScr2Bmp(x, true);
    y = YScr2Bmp(y, true);
  }
  std::vector<TPoint> outline = _IETraceRegionOutline(fIEBitmap, x, y, 1, Tolerance, MaxFilter);
  const TPoint origin{CurrentLayer()->PosX(), CurrentLayer()->PosY()};
  const int32_t r = addPolylineLayer(idx, outline, origin, true);
  if (r >= 0) Update();
  return r;
}

int32_t TVevozAdView::LayersCreateFromText(const std::string& Text, const std::string& sFontName, int32_t iFontSize,
                                           TColor cFontColor, TFontStyles Style, bool bAddShadow,
                                           int32_t iBlurRadius, int32_t iShadowOffset, int32_t Angle, bool) {
  LockPaint();
  return unlockingAfter(
      [&] {
        const int32_t r = LayersAdd(ielkImage, -1, -1, 0, 0);
        drawTextLayer(GetLayer(r), Text, sFontName, iFontSize, cFontColor, Style, bAddShadow, iBlurRadius,
                      iShadowOffset, Angle);
        return r;
      },
      [this] { UnlockPaint(); });
}

void TVevozAdView::drawTextLayer(TIELayer* l, const std::string& Text, const std::string& sFontName,
                                 int32_t iFontSize, TColor cFontColor, TFontStyles Style, bool bAddShadow,
                                 int32_t iBlurRadius, int32_t iShadowOffset, int32_t Angle) {
  TIEBitmap* bmp = l->GetBitmap();
  bmp->Allocate(1, 1, ie24RGB);
  // A component of its own: the drawing steps are one change, the layer's insertion its undo.
  auto proc = TVevozAdProc::CreateFromBitmap(bmp);
  if (Angle == 0) {
    bmp->AlphaFill(0);
    proc->TextOut(0, 0, Text, sFontName, iFontSize, cFontColor, Style, 0, true, true);
  } else {
    // Turned text is drawn hard-edged on white, and the white then made transparent.
    proc->SetBackground(clWhite);
    bmp->Fill(double(clWhite));
    proc->TextOut(0, 0, Text, sFontName, iFontSize, cFontColor, Style, Angle, false, true);
    proc->SetTransparentColors(TColor(clWhite), TColor(clWhite), 0);
  }
  if (bAddShadow) proc->AddSoftShadow(iBlurRadius, iShadowOffset, iShadowOffset, true, 0, 100, 128);
  proc->CropTransparentBorder();
  l->LayerChange(true, true);
}

int32_t TVevozAdView::LayersCreateFromAlpha() {
  checkImageLayer();
  const int32_t w = fIEBitmap->Width(), h = fIEBitmap->Height();
  auto grey = std::make_unique<TIEBitmap>(std::max(w, 1), std::max(h, 1), ie8g);
  // An image without alpha channel is all opaque: a white one.
  grey->Fill(255.0);
  if (TIEBitmap* a = fIEBitmap->AlphaChannelOpt()) a->CopyRectTo(grey.get(), 0, 0, 0, 0, w, h, false);
  return insertLayerByCode(-1, ielkImage, grey.release(), -1, -1);
}

int32_t TVevozAdView::LayersCreateFromClipboard() { return Proc()->PasteFromClipboard_Layer(); }

int32_t TVevozAdView::LayersCreateFromFile(const std::string& Filename, int32_t idx) {
  std::string name = Filename;
  if (name.empty()) name = IO()->ExecuteOpenDialog();
  if (name.empty()) return -1;
  const int32_t undoBefore = Proc()->UndoCount();
  const int32_t r = insertLayerByCode(idx, ielkImage, nullptr, -1, -1);
  try {
    IO()->LoadFromFile(name, true);
    if (IO()->Aborting()) IERaise(0, 0);
    return r;
  } catch (const std::exception&) {
    LayersRemoveEx(r, false, false, false, true);
    // Nothing was added, so nothing is left to undo either.
    if (Proc()->UndoCount() > undoBefore) Proc()->ClearUndoAt(0);
    Update();
    return -1;
  }
}
