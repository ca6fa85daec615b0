// Mouse interaction of the view: zoom and scroll by mouse, the zoom rectangle, the rectangle
// selection, wheel actions and scroll-bar commands.
#include <algorithm>
#include <cmath>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "layers/layer.h"
#include "platform/gui/input_state.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"

namespace {
constexpr TCursor kHandCursor = 1782;

bool addingKey(TShiftState Shift, TIEShiftLocks Locks) {
  return Shift.Contains(ssShift) || Locks.Contains(iessShift_AddToSel);
}
bool subtractingKey(TShiftState Shift, TIEShiftLocks Locks) {
  return Shift.Contains(ssCtrl) || Locks.Contains(iessCtrl_SubFromSel);
}
bool aspectKey(TShiftState Shift, TIEShiftLocks Locks) {
  return Shift.Contains(ssAlt) || Locks.Contains(iessAlt_MaintainAR);
}
}  // namespace

void TVevozAdView::CancelInteractionDrags() {
  // An open polygon loses the point under the pointer and ends where it is.
  if (fSel.PolySelecting && fMsInteractGeneral.Contains(miSelectPolygon)) {
    fSel.Vectorized->RemoveLastPoint();
    if (fSel.Mask) fSel.Mask->Empty();
    EndSelect();
    Invalidate();
  }
  fSel.StopShapes();
  if (fMouseScrollTimer) fMouseScrollTimer->SetEnabled(false);
  fMouseMoveScrolling = false;
}

bool TVevozAdView::canScroll() {
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  return mx > 0 || my > 0;
}

void TVevozAdView::AdjustMouseTracking(int32_t dx, int32_t dy) {
  fMMoveX -= dx;
  fMMoveY -= dy;
  fPredX -= dx;
  fPredY -= dy;
  fPredLX -= dx;
  fPredLY -= dy;
}

// ---- Press ----

void TVevozAdView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseDown(Button, Shift, X, Y);
  if (CanFocus()) SetFocus();
  // A right press inside a left drag belongs to nothing.
  if (Button == mbRight && (Shift.Contains(ssLeft) || (fPressed && fPressButton == mbLeft))) return;
  const TIEMouseInteract g = fMsInteractGeneral;
  const TIEMouseInteractLayers transforms{mlMoveLayers, mlResizeLayers, mlRotateLayers};
  const bool layerPress =
      Button == mbLeft || (Button == mbRight && fSel.Options.Contains(iesoRightButtonSelectLayers));
  if (layerPress && !(fMsInteractLayers * transforms).Empty()) IENotAvailableYet("LayerGripAt");

  fPressed = true;
  fPressButton = Button;
  SetMouseCapture(true);
  if (fDelayZoomFilter && !fZoomFilterLowered) {
    fSavedZoomFilter = fZoomFilter;
    fZoomFilter = rfNone;
    fZoomFilterLowered = true;
  }
  const TIESelectionBase savedBase = fSel.Base;
  fSel.Base = iesbClientArea;
  fHSX0 = std::clamp(X, OffX(), OffX() + ExtX());
  fHSY0 = std::clamp(Y, OffY(), OffY() + ExtY());
  const int32_t lx1 = XBmp2Scr(0, true), ly1 = YBmp2Scr(0, true);
  const int32_t lx2 = XBmp2Scr(IEBitmap_Width(), true), ly2 = YBmp2Scr(IEBitmap_Height(), true);
  fHSX1 = std::clamp(X, lx1, std::max(lx1, lx2));
  fHSY1 = std::clamp(Y, ly1, std::max(ly1, ly2));
  fMouseDownX = fPredLX = X;
  fMouseDownY = fPredLY = Y;
  fPredX = fMMoveX = fHSX1;
  fPredY = fMMoveY = fHSY1;
  fMDViewX = ViewX();
  fMDViewY = ViewY();
  fDoubleClicking = false;

  if (Button == mbLeft) {
    if (g.Contains(miSelect)) {
      // Grips and moving belong to the full selection engine; a new rectangle is drawn here.
      if (fSel.Selected && fSel.Options.Contains(iesoMoveable)) IENotAvailableYet("SelectionGripAt");
      if (!(fSel.Options.Contains(iesoDisableNewSelection) && fSel.Selected)) {
        fSel.RectSelecting = true;
        if (OnSelectionChanging) OnSelectionChanging(this);
      }
    } else if (g.Contains(miSelectPolygon) || g.Contains(miSelectLasso)) {
      IENotAvailableYet("AppendSelPoint");
    } else if (g.Contains(miSelectCircle)) {
      IENotAvailableYet("UpdateCircleSelection");
    } else if (g.Contains(miSelectZoom)) {
      // The selection in force comes back at the release; keeping one is not possible yet.
      if (fSel.Selected) IENotAvailableYet("SaveSelection");
      fSel.RectSelecting = true;
      if (OnSelectionChanging) OnSelectionChanging(this);
    } else if (g.Contains(miScroll) && canScroll()) {
      SetTempCursor(kHandCursor, true);
    }
  }
  fSel.Base = savedBase;
}

