// Mouse interaction of the view: zoom and scroll by mouse, the zoom rectangle, the rectangle
// selection, wheel actions and scroll-bar commands.
#include <algorithm>
#include <cmath>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "layers/layer.h"
#include "platform/gui/input_state.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"
#include "view/view_navigator.h"
#include "view/view_render_cache.h"
#include "view/view_text_editing.h"

namespace {
// Shown from a left press in scroll mode, if there is something to scroll, until RestoreCursor at
// the release.
constexpr TCursor kHandCursor = 1782;

// Runs a step when the handler leaves, whichever way it leaves.
template <class F>
struct TAtExit {
  F Step;
  ~TAtExit() { Step(); }
};
// Deduction guide: a braced lambda can be stored without naming its closure type.
template <class F>
TAtExit(F) -> TAtExit<F>;

// The mouse works in client coordinates: while a handler runs the user's selection base waits in
// SavedBase, where the events the handler fires give it back to their own handlers.
class TClientBaseScope {
public:
  explicit TClientBaseScope(TIEViewSelectionState& S) : fS(S) {
    // Only the outermost scope saves the base. A nested one would save iesbClientArea and the
    // user's choice would be lost.
    if (fS.MouseDepth++ == 0) fS.SavedBase = fS.Base;
    fS.Base = iesbClientArea;
  }
  ~TClientBaseScope() {
    // The base is read back from SavedBase, so a value written there while the handler ran is the
    // one that stays in force.
    if (--fS.MouseDepth == 0) fS.Base = fS.SavedBase;
  }
  // A copy would lower MouseDepth a second time and restore the base too early.
  TClientBaseScope(const TClientBaseScope&) = delete;
  TClientBaseScope& operator=(const TClientBaseScope&) = delete;

private:
  TIEViewSelectionState& fS;
};

bool buttonHeld(TShiftState Shift) {
  return Shift.Contains(ssLeft) || Shift.Contains(ssRight) || Shift.Contains(ssMiddle);
}
}  // namespace

// Drops a drag in progress without ending the press: Pressed and the mouse capture stay as they
// are, so the matching release still passes through MouseUp.
void TVevozAdView::CancelInteractionDrags() {
  // An open polygon loses the point under the pointer and ends where it is.
  if (fSel.PolySelecting && fInteract.General.Contains(miSelectPolygon)) {
    fSel.Vectorized->RemoveLastPoint();
    if (fSel.Mask) fSel.Mask->Empty();
    EndSelect();
    Invalidate();
  }
  fSel.StopShapes();
  // The timer and MouseMoveScrolling go together. With the flag left set, MouseMoveScroll would
  // return at once and scrolling at the edge would never start again.
  if (fInteract.MouseScrollTimer) fInteract.MouseScrollTimer->SetEnabled(false);
  fInteract.MouseMoveScrolling = false;
}

// True if either axis can scroll. MouseDown uses it for the hand cursor and releaseLeftByMode for
// the final scroll, so both agree on what counts as a scroll drag.
bool TVevozAdView::HasScrollRange() {
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  return mx > 0 || my > 0;
}

void TVevozAdView::AdjustMouseTracking(int32_t dx, int32_t dy) { fInteract.ShiftTracking(dx, dy); }

// ---- Press ----

