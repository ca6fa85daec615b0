// Interaction modes (what the mouse does), the cursor shown for them and the interaction hint.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "bitmap/bitmap_resources.h"
#include "layers/layer.h"
#include "platform/gui/cursors.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"

namespace {
using MI = TIEMouseInteract;
using ML = TIEMouseInteractLayers;

const MI kCombinable{miZoom, miMovingScroll, miSmoothZoom, miPdfSelectText, miDblClickZoom};
const MI kSelectionItems{miSelect, miSelectPolygon, miSelectCircle, miSelectMagicWand, miSelectLasso,
                         miSelectChromaKey, miPdfSelectRgn};
const MI kLayerExcluded{miScroll, miSelectZoom, miCropTool, miBrushTool, miCloneTool, miRotateTool, miAreaFill,
                        miAlphaFill, miText, miMeasureLength, miMeasureRect, miMeasureEllipse, miMeasurePath,
                        miMeasureAngle, miColorPicker, miRetouchTool, miAdjustBlackWhite, miTransformTool};
const MI kToolItems{miCropTool, miBrushTool, miCloneTool, miRotateTool, miAreaFill, miAlphaFill, miText,
                    miColorPicker, miRetouchTool, miTransformTool};
const MI kComplexSelection{miSelectPolygon, miSelectMagicWand, miSelectLasso, miSelectChromaKey};
const ML kTransform{mlMoveLayers, mlResizeLayers, mlRotateLayers};

bool isSubset(const ML& a, const ML& b) { return (a - b).Empty(); }

struct TModeFlags {
  bool CreatingByDrag = false, CreatingByPoints = false, Transforming = false;
  TIELayerKind Kind = ielkImage;
};

TModeFlags deriveFlags(const MI& g, const ML& l) {
  TModeFlags f;
  if (g.Contains(miMeasureLength)) f.Kind = ielkLine;
  if (g.Contains(miMeasureRect) || g.Contains(miMeasureEllipse)) f.Kind = ielkText;
  if (g.Contains(miMeasurePath)) f.Kind = ielkPolyline;
  if (g.Contains(miMeasureAngle)) f.Kind = ielkAngle;
  static const TIELayerKind dragKinds[] = {ielkImage, ielkShape, ielkLine, ielkPolyline, ielkAngle, ielkText};
  static const TIELayerKind pointKinds[] = {ielkLine, ielkPolyline, ielkPolyline, ielkAngle};
  for (int i = 0; i <= int(mlEditLayerPoints); ++i) {
    if (!l.Contains(TIEMouseInteractLayerItems(i))) continue;
    if (i <= 2) f.Transforming = true;
    else if (i <= 8) { f.CreatingByDrag = true; f.Kind = dragKinds[i - 3]; }
    else if (i <= 12) { f.CreatingByPoints = true; f.Kind = pointKinds[i - 9]; }
  }
  return f;
}

// The first item of Candidates in Set, looking at the newly added items first.
template <typename Set, typename Item>
int firstOf(const Set& NewSet, const Set& OldSet, const Set& Candidates, int Count) {
  const Set pool = NewSet * Candidates;
  const Set added = pool - OldSet;
  for (const Set* s : {&added, &pool})
    for (int i = 0; i < Count; ++i)
      if (s->Contains(Item(i))) return i;
  return -1;
}
}  // namespace

void TVevozAdView::SetMouseInteractGeneral(TIEMouseInteract Value) {
  if (Value == fMsInteractGeneral) return;
  ApplyMouseInteract(Value, fMsInteractLayers, false);
}

void TVevozAdView::SetMouseInteractLayers(TIEMouseInteractLayers Value) {
  if (Value == fMsInteractLayers) return;
  ApplyMouseInteract(fMsInteractGeneral, Value, true);
}

void TVevozAdView::RestorePrevMouseInteractions() {
  SetMouseInteractGeneral(fPrevMsInteractGeneral);
  SetMouseInteractLayers(fPrevMsInteractLayers);
}

