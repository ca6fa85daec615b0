// Interaction modes made consistent, and the geometry of layer grips.
#include "view/view_layer_interaction.h"

#include <cmath>

#include "core/geometry.h"
#include "platform/gui/timer.h"

namespace {
using MI = TIEMouseInteract;
using ML = TIEMouseInteractLayers;

// General items that may stay beside an exclusive one. Resolve treats every item missing from this
// set as exclusive, so a new mode is exclusive unless it is added here.
const MI kCombinable{miZoom, miMovingScroll, miSmoothZoom, miPdfSelectText, miDblClickZoom};
const MI kSelectionItems{miSelect, miSelectPolygon, miSelectCircle, miSelectMagicWand, miSelectLasso,
                         miSelectChromaKey, miPdfSelectRgn};
// General items that give way as soon as any layer item is written. The selection items are not
// among them, because moving, resizing and rotating layers can go along with a selection.
const MI kLayerExcluded{miScroll, miSelectZoom, miCropTool, miBrushTool, miCloneTool, miRotateTool, miAreaFill,
                        miAlphaFill, miText, miMeasureLength, miMeasureRect, miMeasureEllipse, miMeasurePath,
                        miMeasureAngle, miColorPicker, miRetouchTool, miAdjustBlackWhite, miTransformTool};
const MI kToolItems{miCropTool, miBrushTool, miCloneTool, miRotateTool, miAreaFill, miAlphaFill, miText,
                    miColorPicker, miRetouchTool, miTransformTool};
const MI kComplexSelection{miSelectPolygon, miSelectMagicWand, miSelectLasso, miSelectChromaKey};
const ML kTransform{mlMoveLayers, mlResizeLayers, mlRotateLayers};

// The empty set is a subset of anything, so Apply checks for emptiness separately.
bool isSubset(const ML& a, const ML& b) { return (a - b).Empty(); }

// What the layer items of the sets do.
void deriveFlags(TIEInteractModes& m) {
  m.CreatingByDrag = m.CreatingByPoints = m.Transforming = false;
  // Relies on the order of the enum: 0 to 2 transform layers, 3 to 8 create by dragging, 9 to 12
  // create by points. Later items set no flag. Inserting an item means adjusting these limits.
  for (int i = 0; i <= int(mlEditLayerPoints); ++i) {
    if (!m.Layers.Contains(TIEMouseInteractLayerItems(i))) continue;
    if (i <= 2) m.Transforming = true;
    else if (i <= 8) m.CreatingByDrag = true;
    else if (i <= 12) m.CreatingByPoints = true;
  }
}

// The first item of Candidates in Set, looking at the newly added items first.
template <typename Set, typename Item>
int firstOf(const Set& NewSet, const Set& OldSet, const Set& Candidates, int Count) {
  // If miSelect was in force and miSelect with miCropTool is written, only miCropTool is new and
  // it wins. When nothing is new, the lowest numbered candidate stays; -1 means there is none.
  // Count has to exceed the highest candidate's number.
  const Set pool = NewSet * Candidates;
  const Set added = pool - OldSet;
  for (const Set* s : {&added, &pool})
    for (int i = 0; i < Count; ++i)
      if (s->Contains(Item(i))) return i;
  return -1;
}

// The half side is given, so a grip of size 5 is a rectangle 10 wide.
TRect square(int32_t cx, int32_t cy, int32_t half) { return Rect(cx - half, cy - half, cx + half, cy + half); }
TPoint middle(TPoint a, TPoint b) { return Point((a.X + b.X) / 2, (a.Y + b.Y) / 2); }
}  // namespace

TIEViewLayerInteraction::TIEViewLayerInteraction() = default;

// Defined here because the header only declares TTimer, and the unique_ptr holding one needs the
// complete type to delete it.
TIEViewLayerInteraction::~TIEViewLayerInteraction() = default;

// ---- Modes ----