// ---- Move ----

void TVevozAdView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseMove(Shift, X, Y);
  const bool moved = X != fLastMouseMoveX || Y != fLastMouseMoveY;
  fLastMouseMoveX = X;
  fLastMouseMoveY = Y;
  const TIESelectionBase savedBase = fSel.Base;
  fSel.Base = iesbClientArea;
  const int32_t lx1 = XBmp2Scr(0, true), ly1 = YBmp2Scr(0, true);
  const int32_t lx2 = XBmp2Scr(IEBitmap_Width(), true), ly2 = YBmp2Scr(IEBitmap_Height(), true);
  const int32_t cx = std::clamp(X, lx1, std::max(lx1, lx2)), cy = std::clamp(Y, ly1, std::max(ly1, ly2));
  const TIEMouseInteract g = fMsInteractGeneral;
  if (fPressed && !fDoubleClicking) {
    if (g.Contains(miScroll) && fPressButton == mbLeft) {
      SetViewXY(fMDViewX - int32_t(IETrunc((X - fMouseDownX) * fMouseScrollRate)),
                fMDViewY - int32_t(IETrunc((Y - fMouseDownY) * fMouseScrollRate)));
    } else if (fSel.RectSelecting) {
      UpdateRectSelection(cx, cy, Shift);
    }
  }
  if (g.Contains(miMovingScroll) && moved && !fPressed) {
    int32_t mx, my;
    GetMaxViewXY(mx, my);
    const int32_t cw = std::max(ClientW(), 1), ch = std::max(ClientH(), 1);
    SetViewXYSmooth(int32_t(IETrunc(double(mx) * std::clamp(X, 0, cw) / cw)),
                    int32_t(IETrunc(double(my) * std::clamp(Y, 0, ch) / ch)));
  }
  fMMoveX = fPredX = cx;
  fMMoveY = fPredY = cy;
  fPredLX = X;
  fPredLY = Y;
  fSel.Base = savedBase;
}

void TVevozAdView::UpdateRectSelection(int32_t x, int32_t y, TShiftState Shift) {
  WaitForImageReady();
  MouseMoveScroll();
  if (fSel.LockAspectRatio == 0) {
    // A fixed size centred on the pointer.
    const int32_t w = int32_t(IERound(fSel.AbsWidth * ZoomX() / 100));
    const int32_t h = int32_t(IERound(fSel.AbsHeight * ZoomY() / 100));
    fHSX1 = x - w / 2;
    fHSY1 = y - h / 2;
    x = fHSX1 + w;
    y = fHSY1 + h;
  }
  TIESelOp op = iespReplace;
  if (!fMsInteractGeneral.Contains(miSelectZoom)) {
    if (addingKey(Shift, fShiftKeyLock)) op = iespAdd;
    else if (subtractingKey(Shift, fShiftKeyLock)) op = iespSubtract;
  }
  // One new polygon per drag: the one drawn at the previous move goes first.
  if (op != iespReplace && fSel.Vectorized->Layout == 1 && fSel.Vectorized->CountPolygons() > 1)
    fSel.Vectorized->RemoveLastPolygon();
  SelectRect(fHSX1, fHSY1, x, y, op, aspectKey(Shift, fShiftKeyLock), !fSel.Options.Contains(iesoSizeable));
  if (OnSelectionChanging) OnSelectionChanging(this);
}

namespace {
int32_t edgeDistance(int32_t p, int32_t lo, int32_t hi) {
  if (p < lo) return p - lo;
  if (p > hi) return p - hi;
  return 0;
}
}  // namespace

