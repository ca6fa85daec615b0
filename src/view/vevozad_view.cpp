#include "view/vevozad_view.h"

#include <algorithm>
#include <climits>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "components/effects_chain.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "layers/image_layer.h"
#include "layers/layer.h"
#include "platform/gui/canvas.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/string_list.h"
#include "view/user_interaction.h"
#include "view/view_fitting.h"
#include "view/view_menus.h"
#include "view/view_navigator.h"
#include "view/view_overlay.h"
#include "view/view_playback.h"
#include "view/view_render_cache.h"
#include "view/view_text_editing.h"

TVevozAdView::TVevozAdView()
    : fText(std::make_unique<TIELayerTextEditing>(*this)), fFit(std::make_unique<TIEViewFitting>(*this)),
      fRender(std::make_unique<TIEViewRenderCache>()), fNav(std::make_unique<TIEViewNavigator>(*this)),
      fOverlay(std::make_unique<TIEViewOverlay>(*this)), fMenus(std::make_unique<TIEViewMenus>()),
      fPlay(std::make_unique<TIEViewPlayback>()) {
  fStack.Options = TIELayerOptions{loAllowMultiSelect, loAutoUndoChangesByUser, loAutoPromptForImage,
                                  loAutoFixBorders, loKeyboardShortcuts, loResizeOnRotate, loDragSelection,
                                  loSwapBackgroundProps, loShowRichTextToolbar, loAllowReturnsInRichText,
                                  loShowRotationGrip, loCtrlClickToCopy, loEdgeSmoothing};
  auto layer0 = std::make_unique<TIEImageLayer>(this, nullptr, false);
  layer0->fVisibleBox = false;
  layer0->fLocked = true;
  fIEBitmap = layer0->Bitmap();
  fStack.Layers.push_back(std::move(layer0));
  fStack.Current = 0;
  fIEBitmapValid = true;
  RefreshLayersRect();
  IELoadViewCursorsOnce();
  // The two layer tools head the tool list (only the navigation buttons go before them).
  fTools.LayerCreate = static_cast<TIELayerCreateInteraction*>(
      AddUserInteraction(std::make_unique<TIELayerCreateInteraction>(this)));
  fTools.LayerPoints = static_cast<TIELayerPointsInteraction*>(
      AddUserInteraction(std::make_unique<TIELayerPointsInteraction>(this)));
}

TVevozAdView::~TVevozAdView() {
  // The bitmap layers without a cache of their own are drawn into keeps the size of the largest
  // layer ever drawn: it is given back with the view (the next paint of any view makes it anew).
  IEFreeSharedLayerBitmap();
  // The tools go first: they may still look at the view.
  fTools.List.clear();
  // A load on the worker writes into the background layer: it ends first.
  if (fIO) fIO->WaitThreads(true);
  fPlay->PostFrames.clear();
  fNav->Unlink();
  fPlay->PlayTimer.reset();
  fPlay->Transition.reset();
  // The components let go of the view first, then the layers go.
  fIO.reset();
  fProc.reset();
  fStack.Layers.clear();
}

TVevozAdIO* TVevozAdView::IO() {
  if (!fIO) {
    fIO = std::make_unique<TVevozAdIO>(this);
    fIO->SetAttachedVevozAd(this);
    // Handlers set on the view before the component existed reach it too.
    fIO->OnProgress = fOnProgress;
    fIO->OnFinishWork = fOnFinishWork;
    fIO->OnAcquireBitmap = fOnAcquireBitmap;
    fIO->OnPrintPage = fOnPrintPage;
  }
  return fIO.get();
}

TVevozAdProc* TVevozAdView::Proc() {
  if (!fProc) {
    fProc = std::make_unique<TVevozAdProc>(this);
    fProc->SetAttachedVevozAd(this);
    fProc->OnProgress = fOnProgress;
    fProc->OnFinishWork = fOnFinishWork;
    fProc->OnSaveUndo = fOnSaveUndo;
    fProc->OnUndoRedo = fOnUndoRedo;
  }
  return fProc.get();
}