void TVevozAdView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseDown(Button, Shift, X, Y);
  if (CanFocus()) SetFocus();
  fText->BeforePress(Button);
  // Declared before clientBase, so it is destroyed after it: the tools run with the user's
  // selection base back in force. It also covers the early returns below.
  const TAtExit tools{[&] { toolsMouseDown(Button, Shift, X, Y); }};
  // A double click reads where its press was, also when a tool took the press.
  fInteract.MouseDownX = X;
  fInteract.MouseDownY = Y;
  // Rulers come first, then exclusive tools. A press they take returns before Pressed is set, so
  // it starts no drag here.
  if (RulerParams()->HandleMouseDown(Button, Shift, X, Y)) return;
  if (toolsMouseDownExclusive(Button, Shift, X, Y)) return;
  // A right press inside a left drag belongs to nothing.
  if (Button == mbRight && (Shift.Contains(ssLeft) || (fInteract.Pressed && fInteract.PressButton == mbLeft))) return;
  const TIEMouseInteract g = fInteract.General;
  const TIEMouseInteractLayers transforms{mlMoveLayers, mlResizeLayers, mlRotateLayers};
  const bool layerPress =
      Button == mbLeft || (Button == mbRight && fSel.Options.Contains(iesoRightButtonSelectLayers));
  const bool selecting = g.Contains(miSelect) || g.Contains(miSelectPolygon) || g.Contains(miSelectCircle) ||
                         g.Contains(miSelectMagicWand) || g.Contains(miSelectLasso) || g.Contains(miSelectChromaKey);
  // A left press in a selecting mode may first pick a layer, but only if the layer modes are not
  // empty and hold none of move, resize or rotate. With one of those set, pressOnLayers handles
  // the press further down.
  const bool layersPicked = Button == mbLeft && selecting && !fInteract.Layers.Empty() &&
                            (fInteract.Layers - transforms).Empty() && pickLayerBeforeSelecting(X, Y);

  // Pressed and PressButton are a pair: MouseUp accepts only the release of the button stored
  // here.
  fInteract.Pressed = true;
  fInteract.PressButton = Button;
  SetMouseCapture(true);
  fInteract.LayerMoved = false;
  // This blocks only the start of a new selection. The grips and the move of the existing one are
  // tried before it is looked at.
  const bool newSelectionBlocked = fSel.Options.Contains(iesoDisableNewSelection) && fSel.Selected;
  TIELayer* cur = CurrentLayer();
  const bool maySelect = (!fSel.Options.Contains(iesoSelectOnlyImageLayers) || (cur && cur->Kind() == ielkImage)) &&
                         !(layersPicked && pressIsOnCurrentLayerFrame(X, Y));
  // ZoomFilterLowered keeps a second press before the release from saving rfNone over the real
  // filter. MouseUp puts SavedZoomFilter back.
  if (fRender->DelayZoomFilter && !fInteract.ZoomFilterLowered) {
    fInteract.SavedZoomFilter = fRender->ZoomFilter;
    fRender->ZoomFilter = rfNone;
    fInteract.ZoomFilterLowered = true;
  }
  const TClientBaseScope clientBase(fSel);
  // HSX0 and HSY0 are held inside the view's area, HSX1 and HSY1 below inside the image on screen.
  // With the image from 40 to 240, a press at X = 300 gives HSX1 = 240.
  fInteract.HSX0 = std::clamp(X, OffX(), OffX() + ExtentX());
  fInteract.HSY0 = std::clamp(Y, OffY(), OffY() + ExtentY());
  const int32_t lx1 = XBmp2Scr(0, true), ly1 = YBmp2Scr(0, true);
  const int32_t lx2 = XBmp2Scr(IEBitmap_Width(), true), ly2 = YBmp2Scr(IEBitmap_Height(), true);
  // std::clamp needs its low bound not above the high one; the std::max guarantees that even if
  // the image's far edge comes out before its near edge.
  fInteract.HSX1 = std::clamp(X, lx1, std::max(lx1, lx2));
  fInteract.HSY1 = std::clamp(Y, ly1, std::max(ly1, ly2));
  fInteract.MouseDownX = fInteract.PredLX = X;
  fInteract.MouseDownY = fInteract.PredLY = Y;
  fInteract.PredX = fInteract.MMoveX = fInteract.HSX1;
  fInteract.PredY = fInteract.MMoveY = fInteract.HSY1;
  // Scroll drags are computed from the view position at the press, not from the previous move, so
  // rounding does not add up over a long drag.
  fInteract.MDViewX = ViewX();
  fInteract.MDViewY = ViewY();
  // UpdateRectSelection compares against this count to tell whether the current drag has already
  // added a polygon.
  fSel.StartingPolyCount = PolySelCount();
  fInteract.DoubleClicking = false;
  if (IsIEBitmapValid()) {
    fSel.BaseBlackValue = fIEBitmap->BlackValue();
    fSel.BaseWhiteValue = fIEBitmap->WhiteValue();
    // Black and white both 0 give an empty range, so white takes a default by pixel format: 65535
    // for ie16g, 1.0 for ie32f, 255 for the others.
    if (fSel.BaseBlackValue == 0 && fSel.BaseWhiteValue == 0) {
      const TIEPixelFormat pf = fIEBitmap->PixelFormat();
      fSel.BaseWhiteValue = pf == ie16g ? 65535 : pf == ie32f ? 1.0 : 255;
    }
  }

  // In each mode the press goes first to the existing selection's grips and inside. A new shape
  // starts only if that returns false and new selections are not blocked.
  if (Button == mbLeft && maySelect) {
    if (g.Contains(miSelectPolygon) || g.Contains(miSelectLasso)) {
      if (!pressSelectionGripOrMove(X, Y, Shift) && !newSelectionBlocked)
        pressPolygonPoint(X, Y, Shift, g.Contains(miSelectLasso));
    } else if (g.Contains(miSelect) || g.Contains(miSelectCircle)) {
      if (!pressSelectionGripOrMove(X, Y, Shift) && !newSelectionBlocked) pressSelectionShape(X, Y, Shift);
    } else if (g.Contains(miSelectMagicWand) || g.Contains(miSelectChromaKey)) {
      // No shape starts at the press in these modes, so the result is ignored; the release goes on
      // to releaseSelection.
      pressSelectionGripOrMove(X, Y, Shift);
    }
  }
  if (Button == mbLeft && g.Contains(miSelectZoom)) {
    // The selection in force comes back at the release.
    SaveSelection();
    // With this flag MouseMove draws through UpdateRectSelection, which ignores the add and
    // subtract keys while miSelectZoom is set.
    fSel.RectSelecting = true;
    DoSelectionChanging();
  }
  if (layerPress && !(fInteract.Layers * transforms).Empty()) pressOnLayers(X, Y, Shift);
  if (Button == mbLeft && g.Contains(miScroll) && HasScrollRange()) SetTempCursor(kHandCursor, true);
}

