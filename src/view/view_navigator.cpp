// The navigator link of the image view: linking and unlinking, the navigator's selection
// following the visible area and the view following the selection, and the navigator's shaded
// paint.
#include "view/view_navigator.h"

#include <algorithm>

#include "bitmap/alpha_compose.h"
#include "bitmap/bitmap.h"
#include "core/numeric.h"
#include "layers/layer.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"

// Keeps two views in step. Link stores the borrowed navigator pointer and hooks the navigator's
// events to this view. Sync then turns the visible area into a selection on the navigator, and
// SelectionChanging goes the other way, from that selection to SetViewXY. Both scale by the ratio
// of the two bitmap widths and share fInside, so that neither sets off the other. Paint runs on
// the navigator's side and works from its own selection and back buffer.
TIEViewNavigator::TIEViewNavigator(TVevozAdView& View) : fView(View) {}

TIEViewNavigator::~TIEViewNavigator() = default;

// fLinked is cleared before the navigator is touched, so a call that comes back into Sync,
// SelectionChanging or MouseWheel during the teardown finds no link and returns.
void TIEViewNavigator::Unlink() {
  TVevozAdView* nav = fLinked;
  if (!nav) return;
  fLinked = nullptr;
  nav->OnSelectionChanging = nullptr;
  nav->OnMouseWheel = nullptr;
  // The listener captures this object. Left registered, it would clear the fields of a later link
  // when the old navigator is destroyed.
  nav->RemoveBitmapChangeEvent(fListener);
  fListener = nullptr;
  // A navigator that shows our bitmap gets one of its own again.
  if (nav->fIEBitmap == fView.fIEBitmap && nav->fIEBitmap != nullptr) nav->SetExternalBitmap(nullptr);
  nav->fNav->fIsNavigator = false;
  nav->fNav->fOptions = TIENavigatorOptions();
}

void TIEViewNavigator::Link(TVevozAdView* Nav, TIENavigatorOptions Options) {
  // Returns before Unlink, so a link already in place survives an attempt to link the view to
  // itself.
  if (Nav == &fView) return;
  if (Nav && !fView.IsIEBitmapValid()) fView.SetLayersCurrent(0);
  // Must come before the setup below: Unlink resets the options and the navigator flag, and when
  // Nav is the view already linked it would wipe what has just been set.
  Unlink();
  if (!Nav) return;
  fLinked = Nav;
  fOptions = Options;
  // The navigator reads the options too (how it paints, when it refreshes this view).
  Nav->fNav->fOptions = Options;
  Nav->fNav->fIsNavigator = true;
  Nav->SetEnableAlphaChannel(fView.fEnableAlphaChannel);
  Nav->SetAutoShrink(true);
  Nav->SetAutoStretch(true);
  Nav->SetMouseInteractGeneral(TIEMouseInteract{miSelect});
  Nav->SetSelectionBase(iesbBitmap);
  Nav->SetSelectionOptions(TIESelectionOptions{iesoMoveable, iesoCanScroll});
  if (!Options.Contains(ienoDontAssignNavBitmap)) Nav->SetExternalBitmap(fView.fIEBitmap);
  TVevozAdView* view = &fView;
  Nav->OnSelectionChanging = [view](TObject*) { view->NavigatorSelectionChanging(); };
  if (Options.Contains(ienoMouseWheelZoom))
    Nav->OnMouseWheel = [view](TObject*, TShiftState Shift, int32_t Delta, TPoint P, bool& Handled) {
      view->NavigatorMouseWheel(Shift, Delta, P.X, P.Y);
      Handled = true;
    };
  // The navigator tells every listener when it goes: then we forget it.
  fListener = Nav->RegisterBitmapChangeEvent([this](TObject*, TIEChangeType Change) {
    // Only the pointers are dropped here. Unlink would call methods on a navigator that is already
    // being destroyed.
    if (Change != iectDestroying) return;
    fLinked = nullptr;
    fListener = nullptr;
  });
  Sync();
}

namespace {
// Lowers the flag on every way out of the scope, exceptions included. It does not save the old
// value, so callers check that the flag is down before they make one.
struct TNavigatorGuard {
  bool& Flag;
  explicit TNavigatorGuard(bool& f) : Flag(f) { Flag = true; }
  ~TNavigatorGuard() { Flag = false; }
};
}  // namespace