bool TVevozAdView::Modified() const {
  return (fProc && !fProc->IsSavedState()) || (fIEBitmap && fIEBitmap->Modified());
}

void TVevozAdView::SetModified(bool Value) {
  if (Value) {
    Proc()->NoteChange();
    return;
  }
  if (fProc) fProc->MarkSavedState();
  forgetBitmapWrites();
}

void TVevozAdView::forgetBitmapWrites() {
  for (auto& l : fStack.Layers)
    if (l->Kind() == ielkImage)
      if (TIEBitmap* b = l->GetBitmap()) b->SetModified(false);
  if (fIEBitmap) fIEBitmap->SetModified(false);
}

void TVevozAdView::MessageReceived(uint32_t Msg, intptr_t WParam, intptr_t LParam) {
  if (Msg == IEViewMsgIORefresh) {
    fUpdateReason = ieurIO;
    // Update waits for the worker, whose load has already said whether the view holds changes
    // (TVevozAdIO::ClearModified): the notice of the loaded image changes nothing of that.
    Update();
    ImageChange(iechgRead);
    return;
  }
  if (Msg == IEViewMsgTextEditor) return fText->RunPending();
  MessageReceivedBehaviour(Msg, WParam, LParam);
}

bool TVevozAdView::IsIEBitmapValid(bool ForceImage) {
  if (ForceImage) WaitForImageReady();
  return fIEBitmapValid;
}

void TVevozAdView::IE_SetBitmap(TIEBitmap* Bmp, TIEBitmap* CheckBmp) {
  if (fIEBitmap == CheckBmp) fIEBitmap = Bmp;
}

int32_t TVevozAdView::IEBitmap_Width() const {
  if (fIEBitmapValid && fIEBitmap) return fIEBitmap->Width();
  if (TIELayer* l = CurrentLayer()) return l->Width();
  return 0;
}

int32_t TVevozAdView::IEBitmap_Height() const {
  if (fIEBitmapValid && fIEBitmap) return fIEBitmap->Height();
  if (TIELayer* l = CurrentLayer()) return l->Height();
  return 0;
}

// ---- Update and locks ----

void TVevozAdView::RefreshLayersRect() {
  if (fStack.Layers.empty()) {
    fMapping.SetLayersRect(TIERectangle{});
    return;
  }
  if (fStack.Options.Contains(loDynamicCanvas)) {
    fMapping.SetLayersRect(LayersRect(false, false));
  } else {
    TIELayer* l0 = fStack.Layers[0].get();
    TIEBitmap* b = l0->GetBitmap();
    fMapping.SetLayersRect(TIERectangle{0, 0, b ? b->Width() : l0->Width(), b ? b->Height() : l0->Height()});
  }
}