TIEInteractModes TIEViewLayerInteraction::Resolve(MI NewGeneral, ML NewLayers, bool LayersChanged,
                                                  bool ShowRotationGrip) const {
  // Smooth zoom replaces plain zoom, and plain zoom excludes zooming by double click. The order
  // matters: if all three are written, plain zoom goes first and the double click survives.
  if (NewGeneral.Contains(miSmoothZoom)) NewGeneral.Exclude(miZoom);
  if (NewGeneral.Contains(miZoom)) NewGeneral.Exclude(miDblClickZoom);

  TIEInteractModes m;
  bool exclusiveFound = false;
  if (LayersChanged) {
    ML creation;
    for (int i = int(mlCreateImageLayers); i <= int(mlClickCreateAngleLayers); ++i)
      creation.Include(TIEMouseInteractLayerItems(i));
    // At most one creation item stays. The transforms and point editing may remain beside it until
    // the final step below.
    const int item = firstOf<ML, TIEMouseInteractLayerItems>(NewLayers, Layers, creation, 14);
    if (item >= 0) {
      exclusiveFound = true;
      NewGeneral = NewGeneral * kCombinable;
      ML keep = kTransform;
      keep.Include(mlEditLayerPoints);
      keep.Include(TIEMouseInteractLayerItems(item));
      NewLayers = NewLayers * keep;
    }
    if (!NewLayers.Empty()) {
      NewGeneral = NewGeneral - kLayerExcluded;
      // Layer sets made only of moving, resizing and rotating tolerate a selection tool. Creating
      // layers or editing points does not.
      if (!isSubset(NewLayers, kTransform)) NewGeneral = NewGeneral - kSelectionItems;
    }
    m.Layers = NewLayers;
    deriveFlags(m);
    if (m.CreatingByDrag || m.CreatingByPoints || m.Transforming)
      NewGeneral = NewGeneral - MI{miZoom, miSmoothZoom, miPdfSelectText};
  } else {
    MI exclusive;
    for (int i = 0; i <= int(miTransformTool); ++i) exclusive.Include(TIEMouseInteractItems(i));
    exclusive = exclusive - kCombinable;
    const int item = firstOf<MI, TIEMouseInteractItems>(NewGeneral, General, exclusive, 30);
    bool complex = false, tool = false;
    if (item >= 0) {
      exclusiveFound = true;
      // A written general item ends the creation of layers but leaves the other layer items for
      // the final step to decide.
      NewLayers = NewLayers * (kTransform + ML{mlEditLayerPoints});
      NewGeneral = NewGeneral * kCombinable;
      NewGeneral.Include(TIEMouseInteractItems(item));
      complex = kComplexSelection.Contains(TIEMouseInteractItems(item));
      tool = kToolItems.Contains(TIEMouseInteractItems(item));
    }
    // Selecting PDF text survives only if nothing but zooming or the PDF region accompanies it.
    // This comes before the next test, which drops zooming when text selection is still there.
    if (!(NewGeneral - MI{miZoom, miSmoothZoom, miPdfSelectText, miPdfSelectRgn}).Empty())
      NewGeneral.Exclude(miPdfSelectText);
    if (tool || complex || NewGeneral.Contains(miMeasureAngle) || NewGeneral.Contains(miPdfSelectText))
      NewGeneral = NewGeneral - MI{miZoom, miSmoothZoom};
    else if (NewGeneral.Contains(miZoom) || NewGeneral.Contains(miSmoothZoom))
      NewLayers.Clear();
    m.Layers = NewLayers;
    deriveFlags(m);
  }
  const bool creating = m.CreatingByDrag || m.CreatingByPoints;
  if (exclusiveFound) {
    // With a selection tool only point editing goes. Other exclusive tools lose all transforms,
    // while creating layers keeps them, with rotation only if its grip is shown.
    if (!(NewGeneral * kSelectionItems).Empty()) NewLayers.Exclude(mlEditLayerPoints);
    else if (!creating) NewLayers = NewLayers - (kTransform + ML{mlEditLayerPoints});
    else if (!ShowRotationGrip) NewLayers.Exclude(mlRotateLayers);
  } else if (m.Transforming) {
    NewGeneral.Exclude(miScroll);
  }
  m.General = NewGeneral;
  m.Layers = NewLayers;
  return m;
}