void TVevozAdView::MouseMoveScroll() {
  if (fMouseMoveScrolling) return;
  auto step = [this]() {
    const int32_t dx = edgeDistance(fLastMouseMoveX, OffX(), OffX() + ExtX() - 1);
    const int32_t dy = edgeDistance(fLastMouseMoveY, OffY(), OffY() + ExtY() - 1);
    if (dx == 0 && dy == 0) return false;
    const int32_t ox = ViewX(), oy = ViewY();
    SetViewXY(ViewX() + dx, ViewY() + dy);
    const int32_t mx = ViewX() - ox, my = ViewY() - oy;
    if (mx == 0 && my == 0) return false;
    fHSX1 -= mx;
    fHSY1 -= my;
    fHSX0 -= mx;
    fHSY0 -= my;
    AdjustMouseTracking(mx, my);
    PaintInvalid();
    return true;
  };
  fMouseMoveScrolling = true;
  if (!step()) {
    fMouseMoveScrolling = false;
    return;
  }
  if (!fMouseScrollTimer) {
    fMouseScrollTimer = std::make_unique<TTimer>();
    fMouseScrollTimer->SetEnabled(false);
    fMouseScrollTimer->SetInterval(200);
  }
  fMouseScrollTimer->OnTimer = [this, step](TObject*) {
    if (!fPressed || !step()) {
      fMouseScrollTimer->SetEnabled(false);
      fMouseMoveScrolling = false;
      return;
    }
    // The shape follows the pointer over the scrolled image.
    if (fSel.RectSelecting) {
      const TIESelectionBase savedBase = fSel.Base;
      fSel.Base = iesbClientArea;
      SelectRect(fHSX1, fHSY1, std::clamp(fLastMouseMoveX, OffX(), OffX() + ExtX()),
                 std::clamp(fLastMouseMoveY, OffY(), OffY() + ExtY()), iespReplace, false,
                 !fSel.Options.Contains(iesoSizeable));
      fSel.Base = savedBase;
    }
  };
  fMouseScrollTimer->SetEnabled(true);
}

// ---- Release ----

void TVevozAdView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseUp(Button, Shift, X, Y);
  if (!fPressed || Button != fPressButton) return;  // a release that ends no press of ours
  fPressed = false;
  SetMouseCapture(false);
  if (fMouseScrollTimer) fMouseScrollTimer->SetEnabled(false);
  fMouseMoveScrolling = false;
  if (fDoubleClicking) return;
  const TIESelectionBase savedBase = fSel.Base;
  fSel.Base = iesbClientArea;
  const TIEMouseInteract g = fMsInteractGeneral;
  bool selectionChanged = false;
  if ((OnLayerNotify || OnLayerNotifyEx) && Button != mbMiddle)
    DoLayerNotify(FindLayerAt(X, Y), Button == mbLeft ? ielLeftClicked : ielRightClicked);
  const bool click = X == fMouseDownX && Y == fMouseDownY;
  if (click && (g.Contains(miZoom) || g.Contains(miSmoothZoom))) {
    if (Button == mbLeft) {
      if (g.Contains(miScroll)) RestoreCursor();
      ZoomIn(false, X, Y);
    } else if (Button == mbRight && !fOwnPopupMenu && fPopupMenus.Empty()) {
      ZoomOut(false, X, Y);
    }
    fSel.PolySelecting = false;
  } else if (Button == mbLeft) {
    if (g.Contains(miScroll) && canScroll()) {
      SetViewXY(fMDViewX - int32_t(IETrunc((X - fMouseDownX) * fMouseScrollRate)),
                fMDViewY - int32_t(IETrunc((Y - fMouseDownY) * fMouseScrollRate)));
      RestoreCursor();
    } else if (g.Contains(miSelectZoom) && fSel.RectSelecting) {
      fSel.RectSelecting = false;
      // The rectangle was only a gesture: zooming to it leaves the view without a selection.
      if (fSel.Selected) zoomSelectionEx(fDisplayOptions.Contains(iedoMaintainAROnZoomSelect), true);
      if (fSel.Selected) Deselect();  // too small to zoom to
      Invalidate();
    } else if (g.Contains(miSelect)) {
      if (click && !fSel.RectSelecting) {
        if (fSel.Selected && !fSel.Options.Contains(iesoDisableOneClickDeselect)) {
          Deselect();
          selectionChanged = true;
        }
      } else if (click) {
        if (fSel.Selected && !fSel.Options.Contains(iesoDisableOneClickDeselect)) Deselect();
        selectionChanged = true;
      } else if (fSel.RectSelecting) {
        if (!addingKey(Shift, fShiftKeyLock) && !subtractingKey(Shift, fShiftKeyLock) && fSel.Mask)
          fSel.Mask->Empty();
        EndSelect();
        selectionChanged = true;
        fUpdateReason = ieurSelectionChanged;
        if (fIsNavigator) Invalidate();
        else Update();
      }
    } else if (g.Contains(miSelectMagicWand)) {
      IENotAvailableYet("SelectMagicWand");
    } else if (g.Contains(miSelectChromaKey)) {
      IENotAvailableYet("SelectChromaKey");
    }
  }
  if (Button == mbLeft) {
    fSel.StopShapes();
    fSel.SelectMoving = -1;
    if (selectionChanged && OnSelectionChange) OnSelectionChange(this);
  }
  if (fZoomFilterLowered) {
    fZoomFilter = fSavedZoomFilter;
    fZoomFilterLowered = false;
    Update();
  }
  fSel.Base = savedBase;
}

