// TVevozAdView: what the attached components (I/O, processing with undo and clipboard) call of the
// layer stack, and the layers floor's services for components without a view.
#include <algorithm>
#include <cstring>
#include <memory>

#include "bitmap/bitmap.h"
#include "codecs/pdf_builder.h"
#include "components/attached_view.h"
#include "components/layers_pdf_page.h"
#include "components/effect_engine.h"
#include "components/effects_chain.h"
#include "components/vevozad_proc.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "layers/image_layer.h"
#include "layers/layer.h"
#include "layers/layer_record.h"
#include "layers/psd_layers.h"
#include "layers/svg_export.h"
#include "library/services.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"
#include "view/vector_objects.h"
#include "view/view_layer_services.h"

// ---- Undo records ----

void TVevozAdView::LayersSaveRecords(TStream* Stream, int32_t PixelsOf) {
  // Records are written in stack order. Just the layer whose index equals PixelsOf gets false as
  // the second argument, so a value such as -1, which matches no index, gives true for every
  // layer.
  for (int32_t i = 0; i < LayersCount(); ++i) GetLayer(i)->SaveToStream(Stream, i != PixelsOf, IELayersRawPixels);
}

// Plays back a stream of layer records onto the layers that are still in the stack. A record finds
// its layer by GUID and not by position, so layers may have been reordered since. This adds,
// removes or moves no layer: a record without a partner is skipped.
void TVevozAdView::LayersRestoreRecords(TStream* Stream) {
  Stream->SetPosition(0);
  const int64_t end = Stream->Size();
  while (Stream->Position() < end) {
    // The record's start is kept because size counts from here, header included.
    const int64_t start = Stream->Position();
    int32_t size = 0;
    TGUID guid;
    TIELayerKind kind = ielkImage;
    IEReadLayerHeader(Stream, true, size, guid, kind);
    // A size of 0 or less would keep the loop from moving forward, and one past the end would read
    // beyond the stream: start 100 with size 50 in a stream of 140 bytes is refused, as 150 > 140.
    if (size <= 0 || start + size > end) IELayerRaiseCorrupt("layer undo record size " + std::to_string(size));
    TIELayer* match = nullptr;
    for (int32_t i = 0; i < LayersCount() && !match; ++i) {
      const TGUID& g = GetLayer(i)->Guid();
      if (g.D1 == guid.D1 && g.D2 == guid.D2 && g.D3 == guid.D3 && std::memcmp(g.D4, guid.D4, 8) == 0)
        match = GetLayer(i);
    }
    // The header has been consumed by now, so LoadFromStream continues right behind it. A layer
    // with the same GUID but another kind is left as it is, since the record's data would not fit
    // it.
    if (match && match->Kind() == kind) match->LoadFromStream(Stream);
    // Goes to the next record by absolute position, however much of this one was read, which also
    // steps over skipped records.
    Stream->SetPosition(start + size);
  }
  Update();
}

// Index is not checked: it must be from 0 to LayersCount() - 1.
TGUID TVevozAdView::LayerGuid(int32_t Index) const { return fStack.Layers[size_t(Index)]->Guid(); }

TIEBitmap* TVevozAdView::ImageLayerBitmap(int32_t Index) {
  if (LayersCount() == 0 || Index < 0) return nullptr;
  // An index beyond the top means the top layer: with 3 layers, 7 becomes 2. Negative indexes were
  // answered with null above, and a layer that is not an image also gives null.
  TIELayer* layer = GetLayer(std::min(Index, LayersCount() - 1));
  return layer->Kind() == ielkImage ? layer->GetBitmap() : nullptr;
}

// ---- Clipboard of layers ----

std::unique_ptr<TIEBitmap> TVevozAdView::CurrentLayerPicture() {
  std::unique_ptr<TIEBitmap> picture;
  // CopyToBitmap fills the pointer itself. Without a current layer it stays null, so callers must
  // test the result.
  if (TIELayer* current = CurrentLayer()) current->CopyToBitmap(picture, -1, -1, true, true);
  return picture;
}

bool TVevozAdView::CanDeleteLayers() const { return !fStack.Options.Contains(loPreventLayerDelete); }

bool TVevozAdView::AutoUndoLayerChanges() const { return fStack.Options.Contains(loAutoUndoChangesByUser); }

void TVevozAdView::RemoveSelectedLayers(bool DeleteOnly) {
  LayersRemoveEx(-2, DeleteOnly, true, fStack.Options.Contains(loSwapBackgroundProps), true);
}

int32_t TVevozAdView::AddPastedImageLayer() {
  const int32_t index = LayersAddEx(ielkImage, -1, -1, 0, 0, nullptr, true, false, false, true);
  // Index 0 is the bottom layer and a negative one is no layer, so the border is cleared just for
  // a layer that was really added above the bottom.
  if (index > 0) {
    GetLayer(index)->SetBorderWidth(0);
    GetLayer(index)->SetBorderColor(0);
  }
  return index;
}

