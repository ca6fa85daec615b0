// TVevozAdProc and effect descriptions: the effects dialog on the selection (DoPreviews) and the
// application of stored descriptions without a dialog (ApplyPreviews).
#include <utility>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "components/effect_engine.h"
#include "components/component_services.h"
#include "components/effects_chain.h"
#include "components/previews_dialog.h"
#include "components/proc_preview_state.h"
#include "components/vevozad_proc.h"
#include "core/message_words.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "processing/image_effect.h"

namespace {

// One value of the placement: given, else kept (96-dpi units), else none (-1).
int32_t placeValue(int32_t Given, int32_t Kept, double S, int32_t Least) {
  if (Given >= Least) return Given;
  if (Kept >= Least) return int32_t(IERound(S * Kept));
  return -1;
}

const TIEPreviewsDialogRunner& PreviewsRunner() {
  return IERequireProgramDialog(IEComponentServices().PreviewsDialog, "The effects dialog", "PreviewsDialog");
}

}  // namespace

bool IERunPreviewsDialog(TIEPreviewsDialogCall& Call) {
  return PreviewsRunner()(Call);
}

TIEPreviewsPlacement IEPreviewsFormPlacement(double S, const TIEPreviewsDialogCall& Call) {
  TIEPreviewsPlacement p;
  const TIEImageEffect* kept = Call.Params;
  p.Width = placeValue(Call.FormWidth, kept ? kept->DialogWidth : -1, S, 1);
  p.Height = placeValue(Call.FormHeight, kept ? kept->DialogHeight : -1, S, 1);
  if (p.Width < 0) {
    p.Width = int32_t(IETrunc(S * 619));
    p.ClientWidth = true;
  }
  if (p.Height < 0) {
    p.Height = int32_t(IETrunc(S * 462));
    p.ClientHeight = true;
  }
  if (Call.FormLeft >= 0 || Call.FormTop >= 0) {
    p.Left = Call.FormLeft;
    p.Top = Call.FormTop;
  } else if (kept && kept->DialogLeft > -1 && kept->DialogTop > -1) {
    p.Left = int32_t(IERound(S * kept->DialogLeft));
    p.Top = int32_t(IERound(S * kept->DialogTop));
  } else {
    p.Centre = true;
  }
  return p;
}

void IEStorePreviewsFormPlacement(double S, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                                  bool KeepPlace, TIEImageEffect* Params) {
  if (!Params || S <= 0) return;
  Params->DialogWidth = int32_t(IERound(Width / S));
  Params->DialogHeight = int32_t(IERound(Height / S));
  if (KeepPlace) return;
  Params->DialogLeft = int32_t(IERound(Left / S));
  Params->DialogTop = int32_t(IERound(Top / S));
}

bool TVevozAdProc::DoPreviews(TPreviewEffects pe, bool IsResizeable, int32_t FormWidth, int32_t FormHeight,
                              int32_t FormLeft, int32_t FormTop) {
  return RunPreviewsDialog(pe, IsResizeable, FormWidth, FormHeight, FormLeft, FormTop, true, *IPDialogParams());
}

bool TVevozAdProc::DoPreviews(TPreviewEffects pe, TIEImageEffect& Dest) {
  TIEImageEffect* kept = IPDialogParams();
  if (Dest.DialogLeft == -1) Dest.DialogLeft = kept->DialogLeft;
  if (Dest.DialogTop == -1) Dest.DialogTop = kept->DialogTop;
  if (Dest.DialogWidth == -1) Dest.DialogWidth = kept->DialogWidth;
  if (Dest.DialogHeight == -1) Dest.DialogHeight = kept->DialogHeight;
  const bool result = RunPreviewsDialog(pe, true, -1, -1, -1, -1, false, Dest);
  // The next dialog opens where this one was closed.
  kept->DialogLeft = Dest.DialogLeft;
  kept->DialogTop = Dest.DialogTop;
  kept->DialogWidth = Dest.DialogWidth;
  kept->DialogHeight = Dest.DialogHeight;
  return result;
}