// ---- Move ----

void TVevozAdView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseMove(Shift, X, Y);
  const TAtExit tools{[&] { toolsMouseMove(Shift, X, Y, buttonHeld(Shift)); }};
  // The pointer is recorded first: the zone cursor follows it whoever takes the move.
  const bool moved = X != fInteract.LastMouseMoveX || Y != fInteract.LastMouseMoveY;
  // Must run before the next two lines, while LastMouseMoveX and LastMouseMoveY still hold the
  // previous position.
  if (moved) invalidateZoneCursorMove(X, Y);
  fInteract.LastMouseMoveX = X;
  fInteract.LastMouseMoveY = Y;
  TIEViewRulerParams* rulers = RulerParams();
  if (rulers->HandleMouseMove(Shift, X, Y)) {
    // CursorShown makes this a single change on entering the ruler and a single RestoreCursor on
    // leaving it, so the saved cursor is not disturbed at each move.
    if (!rulers->CursorShown) SetTempCursor(crDefault, false);
    rulers->CursorShown = true;
    return;
  }
  if (rulers->CursorShown) {
    rulers->CursorShown = false;
    RestoreCursor();
  }
  if (toolsMouseMoveExclusive(Shift, X, Y, buttonHeld(Shift))) return;
  const TClientBaseScope clientBase(fSel);
  dropStaleLayerIndexes();
  const int32_t lx1 = XBmp2Scr(0, true), ly1 = YBmp2Scr(0, true);
  const int32_t lx2 = XBmp2Scr(IEBitmap_Width(), true), ly2 = YBmp2Scr(IEBitmap_Height(), true);
  // Selection drags use this position, held inside the image; scrolling and layer drags use the
  // raw X and Y and may go beyond it.
  const int32_t cx = std::clamp(X, lx1, std::max(lx1, lx2)), cy = std::clamp(Y, ly1, std::max(ly1, ly2));
  const TIEMouseInteract g = fInteract.General;
  // One branch runs per move, so the order sets the priority: scrolling wins over a selection
  // drag, and layers get the move only if nothing else is being dragged. After a double-click zoom
  // the rest of the press drags nothing.
  if (fInteract.Pressed && !fInteract.DoubleClicking) {
    if (g.Contains(miScroll) && fInteract.PressButton == mbLeft) {
      // The image follows the pointer: with a rate of 2, a press at X = 100 and the pointer at
      // 130, the view stands 60 left of MDViewX.
      SetViewXY(fInteract.MDViewX - int32_t(IETrunc((X - fInteract.MouseDownX) * fInteract.MouseScrollRate)),
                fInteract.MDViewY - int32_t(IETrunc((Y - fInteract.MouseDownY) * fInteract.MouseScrollRate)));
    } else if (g.Contains(miAdjustBlackWhite) && IsIEBitmapValid()) {
      dragBlackWhite(X, Y);
    } else if (fSel.Resizing != ieNone) {
      MouseMoveScroll();
      // The returned grip replaces the held one, so the next move goes on with whatever
      // ResizeSelection reported.
      fSel.Resizing = ResizeSelection(fSel.Resizing, cx, cy,
                                        IEAspectKey(Shift, fInteract.ShiftKeyLock) || fSel.LockAspectRatio > 0, false);
      DoSelectionChanging();
    } else if (fSel.SelectMoving >= 0) {
      dragSelectionMove(cx, cy);
    } else if (fSel.RectSelecting) {
      UpdateRectSelection(cx, cy, Shift);
    } else if (fSel.PolySelecting) {
      dragPolygon(cx, cy);
    } else if (fSel.CircSelecting) {
      UpdateCircleSelection(cx, cy, Shift);
    } else {
      dragLayers(X, Y, Shift);
    }
  } else if (fSel.PolySelecting && !fSel.LassoSelecting) {
    hoverPolygon(X, Y, Shift);
  } else if (selectionMayReact(X, Y) && (g.Contains(miSelect) || g.Contains(miSelectPolygon) ||
                                         g.Contains(miSelectCircle) || g.Contains(miSelectMagicWand) ||
                                         g.Contains(miSelectLasso) || g.Contains(miSelectChromaKey))) {
    hoverSelection(X, Y, Shift);
  } else if (!fInteract.Layers.Empty()) {
    hoverLayers(X, Y);
  }
  // The pointer's place in the client area sets the view's place in its range: with a width of 400
  // and a maximum of 1000, X = 100 scrolls to 250. The lower bound of 1 on the size prevents a
  // division by zero.
  if (g.Contains(miMovingScroll) && moved && !fInteract.Pressed) {
    int32_t mx, my;
    GetMaxViewXY(mx, my);
    const int32_t cw = std::max(ClientW(), 1), ch = std::max(ClientH(), 1);
    SetViewXYSmooth(int32_t(IETrunc(double(mx) * std::clamp(X, 0, cw) / cw)),
                    int32_t(IETrunc(double(my) * std::clamp(Y, 0, ch) / ch)));
  }
  if (OnMouseInSel && fSel.Selected && IsPointInsideSelection(X, Y)) DoMouseInSel();
  // While an open polygon waits for its next press, MMoveX and MMoveY keep their earlier values;
  // the Pred fields are updated regardless.
  if (!(fSel.PolySelecting && !fSel.LassoSelecting && !fInteract.Pressed)) {
    fInteract.MMoveX = cx;
    fInteract.MMoveY = cy;
  }
  fInteract.PredX = cx;
  fInteract.PredY = cy;
  fInteract.PredLX = X;
  fInteract.PredLY = Y;
}