void TVevozAdView::MoveCurrentLayerBy(double DX, double DY) {
  if (TIELayer* current = CurrentLayer()) {
    current->SetPosXD(current->PosXD() + DX);
    current->SetPosYD(current->PosYD() + DY);
  }
}

void TVevozAdView::DoLayerSelectionChange() {
  if (OnLayerSelectionChange) OnLayerSelectionChange(this);
}

// ---- I/O ----

void TVevozAdView::DoImageSeek(TIEIOSeekDestination Destination, const std::string& FileName, int32_t& NewIndex) {
  if (OnImageSeek) OnImageSeek(this, Destination, FileName, NewIndex);
}

// Posted rather than called, so the notification is handled later from the message queue and not
// inside the I/O work that queues it. The event travels as the message's first parameter.
void TVevozAdView::QueueIONotify(TIEIOWorkType Event) { PostMessage(IEViewMsgIONotify, intptr_t(Event), 0); }

void TVevozAdView::LayersAddPSD(std::vector<TPSDLayer>& Layers, bool Replace, int32_t Width, int32_t Height) {
  if (Replace) {
    // Layer 0 is kept and becomes an empty canvas of the given size at the origin; the new layers
    // then go above it. Without Replace they are added to the existing stack.
    LayersClear(false);
    TIELayer* l0 = GetLayer(0);
    l0->SetPosX(0);
    l0->SetPosY(0);
    l0->GetBitmap()->Allocate(Width, Height, clNone, 0);
  }
  // The temporary vector owns these layers and frees them when the loop ends, so the pointer given
  // to LayersAdd is valid only until then.
  for (const std::unique_ptr<TIEImageLayer>& l : PSDLayersFromRecords(Layers))
    LayersAdd(l.get(), -1, -1, 0, 0);
  Update();
}

void TVevozAdView::LayersForPSD(std::vector<TPSDLayer>& Layers, TIEBitmap& Merged) {
  // Merged is drawn first and then brought to the pixel format of layer 0, unless that layer has
  // no bitmap or an empty one. The stack must hold at least one layer.
  LayersDrawTo(&Merged, true);
  Merged.SetLocation(ieMemory);
  TIEBitmap* first = GetLayer(0)->GetBitmap();
  if (first && !first->IsEmpty() && Merged.PixelFormat() != first->PixelFormat())
    Merged.SetPixelFormat(first->PixelFormat());
  // Records are appended from the bottom layer up; entries already in Layers are kept.
  for (int32_t i = 0; i < LayersCount(); ++i)
    Layers.push_back(PSDRecordFromLayer(GetLayer(i)));
}

void TVevozAdView::LayersToSVG(const std::string& FileName, TStream* Stream, TIEBitmap* Bitmap,
                               int32_t ImageCompression, TProgressRec& Progress) {
  if (IEViewHasVectorObjects(this)) {
    // A vector view's objects are exported as the layers they become, above its own layers.
    TVevozAdView withObjects;
    // Assign turns the vector objects into layers of the temporary copy, so this view's own stack
    // is not changed by the export.
    withObjects.Assign(this);
    LayersToSvg(FileName, Stream, &withObjects, Bitmap, ImageCompression, Progress);
    return;
  }
  LayersToSvg(FileName, Stream, this, Bitmap, ImageCompression, Progress);
}

namespace {

// A layer as the page builder takes it.
class TPDFViewLayer : public TIEPDFPageLayer {
public:
  // Holds the layer without owning it, so the adapter may be used only while the layer exists.
  explicit TPDFViewLayer(TIELayer* Layer) : fLayer(Layer) {}
  bool Visible() const override { return fLayer->Visible(); }
  bool IsMask() const override { return fLayer->IsMask(); }
  int32_t Width() const override { return fLayer->Width(); }
  int32_t Height() const override { return fLayer->Height(); }
  bool AddToPDF(TIEPDFBuilder* Builder) override { return fLayer->AddToPDF(Builder); }

private:
  TIELayer* fLayer;
};

// The page of an image view's layers: every visible layer that is not a mask draws itself.
void LayersPDFPage(TIELayeredView* View, TIEPDFBuilder* Builder, TIOParams* Params, TProgressRec& Progress) {
  // A null View fails the cast too and ends in the same exception.
  auto* view = dynamic_cast<TVevozAdView*>(View);
  if (!view) throw EIEException("PDF: the layers are not those of an image view");
  std::vector<TPDFViewLayer> layers;
  layers.reserve(size_t(view->LayersCount()));
  for (int32_t i = 0; i < view->LayersCount(); ++i) layers.emplace_back(view->GetLayer(i));
  std::vector<TIEPDFPageLayer*> list;
  // Addresses are taken after the vector has reached its final size, since growing it would move
  // the elements and leave dangling pointers. Hidden layers and masks are in the list as well:
  // nothing is filtered here, and the adapter's Visible() and IsMask() tell them apart.
  for (TPDFViewLayer& l : layers) list.push_back(&l);
  Builder->AddPageWithLayers(list, Params, Progress);
}

} // namespace

