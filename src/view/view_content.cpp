// Operations on the view's content: sharing a bitmap, copying and moving content between views,
// resolution and measuring scale, and files dropped on the view.
#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "platform/gui/polygon_copy.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "components/vevozad_proc.h"
#include "view/vector_objects.h"
#include "view/vevozad_view.h"
#include "view/view_navigator.h"

// Exchanges, copies, moves and rescales the content of a view, and copies polygons in and out of
// it. The layers in fStack hold the pixels, and fIEBitmap is a shortcut to the bitmap of one of
// them, so whoever replaces that bitmap must set fIEBitmap and fIEBitmapValid again. Work on the
// pixels first waits for the image to be ready. The resolution lives in the I/O parameters, where
// SetScale reads it and ChangeResolution rewrites it once the layers are resized. Bitmap returns
// null while there is no valid image.
TBitmap* TVevozAdView::Bitmap() {
  WaitForImageReady();
  if (!fIEBitmapValid || !fIEBitmap) return nullptr;
  fLegacyBitmap = true;
  return fIEBitmap->VclBitmap();
}

// Lets the current image layer show a bitmap that the caller owns, or with null gives the layer a
// bitmap of its own again. If the current layer is not an image, layer 0 becomes current and is
// used.
void TVevozAdView::SetExternalBitmap(TIEBitmap* Bmp) {
  WaitForImageReady();
  if (!CurrentLayer()) return;
  if (CurrentLayer()->Kind() != ielkImage) SetLayersCurrent(0);
  auto* layer = dynamic_cast<TIEImageLayer*>(CurrentLayer());
  if (!layer) return;
  if (layer->Bitmap()) layer->Bitmap()->IE_SetOwner(nullptr);
  if (Bmp) {
    if (Bmp == layer->Bitmap()) return;
    std::unique_ptr<TIEBitmap> old;
    // Takes over the previous bitmap only if the layer owned it. It is freed on leaving the block,
    // after the layer and fIEBitmap already point to Bmp.
    if (layer->IE_FreeBitmapOnDestroy()) old.reset(layer->Bitmap());
    layer->SetBitmapEx(Bmp, false);
    // The caller keeps ownership, so Bmp must stay alive as long as the layer uses it.
    layer->SetIE_FreeBitmapOnDestroy(false);
    Bmp->IE_SetOwner(this);
    fIEBitmap = Bmp;
    fIEBitmapValid = true;
    CallBitmapChangeEvents(iectGeneral);
    Update();
    return;
  }
  if (layer->IE_FreeBitmapOnDestroy()) return;  // already its own
  auto own = std::make_unique<TIEBitmap>();
  own->IE_SetOwner(this);
  layer->SetBitmapEx(own.get(), false);
  // With this flag the layer becomes the owner, and the release below then ends the unique_ptr's
  // claim, so the bitmap has one owner.
  layer->SetIE_FreeBitmapOnDestroy(true);
  fIEBitmap = own.release();
  fIEBitmapValid = true;
}

// Changes the DPI and resizes the whole stack in proportion, so that printed sizes stay the same.
// The vertical resolution is the base for every length.
void TVevozAdView::ChangeResolution(int32_t NewDPI, TResampleFilter ResampleFilter) {
  WaitForImageReady();
  TIOParams* params = IO()->Params();
  const int32_t old = params->DpiY();
  // A resolution below 1 on either side would resample to nothing (or fail between layers).
  if (NewDPI < 1 || old < 1 || params->DpiX() < 1) return;
  // A height of 300 at 96 DPI becomes 300 / 96 * 144 = 450 at 144 DPI.
  auto scale = [&](double v) { return IERound(v / old * NewDPI); };
  auto resample = [&](TIEBitmap* bmp) {
    if (!bmp || bmp->IsEmpty()) return;
    TVevozAdProc proc;
    proc.SetAttachedIEBitmap(bmp);
    proc.OnProgress = fOnProgress;
    proc.OnFinishWork = fOnFinishWork;
    // Just the height is worked out here; the width is left to Resample.
    proc.Resample(-1, int32_t(scale(bmp->Height())), ResampleFilter);
  };
  const int32_t oldDpiX = params->DpiX();
  LockUpdate();
  const int32_t previous = fStack.Current;
  try {
    for (int32_t i = 0; i < LayersCount(); ++i) {
      TIELayer* l = GetLayer(i);
      // Image layers get new pixels, while other kinds have none to resample and get scaled bounds
      // instead.
      if (l->Kind() == ielkImage) resample(l->GetBitmap());
      else l->SetBounds(l->PosXD(), l->PosYD(), double(scale(l->WidthD())), double(scale(l->HeightD())));
      // Layer 0 keeps its position. The width and height passed here were scaled just before, so
      // they must not be scaled again.
      if (i > 0) l->SetBounds(double(scale(l->PosXD())), double(scale(l->PosYD())), l->WidthD(), l->HeightD());
    }
  } catch (...) {
    // Puts the current layer back and balances LockUpdate before raising again, otherwise the view
    // would stay locked. The DPI is written only after the loop, so it still has its old values
    // here.
    fStack.Current = previous;
    UnlockUpdateEx();
    throw;
  }
  params->SetDpiY(NewDPI);
  // The horizontal value follows the same ratio, which keeps non-square pixels: 200 x 100 DPI set
  // to 150 becomes 300 x 150.
  params->SetDpiX(int32_t(IERound(double(oldDpiX) / old * NewDPI)));
  UnlockUpdateEx();
  CallBitmapChangeEvents(iectGeneral);
  Update();
}