void TVevozAdView::UpdateRectSelection(int32_t x, int32_t y, TShiftState Shift) {
  WaitForImageReady();
  // Scrolling comes before the rectangle is drawn, because a step shifts HSX1 and HSY1 together
  // with the image.
  MouseMoveScroll();
  if (fSel.LockAspectRatio == 0) {
    // A fixed size centred on the pointer.
    const int32_t w = int32_t(IERound(fSel.AbsWidth * ZoomX() / 100));
    const int32_t h = int32_t(IERound(fSel.AbsHeight * ZoomY() / 100));
    fInteract.HSX1 = x - w / 2;
    fInteract.HSY1 = y - h / 2;
    x = fInteract.HSX1 + w;
    y = fInteract.HSY1 + h;
  }
  // The zoom rectangle always replaces. Otherwise adding wins if both keys count as held.
  TIESelOp op = iespReplace;
  if (!fInteract.General.Contains(miSelectZoom)) {
    if (IEAddingKey(Shift, fInteract.ShiftKeyLock)) op = iespAdd;
    else if (IESubtractingKey(Shift, fInteract.ShiftKeyLock)) op = iespSubtract;
  }
  // One new polygon per drag: the one drawn at the previous move goes first.
  if (op != iespReplace && PolySelCount() > fSel.StartingPolyCount) fSel.Vectorized->RemoveLastPolygon();
  SelectRect(fInteract.HSX1, fInteract.HSY1, x, y, op, IEAspectKey(Shift, fInteract.ShiftKeyLock),
             !fSel.Options.Contains(iesoSizeable));
  DoSelectionChanging();
}