// ---- Without a view ----

namespace {

// The effect engine's frequency-zone work through an image view, whose selection marks the zone
// and is moved to fit the view's image when loaded.
class TViewEffectWorkView : public TIEEffectWorkView {
public:
  // Keeps a reference, so the view must outlive this object.
  explicit TViewEffectWorkView(TVevozAdView& View) : fView(View) {}
  TVevozAdProc* Proc() override { return fView.Proc(); }
  TIEMask* SelectionMask() override { return fView.SelectionMask(); }
  void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override { fView.Select(x1, y1, x2, y2, iespReplace); }
  void LoadSelectionFromStream(TStream* Stream) override {
    fView.LoadSelectionFromStream(Stream, TVevozAdView::iersMoveToAdapt);
  }
  void SaveSelection() override { fView.SaveSelection(); }
  void RestoreSelection() override { fView.RestoreSelection(); }
  void Fit() override { fView.Fit(); }

private:
  TVevozAdView& fView;
};

// Without a view to show it: a hidden one of its own (held in a base, so that it is made first).
struct THiddenView {
  TVevozAdView Hidden;
};
// Bases are constructed in the order written and destroyed in reverse, so Hidden exists before the
// reference to it is bound and outlives it. Swapping the two bases would break that.
class THiddenEffectWorkView : private THiddenView, public TViewEffectWorkView {
public:
  THiddenEffectWorkView() : TViewEffectWorkView(Hidden) {}
};

} // namespace

// The caller owns the returned wrapper but not the view behind it.
std::unique_ptr<TIEEffectWorkView> IEEffectWorkViewOf(TVevozAdView& View) {
  return std::make_unique<TViewEffectWorkView>(View);
}

// Fills the service table with functions that capture nothing, so none of them depends on a
// particular view being alive. Calling it again just assigns the same entries.
void IEProvideViewServices(TIEServices& Services) {
  Services.Components.OwnerViewProc = [](TObject* Owner) -> TVevozAdProc* {
    auto* view = dynamic_cast<TVevozAdView*>(Owner);
    return view ? view->Proc() : nullptr;
  };
  // A bitmap's owner is the view that shows it: refreshed as after a read.
  Services.Bitmap.UpdateOwner = [](TObject* Owner) {
    auto* view = dynamic_cast<TVevozAdView*>(Owner);
    if (!view) return;
    // The reason is set before Update so that it is in force while the view updates; the change is
    // announced last.
    view->SetUpdateReason(ieurIO);
    view->Update();
    view->ImageChange(iechgImage);
  };
  Services.Components.MakeEffectWorkView = [] {
    return std::unique_ptr<TIEEffectWorkView>(std::make_unique<THiddenEffectWorkView>());
  };
  TIELayerServices& s = Services.Components.Layers;
  // Reads the stream into a temporary view. If loading fails, the result is false and Dest has not
  // been touched. With three layers they are merged into Dest, while a single layer's bitmap is
  // assigned directly.
  s.LoadFlattened = [](TStream* Stream, TIEBitmap* Dest) {
    TVevozAdView hidden;
    if (!hidden.LayersLoadFromStream(Stream, false, nullptr)) return false;
    // Without a view the layers arrive flattened.
    if (hidden.LayersCount() > 1)
      hidden.LayersSaveMergedTo(Dest, false);
    else
      Dest->Assign(hidden.GetLayer(0)->GetBitmap());
    return true;
  };
  s.SaveOneLayer = [](TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params) {
    // A one-layer stream of the image, written by a view of its own.
    TVevozAdView hidden;
    hidden.GetIEBitmap()->Assign(Bitmap);
    hidden.IO()->Params()->Assign(Params);
    hidden.IO()->SaveToStreamIEN(Stream);
    // The outcome is taken from the I/O object after the save: an aborted save returns false.
    return !hidden.IO()->Aborting();
  };
  s.ComposePSD = PSDComposeLayers;
  // The null view tells LayersToSvg that there is no layer stack, just the bitmap.
  s.BitmapToSVG = [](const std::string& FileName, TStream* Stream, TIEBitmap* Bitmap, int32_t ImageCompression,
                     TProgressRec& Progress) { LayersToSvg(FileName, Stream, nullptr, Bitmap, ImageCompression, Progress); };
  Services.Components.LayersPDFPage = LayersPDFPage;
  // The same function serves the codecs' table and the layer services above, so both compose
  // alike.
  Services.Codecs.ComposePSDLayers = PSDComposeLayers;
}