void TVevozAdView::Update() {
  if (fUpdateLocked > 0) return;
  if (fStack.PendingChange) {
    fStack.PendingChange = false;
    ImageChange(iechgLayers);
  }
  // An image loading on the worker is read only once it is complete.
  WaitForImageReady();
  fIsUpdating = true;
  if (fIEBitmapValid && fIEBitmap && fIEBitmap->EffectsChain_Enabled()) fIEBitmap->EffectsChain()->Update(false);
  for (auto& l : fStack.Layers) {
    l->IE_CachedLayerMask.reset();
    l->Update();
  }
  RefreshLayersRect();
  if (fIEBitmapValid && fIEBitmap && fIEBitmap->AlphaChannelOpt()) {
    // An alpha channel left at another size (the picture was resized under it) starts opaque.
    TIEBitmap* a = fIEBitmap->AlphaChannelOpt();
    if (a->Width() != fIEBitmap->Width() || a->Height() != fIEBitmap->Height()) {
      a->Allocate(fIEBitmap->Width(), fIEBitmap->Height(), ie8g);
      a->Fill(255.0);
      a->SetFull(true);
    }
  }
  bool autoZoomed = false;
  if (double z = 0; fFit->AutoFitZoom(fText->EditingLayer >= 0, z)) {
    const double oldX = ZoomX(), oldY = ZoomY();
    SetZoomKeepingCenter(ssBoth, z);
    UpdateVisibleRect();
    autoZoomed = ZoomX() != oldX || ZoomY() != oldY;
  }
  const bool offScreen = fDisplayOptions.Contains(iedoPaintWhenOffScreen);
  if (HandleAllocated() || offScreen) {
    // The rulers' areas (their sizes may have changed) come off the image area first.
    RulerParams()->Update(false);
    int32_t maxX, maxY;
    GetMaxViewXY(maxX, maxY);
    if (ViewX() > maxX) fMapping.SetViewX(maxX);
    if (ViewY() > maxY) fMapping.SetViewY(maxY);
    const int32_t cw = ClientW(), ch = ClientH();
    auto bar = [&](TScrollStyle kind, int32_t max, int32_t client, int32_t view) {
      if (max > 0) {
        const double ratio = double(client + max) / 65535;
        if (kind == ssHorizontal) fMapping.SetRXScroll(ratio);
        else fMapping.SetRYScroll(ratio);
        SetScrollBarState(kind, true, client / ratio, view / ratio);
      } else if (fScrollBarsAlwaysVisible) {
        SetScrollBarState(kind, false, 0, 0);
      } else {
        ShowScrollBars(kind, false);
      }
    };
    if (fScrollBars == ssHorizontal || fScrollBars == ssBoth) bar(ssHorizontal, maxX, cw, ViewX());
    if (fScrollBars == ssVertical || fScrollBars == ssBoth) bar(ssVertical, maxY, ch, ViewY());
    CalcImagePlacement();
    UpdateVisibleRect();
    fRender->UpdateBackBuffer = fRender->FullUpdateRequest = true;
    if (!fBlockPaint) Invalidate();
  }
  fUpdateReason = ieurDefault;
  fIsUpdating = false;
  // A zoom the automatic fit chose is a view change like any other.
  if (autoZoomed) DoViewChange(1);
}

bool TVevozAdView::IsEmpty(bool QuickCheck) {
  if (!fIEBitmapValid || !fIEBitmap) return true;
  if (QuickCheck) return fIEBitmap->Width() < 2 && fIEBitmap->Height() < 2;
  if (fImageHasContent && fStack.Current == 0) return false;
  if (fIEBitmap->Width() >= 2 && fIEBitmap->Height() >= 2 && fIEBitmap->Modified()) return false;
  return fIEBitmap->IsBlank();
}

void TVevozAdView::Clear() {
  if (fIEBitmapValid && fIEBitmap) {
    fIEBitmap->Fill(double(fBackground));
    fIEBitmap->RemoveAlphaChannel(false);
  }
  Update();
  ImageChange(iechgImage);
}

void TVevozAdView::Blank() {
  // Nothing may go on showing frames or a transition over the emptied image.
  SetPlaying(false);
  AbortTransition();
  if (fIEBitmapValid && fIEBitmap) {
    fIEBitmap->Allocate(1, 1, fIEBitmap->PixelFormat() == ieNull ? ie24RGB : fIEBitmap->PixelFormat());
  }
  Clear();
  fImageHasContent = false;
}

void TVevozAdView::ClearAll() {
  LockUpdate();
  LayersClear(true);
  Blank();
  UnlockUpdate();
}

bool TVevozAdView::IsEmpty2() { return IsEmpty(false); }

void TVevozAdView::UpdateNoPaint() {
  const bool saved = fBlockPaint;
  fBlockPaint = true;
  Update();
  fBlockPaint = saved;
}

void TVevozAdView::DrawTo(TCanvas* Canvas) {
  TIEBitmap* back = fRender->BackBuffer.get();
  if (!Canvas || !back || RW() <= 0 || RH() <= 0) return;
  TIEBitmap part(RW(), RH(), ie24RGB);
  DrawTo(&part);
  Canvas->Draw(0, 0, part.VclBitmap());
}