void TVevozAdView::ApplyMouseInteract(TIEMouseInteract NewGeneral, TIEMouseInteractLayers NewLayers,
                                      bool LayersChanged) {
  CancelTools();
  CancelInteractionDrags();
  fCurrZoneCursor = iecsDefault;
  RestoreCursor();

  if (NewGeneral.Contains(miSmoothZoom)) NewGeneral.Exclude(miZoom);
  if (NewGeneral.Contains(miZoom)) NewGeneral.Exclude(miDblClickZoom);

  bool exclusiveFound = false;
  TModeFlags flags;
  if (LayersChanged) {
    ML creation;
    for (int i = int(mlCreateImageLayers); i <= int(mlClickCreateAngleLayers); ++i)
      creation.Include(TIEMouseInteractLayerItems(i));
    const int item = firstOf<ML, TIEMouseInteractLayerItems>(NewLayers, fMsInteractLayers, creation, 14);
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
      if (!isSubset(NewLayers, kTransform)) NewGeneral = NewGeneral - kSelectionItems;
    }
    flags = deriveFlags(NewGeneral, NewLayers);
    if (flags.CreatingByDrag || flags.CreatingByPoints || flags.Transforming)
      NewGeneral = NewGeneral - MI{miZoom, miSmoothZoom, miPdfSelectText};
  } else {
    MI exclusive;
    for (int i = 0; i <= int(miTransformTool); ++i) exclusive.Include(TIEMouseInteractItems(i));
    exclusive = exclusive - kCombinable;
    const int item = firstOf<MI, TIEMouseInteractItems>(NewGeneral, fMsInteractGeneral, exclusive, 30);
    bool complex = false, tool = false;
    if (item >= 0) {
      exclusiveFound = true;
      NewLayers = NewLayers * (kTransform + ML{mlEditLayerPoints});
      NewGeneral = NewGeneral * kCombinable;
      NewGeneral.Include(TIEMouseInteractItems(item));
      complex = kComplexSelection.Contains(TIEMouseInteractItems(item));
      tool = kToolItems.Contains(TIEMouseInteractItems(item));
    }
    if (!(NewGeneral - MI{miZoom, miSmoothZoom, miPdfSelectText, miPdfSelectRgn}).Empty())
      NewGeneral.Exclude(miPdfSelectText);
    if (tool || complex || NewGeneral.Contains(miMeasureAngle) || NewGeneral.Contains(miPdfSelectText))
      NewGeneral = NewGeneral - MI{miZoom, miSmoothZoom};
    else if (NewGeneral.Contains(miZoom) || NewGeneral.Contains(miSmoothZoom))
      NewLayers.Clear();
    flags = deriveFlags(NewGeneral, NewLayers);
  }
  const bool creating = flags.CreatingByDrag || flags.CreatingByPoints;
  if (exclusiveFound) {
    if (!(NewGeneral * kSelectionItems).Empty()) NewLayers.Exclude(mlEditLayerPoints);
    else if (!creating) NewLayers = NewLayers - (kTransform + ML{mlEditLayerPoints});
    else if (!fLayerOptions.Contains(loShowRotationGrip)) NewLayers.Exclude(mlRotateLayers);
  } else if (flags.Transforming) {
    NewGeneral.Exclude(miScroll);
  }

  // The editing tool objects have not come yet: any mode that needs one stops here, before
  // anything changed.
  static const struct {
    TIEMouseInteractItems Item;
    const char* Tool;
  } tools[] = {{miCropTool, "TIECropToolInteraction"},       {miBrushTool, "TIEBrushToolInteraction"},
               {miRetouchTool, "TIERetouchToolInteraction"}, {miCloneTool, "TIECloneToolInteraction"},
               {miRotateTool, "TIERotateToolInteraction"},   {miTransformTool, "TIETransformToolInteraction"},
               {miAreaFill, "TIEFillToolInteraction"},       {miAlphaFill, "TIEFillToolInteraction"},
               {miColorPicker, "TIEFillToolInteraction"},    {miText, "TIEFillToolInteraction"}};
  for (const auto& t : tools)
    if (NewGeneral.Contains(t.Item)) IENotAvailableYet(t.Tool);
  if (flags.CreatingByDrag || NewGeneral.Contains(miMeasureRect) || NewGeneral.Contains(miMeasureEllipse))
    IENotAvailableYet("TIELayerCreateInteraction");
  if (flags.CreatingByPoints || NewLayers.Contains(mlEditLayerPoints) || NewGeneral.Contains(miMeasureLength) ||
      NewGeneral.Contains(miMeasurePath) || NewGeneral.Contains(miMeasureAngle))
    IENotAvailableYet("TIELayerPointsInteraction");
  if (fMsInteractLayers.Contains(mlRotateLayers)) {
    bool anySelected = false;
    for (auto& l : fLayers) anySelected = anySelected || l->Selected();
    if (anySelected && NewLayers.Contains(mlRotateLayers) && fLayerOptions.Contains(loAutoFixBorders))
      IENotAvailableYet("LayersFixBorders");
    if (anySelected && !NewLayers.Contains(mlRotateLayers) && fLayerOptions.Contains(loAutoFixRotation))
      IENotAvailableYet("LayersFixRotations");
  }

  if (!NewGeneral.Contains(miColorPicker)) {
    fPrevMsInteractGeneral = NewGeneral;
    fPrevMsInteractLayers = NewLayers;
  }
  fMsInteractGeneral = NewGeneral;
  fMsInteractLayers = NewLayers;
  if (!fMsInteractLayers.Empty() && isSubset(fMsInteractLayers, kTransform) &&
      fMsInteractLayers.Contains(mlRotateLayers) && !(fMsInteractGeneral * kSelectionItems).Empty())
    fLayerOptions.Include(loShowRotationGrip);
  Update();
}

