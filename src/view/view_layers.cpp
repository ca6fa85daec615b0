// The layer stack of the view: the current layer, inserting, removing, clearing and arranging
// layers, layer notifications, and layer selection and hit testing.
#include <algorithm>
#include <climits>

#include "bitmap/bitmap.h"
#include "core/message_words.h"
#include "components/vevozad_io.h"
#include "core/message_words_ids.h"
#include "layers/image_layer.h"
#include "layers/layer_factory.h"
#include "layers/line_layer.h"
#include "layers/shape_layer.h"
#include "layers/text_layer.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"
#include "components/vevozad_proc.h"
#include "view/vevozad_view.h"
#include "view/view_text_editing.h"

// Raises on a bad index, where CurrentLayer() returns null. The stack keeps ownership, so the
// pointer is good only until the layer is removed.
TIELayer* TVevozAdView::GetLayer(int32_t Index) const {
  if (Index < 0 || Index >= LayersCount()) throw EIEException("Index out of bounds (" + std::to_string(Index) + ")");
  return fStack.Layers[size_t(Index)].get();
}

TIEViewLayerStack::TIEViewLayerStack() = default;
TIEViewLayerStack::~TIEViewLayerStack() = default;

// Null while Current is -1, the state that the inserting, removing and arranging code sets on
// purpose before it chooses a current layer again.
TIELayer* TVevozAdView::CurrentLayer() const {
  if (fStack.Current < 0 || fStack.Current >= LayersCount()) return nullptr;
  return fStack.Layers[size_t(fStack.Current)].get();
}

// Compares addresses and never dereferences Layer, so it can be asked about a pointer whose layer
// may have been removed.
int32_t TVevozAdView::IndexOfLayer(const TIELayer* Layer) const {
  for (size_t i = 0; i < fStack.Layers.size(); ++i)
    if (fStack.Layers[i].get() == Layer) return int32_t(i);
  return -1;
}

// A new value marks the cached rendering of every layer as invalid, except when that value is -1,
// which leaves the flags alone.
void TVevozAdView::SetLayersCaching(int32_t Value) {
  if (Value == fStack.Caching) return;
  fStack.Caching = Value;
  if (Value != -1)
    for (auto& l : fStack.Layers) l->fLayerCacheValid = false;
}

// Changes the current layer, the working bitmap and, with multi-select, the selection. A Value
// outside the stack leaves the current layer alone but can still deselect the others. Returns
// whether anything changed. Since a Value equal to Current skips the switch, callers that have
// moved layers set Current to -1 first to force it.
bool TVevozAdView::SetLayersCurrentEx(int32_t Value, bool bUserAction, bool bDeselectAll, bool DoUpdate) {
  bool changed = false;
  const bool multi = fStack.Options.Contains(loAllowMultiSelect);
  if (multi && bDeselectAll)
    for (int32_t i = 0; i < LayersCount(); ++i) {
      TIELayer* l = fStack.Layers[size_t(i)].get();
      if (i != Value && l->fSelected) {
        l->fSelected = false;
        changed = true;
        if (bUserAction) DoLayerNotify(i, ielDeselected);
      }
    }
  if (Value >= 0 && Value < LayersCount() && Value != fStack.Current) {
    StoreCurrentLayerBitmap();
    // A write into the picture that stops being the working one, that nobody told of, still
    // counts for the image.
    if (TIELayer* old = CurrentLayer(); old && old->Kind() == ielkImage && old->GetBitmap() == fIEBitmap &&
                                        fIEBitmap && fIEBitmap->Modified()) {
      Proc()->NoteChange();
      fIEBitmap->SetModified(false);
    }
    fStack.Current = Value;
    // With selection constrained, a layer that isn't selectable passes the role down to the next
    // selectable one below. The search stops at layer 0 whether or not that is selectable.
    while (fStack.SelectConstrains && fStack.Current > 0 &&
           !fStack.Layers[size_t(fStack.Current)]->Selectable())
      --fStack.Current;
    // fIEBitmap follows an image layer directly. For any other kind it falls back to the
    // background's bitmap, and fIEBitmapValid turns false to tell that the current layer has no
    // bitmap of its own.
    TIELayer* cur = fStack.Layers[size_t(fStack.Current)].get();
    if (cur->Kind() == ielkImage) {
      fIEBitmap = cur->GetBitmap();
      fIEBitmapValid = true;
    } else {
      fIEBitmap = fStack.Layers[0]->GetBitmap();
      fIEBitmapValid = false;
    }
    CallBitmapChangeEvents(iectGeneral);
    changed = true;
  }
  // Runs even when the current layer stayed the same, so a current layer that had been deselected
  // is selected again, together with its group and its mask.
  if (multi && CurrentLayer()) {
    TIELayer* cur = CurrentLayer();
    if (cur->Selectable() && !cur->fSelected) {
      cur->fSelected = true;
      changed = true;
      LayersSelectByGroupIndex(cur->GroupIndex(), true, bUserAction);
      LayersSelectMaskOfLayer(fStack.Current, true, bUserAction);
    }
  }
  // DoUpdate holds back only the repaint, for callers that repaint later; the selection event
  // fires either way.
  if (changed && DoUpdate) Update();
  if (changed && CurrentLayer() && OnLayerSelectionChange) OnLayerSelectionChange(this);
  return changed;
}

// Client width in bitmap pixels: 800 screen pixels at 200% zoom show 400.
int32_t TVevozAdView::cascadeVisibleW() const { return int32_t(ClientW() / (ZoomX() / 100)); }