namespace {
// Signed distance outside the range, both ends included: for 0 to 399, 410 gives 11, -5 gives -5
// and 200 gives 0.
int32_t edgeDistance(int32_t p, int32_t lo, int32_t hi) {
  if (p < lo) return p - lo;
  if (p > hi) return p - hi;
  return 0;
}
}  // namespace

void TVevozAdView::MouseMoveScroll() {
  // Once started, the timer drives the scrolling; further moves only update the pointer position
  // it reads.
  if (fInteract.MouseMoveScrolling) return;
  // One scroll step, as long as the pointer is far outside the view, so it goes faster further
  // out. It returns false, which ends the scrolling, if the pointer is inside or the view did not
  // move.
  auto step = [this]() {
    const int32_t dx = edgeDistance(fInteract.LastMouseMoveX, OffX(), OffX() + ExtentX() - 1);
    const int32_t dy = edgeDistance(fInteract.LastMouseMoveY, OffY(), OffY() + ExtentY() - 1);
    if (dx == 0 && dy == 0) return false;
    const int32_t ox = ViewX(), oy = ViewY();
    SetViewXY(ViewX() + dx, ViewY() + dy);
    // The view may stop at its limit, so the distance really moved is measured and used for the
    // corrections below.
    const int32_t mx = ViewX() - ox, my = ViewY() - oy;
    if (mx == 0 && my == 0) return false;
    // The corners are client coordinates: when the view goes 10 right, the same image point lies
    // 10 further left.
    fInteract.HSX1 -= mx;
    fInteract.HSY1 -= my;
    fInteract.HSX0 -= mx;
    fInteract.HSY0 -= my;
    AdjustMouseTracking(mx, my);
    PaintInvalid();
    return true;
  };
  // Set before the first step, so a call that comes back here during the step stops at the check
  // above.
  fInteract.MouseMoveScrolling = true;
  if (!step()) {
    fInteract.MouseMoveScrolling = false;
    return;
  }
  if (!fInteract.MouseScrollTimer) {
    fInteract.MouseScrollTimer = std::make_unique<TTimer>();
    fInteract.MouseScrollTimer->SetEnabled(false);
    fInteract.MouseScrollTimer->SetInterval(200);
  }
  // The step is captured by value because the local lambda is gone when the timer fires.
  fInteract.MouseScrollTimer->OnTimer = [this, step](TObject*) {
    if (!fInteract.Pressed || !step()) {
      fInteract.MouseScrollTimer->SetEnabled(false);
      fInteract.MouseMoveScrolling = false;
      return;
    }
    // The shape follows the pointer over the scrolled image.
    if (fSel.RectSelecting) {
      const TClientBaseScope clientBase(fSel);
      SelectRect(fInteract.HSX1, fInteract.HSY1,
                 std::clamp(fInteract.LastMouseMoveX, OffX(), OffX() + ExtentX()),
                 std::clamp(fInteract.LastMouseMoveY, OffY(), OffY() + ExtentY()), iespReplace, false,
                 !fSel.Options.Contains(iesoSizeable));
    }
  };
  fInteract.MouseScrollTimer->SetEnabled(true);
}

// ---- Release ----