void TIEViewNavigator::Sync() {
  TVevozAdView* nav = fLinked;
  if (!nav || fInside || fView.fLockPaint > 0) return;
  // An empty picture on either side has no ratio: there is nothing to show.
  const int32_t ownW = fView.IEBitmap_Width(), navW = nav->IEBitmap_Width();
  if (ownW <= 0 || navW <= 0) return;
  TNavigatorGuard guard(fInside);
  // The guard is already up, so a Sync reached from this repaint returns at once.
  if (!nav->fNav->fOptions.Contains(ienoDontPaintSrcBitmap)) fView.PaintInvalid();
  // With an image 1000 wide and a navigator picture 200 wide the ratio is 0.2, and bitmap x 500
  // becomes 100. The width ratio serves for y as well, so both pictures need the same aspect.
  const double ratio = double(navW) / ownW;
  TVevozAdView& v = fView;
  const int32_t x1 = int32_t(IERound(v.XScr2Bmp(v.OffX()) * ratio)), y1 = int32_t(IERound(v.YScr2Bmp(v.OffY()) * ratio));
  const int32_t x2 = int32_t(IERound(v.XScr2Bmp(v.OffX() + v.ExtentX()) * ratio));
  const int32_t y2 = int32_t(IERound(v.YScr2Bmp(v.OffY() + v.ExtentY()) * ratio));
  nav->SetSelectionAbsWidth(x2 - x1);
  nav->SetSelectionAbsHeight(y2 - y1);
  nav->SetSelectionLockAspectRatio(0);
  nav->Select(x1, y1, x2, y2, iespReplace);
}

void TIEViewNavigator::SelectionChanging() {
  TVevozAdView* nav = fLinked;
  if (!nav || fInside) return;
  if (nav->fNav->fOptions.Contains(ienoDontRefreshSrcIfNavNotFocused) && !nav->Focused()) return;
  const int32_t ownW = fView.IEBitmap_Width(), navW = nav->IEBitmap_Width();
  if (ownW <= 0 || navW <= 0) return;
  TNavigatorGuard guard(fInside);
  const double ratio = double(ownW) / navW;
  // Scales to this view's bitmap, then by its zoom: a selection starting at 100 with ratio 5 and
  // zoom 50 scrolls to 250.
  fView.SetViewXY(int32_t(IERound(nav->SelX1() * ratio * fView.ZoomX() / 100)),
                  int32_t(IERound(nav->SelY1() * ratio * fView.ZoomY() / 100)));
}

void TIEViewNavigator::MouseWheel(int32_t WheelDelta, int32_t X, int32_t Y) {
  TVevozAdView* nav = fLinked;
  if (!nav) return;
  TVevozAdView& v = fView;
  const TIEMouseWheelParams& p = nav->MouseWheelParams();
  // A positive delta gives -1 and zooms out, unless InvertDirection turns it round.
  int32_t dir = WheelDelta < 1 ? 1 : -1;
  if (p.InvertDirection) dir = -dir;
  // An absolute step is Value itself; otherwise Value is a percentage of the current zoom, so 10
  // at zoom 200 steps by 20. The floor of 1 keeps low zooms moving: 8 at zoom 5 gives 0.4, which
  // would round to 0.
  const double step = p.Variation == iemwAbsolute
                          ? double(p.Value) * dir
                          : double(std::max<int64_t>(IERound(p.Value * v.ZoomX() / 100), 1)) * dir;
  double z = v.ZoomX() + step;
  if (z > v.ZoomX()) v.DoZoomIn(z);
  else if (z < v.ZoomX()) v.DoZoomOut(z);
  if (p.ZoomPosition == iemwMouse) {
    const int32_t navW = nav->IEBitmap_Width(), navH = nav->IEBitmap_Height();
    if (navW <= 0 || navH <= 0) return;
    // The mouse is over the navigator, so its position goes to the navigator's bitmap, from there
    // to this view's bitmap, and then to this view's screen coordinates for ZoomAt.
    const int32_t bx = int32_t(IERound(double(nav->XScr2Bmp(X)) * v.IEBitmap_Width() / navW));
    const int32_t by = int32_t(IERound(double(nav->YScr2Bmp(Y)) * v.IEBitmap_Height() / navH));
    v.ZoomAt(v.XBmp2Scr(bx), v.YBmp2Scr(by), z, false);
  } else {
    v.SetZoom(z);
  }
}