// Takes over a whole view, a TIEBitmap or a TBitmap. Null clears the view and any other source
// raises an error.
void TVevozAdView::Assign(TObject* Source) {
  WaitForImageReady();
  if (!Source) {
    Clear();
    return;
  }
  if (auto* src = dynamic_cast<TVevozAdView*>(Source)) {
    // Clearing the layers below would destroy the source if it were this view.
    if (src == this) return;
    LockUpdate();
    fScaleX = src->fScaleX;
    fScaleY = src->fScaleY;
    // The navigator link is dropped and, unlike in MoveContentTo, not restored.
    SetNavigator(nullptr, TIENavigatorOptions{});
    SetBackground(src->Background());
    IO()->Params()->Assign(src->IO()->Params());
    LayersClear(false);
    for (int32_t i = 0; i < src->LayersCount(); ++i) {
      TIELayer* from = src->GetLayer(i);
      int32_t idx = 0;
      // LayersClear leaves a layer 0, which is reused for the first source layer. The others are
      // created with a 1 x 1 placeholder size and get their real content from the layer's Assign.
      if (i > 0) idx = LayersAddEx(from->Kind(), 0, 0, 1, 1, nullptr, false, false, false, false);
      GetLayer(idx)->Assign(from);
    }
    // The layers were replaced, so the shortcut is read anew; it is marked invalid if the current
    // layer has no bitmap.
    fIEBitmap = CurrentLayer() ? CurrentLayer()->GetBitmap() : nullptr;
    fIEBitmapValid = fIEBitmap != nullptr;
    // The vector objects of a vector view come as layers above its own.
    IEVectorObjectsToLayers(src, this);
    UnlockUpdate();
    ImageChange(iechgImage);
    return;
  }
  auto* ieSrc = dynamic_cast<TIEBitmap*>(Source);
  auto* tSrc = dynamic_cast<TBitmap*>(Source);
  if (!ieSrc && !tSrc) IERaise(IEERR_INVALID_SOURCE, 0);
  // A bitmap source replaces just one image: the current layer's, or that of layer 0 if the
  // current one is no image. The other layers stay.
  if (!CurrentLayer() || CurrentLayer()->Kind() != ielkImage) SetLayersCurrent(0);
  fIEBitmap = CurrentLayer()->GetBitmap();
  fIEBitmapValid = true;
  if (ieSrc) {
    if (ieSrc != fIEBitmap) fIEBitmap->Assign(ieSrc);
  } else {
    fIEBitmap->CopyFromTBitmap(tSrc);
    const TIEPixelFormat pf = fIEBitmap->PixelFormat();
    // Just ie1g and ie24RGB are kept as they come; an ie8p bitmap, for example, ends as ie24RGB.
    if (pf != ie1g && pf != ie24RGB) fIEBitmap->SetPixelFormat(ie24RGB);
  }
  Update();
  ImageChange(iechgImage);
}

// Hands the layers to Destination without copying pixels and leaves this view with a fresh layer
// 0. The layers Destination had before are lost.
void TVevozAdView::MoveContentTo(TVevozAdView* Destination) {
  if (!Destination || Destination == this) return;
  WaitForImageReady();
  SetLayersCurrent(0);
  TVevozAdView* ownNav = fNav->Linked();
  TVevozAdView* destNav = Destination->fNav->Linked();
  const TIENavigatorOptions ownOpts = fNav->Options(), destOpts = Destination->fNav->Options();
  // Both navigators are unlinked while the stacks change hands, then each view gets its own one
  // back at the end.
  SetNavigator(nullptr, TIENavigatorOptions{});
  Destination->SetNavigator(nullptr, TIENavigatorOptions{});
  Destination->IO()->Params()->Assign(IO()->Params());

  Destination->fStack.Layers = std::move(fStack.Layers);
  // The layers are held by pointer, so moving the list moves no bitmap and fIEBitmap remains valid
  // in its new view.
  Destination->fIEBitmap = fIEBitmap;
  Destination->fIEBitmapValid = fIEBitmapValid;
  Destination->fStack.Current = fStack.Current;
  // The layers still name this view as their owner and must be redirected.
  for (auto& l : Destination->fStack.Layers) l->IE_SetOwner(Destination);

  // A moved-from container has no guaranteed content, so it is emptied explicitly. Layer 0 and
  // fIEBitmap must be valid again before the events below run.
  fStack.Layers.clear();
  auto layer0 = std::make_unique<TIEImageLayer>(this, nullptr, false);
  layer0->fVisibleBox = false;
  layer0->fLocked = true;
  fIEBitmap = layer0->Bitmap();
  fIEBitmapValid = true;
  fStack.Layers.push_back(std::move(layer0));
  fStack.Current = 0;

  if (ownNav) SetNavigator(ownNav, ownOpts);
  if (destNav) Destination->SetNavigator(destNav, destOpts);
  CallBitmapChangeEvents(iectGeneral);
  Update();
  Destination->CallBitmapChangeEvents(iectGeneral);
  Destination->Update();
}