void TVevozAdView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseUp(Button, Shift, X, Y);
  const TAtExit tools{[&] { toolsMouseUp(Button, Shift, X, Y); }};
  if (RulerParams()->HandleMouseUp(Button, Shift, X, Y)) return;
  if (toolsMouseUpExclusive(Button, Shift, X, Y)) {
    // The tool took the release, but the press it ends must still be closed, or the capture would
    // stay and later moves would count as a drag.
    if (fInteract.Pressed && Button == fInteract.PressButton) {
      fInteract.Pressed = false;
      SetMouseCapture(false);
    }
    return;
  }
  if (!fInteract.Pressed || Button != fInteract.PressButton) return;  // a release that ends no press of ours
  fInteract.Pressed = false;
  SetMouseCapture(false);
  if (fInteract.MouseScrollTimer) fInteract.MouseScrollTimer->SetEnabled(false);
  fInteract.MouseMoveScrolling = false;
  // The double click has already zoomed; without this its release could zoom again as a click.
  if (fInteract.DoubleClicking) return;
  const TClientBaseScope clientBase(fSel);
  const TIEMouseInteract g = fInteract.General;
  bool selectionChanged = false;
  if ((OnLayerNotify || OnLayerNotifyEx) && Button != mbMiddle)
    DoLayerNotify(FindLayerAt(X, Y), Button == mbLeft ? ielLeftClicked : ielRightClicked);
  // A click means release at exactly the press position; a difference of one pixel makes it a
  // drag.
  const bool click = X == fInteract.MouseDownX && Y == fInteract.MouseDownY;
  if (click && (g.Contains(miZoom) || g.Contains(miSmoothZoom))) {
    if (Button == mbLeft) {
      // releaseLeftByMode, which otherwise restores the cursor, does not run in this branch.
      if (g.Contains(miScroll)) RestoreCursor();
      ZoomIn(false, X, Y);
    } else if (Button == mbRight && !HasOwnPopupMenu() && PopupMenus().Empty()) {
      ZoomOut(false, X, Y);
    }
    fSel.PolySelecting = false;
  } else if (Button == mbLeft) {
    selectionChanged = releaseLeftByMode(X, Y, Shift, click);
  }
  if (Button == mbLeft) {
    // A moved rectangle is drawn again from its points.
    if (fSel.RectMoving) {
      if (fSel.Mask) fSel.Mask->Empty();
      EndSelect();
      fSel.RectMoving = false;
    }
    releaseLayers(X, Y);
    // Read before StopShapes and written back after it: a polygon is built over several presses
    // and must survive each release.
    const bool polygonStaysOpen = fSel.PolySelecting && !fSel.LassoSelecting && g.Contains(miSelectPolygon);
    fSel.StopShapes();
    fSel.PolySelecting = polygonStaysOpen;
    fSel.SelectMoving = -1;
    fSel.Resizing = ieNone;
    // Fired after the drag state is cleared, so the handler does not find a move or resize still
    // in progress.
    if (selectionChanged && OnSelectionChange) OnSelectionChange(this);
  }
  releasePolygonEnds(Button, Shift, X, Y);
  if (fInteract.ZoomFilterLowered) {
    fRender->ZoomFilter = fInteract.SavedZoomFilter;
    fInteract.ZoomFilterLowered = false;
    Update();
  }
  if (fInteract.DragSelectingLayers) {
    fInteract.DragSelectingLayers = false;
    // The view may have scrolled since the press. If it went from 0 to 30, a press at X = 100 now
    // lies at 70 in client coordinates.
    const int32_t sx = ViewX() - fInteract.MDViewX, sy = ViewY() - fInteract.MDViewY;
    LayersSelectRange(Rect(fInteract.MouseDownX - sx, fInteract.MouseDownY - sy, fInteract.LastMouseMoveX,
                           fInteract.LastMouseMoveY));
  }
  UpdateHoverToolbar();
}