void TVevozAdView::DrawTo(TIEBitmap* Dest) {
  if (!Dest) return;
  TIEBitmap* back = fRender->BackBuffer.get();
  const int32_t w = std::max(RW(), 0), h = std::max(RH(), 0);
  Dest->Allocate(w, h, ie24RGB);
  if (!back || w == 0 || h == 0) return;
  // The image area as the last paint composed it; what lies outside the buffer stays black.
  Dest->Fill(0.0);
  const int32_t x1 = std::max(OffX(), 0), y1 = std::max(OffY(), 0);
  const int32_t x2 = std::min(OffX() + w, back->Width()), y2 = std::min(OffY() + h, back->Height());
  if (x2 > x1 && y2 > y1) back->CopyRectTo(Dest, x1, y1, x1 - OffX(), y1 - OffY(), x2 - x1, y2 - y1);
}

void TVevozAdView::SetZoneCursor(TIECursorShape Value) {
  fInteract.ZoneCursor = Value;
  IE_SetCurrentZoneCursor(iecsDefault, 0, 0, nullptr);
}

int32_t TVevozAdView::ZoneCursorSize() const { return fInteract.ZoneCursorSizeCode(); }

void TVevozAdView::SetZoneCursorSize(int32_t Value) {
  fInteract.SetZoneCursorSizeCode(Value);
  IE_SetCurrentZoneCursor(iecsDefault, 0, 0, nullptr);
}

void TVevozAdView::SetViewStable(bool Stable) {
  if (!Stable) fRender->Unsettle(ZoomX() == 100 && ZoomY() == 100);
  else if (fRender->Settle()) Update();
}

int32_t TVevozAdView::UnlockPaint() {
  if (fLockPaint > 0) --fLockPaint;
  if (fLockPaint == 0) Update();
  return fLockPaint;
}

int32_t TVevozAdView::NPUnlockPaint() {
  if (fLockPaint > 0) --fLockPaint;
  return fLockPaint;
}

void TVevozAdView::UnlockUpdate() {
  if (fUpdateLocked > 0) --fUpdateLocked;
  if (fUpdateLocked == 0) Update();
}

void TVevozAdView::ImageChange(int32_t ChangeSource) {
  // A layer tool's own work in progress is no change of the image yet.
  if (ChangeSource == iechgLayers && layerToolsBusy()) return;
  // Whoever changed the image, by code or by hand, left something to save: the undo store counts
  // the change, unless its entry or its undo step did already; a read leaves nothing to save (the
  // load that follows it says whether the view holds changes: TVevozAdIO::ClearModified). The
  // bitmaps' own flags are counted with it.
  if (ChangeSource != iechgRead) Proc()->NoteImageChange(ChangeSource);
  forgetBitmapWrites();
  fRender->NeedUpdateLiveBackground = true;
  // A new or edited image is the chain's new base.
  if ((ChangeSource == iechgRead || ChangeSource == iechgProcessing) && fIEBitmap &&
      fIEBitmap->EffectsChain_Enabled())
    fIEBitmap->EffectsChain()->IE_Reset(false);
  // A new picture is fitted again; the frames of one that plays keep the zoom the user chose.
  if (ChangeSource == iechgRead && !fPlay->Playing) fFit->TempDisableAutoFit = false;
  if (OnImageChange) OnImageChange(this);
  if (OnImageChangeEx) OnImageChangeEx(this, ChangeSource);
  toolsImageChanged();
  // A frame shown (or changed) is shown for its whole delay.
  if (fPlay->Playing) startPlayTimer();
  // The view holds an image of its own once the background changed, unless only the view's own
  // settings were being shown.
  if (!fImageHasContent && fUpdateReason != ieurComponentStuffChanged && fStack.Current == 0)
    fImageHasContent = true;
  // Listeners that show the layers (the layers panel) read them again.
  CallBitmapChangeEvents(iectImageChange);
}

void TVevozAdView::Resize() {
  TIEView::Resize();
  Update();
}

void TVevozAdView::MouseWheelScroll(int32_t Direction, int32_t X, int32_t Y) { DoMouseWheelAction(Direction, X, Y); }