void TIEViewNavigator::Paint(const TRect& rc) {
  TVevozAdView& v = fView;
  TIEBitmap* back = v.BackBuffer();
  if (!back) return;
  if (!fBackBuffer) fBackBuffer = std::make_unique<TIEBitmap>();
  TIEBitmap* nb = fBackBuffer.get();
  if (nb->Width() != v.ClientWidth() || nb->Height() != v.ClientHeight() || nb->PixelFormat() != ie24RGB)
    nb->Allocate(v.ClientWidth(), v.ClientHeight(), ie24RGB);
  const double zx = v.ZoomX() / 100, zy = v.ZoomY() / 100;
  // The -1 makes the far corner inclusive: a selection from 10 to 60 at zoom 100 and offset 0
  // covers pixels 10 to 59.
  fActualRect = Rect(int32_t(IERound(v.SelX1() * zx)) + v.OffX(), int32_t(IERound(v.SelY1() * zy)) + v.OffY(),
                     int32_t(IERound(v.SelX2() * zx)) + v.OffX() - 1, int32_t(IERound(v.SelY2() * zy)) + v.OffY() - 1);
  const TRect& navRect = fActualRect;
  TRect layer = v.CurrentLayer() ? v.CurrentLayer()->ClientAreaBox() : Rect(0, 0, 0, 0);
  const int32_t x1 = std::max(rc.Left, 0), x2 = std::min(rc.Right, std::min(v.ClientWidth(), back->Width()));
  const int32_t y1 = std::max(rc.Top, 0), y2 = std::min(rc.Bottom, std::min(v.ClientHeight(), back->Height()));
  const uint32_t a = uint32_t(std::clamp(v.fOutline.MarkOuterAlpha, 0, 255));
  const TRGB shade = ColorToRGBRecord(v.fOutline.MarkOuterColor);
  auto mix = [a](uint8_t p, uint8_t c) { return IEComposeOnBackground(c, p, int32_t(a)); };
  // The picture, with the part of the current layer outside the navigator rectangle shaded.
  for (int32_t y = y1; y < y2; ++y) {
    const TRGB* src = static_cast<const TRGB*>(back->GetScanLine(y));
    TRGB* dst = static_cast<TRGB*>(nb->GetScanLine(y));
    const bool inLayerRow = y >= layer.Top && y < layer.Bottom;
    const bool inNavRow = y >= navRect.Top && y <= navRect.Bottom;
    for (int32_t x = x1; x < x2; ++x) {
      dst[x] = src[x];
      if (!inLayerRow || x < layer.Left || x >= layer.Right) continue;
      if (inNavRow && x >= navRect.Left && x <= navRect.Right) continue;
      dst[x] = TRGB{mix(src[x].b, shade.b), mix(src[x].g, shade.g), mix(src[x].r, shade.r)};
    }
  }
  v.showOnSurface(nb, rc, false);
}

// ---- The view's navigator members ----

void TVevozAdView::SetNavigator(TVevozAdView* Nav, TIENavigatorOptions Options) { fNav->Link(Nav, Options); }
TVevozAdView* TVevozAdView::Navigator() const { return fNav->Linked(); }
bool TVevozAdView::IsNavigator() const { return fNav->IsNavigator(); }
void TVevozAdView::SyncNavigator() { fNav->Sync(); }
void TVevozAdView::NavigatorSelectionChanging() { fNav->SelectionChanging(); }
// The shift state is dropped: the zoom depends on the delta, the position and the navigator's
// wheel parameters.
void TVevozAdView::NavigatorMouseWheel(TShiftState, int32_t WheelDelta, int32_t X, int32_t Y) {
  fNav->MouseWheel(WheelDelta, X, Y);
}
void TVevozAdView::PaintAsNavigator(const TRect& rc) { fNav->Paint(rc); }
TRect TVevozAdView::NavigatorActualRect() const { return fNav->ActualRect(); }