// Returns the index the layer really got, which may differ from Position. Neither OnNewLayer nor
// the image change is raised here; insertNewLayer adds both.
int32_t TVevozAdView::LayersInsertEx(int32_t Position, TIELayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width,
                                     int32_t Height, TIEBitmap* SrcBitmap, bool DoCopyBitmap, bool DoSaveUndo,
                                     bool AssignDefaults, bool SelLayer) {
  StoreCurrentLayerBitmap();
  // Both tables are indexed by Kind, so their order must follow the enumeration, and the range
  // test keeps other values from reading past them. The undo entry is saved before the stack
  // changes.
  if (DoSaveUndo && Kind >= ielkImage && Kind <= ielkAngle) {
    static const TMsgLanguageWords captions[] = {IEMsg_NewImageLayer, IEMsg_NewShapeLayer, IEMsg_NewLineLayer,
                                                 IEMsg_NewPolylineLayer, IEMsg_NewTextLayer, IEMsg_NewAngleLayer};
    static const int32_t operations[] = {114, 115, 116, 117, 118, 132};
    saveLayersUndo(captions[Kind], operations[Kind]);
  }
  Position = std::clamp(Position, 0, LayersCount());
  // A mask belongs to the layer directly below it, so nothing may come between them. With a
  // background at 0, an image at 1 and its mask at 2, a request for 2 becomes 1 and the pair moves
  // up together.
  if (Position < LayersCount() && fStack.Layers[size_t(Position)]->IsMask() && Position > 0) --Position;
  // Layer 0 must stay an image: the removing, clearing and arranging code relies on its bitmap.
  if (Position == 0 && Kind != ielkImage) Position = 1;
  std::unique_ptr<TIELayer> layer;
  if (Kind == ielkImage) {
    if (SrcBitmap) {
      // With DoCopyBitmap the layer gets a copy; otherwise the caller's own bitmap pointer is
      // handed to it.
      TIEBitmap* own = SrcBitmap;
      if (DoCopyBitmap) {
        auto copy = std::make_unique<TIEBitmap>();
        copy->Assign(SrcBitmap);
        own = copy.release();
      }
      layer = std::make_unique<TIEImageLayer>(this, own, true);
    } else {
      std::unique_ptr<TIEImageLayer> il;
      // Without a source bitmap the size comes from the arguments, then from the working bitmap,
      // then from the view's bitmap size. The picture is then filled with the view's background
      // colour.
      if (Width > 0 && Height > 0)
        il = std::make_unique<TIEImageLayer>(this, Width, Height);
      else if (fIEBitmapValid && fIEBitmap)
        il = std::make_unique<TIEImageLayer>(this, fIEBitmap, false);
      else
        il = std::make_unique<TIEImageLayer>(this, IEBitmap_Width(), IEBitmap_Height());
      il->Bitmap()->Fill(double(fBackground));
      il->Bitmap()->RemoveAlphaChannel(false, clWhite);
      layer = std::move(il);
    }
  } else if (Kind >= ielkShape && Kind <= ielkAngle) {
    layer = IECreateLayer(Kind, this);
  } else {
    throw EIEException("Layer insertion error - Invalid Type: " + std::to_string(int(Kind)));
  }
  // The raw pointer is taken first, because the stack owns the layer once it has been moved in.
  TIELayer* l = layer.get();
  fStack.Layers.insert(fStack.Layers.begin() + Position, std::move(layer));
  l->fUpdating = true;
  if (Width > 0) l->SetWidth(Width);
  if (Height > 0) l->SetHeight(Height);
  // -1 in either coordinate means no position was given, and the layer is then cascaded if it fits
  // the visible area.
  if (PosX != -1 && PosY != -1) {
    l->SetPosX(PosX);
    l->SetPosY(PosY);
  } else {
    const int32_t visW = int32_t(ClientW() / (ZoomX() / 100)), visH = int32_t(ClientH() / (ZoomY() / 100));
    if (l->Width() + 90 < visW && l->Height() + 90 < visH) {
      // Each such layer lands 40 further along both axes. With 800 visible pixels and a layer 200
      // wide, 520 still fits (200 + 520 + 50 = 770), but 560 doesn't, so the cascade starts again
      // at 40. Height is tested the same way.
      fStack.NextPosition += 40;
      if (l->Width() + fStack.NextPosition + 50 > visW || l->Height() + fStack.NextPosition + 50 > visH)
        fStack.NextPosition = 40;
      l->SetPosXD(fStack.NextPosition);
      l->SetPosYD(fStack.NextPosition);
    }
  }
  l->fUpdating = false;
  if (AssignDefaults && fStack.Defaults) l->SetProperties(fStack.Defaults.get());
  const int32_t makeCurrent = SelLayer ? Position : fStack.Current;
  // After the insertion an index may name another layer than before, so Current is cleared;
  // otherwise an equal number would make SetLayersCurrentEx skip the switch and leave the old
  // working bitmap in place.
  fStack.Current = -1;
  SetLayersCurrentEx(makeCurrent, false, true, true);
  return Position;
}

// Adds on top of the stack. An index at the count has no mask above it to step aside for, so the
// layer isn't shifted down.
int32_t TVevozAdView::LayersAddEx(TIELayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height,
                                  TIEBitmap* SrcBitmap, bool DoCopyBitmap, bool DoSaveUndo, bool AssignDefaults,
                                  bool SelLayer) {
  const int32_t r = LayersInsertEx(LayersCount(), Kind, PosX, PosY, Width, Height, SrcBitmap, DoCopyBitmap,
                                   DoSaveUndo, AssignDefaults, SelLayer);
  if (r >= LayersCount()) throw EIEException("Failed to add layer #" + std::to_string(r));
  return r;
}

// The common path of the public insert family. The layer is put in the stack and made current
// first, then Setup fills it in, and only then are OnNewLayer and the image change raised, so that
// handlers see a finished layer. Undo is saved only when changes by code ask for it.
int32_t TVevozAdView::insertNewLayer(int32_t Position, TIELayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width,
                                     int32_t Height, TIEBitmap* SrcBitmap, bool DoCopyBitmap,
                                     const std::function<void(TIELayer*)>& Setup) {
  const int32_t r =
      LayersInsertEx(Position, Kind, PosX, PosY, Width, Height, SrcBitmap, DoCopyBitmap, undoByCode(), true, true);
  TIELayer* l = GetLayer(r);
  if (Setup) Setup(l);
  DoNewLayer(r, l->Kind());
  ImageChange(iechgLayers);
  return r;
}