bool TIEViewLayerInteraction::Apply(const TIEInteractModes& Modes) {
  // While the colour picker is in force the previous sets are not overwritten, so they still
  // describe the modes to return to.
  if (!Modes.General.Contains(miColorPicker)) {
    PrevGeneral = Modes.General;
    PrevLayers = Modes.Layers;
  }
  General = Modes.General;
  Layers = Modes.Layers;
  // For example, moving and rotating beside miSelect gives true. Adding point editing, or leaving
  // out rotation, gives false.
  return !Layers.Empty() && isSubset(Layers, kTransform) && Layers.Contains(mlRotateLayers) &&
         !(General * kSelectionItems).Empty();
}

void TIEViewLayerInteraction::ShiftTracking(int32_t dx, int32_t dy) {
  // Positions move against the scroll to stay on the same image content: a drag point at 100
  // becomes 80 after scrolling by 20.
  MMoveX -= dx;
  MMoveY -= dy;
  PredX -= dx;
  PredY -= dy;
  PredLX -= dx;
  PredLY -= dy;
}

// ---- Cursors ----

int32_t TIEViewLayerInteraction::ZoneCursorSizeCode() const {
  if (ZoneCursorSize.X == ZoneCursorSize.Y) return ZoneCursorSize.X;
  // A size of 30 x 40 gives 300040, which the setter splits again into 30 and 40. This only works
  // while the height stays below 10000.
  return ZoneCursorSize.X * 10000 + ZoneCursorSize.Y;
}

void TIEViewLayerInteraction::SetZoneCursorSizeCode(int32_t Value) {
  // Square sizes must be below 10000 too, or they would be split as a width and height.
  if (Value >= 10000) ZoneCursorSize = TPoint{Value / 10000, Value % 10000};
  else ZoneCursorSize = TPoint{Value, Value};
}

// ---- Grips ----

std::array<TRect, 10> TIEViewLayerInteraction::GripRects(const TRect& Box, const TPoint* RotatedCorners,
                                                         double RotateCenterX, double RotateCenterY, double Rotate,
                                                         bool RotationGrip) const {
  const int32_t g = GripStyle.Size;
  const int32_t L = Box.Left, T = Box.Top, R = Box.Right, B = Box.Bottom;
  std::array<TRect, 10> r{};
  TPoint base;
  if (const TPoint* c = RotatedCorners) {
    for (size_t k = 0; k < 4; ++k) r[k] = square(c[k].X, c[k].Y, g);
    // Side grips come in the order left, right, top, bottom, as in the unturned case below. The
    // corners must therefore arrive clockwise from the top left.
    const TPoint sides[4] = {middle(c[0], c[3]), middle(c[1], c[2]), middle(c[0], c[1]), middle(c[2], c[3])};
    for (size_t k = 0; k < 4; ++k) r[4 + k] = square(sides[k].X, sides[k].Y, g);
    base = sides[2];
  } else {
    const int32_t mx = (L + R) / 2, my = (T + B) / 2;
    r[0] = square(L, T, g);
    r[1] = square(R, T, g);
    r[2] = square(R, B, g);
    r[3] = square(L, B, g);
    r[4] = square(L, my, g);
    r[5] = square(R, my, g);
    r[6] = square(mx, T, g);
    r[7] = square(mx, B, g);
    base = Point(mx, T);
  }
  // The centre is placed in the unturned box, even if turned corners are given. A box from 10 to
  // 110 with a centre of 0.5 puts it at 60.
  const int32_t cx = L + int32_t(std::trunc((R - L) * RotateCenterX));
  const int32_t cy = T + int32_t(std::trunc((B - T) * RotateCenterY));
  r[8] = square(cx, cy, g);
  if (RotationGrip) {
    // Adding 90 makes the handle point straight up from the top side when the layer is not turned.
    // Its rectangle is twice the size of the other grips.
    const TPoint c = IEPointOnCircle(base, Rotate + 90, 6.0 * g);
    r[9] = square(c.X, c.Y, 2 * g);
  } else {
    r[9] = Rect(-1, 0, -1, 0);
  }
  return r;
}