bool TVevozAdProc::RunPreviewsDialog(TPreviewEffects pe, bool IsResizeable, int32_t FormWidth, int32_t FormHeight,
                                     int32_t FormLeft, int32_t FormTop, bool ApplyResult, TIEImageEffect& Params) {
  CheckBitmapAvailable();
  // Nothing is prepared when the program provides no dialog.
  PreviewsRunner();
  if (pe.Empty()) pe = TPreviewEffects{peAll};
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return false;
  if (fIEBitmap->Width() < 2 && fIEBitmap->Height() < 2) return false;
  int32_t x1, y1, x2, y2;
  TIEMask* mask = nullptr;
  GetReSel(x1, y1, x2, y2, mask);

  SetProgressTask(ietProcessing);
  // The dialog works on a copy of the selection's box: 24-bit, or at the picture's own depth when
  // that has more than a byte a sample (the dialog previews it through a 24-bit copy).
  TIEBitmap source;
  source.Allocate(x2 - x1, y2 - y1, fIEBitmap->PixelFormat());
  fIEBitmap->CopyRectTo(&source, x1, y1, 0, 0, x2 - x1, y2 - y1, true);
  if (!IEEffectKeepsDepth(source.PixelFormat()))
    TVevozAdProc::CreateFromBitmap(&source)->PrepareIEBitmap(TIEPixelFormatSet{ie24RGB}, true);

  TIEPreviewsDialogCall call;
  call.Proc = this;
  call.Effects = pe;
  call.IsResizeable = IsResizeable;
  call.FormWidth = FormWidth;
  call.FormHeight = FormHeight;
  call.FormLeft = FormLeft;
  call.FormTop = FormTop;
  call.Params = &Params;
  call.Source = &source;
  call.View = fVevozAdView;
  bool result = false;
  try {
    result = IERunPreviewsDialog(call);
    if (result) AcceptPreviews(call, ApplyResult, x1, y1, x2, y2, mask);
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return result;
}

void TVevozAdProc::AcceptPreviews(const TIEPreviewsDialogCall& Call, bool ApplyResult, int32_t x1, int32_t y1,
                                  int32_t x2, int32_t y2, TIEMask* mask) {
  if (Call.DefaultLockPreview)
    fPreviews->PreviewsParams.Include(prppDefaultLockPreview);
  else
    fPreviews->PreviewsParams.Exclude(prppDefaultLockPreview);
  Call.Params->Operation = Call.ActiveEffect;
  Call.Params->Enabled = true;
  if (!ApplyResult) return;
  if (fAutoUndo) SaveUndo(Call.UndoCaption, ieuImage, true, 0);
  // The result is in the format the dialog worked in: the picture's own when it keeps its depth.
  if (!IEEffectKeepsDepth(fIEBitmap->PixelFormat())) PrepareIEBitmap(TIEPixelFormatSet{ie24RGB}, true);
  TIEBitmap* result = Call.Source;
  if (result->PixelFormat() != fIEBitmap->PixelFormat()) result->SetPixelFormat(fIEBitmap->PixelFormat());
  // A crop's result is the new picture, also when it was cut from a selection's box.
  const bool reshaped = Call.ActiveEffect == peCrop;
  if (!reshaped && mask && !mask->IsEmpty()) {
    // Only the selected pixels change; a feathered edge blends.
    mask->CopyIEBitmap(fIEBitmap, result, false, true, false);
  } else if (!reshaped && result->Width() == x2 - x1 && result->Height() == y2 - y1 &&
             (x2 - x1 != fIEBitmap->Width() || y2 - y1 != fIEBitmap->Height())) {
    // A rectangle without mask: the result goes back into it, the image keeps its size.
    result->CopyRectTo(fIEBitmap, 0, 0, x1, y1, x2 - x1, y2 - y1, true);
  } else {
    // The whole image, a crop, or a page that changed the size: the image becomes the result.
    fIEBitmap->Allocate(result->Width(), result->Height(), fIEBitmap->PixelFormat());
    result->CopyRectTo(fIEBitmap, 0, 0, 0, 0, result->Width(), result->Height(), true);
    if (TIEBitmap* alpha = fIEBitmap->AlphaChannelOpt()) alpha->SyncFull();
  }
  Update();
}

std::string TVevozAdProc::ApplyPreviews(TObject* Dest, TIEImageEffect* SourceParams) {
  TIEBitmap* target = PreviewsTarget(Dest);
  TIEImageEffect* effect = SourceParams ? SourceParams : IPDialogParams();
  std::string result;
  const bool own = fAutoUndo && target == fIEBitmap;
  if (own) SaveUndo(LookupMessageWord(IEMsg_ImageEffects), ieuImage, true, 0);
  TProgressRec progress;
  progress.OnProgress = OnProgress;
  progress.Sender = this;
  if (ApplyEffectToBitmap(target, effect, progress)) result = effect->Description(true);
  FinishPreviews(own, result);
  return result;
}

std::string TVevozAdProc::ApplyPreviews(TObject* Dest, TIEImageEffectsList* SourceParamsList) {
  if (!SourceParamsList) IERaise(IEERR_INVALID_SOURCE, 0);
  TIEBitmap* target = PreviewsTarget(Dest);
  std::string result;
  const bool own = fAutoUndo && target == fIEBitmap;
  if (own) SaveUndo(LookupMessageWord(IEMsg_ImageEffects), ieuImage, true, 0);
  TProgressRec progress;
  const int32_t count = SourceParamsList->Count();
  for (int32_t i = 0; i < count; ++i) {
    if (OnProgress) OnProgress(this, int32_t((int64_t(i) * 200 + count) / (2 * int64_t(count))));
    TIEImageEffect* item = SourceParamsList->GetItem(i);
    if (!item->Enabled || !ApplyEffectToBitmap(target, item, progress)) continue;
    if (!result.empty()) result += ", ";
    result += item->Description(true);
  }
  FinishPreviews(own, result);
  return result;
}

// Dest, else the attached view's current bitmap, else the component's bitmap.
TIEBitmap* TVevozAdProc::PreviewsTarget(TObject* Dest) {
  if (!Dest) return fVevozAdView ? fVevozAdView->GetIEBitmap() : fIEBitmap;
  if (auto* bmp = dynamic_cast<TIEBitmap*>(Dest)) return bmp;
  if (auto* view = dynamic_cast<TIEAttachedView*>(Dest)) return view->GetIEBitmap();
  IERaise(IEERR_INVALID_DESTINATION, 0);
}

void TVevozAdProc::FinishPreviews(bool OwnUndo, const std::string& Log) {
  if (OwnUndo && !Log.empty() && UndoCount() > 0) SetUndoCaptions(0, Log);
  Update();
  DoFinishWork();
}