// Returns whether the selection changed, on which MouseUp fires OnSelectionChange. Scrolling and
// the zoom rectangle return false.
bool TVevozAdView::releaseLeftByMode(int32_t X, int32_t Y, TShiftState Shift, bool Click) {
  const TIEMouseInteract g = fInteract.General;
  if (g.Contains(miScroll) && HasScrollRange()) {
    SetViewXY(fInteract.MDViewX - int32_t(IETrunc((X - fInteract.MouseDownX) * fInteract.MouseScrollRate)),
                fInteract.MDViewY - int32_t(IETrunc((Y - fInteract.MouseDownY) * fInteract.MouseScrollRate)));
    RestoreCursor();
    return false;
  }
  if (g.Contains(miSelectZoom) && fSel.RectSelecting) {
    fSel.RectSelecting = false;
    // The rectangle was only a gesture: the view zooms to it and drops it.
    if (fSel.Selected) zoomSelectionEx(fDisplayOptions.Contains(iedoMaintainAROnZoomSelect), true);
    // The selection saved at the press comes back (none: the rectangle goes).
    if (!RestoreSelection(true, iersMoveToAdapt) && fSel.Selected) Deselect();
    Invalidate();
    return false;
  }
  if (fSel.Resizing != ieNone) {
    endSelectionGripDrag();
    return true;
  }
  // A move of the selection ends where it is (a rectangle is redrawn by the caller).
  if (fSel.SelectMoving >= 0) return true;
  if (g.Contains(miSelect)) {
    // The press started no rectangle, for example because new selections are blocked, so this
    // counts as a change only if something is deselected.
    if (Click && !fSel.RectSelecting) {
      if (fSel.Selected && !fSel.Options.Contains(iesoDisableOneClickDeselect)) {
        Deselect();
        return true;
      }
    } else if (Click) {
      if (fSel.Selected && !fSel.Options.Contains(iesoDisableOneClickDeselect)) Deselect();
      return true;
    } else if (fSel.RectSelecting) {
      // A plain drag starts from an empty mask; with the add or subtract key held the mask is kept
      // for EndSelect.
      if (!IEAddingKey(Shift, fInteract.ShiftKeyLock) && !IESubtractingKey(Shift, fInteract.ShiftKeyLock) && fSel.Mask)
        fSel.Mask->Empty();
      EndSelect();
      fUpdateReason = ieurSelectionChanged;
      if (fNav->IsNavigator()) Invalidate();
      else Update();
      return true;
    }
    return false;
  }
  return releaseSelection(Shift, Click);
}

// ---- Double click ----

void TVevozAdView::DblClick() {
  TIEView::DblClick();
  fText->RunPending();
  if (RulerParams()->HandleDblClick(fInteract.MouseDownX, fInteract.MouseDownY)) return;
  if (toolsDoubleClickExclusive(fInteract.MouseDownX, fInteract.MouseDownY)) return;
  // The double-click event carries neither position nor keys, so the point comes from the last
  // press and Shift from the keyboard.
  HandleDblClick(fInteract.MouseDownX, fInteract.MouseDownY, IEIsKeyPressed(VK_SHIFT));
}

void TVevozAdView::HandleDblClick(int32_t, int32_t, bool Shift) {
  if (fSel.PolySelecting && !fSel.LassoSelecting) {
    // The press that began the double click added one point too many.
    TerminatePolySelect(Shift || fInteract.ShiftKeyLock.Contains(iessShift_AddToSel), true);
    return;
  }
  if (LayersCount() > 1 || LayerEditingMode() || OnLayerNotify || OnLayerNotifyEx) {
    // Ends the press of the second click before the layer is notified. The real release that
    // follows finds Pressed false and does nothing more here.
    MouseUp(mbLeft, TShiftState{}, fInteract.MouseDownX, fInteract.MouseDownY);
    const int32_t idx = FindLayerAt(fInteract.MouseDownX, fInteract.MouseDownY, false,
                                    fSel.Options.Contains(iesoSelectTranspLayers));
    dblClickLayer(idx);
    DoLayerNotify(idx, ielDblClicked);
  }
  if (fInteract.General.Contains(miDblClickZoom)) {
    if (Shift) ZoomOut(false, fInteract.MouseDownX, fInteract.MouseDownY);
    else ZoomIn(false, fInteract.MouseDownX, fInteract.MouseDownY);
    // Set only now, after the MouseUp call above, which would otherwise return early. It holds
    // until the next press.
    fInteract.DoubleClicking = true;
  }
}