void TVevozAdView::DoNewLayer(int32_t LayerIdx, TIELayerKind LayerKind) {
  if (OnNewLayer) OnNewLayer(this, LayerIdx, LayerKind);
}

// ---- The public add and insert family ----

int32_t TVevozAdView::LayersInsert(int32_t Position, TIELayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width,
                                   int32_t Height) {
  return insertNewLayer(Position, Kind, PosX, PosY, Width, Height, nullptr, false, nullptr);
}

// Right and bottom are exclusive: (10, 20, 110, 70) gives a layer of 100 x 50 at 10, 20.
int32_t TVevozAdView::LayersInsert(int32_t Position, TIELayerKind Kind, const TRect& Rect) {
  return LayersInsert(Position, Kind, Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
}

int32_t TVevozAdView::LayersInsert(int32_t Position, int32_t Width, int32_t Height, TIEPixelFormat PixelFormat,
                                   int32_t PosX, int32_t PosY) {
  // Sizes below 1 are raised to 1. The bitmap is released to the new layer without a copy, and the
  // zero sizes passed on leave its dimensions as they are.
  auto b = std::make_unique<TIEBitmap>(std::max(Width, 1), std::max(Height, 1), PixelFormat);
  return insertNewLayer(Position, ielkImage, PosX, PosY, 0, 0, b.release(), false, nullptr);
}

// The file is read only after the new layer has become current, through the view's I/O component.
// The order matters: loading first would read into the layer that was current before.
int32_t TVevozAdView::LayersInsert(int32_t Position, const std::string& FileName, int32_t PosX, int32_t PosY) {
  return insertNewLayer(Position, ielkImage, PosX, PosY, 0, 0, nullptr, false,
                        [&](TIELayer*) { IO()->LoadFromFile(FileName, true); });
}

int32_t TVevozAdView::LayersInsert(int32_t Position, TIEBitmap* Bitmap, int32_t PosX, int32_t PosY, bool DoCopy) {
  return insertNewLayer(Position, ielkImage, PosX, PosY, 0, 0, Bitmap, DoCopy, nullptr);
}

// Position and size are left open in the call, because SetPoints derives them from the two points.
// clNone and a width of 0 or less keep the layer's default line.
int32_t TVevozAdView::LayersInsert(int32_t Position, TPoint StartPoint, TPoint EndPoint, TColor LineColor,
                                   int32_t LineWidth) {
  return insertNewLayer(Position, ielkLine, -1, -1, 0, 0, nullptr, false, [&](TIELayer* l) {
    auto* line = static_cast<TIELineLayer*>(l);
    line->SetPoints(StartPoint.X, StartPoint.Y, EndPoint.X, EndPoint.Y, iepbBitmap, false, false);
    if (LineColor != clNone) line->SetLineColor(LineColor);
    if (LineWidth > 0) line->SetLineWidth(LineWidth);
  });
}

int32_t TVevozAdView::LayersInsert(int32_t Position, TIEShape Shape, int32_t PosX, int32_t PosY, int32_t Width,
                                   int32_t Height) {
  return insertNewLayer(Position, ielkShape, PosX, PosY, Width, Height, nullptr, false,
                        [&](TIELayer* l) { static_cast<TIEShapeLayer*>(l)->SetShape(Shape); });
}

// Unlike the line and text versions, this one applies the colours and the border width as given,
// so clNone is set and doesn't mean "keep the default".
int32_t TVevozAdView::LayersInsert(int32_t Position, TIEShape Shape, const TRect& Rect, TColor BorderColor,
                                   int32_t BorderWidth, TColor FillColor) {
  return insertNewLayer(Position, ielkShape, Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top,
                        nullptr, false, [&](TIELayer* l) {
                          static_cast<TIEShapeLayer*>(l)->SetShape(Shape);
                          l->SetFillColor(FillColor);
                          l->SetBorderWidth(BorderWidth);
                          l->SetBorderColor(BorderColor);
                        });
}

// An empty name, a size of 0 or less, clNone and an empty style each keep the layer's default font
// attribute. The layer is fitted to the text last, since its size depends on the text and the font
// set before.
int32_t TVevozAdView::LayersInsert(int32_t Position, const std::string& Text, int32_t FontSize, TColor FontColor,
                                   const std::string& FontName, TFontStyles FontStyle, int32_t PosX, int32_t PosY) {
  return insertNewLayer(Position, ielkText, PosX, PosY, 0, 0, nullptr, false, [&](TIELayer* l) {
    auto* text = static_cast<TIETextLayer*>(l);
    text->SetText(Text);
    TFont* font = text->Font();
    if (!FontName.empty()) font->SetName(FontName);
    if (FontSize > 0) font->SetSize(FontSize);
    if (FontColor != clNone) font->SetColor(FontColor);
    if (!FontStyle.Empty()) font->SetStyle(FontStyle);
    text->SizeToText(false);
  });
}

// Makes the mask as a borderless shape whose two fill colours are greys standing for the
// opacities. The shape itself is hidden, so FindLayerAt passes over it.
int32_t TVevozAdView::LayersInsert(int32_t Position, double StartOpacity, double EndOpacity,
                                   TIEGDIPlusGradient MaskGradient, TIEShape MaskShape, int32_t PosX, int32_t PosY,
                                   int32_t Width, int32_t Height, bool MaskInverted) {
  // Over a layer the mask takes that layer's size, and its place when none is given.
  if (Position > 0 && Position <= LayersCount()) {
    const TIELayer* below = GetLayer(Position - 1);
    if (Width < 1) Width = below->Width();
    if (Height < 1) Height = below->Height();
    if (PosX == -1 || PosY == -1) {
      PosX = below->PosX();
      PosY = below->PosY();
    }
  }
  if (MaskInverted) std::swap(StartOpacity, EndOpacity);
  // Opacity is clamped to 0..1 and spread over three equal channels: 0.2 gives 51, or 0x333333,
  // and 1 gives 0xFFFFFF.
  auto grey = [](double Opacity) {
    const int32_t v = int32_t(IERound(std::clamp(Opacity, 0.0, 1.0) * 255));
    return TColor(v | (v << 8) | (v << 16));
  };
  return insertNewLayer(Position, ielkShape, PosX, PosY, Width, Height, nullptr, false, [&](TIELayer* l) {
    static_cast<TIEShapeLayer*>(l)->SetShape(MaskShape);
    l->SetFillGradient(MaskGradient);
    l->SetFillColor(grey(StartOpacity));
    l->SetFillColor2(grey(EndOpacity));
    l->SetBorderWidth(0);
    l->SetMaskInverted(MaskInverted);
    l->SetIsMask(true);
    l->SetVisible(false);
  });
}

// Creates a layer of the same kind and copies the source into it, then applies the overrides.
// These must follow Assign, which would otherwise overwrite them. A negative position or a size of
// 0 or less keeps the source's value.
int32_t TVevozAdView::LayersInsert(int32_t Position, TIELayer* Layer, int32_t PosX, int32_t PosY, int32_t Width,
                                   int32_t Height) {
  return insertNewLayer(Position, Layer->Kind(), -1, -1, 0, 0, nullptr, false, [&](TIELayer* l) {
    l->Assign(Layer);
    if (PosX >= 0) l->SetPosX(PosX);
    if (PosY >= 0) l->SetPosY(PosY);
    if (Width > 0) l->SetWidth(Width);
    if (Height > 0) l->SetHeight(Height);
  });
}

// The add family cancels any running tool, then inserts on top. The count is read after
// CancelTools, so the index holds even if ending a tool alters the stack.
int32_t TVevozAdView::LayersAdd(TIELayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height) {
  CancelTools();
  return LayersInsert(LayersCount(), Kind, PosX, PosY, Width, Height);
}

int32_t TVevozAdView::LayersAdd(TIELayerKind Kind, const TRect& Rect) {
  CancelTools();
  return LayersInsert(LayersCount(), Kind, Rect);
}

int32_t TVevozAdView::LayersAdd(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat, int32_t PosX,
                                int32_t PosY) {
  CancelTools();
  return LayersInsert(LayersCount(), Width, Height, PixelFormat, PosX, PosY);
}

int32_t TVevozAdView::LayersAdd(const std::string& FileName, int32_t PosX, int32_t PosY) {
  CancelTools();
  return LayersInsert(LayersCount(), FileName, PosX, PosY);
}

int32_t TVevozAdView::LayersAdd(TIELayer* Layer, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height) {
  CancelTools();
  return LayersInsert(LayersCount(), Layer, PosX, PosY, Width, Height);
}

int32_t TVevozAdView::LayersAdd(TIEBitmap* Bitmap, int32_t PosX, int32_t PosY, bool DoCopy) {
  CancelTools();
  return LayersInsert(LayersCount(), Bitmap, PosX, PosY, DoCopy);
}

int32_t TVevozAdView::LayersAdd(TPoint StartPoint, TPoint EndPoint, TColor LineColor, int32_t LineWidth) {
  CancelTools();
  return LayersInsert(LayersCount(), StartPoint, EndPoint, LineColor, LineWidth);
}

int32_t TVevozAdView::LayersAdd(TIEShape Shape, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height) {
  CancelTools();
  return LayersInsert(LayersCount(), Shape, PosX, PosY, Width, Height);
}

int32_t TVevozAdView::LayersAdd(TIEShape Shape, const TRect& Rect, TColor BorderColor, int32_t BorderWidth,
                                TColor FillColor) {
  CancelTools();
  return LayersInsert(LayersCount(), Shape, Rect, BorderColor, BorderWidth, FillColor);
}

int32_t TVevozAdView::LayersAdd(const std::string& Text, int32_t FontSize, TColor FontColor,
                                const std::string& FontName, TFontStyles FontStyle, int32_t PosX, int32_t PosY) {
  CancelTools();
  return LayersInsert(LayersCount(), Text, FontSize, FontColor, FontName, FontStyle, PosX, PosY);
}

int32_t TVevozAdView::LayersAdd(double StartOpacity, double EndOpacity, TIEGDIPlusGradient MaskGradient,
                                TIEShape MaskShape, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height,
                                bool MaskInverted) {
  CancelTools();
  // Just above the highest image layer: the first place from the top whose layer below is one.
  int32_t position = LayersCount();
  while (position > 0 && fStack.Layers[size_t(position - 1)]->Kind() != ielkImage) --position;
  // With an image background, an image and a text layer, the search goes from 3 to 2 and stops,
  // because layer 1 is an image; the mask goes in at 2, below the text.
  return LayersInsert(position, StartOpacity, EndOpacity, MaskGradient, MaskShape, PosX, PosY, Width, Height,
                      MaskInverted);
}

void TVevozAdView::LayersRemove(int32_t LyrIndex, bool SwapBackgroundProps) {
  LayersRemoveEx(LyrIndex, undoByCode(), false, SwapBackgroundProps, true);
}

// Doesn't create the processing component: without one there is no undo to save into, and the
// answer is false. LayersUndoByCode below differs in calling Proc().
bool TVevozAdView::undoByCode() const {
  return fProc && fProc->AutoUndo() && fStack.Options.Contains(loAutoUndoChangesByCode);
}

// A layer's own conversions ask the processing component (made on first use, as Proc() does).
bool TVevozAdView::LayersUndoByCode() {
  return Proc()->AutoUndo() && fStack.Options.Contains(loAutoUndoChangesByCode);
}

TIELayerOwner* IELayerOwnerOf(TVevozAdView* View) { return View; }

void TVevozAdView::saveLayersUndo(TMsgLanguageWords Caption, int32_t Operation) {
  // The snapshot of the layers is the undo store's business; the view names the change.
  Proc()->SaveUndo(LookupMessageWord(Caption), ieuObjectsAndLayers, true, Operation);
}

// LyrIndex is an index, -2 for the selected layers or -3 for clearing the stack. Without
// UpdateSelection it returns before repainting, notifying or choosing a current layer, so the
// caller must do that, as the stream loading does.
void TVevozAdView::LayersRemoveEx(int32_t LyrIndex, bool SaveUndo, bool CallLayerNotify, bool SwapBackgroundProps,
                                  bool UpdateSelection) {
  if (LyrIndex == -3) {
    LayersClear(true);
    return;
  }
  // An open text editor on a layer about to go must be closed while that layer still exists.
  fText->BeforeRemove(LyrIndex);
  if (LyrIndex < -2 || LyrIndex >= LayersCount()) return;
  if (CallLayerNotify) DoLayerNotify(LyrIndex, ielBeforeRemove);
  if (SaveUndo && fProc && fProc->AutoUndo()) saveLayersUndo(IEMsg_RemoveLayer, 122);
  if (LyrIndex == -2 && !fStack.Options.Contains(loAllowMultiSelect)) LyrIndex = fStack.Current;
  const int32_t oldCurrent = fStack.Current;
  StoreCurrentLayerBitmap();
  int32_t lowestRemoved = -1;
  // Keeps Current on the same layer as the indexes shift: with Current 4, taking out 2 makes it 3.
  // If the current layer itself goes, Current becomes -1 and a new one is chosen at the end.
  auto takeOut = [&](int32_t i) {
    fStack.Layers.erase(fStack.Layers.begin() + i);
    if (fStack.Current == i || fStack.Current >= LayersCount()) fStack.Current = -1;
    else if (fStack.Current > i) --fStack.Current;
    lowestRemoved = lowestRemoved < 0 ? i : std::min(lowestRemoved, i);
    // The undo entries of the layers left follow them down (those of the layer go with it); after
    // the entry of the removal saved above, none is touched.
    if (fProc) fProc->ClearUndoOfLayer(i);
  };
  // Goes from the top down, so that removing a layer doesn't shift the ones still to be examined.
  for (int32_t i = LayersCount() - 1; i >= 0; --i) {
    TIELayer* l = fStack.Layers[size_t(i)].get();
    // The protection of the background applies to removing the selection only; a direct request
    // for index 0 goes ahead.
    const bool remove = LyrIndex == -2
                            ? (l->fSelected && !(i == 0 && fStack.Options.Contains(loProtectBackground)))
                            : i == LyrIndex;
    if (!remove) continue;
    // A mask goes with the layer it covers. It is taken out first, while its index is still i + 1.
    if (i + 1 < LayersCount() && fStack.Layers[size_t(i + 1)]->IsMask()) takeOut(i + 1);
    // Tested after the mask is gone, so layer 1 is the real candidate to become the background;
    // only an image can. The count is tested first because there may be no layer 1.
    if (i == 0 && (LayersCount() == 1 || fStack.Layers[1]->Kind() != ielkImage)) {
      // The background stays as a 1 x 1 white image when nothing can take its place.
      static_cast<TIEImageLayer*>(l)->Clear(clWhite, 1, 1);
      if (fStack.Current < 0) fStack.Current = 0;
      fIEBitmap = l->GetBitmap();
      lowestRemoved = 0;
    } else {
      if (i == 0 && SwapBackgroundProps && LayersCount() > 1) {
        fStack.Layers[1]->fLocked = l->fLocked;
        fStack.Layers[1]->fSelectable = l->fSelectable;
      }
      // The bitmap is destroyed with its layer, so the working pointer is cleared before that and
      // set to the background's bitmap after the loop.
      if (fIEBitmap == l->GetBitmap()) fIEBitmap = nullptr;
      takeOut(i);
    }
    if (LyrIndex != -2) break;
  }
  if (!fIEBitmap && !fStack.Layers.empty()) fIEBitmap = fStack.Layers[0]->GetBitmap();
  if (!UpdateSelection) return;
  if (fStack.Current < 0) {
    fStack.Current = -1;
    // The layer now at the old index takes over, or the top one if the stack is shorter: removing
    // the current layer 3 of 0..3 selects 2.
    SetLayersCurrent(std::min(oldCurrent, LayersCount() - 1));
  } else if (fStack.Current == 0) {
    Update();
  }
  // DoLayerNotify raises the image change itself for ielRemoved, so the direct call is only for
  // the case without a notification. Calling both would report the change twice.
  if (CallLayerNotify && lowestRemoved >= 0) DoLayerNotify(lowestRemoved, ielRemoved);
  else ImageChange(iechgLayers);
}

// Layer 0 is never removed, since the rest of the view counts on its bitmap. ClearLayer0 decides
// whether it is also reset to its defaults and filled with the background colour.
void TVevozAdView::LayersClear(bool ClearLayer0) {
  fText->BeforeRemove(-3);
  StoreCurrentLayerBitmap();
  fStack.Layers.erase(fStack.Layers.begin() + 1, fStack.Layers.end());
  if (fProc) fProc->FollowLayerChanges();
  // The former current layer may just have been destroyed. With -1, SetLayersCurrentEx sees a
  // change even if Current was 0 already and doesn't look for the old layer.
  fStack.Current = -1;
  SetLayersCurrentEx(0, false, false, false);
  fIEBitmap = fStack.Layers[0]->GetBitmap();
  fIEBitmapValid = true;
  if (ClearLayer0) {
    TIELayer* l0 = fStack.Layers[0].get();
    l0->SetDefaults();
    l0->fVisibleBox = false;
    l0->fLocked = true;
    fIEBitmap->Fill(double(fBackground));
    fIEBitmap->RemoveAlphaChannel(false, clWhite);
    Update();
    ImageChange(iechgImage);
  }
}

void TVevozAdView::LayersArrange(int32_t CurIndex, int32_t NewIndex, bool SwapBackgroundProps) {
  LayersArrangeEx(CurIndex, NewIndex, undoByCode(), false, SwapBackgroundProps);
}

// CurIndex is an index or -2 for the selected layers. NewIndex is a final index or a code: -9 for
// the bottom, -8 one down, -7 one up and -6 the top. A target outside the stack moves nothing.
void TVevozAdView::LayersArrangeEx(int32_t CurIndex, int32_t NewIndex, bool SaveUndo, bool CallLayerNotify,
                                   bool SwapBackgroundProps) {
  if ((CurIndex < 0 && CurIndex != -2) || CurIndex >= LayersCount()) return;
  if (SaveUndo && fProc && fProc->AutoUndo()) saveLayersUndo(IEMsg_ArrangeLayers, 124);
  if (CurIndex == -2 && !fStack.Options.Contains(loAllowMultiSelect)) CurIndex = fStack.Current;
  // Remembered by pointer, because the indexes change below; the same layer is made current again
  // at the end.
  TIELayer* remembered = CurrentLayer();
  StoreCurrentLayerBitmap();
  fStack.Current = -1;
  // The target is the index after the move, because the layer is erased before it is inserted.
  // Moving 1 to 3 in a, b, c, d gives a, c, d, b.
  auto moveOne = [&](int32_t from, int32_t to) {
    if (SwapBackgroundProps && (from == 0 || to == 0)) {
      // When something moves to 0 it becomes the background; when layer 0 leaves, layer 1 does.
      // The lock and selectable flags are exchanged before the move so that they stay with the
      // place.
      TIELayer* newBg = to == 0 ? fStack.Layers[size_t(from)].get() : fStack.Layers[1].get();
      TIELayer* bg = fStack.Layers[0].get();
      std::swap(newBg->fLocked, bg->fLocked);
      std::swap(newBg->fSelectable, bg->fSelectable);
    }
    auto item = std::move(fStack.Layers[size_t(from)]);
    fStack.Layers.erase(fStack.Layers.begin() + from);
    fStack.Layers.insert(fStack.Layers.begin() + to, std::move(item));
  };
  const int32_t last = LayersCount() - 1;
  auto resolve = [&](int32_t cur) {
    switch (NewIndex) {
      case -9: return 0;
      case -8: return cur - 1;
      case -7: return cur + 1;
      case -6: return last;
      default: return NewIndex;
    }
  };
  if (CurIndex >= 0) {
    TIELayer* moved = fStack.Layers[size_t(CurIndex)].get();
    TIELayer* mask = CurIndex + 1 <= last && fStack.Layers[size_t(CurIndex + 1)]->IsMask()
                         ? fStack.Layers[size_t(CurIndex + 1)].get()
                         : nullptr;
    int32_t target = resolve(CurIndex);
    // A layer that isn't an image may not become the background, so it stops just above it.
    if (target == 0 && moved->Kind() != ielkImage) target = 1;
    if (target >= 0 && target <= last && target != CurIndex) {
      // One step up would only reach the layer's own mask, so the target skips it. With bg, A, A's
      // mask, B and A moving up, the target goes from 2 to 3. Taking the mask out leaves bg, A, B
      // and limits the target to 2, which gives bg, B, A, and the mask returns above A.
      if (mask && target == CurIndex + 1) ++target;
      if (mask) {
        // The pair moves together: take the mask out, move the layer, put the mask above it.
        auto m = std::move(fStack.Layers[size_t(CurIndex + 1)]);
        fStack.Layers.erase(fStack.Layers.begin() + CurIndex + 1);
        const int32_t t = std::min(target, LayersCount() - 1);
        moveOne(CurIndex, t);
        const int32_t at = IndexOfLayer(moved);
        fStack.Layers.insert(fStack.Layers.begin() + at + 1, std::move(m));
      } else {
        moveOne(CurIndex, target);
      }
    }
  } else {
    std::vector<TIELayer*> sel;
    bool allImages = true;
    for (int32_t i = 0; i <= last; ++i) {
      TIELayer* l = fStack.Layers[size_t(i)].get();
      // The mask of a selected layer is taken along even when it isn't selected itself.
      if (l->fSelected || (l->IsMask() && i > 0 && fStack.Layers[size_t(i - 1)]->fSelected)) {
        sel.push_back(l);
        if (l->Kind() != ielkImage) allImages = false;
      }
    }
    if (!sel.empty()) {
      int32_t target = NewIndex;
      // One step is counted from the edge of the selection, from its lowest layer going down and
      // its highest going up, and limited to the stack, so scattered layers end up side by side.
      if (NewIndex == -8) target = std::max(0, IndexOfLayer(sel.front()) - 1);
      else if (NewIndex == -7) target = std::min(last, IndexOfLayer(sel.back()) + 1);
      else target = resolve(0);
      if (target == 0 && !allImages) target = 1;
      if (target >= 0 && target <= last) {
        // The direction of the loop keeps the order of the selected layers. Moving A and B of bg,
        // A, B, C up to 3 gives bg, B, C, A and then bg, C, A, B. Going down, the topmost is moved
        // first for the same reason.
        if (IndexOfLayer(sel.front()) < target) {
          for (TIELayer* l : sel) moveOne(IndexOfLayer(l), target);
        } else {
          for (auto it = sel.rbegin(); it != sel.rend(); ++it) moveOne(IndexOfLayer(*it), target);
        }
      }
    }
  }
  SetLayersCurrent(remembered ? IndexOfLayer(remembered) : 0);
  if (CallLayerNotify) DoLayerNotify(fStack.Current, ielArranged);
}

void TVevozAdView::DoBeforeDrawLayer(TIEBitmap* Bitmap, int32_t LayerIndex) {
  if (OnBeforeDrawLayer) OnBeforeDrawLayer(this, Bitmap, LayerIndex);
}

// Sends the event to the handlers, then to the view's own change tracking. Events without a valid
// index still reach OnLayerNotifyEx, apart from the range from ielLeftClicked to ielMouseOver,
// which is dropped when no layer is hit.
void TVevozAdView::DoLayerNotify(int32_t Layer, TIELayerEvent Event) {
  if (Event >= ielLeftClicked && Event <= ielMouseOver && Layer < 0) return;
  // These events go to OnLayerNotifyEx only. For ielRemoved the index no longer names the layer
  // that went, and for -2 in ielBeforeRemove there is no single index.
  const bool begins = Event == ielBeginResizing || Event == ielBeginRotating || Event == ielBeginMoving ||
                      Event == ielBeginCreating || Event == ielBeforeRemove || Event == ielRemoved;
  if (OnLayerNotify && Layer >= 0 && Layer < LayersCount() && !begins) OnLayerNotify(this, Layer, Event);
  if (OnLayerNotifyEx) OnLayerNotifyEx(this, Layer, Event);
  // Events that alter the layers raise the image change here, so callers shouldn't raise it again.
  // Others, such as ielTextEditorChange while typing, leave the image unmarked.
  switch (Event) {
    case ielMoved: case ielResized: case ielRotated: case ielEdited: case ielCreated: case ielAction:
    case ielArranged: case ielRemoved: case ielEditedProps:
      ImageChange(iechgLayers);
      break;
    case ielSelected: case ielDeselected:
      CallBitmapChangeEvents(iectLayerSelection);
      break;
    default:
      break;
  }
}

// ---- Selection ----

void TVevozAdView::LayersSelectByGroupIndex(int32_t GroupIndex, bool Select, bool bUserAction) {
  if (GroupIndex == 0) return;
  bool any = false;
  for (int32_t i = 0; i < LayersCount(); ++i) {
    TIELayer* l = fStack.Layers[size_t(i)].get();
    if (l->GroupIndex() != GroupIndex) continue;
    any = true;
    l->fSelected = Select;
    LayersSelectMaskOfLayer(i, Select, bUserAction);
    if (bUserAction) DoLayerNotify(i, Select ? ielSelected : ielDeselected);
  }
  if (any && OnLayerSelectionChange) OnLayerSelectionChange(this);
}

// The mask is the layer directly above. It is left alone if it already has the wanted state, which
// also avoids a needless event.
void TVevozAdView::LayersSelectMaskOfLayer(int32_t LayerIndex, bool Select, bool bUserAction) {
  if (!fStack.Options.Contains(loAutoSelectMask)) return;
  if (LayerIndex < 0 || LayerIndex + 1 >= LayersCount()) return;
  TIELayer* m = fStack.Layers[size_t(LayerIndex + 1)].get();
  if (!m->IsMask() || m->fSelected == Select) return;
  m->fSelected = Select;
  if (bUserAction) DoLayerNotify(LayerIndex + 1, Select ? ielSelected : ielDeselected);
  if (OnLayerSelectionChange) OnLayerSelectionChange(this);
}

// Clears the selection flags but leaves Current as it is, so the working bitmap doesn't change.
// The selection event fires even if nothing was selected.
void TVevozAdView::LayersDeselectAll(bool bUserAction) {
  LockUpdate();
  for (int32_t i = 0; i < LayersCount(); ++i) {
    TIELayer* l = fStack.Layers[size_t(i)].get();
    if (!l->fSelected) continue;
    l->fSelected = false;
    if (bUserAction) DoLayerNotify(i, ielDeselected);
  }
  UnlockUpdate();
  if (OnLayerSelectionChange) OnLayerSelectionChange(this);
}

// The background is left out, and even deselected. Without multi-select nothing happens.
void TVevozAdView::LayersSelectAll(bool bIncludeLocked) {
  if (!fStack.Options.Contains(loAllowMultiSelect)) return;
  LockUpdate();
  if (!fStack.Layers.empty()) fStack.Layers[0]->fSelected = false;
  for (int32_t i = 1; i < LayersCount(); ++i) {
    TIELayer* l = fStack.Layers[size_t(i)].get();
    if (l->Locked() && !bIncludeLocked) continue;
    l->fSelected = true;
    DoLayerNotify(i, ielSelected);
  }
  UnlockUpdate();
  if (OnLayerSelectionChange) OnLayerSelectionChange(this);
}

// Idx may also be -9997 or -9998, for the previous or next layer that is visible and selectable.
void TVevozAdView::LayersSelectEx(int32_t Idx, bool AddToSel) {
  if (Idx == -9997 || Idx == -9998) {
    const int32_t step = Idx == -9997 ? -1 : 1, n = LayersCount();
    int32_t at = fStack.Current;
    Idx = -1;
    for (int32_t k = 0; k < n; ++k) {
      // Wraps at both ends: from 0 one step back among 5 layers gives (-1 + 5) % 5 = 4. After n
      // steps every layer has been tried, and if none fits, Idx stays -1 and nothing happens.
      at = ((at + step) % n + n) % n;
      if (fStack.Layers[size_t(at)]->Visible() && fStack.Layers[size_t(at)]->Selectable()) {
        Idx = at;
        break;
      }
    }
  }
  if (Idx < 0 || Idx >= LayersCount()) return;
  TIELayer* l = fStack.Layers[size_t(Idx)].get();
  // Adding a layer that is already selected takes it out of the selection again, together with its
  // group and mask. Current isn't moved.
  if (fStack.Options.Contains(loAllowMultiSelect) && l->Selected() && AddToSel) {
    l->fSelected = false;
    DoLayerNotify(Idx, ielDeselected);
    LayersSelectByGroupIndex(l->GroupIndex(), false, true);
    LayersSelectMaskOfLayer(Idx, false, true);
    Update();
    if (OnLayerSelectionChange) OnLayerSelectionChange(this);
    return;
  }
  // The other layers are deselected only when this one was unselected and isn't being added, so
  // picking a member of a multiple selection keeps the rest, for instance to drag them all.
  if (SetLayersCurrentEx(Idx, true, !(l->Selected() || AddToSel), false))
    DoLayerNotify(fStack.Current, ielSelected);
  Update();
  if (OnLayerSelectionChange) OnLayerSelectionChange(this);
}

// Without multi-select the flags aren't consulted: the current layer counts as the selection,
// giving 0 or 1.
int32_t TVevozAdView::LayersSelCount(bool CountBackgroundLayer) const {
  if (!fStack.Options.Contains(loAllowMultiSelect))
    return fStack.Current >= 0 && (CountBackgroundLayer || fStack.Current != 0) ? 1 : 0;
  int32_t n = 0;
  for (int32_t i = CountBackgroundLayer ? 0 : 1; i < LayersCount(); ++i)
    n += fStack.Layers[size_t(i)]->fSelected ? 1 : 0;
  return n;
}

// ScrRect may be drawn in any direction, so its corners are ordered first. It is ignored only when
// both sides are under 20: 5 x 200 still selects.
void TVevozAdView::LayersSelectRange(const TRect& ScrRect) {
  const TRect r{std::min(ScrRect.Left, ScrRect.Right), std::min(ScrRect.Top, ScrRect.Bottom),
                std::max(ScrRect.Left, ScrRect.Right), std::max(ScrRect.Top, ScrRect.Bottom)};
  if (r.Width() < 20 && r.Height() < 20) return;
  int32_t highest = -1;
  for (int32_t i = 0; i < LayersCount(); ++i) {
    TIELayer* l = fStack.Layers[size_t(i)].get();
    // The boxes are in screen coordinates, like ScrRect. Boxes that only touch at an edge don't
    // count as meeting.
    const TRect& b = l->fClientAreaBox;
    const bool meets = b.Left < r.Right && r.Left < b.Right && b.Top < r.Bottom && r.Top < b.Bottom;
    const bool select = (l->Selectable() || !fStack.SelectConstrains) && l->Visible() && meets;
    if (select != l->Selected()) {
      l->fSelected = select;
      DoLayerNotify(i, select ? ielSelected : ielDeselected);
    }
    if (select) highest = i;
  }
  // If the current layer fell out of the selection, the topmost selected one replaces it. The
  // others must stay selected, so no deselection is asked for.
  if (highest >= 0 && CurrentLayer() && !CurrentLayer()->Selected()) {
    SetLayersCurrentEx(highest, true, false, false);
    DoLayerNotify(fStack.Current, ielSelected);
  }
  Update();
}

// The union of the layer boxes, limited to the background's box for cropped layers. The sums are
// kept in 64 bits so that right - left can't overflow. Boxes of 10..60 and 40..120 give x 10 and
// width 110.
TIERectangle TVevozAdView::LayersRect(bool SelOnly, bool ExcludeLayer0) const {
  if (fStack.Layers.empty()) return TIERectangle{};
  // Right and bottom start at the lowest integer, so layers wholly left of or above 0 still count.
  int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  TIELayer* l0 = fStack.Layers[0].get();
  const TRect b0 = l0->LayerRect();
  if (!(ExcludeLayer0 || (SelOnly && !l0->Selected()))) {
    left = b0.Left;
    top = b0.Top;
    right = b0.Right;
    bottom = b0.Bottom;
  }
  for (size_t i = 1; i < fStack.Layers.size(); ++i) {
    TIELayer* l = fStack.Layers[i].get();
    if (SelOnly && !l->Selected()) continue;
    TRect b = l->LayerRect();
    if (fStack.Cropped || l->Cropped()) {
      b = TRect{std::max(b.Left, b0.Left), std::max(b.Top, b0.Top), std::min(b.Right, b0.Right),
                std::min(b.Bottom, b0.Bottom)};
    }
    left = std::min<int64_t>(left, b.Left);
    top = std::min<int64_t>(top, b.Top);
    right = std::max<int64_t>(right, b.Right);
    bottom = std::max<int64_t>(bottom, b.Bottom);
  }
  TIERectangle r;
  // Bounds still at their starting values mean no layer took part, and the result then keeps its
  // default fields.
  if (left < INT32_MAX) r.x = int32_t(left);
  if (top < INT32_MAX) r.y = int32_t(top);
  if (left < INT32_MAX && right > INT32_MIN) r.width = int32_t(std::max<int64_t>(0, right - left));
  if (top < INT32_MAX && bottom > INT32_MIN) r.height = int32_t(std::max<int64_t>(0, bottom - top));
  return r;
}

// Where the bitmap's origin falls on screen, plus both zooms: if all four are equal, a bitmap
// point maps to the same screen point as at the last paint.
TIEViewLayerStack::TPaintedMapping TVevozAdView::paintedMapping() const {
  return {XBmp2Scr(0, false), YBmp2Scr(0, false), ZoomX(), ZoomY()};
}

// Goes from the top down, so the uppermost layer under the point wins; -1 when there is none.
int32_t TVevozAdView::FindLayerAt(int32_t x, int32_t y, bool SelectablesOnly, bool SelectTransparent) {
  // The boxes the last paint left hold while the view maps as it did then.
  const bool mapped = fStack.PaintedMapping == paintedMapping();
  for (int32_t i = LayersCount() - 1; i >= 0; --i) {
    TIELayer* l = fStack.Layers[size_t(i)].get();
    if (!l->Visible()) continue;
    // A layer that isn't selectable is passed over only when the selection is constrained and the
    // caller asked for selectable layers.
    if (!(l->Selectable() || !fStack.SelectConstrains || !SelectablesOnly)) continue;
    // A layer not painted since it changed, or since the view zoomed or scrolled (before the
    // view's first paint, say), is placed by its geometry.
    if (!l->IE_BoxPainted || !mapped) l->PlaceForHitTest();
    if (l->PointOverLayer(x, y, SelectTransparent, 2)) return i;
  }
  return -1;
}