// ---- Double click ----

void TVevozAdView::DblClick() {
  TIEView::DblClick();
  HandleDblClick(fMouseDownX, fMouseDownY, IEIsKeyPressed(VK_SHIFT));
}

void TVevozAdView::HandleDblClick(int32_t, int32_t, bool Shift) {
  if (fSel.PolySelecting && !fSel.LassoSelecting) IENotAvailableYet("TerminatePolySelect");
  if (LayersCount() > 1 || LayerEditingMode() || OnLayerNotify || OnLayerNotifyEx) {
    MouseUp(mbLeft, TShiftState{}, fMouseDownX, fMouseDownY);
    const int32_t idx = FindLayerAt(fMouseDownX, fMouseDownY, false,
                                    fSel.Options.Contains(iesoSelectTranspLayers));
    if (idx >= 0 && GetLayer(idx)->SupportsFeature(ielfTextEditing) &&
        !fLayerOptions.Contains(loDisableTextEditOnDblClick))
      IENotAvailableYet("LayersActivateTextEditor");
    if (idx > 0 && fLayerOptions.Contains(loPropsOnDblClick)) IENotAvailableYet("LayersShowPropertiesDialog");
    DoLayerNotify(idx, ielDblClicked);
  }
  if (fMsInteractGeneral.Contains(miDblClickZoom)) {
    if (Shift) ZoomOut(false, fMouseDownX, fMouseDownY);
    else ZoomIn(false, fMouseDownX, fMouseDownY);
    fDoubleClicking = true;
  }
}

// ---- Wheel and scroll bars ----

void TVevozAdView::DoMouseWheelAction(int32_t Delta, int32_t X, int32_t Y) {
  const bool ctrl = IEIsKeyPressed(VK_CONTROL);
  const TIEMouseWheelParams& p =
      ctrl && fMouseWheelParamsAlt.Action != iemwNone ? fMouseWheelParamsAlt : fMouseWheelParams;
  if (p.Action == iemwNone) return;
  if (p.InvertDirection) Delta = -Delta;
  bool vertical = true;
  if (fMouseWheelParams.Action == iemwVScroll && fMouseWheelParamsAlt.Action == iemwVScroll) vertical = !ctrl;
  if (IEIsKeyPressed(VK_MENU) || fShiftKeyLock.Contains(iessAlt_InvertWheel)) vertical = !vertical;
  switch (p.Action) {
    case iemwVScroll: {
      int32_t mx, my;
      GetMaxViewXY(mx, my);
      if (vertical && (mx <= 0 || my != 0)) {
        const int32_t step = p.Variation == iemwAbsolute
                                 ? std::max<int32_t>(int32_t(IETrunc(ZoomY() / 100)), 1) * p.Value
                                 : std::max<int32_t>(int32_t(IERound(double(ClientH()) * p.Value / 100)), 1);
        SetViewY(ViewY() + Delta * step);
      } else {
        const int32_t step = p.Variation == iemwAbsolute
                                 ? std::max<int32_t>(int32_t(IETrunc(ZoomX() / 100)), 1) * p.Value
                                 : std::max<int32_t>(int32_t(IERound(double(ClientW()) * p.Value / 100)), 1);
        SetViewX(ViewX() + Delta * step);
      }
      break;
    }
    case iemwZoom:
    case iemwZoomView: {
      double nz = p.Variation == iemwAbsolute
                      ? ZoomX() + double(p.Value) * Delta
                      : ZoomX() + double(std::max<int64_t>(IERound(p.Value * ZoomX() / 100), 1)) * Delta;
      if (nz > ZoomX() && OnZoomIn) OnZoomIn(this, nz);
      else if (nz < ZoomX() && OnZoomOut) OnZoomOut(this, nz);
      if (p.ZoomPosition == iemwCenter) SetZoom(nz);
      else ZoomAt(X, Y, nz, false);
      break;
    }
    case iemwNavigate: Seek(Delta >= 0 ? ieioSeekNext : ieioSeekPrior, true); break;
    default: break;
  }
}