namespace {

// Runs Copy on the image held as a TBitmap, then gives the image its old storage back (also when
// Copy raises). A format a TBitmap cannot hold is refused before anything moves.
template <typename F> void WithTBitmapStorage(TIEBitmap* Image, F Copy) {
  const TIEPixelFormat pf = Image->PixelFormat();
  if (pf != ie1g && pf != ie8p && pf != ie8g && pf != ie24RGB && pf != ie32RGB)
    throw EIEException("A polygon cannot be copied in pixel format " + std::to_string(int(pf)));
  const TIELocation old = Image->Location();
  auto restore = [&] {
    // The order matters: Copy may have changed the TBitmap, so the image reads it back first, then
    // the alpha channel is matched to the resulting size, and the storage location is changed
    // last.
    Image->UpdateFromTBitmap();
    if (TIEBitmap* alpha = Image->AlphaChannelOpt())
      if (alpha->Width() != Image->Width() || alpha->Height() != Image->Height()) Image->SyncAlphaChannel();
    if (old != ieTBitmap) Image->SetLocation(old);
  };
  try {
    Copy(Image->VclBitmap());
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

} // namespace

// Writes into this view's image, hence the Update; CopyToPolygon writes into the caller's bitmap
// and needs none.
void TVevozAdView::CopyFromPolygon(TBitmap* Bitmap, const TPoint* Polygon, int32_t PolygonLen,
                                   TPoint Position) {
  WaitForImageReady();
  if (!fIEBitmap || !Bitmap) return;
  WithTBitmapStorage(
      fIEBitmap, [&](TBitmap* image) { IECopyFromPolygon(Bitmap, Polygon, PolygonLen, Position, image); });
  Update();
}

void TVevozAdView::CopyToPolygon(TBitmap* Bitmap, const TPoint* Polygon, int32_t PolygonLen,
                                 TPoint Position) {
  WaitForImageReady();
  if (!fIEBitmap || !Bitmap) return;
  WithTBitmapStorage(fIEBitmap,
                     [&](TBitmap* image) { IECopyToPolygon(image, Polygon, PolygonLen, Position, Bitmap); });
}

int32_t TVevozAdView::DpiX() {
  return IO()->Params()->DpiX();
}
int32_t TVevozAdView::DpiY() { return IO()->Params()->DpiY(); }
void TVevozAdView::SetDpiX(int32_t Value) { IO()->Params()->SetDpiX(Value); }
void TVevozAdView::SetDpiY(int32_t Value) { IO()->Params()->SetDpiY(Value); }

void TVevozAdView::SetDPI(int32_t dpiX, int32_t dpiY) {
  SetDpiX(dpiX);
  SetDpiY(dpiY);
}

void TVevozAdView::SetScale(int32_t PixelsX, double ValueX, int32_t PixelsY, double ValueY, TIEUnits Units) {
  static const double perInch[] = {0, 1, 0.0000254, 0.0254, 2.54, 25.4, 25400, 25400000, 1.0 / 12, 1.0 / 36,
                                   1.0 / 63360};
  if (Units == ieuPixels) return;
  // The table has 11 entries, so 0 to 10 are the only valid indexes.
  if (int(Units) < 0 || int(Units) > 10) IERaise(IEERR_UNEXPECTED, 11020);
  // Value divided by units per inch gives inches, and times the DPI gives pixels. With 100 DPI, a
  // length of 2 and a table entry of 1, dx is 200; PixelsX = 50 then gives a scale of 0.25.
  const double dx = DpiX() * ValueX / perInch[Units], dy = DpiY() * ValueY / perInch[Units];
  // A length or resolution of 0 gives no scale at all: keep the one in force.
  if (dx == 0 || dy == 0) return;
  fScaleX = PixelsX / dx;
  fScaleY = PixelsY / dy;
  Update();
}

void TVevozAdView::SetScaleX(double Value) {
  if (Value == fScaleX) return;
  fScaleX = Value;
  Invalidate();
}

void TVevozAdView::SetScaleY(double Value) {
  if (Value == fScaleY) return;
  fScaleY = Value;
  Invalidate();
}

void TVevozAdView::DropFiles(const std::vector<std::string>& Files) {
  if (!fAllowDrop || Files.empty()) return;
  // Without a handler the file is loaded; a handler can refuse it. Just the first of several
  // dropped files is offered and loaded.
  bool allow = true;
  if (OnDropFile) OnDropFile(this, Files.front(), allow);
  if (allow) IO()->LoadFromFile(Files.front());
}