// ---- Cursors ----

void TVevozAdView::SetCursor(TCursor Value) {
  if (OnSetCursor) OnSetCursor(this, Value);
  fLCursor = Value;
  TCustomControl::SetCursor(Value);
}

void TVevozAdView::SetTempCursor(TCursor Value, bool bOnMouseDown) {
  if (fCurrZoneCursor != iecsDefault) Value = -1;
  if (OnSetCursor) OnSetCursor(this, Value);
  if (!fAutoCursors) return;
  TCustomControl::SetCursor(Value);
  // There is no global screen cursor here: remember only that the drag replaced it.
  if (bOnMouseDown && fWasScreenCursor == 65535) fWasScreenCursor = Value;
}

void TVevozAdView::RestoreCursor() {
  SetTempCursor(fLCursor, false);
  if (fCurrZoneCursor == iecsDefault) fWasScreenCursor = 65535;
}

bool TVevozAdView::IsCursorCustom() const {
  const TCursor c = Cursor();
  return c != fLCursor && c != crDefault && c != 1790 && c != 1791 && c != 1792;
}

// ---- Interaction hint ----

void TVevozAdView::SetInteractionHint(const std::string& Text, int32_t x, int32_t y, const std::string& minText,
                                      bool Center) {
  fInteractionHint = Text;
  fInteractionHintPt = TPoint{x, y};
  fInteractionHintMinText = minText;
  fInteractionHintCentered = Center;
  fInteractionHintOp = 0;
}

void TVevozAdView::SetInteractionHintEx(int32_t Op, std::string Text, int32_t x, int32_t y, std::string minText,
                                        bool Center) {
  if (OnInteractionHint) {
    const std::string before = Text;
    OnInteractionHint(this, Op, Text, x, y);
    if (Text != before && Text.size() > minText.size()) minText = Text;
  }
  SetInteractionHint(Text, x, y, minText, Center);
  fInteractionHintOp = Op;
}

// ---- Cursors ----

void IELoadViewCursors() {
  static const uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (int32_t id = 1778; id <= 1817; ++id) {
    std::vector<uint8_t> png;
    try {
      png = IEReadResource("IECURSOR_" + std::to_string(id));
    } catch (const EIEException&) {
      continue;
    }
    // The size from the header; anything that is not a small PNG is no cursor of ours.
    if (png.size() < 24 || !std::equal(kPngMagic, kPngMagic + 8, png.begin())) continue;
    const int64_t w = IEGetBE32(png.data() + 16), h = IEGetBE32(png.data() + 20);
    if (w < 1 || h < 1 || w > 256 || h > 256) continue;
    auto cur = std::make_shared<TIECursorImage>();
    cur->Width = int32_t(w);
    cur->Height = int32_t(h);
    // The lassos point with their tail; every other cursor acts at its middle.
    const bool lasso = id == 1793 || id == 1794;
    cur->HotX = lasso ? int32_t(w) / 8 : (int32_t(w) - 1) / 2;
    cur->HotY = lasso ? int32_t(h) - 1 - int32_t(h) / 8 : (int32_t(h) - 1) / 2;
    cur->Png = std::move(png);
    IESetScreenCursor(id, std::move(cur));
  }
}

void IELoadViewCursorsOnce() {
  static std::once_flag once;
  std::call_once(once, IELoadViewCursors);
}