// ---- Wheel and scroll bars ----

void TVevozAdView::DoMouseWheelAction(int32_t Delta, int32_t X, int32_t Y) {
  const bool ctrl = IEIsKeyPressed(VK_CONTROL);
  // Ctrl selects the alternative settings only if they have an action; otherwise the main ones
  // apply with Ctrl too.
  const TIEMouseWheelParams& p =
      ctrl && fMouseWheelParamsAlt.Action != iemwNone ? fMouseWheelParamsAlt : fMouseWheelParams;
  if (p.Action == iemwNone) return;
  if (p.InvertDirection) Delta = -Delta;
  bool vertical = true;
  // If both settings scroll vertically, Ctrl turns the scroll horizontal. Alt flips the direction
  // once more, so Ctrl with Alt is vertical again.
  if (fMouseWheelParams.Action == iemwVScroll && fMouseWheelParamsAlt.Action == iemwVScroll) vertical = !ctrl;
  if (IEIsKeyPressed(VK_MENU) || fInteract.ShiftKeyLock.Contains(iessAlt_InvertWheel)) vertical = !vertical;
  switch (p.Action) {
    case iemwVScroll: {
      int32_t mx, my;
      GetMaxViewXY(mx, my);
      // A vertical scroll turns horizontal if only the horizontal axis has a range, such as mx =
      // 200 and my = 0.
      if (vertical && (mx <= 0 || my != 0)) {
        // In absolute mode Value counts image pixels: at 300 % zoom a Value of 5 steps 15.
        // Otherwise it is a percentage of the client height: 10 of 600 steps 60. Neither unit
        // falls below 1.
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
      // In absolute mode Value is added in percentage points: 100 becomes 110 for 10. Otherwise it
      // is a share of the current zoom, at least one point: 8 % of 50 gives 54, and 5 still goes
      // to 6.
      double nz = p.Variation == iemwAbsolute
                      ? ZoomX() + double(p.Value) * Delta
                      : ZoomX() + double(std::max<int64_t>(IERound(p.Value * ZoomX() / 100), 1)) * Delta;
      if (nz > ZoomX()) DoZoomIn(nz);
      else if (nz < ZoomX()) DoZoomOut(nz);
      if (p.ZoomPosition == iemwCenter) SetZoom(nz);
      else ZoomAt(X, Y, nz, false);
      break;
    }
    case iemwNavigate: Seek(Delta >= 0 ? ieioSeekNext : ieioSeekPrior, true); break;
    default: break;
  }
}

namespace {
// The target is not limited to Min and Max here, and an unknown command gives Current, so nothing
// moves.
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

// Returns whether the view really moved, judged by its position after SetViewY; a command at the
// limit that changes nothing gives false.
bool TVevozAdView::DoVertScroll(TIEScrollCommand Command, int32_t Position) {
  const int32_t unit = std::max<int32_t>(int32_t(IETrunc(fMapping.ZoomD100Y())), 1);
  // A step of -1 means the default: one unit per line and the client height per page. Other values
  // are multiplied by the unit, which is at least 1.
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
  const bool vert = Bar == sbVertical;
  const TIEScrollBarParams& params = vert ? fVScrollBarParams : fHScrollBarParams;
  const TIEScrollCommand cmd = IEScrollCodeToCommand(Code);
  constexpr int32_t SB_THUMBTRACK = 5;
  // Without Tracking, messages sent while the thumb is dragged are ignored.
  if (Code == SB_THUMBTRACK && !params.Tracking) return;
  int32_t pos = vert ? ViewY() : ViewX();
  const double ratio = vert ? fMapping.RYScroll() : fMapping.RXScroll();
  // Only the low 16 bits of the position count, scaled from scroll-bar to view units: 100 with a
  // ratio of 2.5 gives 250.
  if (cmd == iescPosition) pos = int32_t(IERound((Position & 0xFFFF) * ratio));
  if (vert) DoVertScroll(cmd, pos);
  else DoHorizScroll(cmd, pos);
}