namespace {
int32_t scrollTarget(TIEScrollCommand Command, int32_t Position, int32_t Current, int32_t Line, int32_t Page,
                     int32_t Min, int32_t Max) {
  switch (Command) {
    case iescPosition: return Position;
    case iescBottom: return Max;
    case iescTop: return Min;
    case iescLineDown: return Current + Line;
    case iescLineUp: return Current - Line;
    case iescPageDown: return Current + Page;
    case iescPageUp: return Current - Page;
    default: return Current;
  }
}
}  // namespace

bool TVevozAdView::DoVertScroll(TIEScrollCommand Command, int32_t Position) {
  const int32_t unit = std::max<int32_t>(int32_t(IETrunc(fMapping.ZoomD100Y())), 1);
  const int32_t line = fVScrollBarParams.LineStep != -1 ? unit * fVScrollBarParams.LineStep : unit;
  const int32_t page = fVScrollBarParams.PageStep != -1 ? fVScrollBarParams.PageStep * unit : ClientH();
  int32_t minX, minY, maxX, maxY;
  GetMinViewXY(minX, minY, false);
  GetMaxViewXY(maxX, maxY);
  const int32_t old = ViewY();
  SetViewY(scrollTarget(Command, Position, ViewY(), line, page, minY, maxY));
  return ViewY() != old;
}

bool TVevozAdView::DoHorizScroll(TIEScrollCommand Command, int32_t Position) {
  const int32_t unit = std::max<int32_t>(int32_t(IETrunc(fMapping.ZoomD100X())), 1);
  const int32_t line = fHScrollBarParams.LineStep != -1 ? unit * fHScrollBarParams.LineStep : unit;
  const int32_t page = fHScrollBarParams.PageStep != -1 ? fHScrollBarParams.PageStep * unit : ClientW();
  int32_t minX, minY, maxX, maxY;
  GetMinViewXY(minX, minY, false);
  GetMaxViewXY(maxX, maxY);
  const int32_t old = ViewX();
  SetViewX(scrollTarget(Command, Position, ViewX(), line, page, minX, maxX));
  return ViewX() != old;
}

void TVevozAdView::Scroll(TScrollBarKind Bar, int32_t Code, int32_t Position) {
  // The window system's scroll codes.
  enum { SB_LINEUP = 0, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN, SB_THUMBPOSITION, SB_THUMBTRACK, SB_TOP, SB_BOTTOM,
         SB_ENDSCROLL };
  const bool vert = Bar == sbVertical;
  const TIEScrollBarParams& params = vert ? fVScrollBarParams : fHScrollBarParams;
  TIEScrollCommand cmd;
  switch (Code) {
    case SB_LINEUP: cmd = iescLineUp; break;
    case SB_LINEDOWN: cmd = iescLineDown; break;
    case SB_PAGEUP: cmd = iescPageUp; break;
    case SB_PAGEDOWN: cmd = iescPageDown; break;
    case SB_TOP: cmd = iescTop; break;
    case SB_BOTTOM: cmd = iescBottom; break;
    case SB_ENDSCROLL: cmd = iescEndScroll; break;
    default: cmd = iescPosition; break;
  }
  if (Code == SB_THUMBTRACK && !params.Tracking) return;
  int32_t pos = vert ? ViewY() : ViewX();
  if (cmd == iescPosition) pos = int32_t(IERound((Position & 0xFFFF) * (vert ? fMapping.RYScroll() : fMapping.RXScroll())));
  if (vert) DoVertScroll(cmd, pos);
  else DoHorizScroll(cmd, pos);
}
