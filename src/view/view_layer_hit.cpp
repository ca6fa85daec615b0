// What lies under a client point: the grips of the selected layers, layer boxes, points of line
// layers, hints and links; and the layer lookups by selection, name and group.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "components/vevozad_proc.h"
#include "core/geometry.h"
#include "core/message_words_ids.h"
#include "layers/layer.h"
#include "layers/polyline_layer.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"
#include "view/vevozad_view.h"
#include "view/view_render_cache.h"

namespace {
bool holds(const TRect& r, int32_t x, int32_t y) {
  // All four edges count as inside, so even a rectangle of zero width holds the points on its
  // line. That is why gripCounts has to test for a missing handle separately.
  return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

// Whether a hit on grip k + 1 counts under the layer modes: the rotation centre only while
// rotating without moving, the handle only while rotating and when it exists.
bool gripCounts(size_t k, const TRect& r, const TIEMouseInteractLayers& Modes) {
  // Here k is the zero-based rectangle index: 0 to 3 corners, 4 to 7 sides, 8 the rotation centre,
  // 9 the handle.
  if (k == 8) return Modes.Contains(mlRotateLayers) && !Modes.Contains(mlMoveLayers);
  // GripRects marks a missing handle with equal left and right, (-1, 0, -1, 0), which a mouse at
  // (-1, 0) would otherwise hit.
  if (k == 9) return Modes.Contains(mlRotateLayers) && r.Left != r.Right;
  return true;
}

// Only viewing: the general modes hold nothing but zooming and scrolling.
bool onlyViewing(const TIEMouseInteract& g) {
  // Subtracts the viewing modes and checks that nothing is left, so an empty set of modes counts
  // as viewing too.
  return (g - TIEMouseInteract{miZoom, miScroll, miDblClickZoom}).Empty();
}

bool pointLayerKind(TIELayerKind k) {
  return k == ielkLine || k == ielkPolyline || k == ielkAngle;
}
} // namespace

int32_t TVevozAdView::checkedLayerIndex(int32_t Index) const {
  // Turns any index outside the stack into -1. The special values -2 and -3 are not resolved here
  // and also become -1, so callers handle them first.
  return Index >= 0 && Index < LayersCount() ? Index : -1;
}

// ---- Grips ----

TIEGrip TVevozAdView::LayerGripAt(int32_t x, int32_t y) {
  if (fStack.Current < 0 || fStack.Current >= LayersCount()) return ieNone;
  const std::array<TRect, 10> r = GetLayerGripRects(fStack.Current);
  // The first match wins. On a small box with overlapping grips, the corners therefore come before
  // the sides, and those before the centre and the handle. A centre or handle that does not count
  // is skipped and the search goes on.
  for (size_t k = 0; k < r.size(); ++k) {
    if (!holds(r[k], x, y)) continue;
    if (k >= 8 && !gripCounts(k, r[k], fInteract.Layers)) continue;
    return TIEGrip(k + 1);
  }
  return ieNone;
}

TIEGrip TVevozAdView::LayerSideAt(int32_t x, int32_t y) {
  if (fStack.Current < 0 || fStack.Current >= LayersCount()) return ieNone;
  const std::array<TRect, 10> r = GetLayerGripRects(fStack.Current);
  // The corner grips come clockwise from the top left. Each band runs between two of them and is
  // as thick as a grip.
  const TRect &tl = r[0], &tr = r[1], &br = r[2], &bl = r[3];
  const struct {
    TPoint Band[4];
    TIEGrip Grip;
  } bands[] = {
      {{Point(tl.Left, tl.Top), Point(tr.Right, tr.Top), Point(tr.Right, tr.Bottom),
        Point(tl.Left, tl.Bottom)},
       ieTopSide},
      {{Point(tr.Left, tr.Top), Point(tr.Right, tr.Top), Point(br.Right, br.Bottom),
        Point(br.Left, br.Bottom)},
       ieRightSide},
      {{Point(tl.Left, tl.Top), Point(tl.Right, tl.Top), Point(bl.Right, bl.Bottom),
        Point(bl.Left, bl.Bottom)},
       ieLeftSide},
      {{Point(bl.Left, bl.Top), Point(br.Right, br.Top), Point(br.Right, br.Bottom),
        Point(bl.Left, bl.Bottom)},
       ieBottomSide},
  };
  // For an unturned box from (0, 0) to (100, 60) with grip size 5, the top band covers (-5, -5) to
  // (105, 5). Bands overlap at the corners and the order of the table decides, so (0, 0) reports
  // the top side. Callers wanting corners should ask LayerGripAt first.
  for (const auto& b : bands)
    if (IEPointInPolygon(x, y, b.Band, 4)) return b.Grip;
  return ieNone;
}

TIEGrip TVevozAdView::FindGripOfAnySelLayer(int32_t x, int32_t y, int32_t& LayerIndex, bool InclPointLayers) {
  LayerIndex = -1;
  // The current layer is tried first, whether or not it is selected, so its grips win over those
  // of other layers at the same spot.
  const int32_t current = checkedLayerIndex(fStack.Current);
  if (current >= 0) {
    TIELayer* l = fStack.Layers[size_t(current)].get();
    if (!l->Locked() && (InclPointLayers || !l->SupportsFeature(ielfPointEditing))) {
      const TIEGrip g = LayerGripAt(x, y);
      if (g != ieNone) {
        LayerIndex = current;
        return g;
      }
    }
  }
  if (!fStack.Options.Contains(loAllowMultiSelect)) {
    // Without multiple selection the current layer's index comes back even though no grip was hit.
    // Callers must test the returned grip, not LayerIndex, to know whether there was a hit.
    LayerIndex = current;
    return ieNone;
  }
  // The background's grips are never offered this way.
  for (int32_t i = 1; i < LayersCount(); ++i) {
    TIELayer* l = fStack.Layers[size_t(i)].get();
    // Layers that support point editing are passed over unless asked for.
    if (l->Locked() || !l->Selected() || (!InclPointLayers && l->SupportsFeature(ielfPointEditing))) continue;
    const std::array<TRect, 10> r = GetLayerGripRects(i);
    for (size_t k = 0; k < r.size(); ++k) {
      if (!holds(r[k], x, y)) continue;
      if (!gripCounts(k, r[k], fInteract.Layers)) return ieNone;
      LayerIndex = i;
      return TIEGrip(k + 1);
    }
  }
  return ieNone;
}

double TVevozAdView::NearestLayerGrip(int32_t LayerIndex, int32_t x, int32_t y, TIEGrip& Grip) {
  Grip = ieNone;
  // The largest 32-bit integer stands for no grip, so a caller comparing distances needs no
  // special case.
  if (LayerIndex < 0) return 2147483647.0;
  const std::array<TRect, 10> r = GetLayerGripRects(LayerIndex);
  double best = 2147483647.0;
  // Only the corners and sides take part; the rotation centre and handle are left out. The strict
  // comparison below keeps the earlier grip on a tie, a corner rather than a side.
  for (size_t k = 0; k < 8; ++k) {
    const double cx = (r[k].Left + r[k].Right) / 2, cy = (r[k].Top + r[k].Bottom) / 2;
    const double d = std::hypot(x - cx, y - cy);
    if (d < best) {
      best = d;
      Grip = TIEGrip(k + 1);
    }
  }
  return best;
}

bool TVevozAdView::PointOverLayerBox(int32_t X, int32_t Y, int32_t Index, int32_t Margin) {
  // Selectors such as -2 and -3 are not resolved here and simply give false.
  if (Index < 0) return false;
  TIELayer* l = GetLayer(Index);
  return l->Visible() && l->PointOverLayer(X, Y, true, Margin);
}

// ---- Points of line, polyline and angle layers ----

std::vector<TPoint> TVevozAdView::layerDrawnClientPoints(TIELayer* l) {
  std::vector<TPoint> out;
  for (int32_t i = 0; i < l->DrawnPointCount(); ++i) out.push_back(l->GetDrawnPoints(i));
  return out;
}

void TVevozAdView::FindLayerPointAt(int32_t X, int32_t Y, int32_t LayerIndex, int32_t& FoundIndex,
                                    int32_t& LayerPoint, bool CheckIntraLines, int32_t& LayerPointBeforeLine,
                                    bool CheckInsideLayer) {
  // All three results start at -1, and their combination tells the caller what was hit: a point
  // sets LayerPoint, a line sets LayerPointBeforeLine, and a hit inside the layer sets FoundIndex
  // alone.
  FoundIndex = LayerPoint = LayerPointBeforeLine = -1;
  if (LayerIndex == -3) {
    // Goes from the top layer down and stops at the first hit, so an upper layer hides those below
    // it.
    for (int32_t i = LayersCount() - 1; i >= 0 && FoundIndex < 0; --i)
      FindLayerPointAt(X, Y, i, FoundIndex, LayerPoint, CheckIntraLines, LayerPointBeforeLine,
                       CheckInsideLayer);
    return;
  }
  if (LayerIndex == -2) LayerIndex = fStack.Current;
  if (checkedLayerIndex(LayerIndex) < 0) return;
  TIELayer* l = fStack.Layers[size_t(LayerIndex)].get();
  if (l->Locked() || !pointLayerKind(l->Kind()) || !l->Visible() || l->DrawnPointCount() < 1) return;
  // Three quarters of the grip size as tolerance around a point: size 8 accepts up to 6 pixels on
  // each axis.
  const int32_t t = MulDiv(fInteract.GripStyle.Size, 3, 4);
  const TRect box = l->ClientAreaBox();
  // A cheap rejection by the box, widened by the tolerance, before the points are fetched.
  if (X < box.Left - t || X > box.Right + t || Y < box.Top - t || Y > box.Bottom + t) return;
  // This lookup can change the layer: a polyline's rotation is fixed before its points are read,
  // so the indexes and positions below belong to the layer as it then stands.
  if (l->Kind() == ielkPolyline) static_cast<TIEPolylineLayer*>(l)->FixRotation();
  const std::vector<TPoint> pts = layerDrawnClientPoints(l);
  // Points are tested before lines, because a click on a point also lies on the lines that meet
  // there.
  for (size_t i = 0; i < pts.size(); ++i)
    if (std::abs(X - pts[i].X) <= t && std::abs(Y - pts[i].Y) <= t) {
      FoundIndex = LayerIndex;
      LayerPoint = int32_t(i);
      return;
    }
  if (CheckIntraLines) {
    const double reach = l->BorderWidth() + 1.5;
    const bool closed = l->Kind() == ielkPolyline && static_cast<TIEPolylineLayer*>(l)->PolylineClosed();
    // A closed polyline has one more segment, from the last point back to the first: four points
    // give 4 segments closed and 3 open. At least one drawn point was required above, which keeps
    // size() - 1 from wrapping around.
    const size_t segments = closed ? pts.size() : pts.size() - 1;
    for (size_t i = 0; i < segments; ++i) {
      const TPoint a = pts[i], b = pts[(i + 1) % pts.size()];
      if (IEDistanceToSegment(X, Y, a.X, a.Y, b.X, b.Y) < reach) {
        FoundIndex = LayerIndex;
        // The index of the segment's first point, so a new point on this line belongs right after
        // it.
        LayerPointBeforeLine = int32_t(i);
        return;
      }
    }
  }
  if (CheckInsideLayer && PointOverLayerBox(X, Y, LayerIndex, 0)) FoundIndex = LayerIndex;
}

// ---- Hints and links ----

std::string TVevozAdView::FindLayerHintAt(int32_t ScrX, int32_t ScrY) {
  // Hints appear only while the mouse does nothing but view, so they do not get in the way of a
  // tool.
  if (LayersCount() < 1 || !onlyViewing(fInteract.General)) return std::string();
  const int32_t idx = FindLayerAt(ScrX, ScrY, false, fSel.Options.Contains(iesoSelectTranspLayers));
  return idx >= 0 ? GetLayer(idx)->Hint() : std::string();
}

int32_t TVevozAdView::FindLayerLinkAt(int32_t ScrX, int32_t ScrY, bool OnlyIfClickable) {
  // -2 says that links are not clickable now, as no handler is set or a tool is active. -1 says
  // that there is no link at this point.
  if (OnlyIfClickable && !(OnClickLink && onlyViewing(fInteract.General))) return -2;
  const int32_t idx = FindLayerAt(ScrX, ScrY, false, fSel.Options.Contains(iesoSelectTranspLayers));
  return idx >= 0 && !GetLayer(idx)->URL().empty() ? idx : -1;
}

// ---- Lookups and groups ----

TIELayer* TVevozAdView::FirstSelectedLayer() const {
  TIELayer* current = CurrentLayer();
  // Prefers the current layer if it is selected, then the lowest selected one. With nothing
  // selected it falls back to the current layer, so the result may be unselected or null.
  if (current && current->Selected()) return current;
  for (const auto& l : fStack.Layers)
    if (l->Selected()) return l.get();
  return current;
}

int32_t TVevozAdView::LayersNameToIndex(const std::string& Name, bool MatchCase) const {
  for (int32_t i = 0; i < LayersCount(); ++i) {
    const std::string& n = fStack.Layers[size_t(i)]->Name();
    // With duplicate names the lowest index is returned.
    if (MatchCase ? n == Name : SameText(n, Name)) return i;
  }
  return -1;
}

void TVevozAdView::LayersGroup(bool bSelectedOnly) {
  if (fProc && fProc->AutoUndo() && fStack.Options.Contains(loAutoUndoChangesByCode))
    saveLayersUndo(IEMsg_GroupLayers, 125);
  // The highest number is sought over all layers, not only those being grouped, so the new group
  // cannot merge with an existing one.
  int32_t highest = 0;
  for (const auto& l : fStack.Layers)
    highest = std::max(highest, l->GroupIndex());
  // Group numbers made here start at 1000: a highest of 0 or 7 gives 1000, and 1000 gives 1001. A
  // layer already in a group leaves it for the new one.
  const int32_t group = highest >= 1000 ? highest + 1 : 1000;
  for (const auto& l : fStack.Layers)
    if (!bSelectedOnly || l->Selected()) l->SetGroupIndex(group);
}

void TVevozAdView::LayersUngroup(bool bSelectedOnly) {
  if (fProc && fProc->AutoUndo() && fStack.Options.Contains(loAutoUndoChangesByCode))
    saveLayersUndo(IEMsg_UngroupLayers, 125);
  // Group 0 means no group. With bSelectedOnly, members of the same group that are not selected
  // stay in it.
  for (const auto& l : fStack.Layers)
    if (!bSelectedOnly || l->Selected()) l->SetGroupIndex(0);
}

// ---- Options kept in other sets ----

void TVevozAdView::SetAutoFixRotationBorders(bool Value) {
  if (Value)
    fStack.Options.Include(loAutoFixBorders);
  else
    fStack.Options.Exclude(loAutoFixBorders);
}

void TVevozAdView::SetForceALTkey(bool Value) {
  if (Value)
    fInteract.ShiftKeyLock.Include(iessAlt_MaintainAR);
  else
    fInteract.ShiftKeyLock.Exclude(iessAlt_MaintainAR);
}

void TVevozAdView::SetLayersRotationFilter(TIEAntialiasMode Value) {
  // An unchanged value returns early and spares a full redraw. Otherwise the back buffer is marked
  // as outdated before Update, so that the repaint uses the new filter.
  if (Value == fStack.RotationFilter) return;
  fStack.RotationFilter = Value;
  fRender->UpdateBackBuffer = true;
  Update();
}

void TVevozAdView::SetLayersRotationUseFilterOnPreview(bool Value) {
  if (Value == fStack.RotationUseFilterOnPreview) return;
  fStack.RotationUseFilterOnPreview = Value;
  fRender->UpdateBackBuffer = true;
  Update();
}

bool TVevozAdView::LayersRotationAntialias() const {
  // Derived from the filter rather than stored: only bilinear and bicubic read as antialiased.
  return fStack.RotationFilter == ierBilinear || fStack.RotationFilter == ierBicubic;
}

void TVevozAdView::SetLayersRotationAntialias(bool Value) {
  // Switching on selects bicubic and switching off the fast filter, so writing back the value just
  // read can change the filter: bilinear reads as true and becomes bicubic.
  SetLayersRotationFilter(Value ? ierBicubic : ierFast);
}
