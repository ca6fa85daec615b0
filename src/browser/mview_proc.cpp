// The thumbnail view's processing component and the bitmap it works on (a copy of the selected
// image, stored back after each edit), the undo of edited thumbnails, and the saving of one image.
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "components/vevozad_proc.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "platform/rtl/errors.h"

TVevozAdIO* TIECustomMView::ViewIO() {
  if (!fVevozAdIO) {
    fVevozAdIO = std::make_unique<TVevozAdIO>();
    fVevozAdIO->OnAcquireBitmap = [this](TObject* Sender, TIEBitmap* Bitmap, int32_t DpiX, int32_t DpiY,
                                         bool& Handled) {
      if (OnAcquireBitmap) OnAcquireBitmap(Sender, Bitmap, DpiX, DpiY, Handled);
    };
  }
  return fVevozAdIO.get();
}

void TIECustomMView::FetchSelectedBitmap() {
  // The bitmap keeps its address: the processing component holds on to it.
  if (!fSelectedBitmap) fSelectedBitmap = std::make_unique<TIEBitmap>();
  fSelectedBitmapIdx = fSel.SelectedImage;
  TIEBitmap* b = Info(fSel.SelectedImage) ? GetTIEBitmap(fSel.SelectedImage, false) : nullptr;
  if (!b) {
    // Nothing stored for the image: no picture of another image may stay behind.
    fSelectedBitmap->FreeImage(true);
    return;
  }
  try {
    fSelectedBitmap->Assign(b);
  } catch (...) {
    ReleaseBitmap(fSel.SelectedImage, false);
    throw;
  }
  ReleaseBitmap(fSel.SelectedImage, false);
}

TIEBitmap* TIECustomMView::IEBitmap() {
  if (!Info(fSel.SelectedImage)) return nullptr;
  if (!fSelectedBitmap || fSelectedBitmapIdx != fSel.SelectedImage) FetchSelectedBitmap();
  return fSelectedBitmap.get();
}

TBitmap* TIECustomMView::Bitmap() {
  TIEBitmap* b = IEBitmap();
  return b ? b->VclBitmap() : nullptr;
}

void TIECustomMView::ImageChange(int32_t ChangeSource) {
  // An operation of the processing component, or a paste into the bitmap. Reads come from the
  // list itself and undo restores through ProcUndoRedo.
  if (ChangeSource != iechgProcessing && ChangeSource != iechgLayers) return;
  if (!fSelectedBitmap || fSelectedBitmap->IsEmpty() || !Info(fSelectedBitmapIdx)) return;
  TIEBitmap* stored = GetTIEBitmap(fSelectedBitmapIdx, false);
  if (!stored) return;
  try {
    stored->Assign(fSelectedBitmap.get());
  } catch (...) {
    ReleaseBitmap(fSelectedBitmapIdx, false);
    throw;
  }
  ReleaseBitmap(fSelectedBitmapIdx, true);
  UpdateEx(true, false);
}

TVevozAdProc* TIECustomMView::Proc() {
  if (fSel.SelectedImage < 0 && ImageCount() > 0) SetSelectedImage(0);
  if (!fProc) {
    fProc = std::make_unique<TVevozAdProc>(this);
    fProc->OnProgress = [this](TObject* Sender, int32_t Per) {
      if (OnProgress) OnProgress(Sender, Per);
    };
    fProc->OnFinishWork = [this](TObject* Sender) {
      if (OnFinishWork) OnFinishWork(Sender);
    };
    fProc->OnUndoRedo = [this](TObject* Sender, bool bIsUndo, TIEUndoSource Source, TObject* UndoObj,
                               int32_t iIndex, bool& Handled) {
      ProcUndoRedo(Sender, bIsUndo, Source, UndoObj, iIndex, Handled);
    };
  }
  fProc->SetIE_MViewIndex(fSel.SelectedImage);
  // The operation starts from the image as the list holds it now.
  if (Info(fSel.SelectedImage)) FetchSelectedBitmap();
  if (fProc->AttachedVevozAd() != this || fProc->IEBitmap() != IEBitmap()) {
    fProc->SetAttachedVevozAd(nullptr);
    fProc->SetAttachedVevozAd(this);
  }
  return fProc.get();
}

void TIECustomMView::ProcUndoRedo(TObject* Sender, bool bIsUndo, TIEUndoSource Source, TObject* UndoObj,
                                  int32_t iIndex, bool& Handled) {
  if (Source != ieuImage || iIndex < 0) return;
  if (OnUndoRedo) {
    OnUndoRedo(Sender, bIsUndo, Source, UndoObj, iIndex, Handled);
    if (Handled) return;
  }
  Handled = true;
  auto* saved = dynamic_cast<TIEBitmap*>(UndoObj);
  if (!saved || !Info(iIndex)) return;
  if (iIndex == fSel.SelectedImage && IEBitmap()) fSelectedBitmap->Assign(saved);
  TIEBitmap* stored = GetTIEBitmap(iIndex, false);
  if (stored) {
    try {
      stored->Assign(saved);
    } catch (...) {
      ReleaseBitmap(iIndex, false);
      throw;
    }
    ReleaseBitmap(iIndex, true);
  }
  UpdateEx(true, false);
}

namespace {

// Hands the full picture of an image to the view's I/O component for one save, with the
// parameters the collection keeps for it, and takes it back unchanged.
template <typename F>
void SaveImageThrough(TIECustomMView* View, TVevozAdIO* IO, TVevozAdMIO* MIO, int32_t idx, F&& Save) {
  if (idx < 0 || idx >= View->ImageCount()) throw EIEException("Index out of bounds (" + std::to_string(idx) + ")");
  TIEBitmap* full = View->GetTIEBitmap(idx, true);
  if (!full) throw EIEException("Bitmap is unavailable");
  struct TGiveBack {
    TIECustomMView* V;
    TVevozAdIO* IO;
    int32_t Idx;
    ~TGiveBack() {
      IO->SetAttachedIEBitmap(nullptr);
      V->ReleaseBitmap(Idx, false);
    }
  } giveBack{View, IO, idx};
  if (TIOParams* p = MIO->GetParams(idx)) IO->Params()->Assign(p);
  IO->SetAttachedIEBitmap(full);
  IO->SetAborting(false);
  Save();
  // A save that failed is not passed over in silence.
  if (IO->Aborting())
    throw EIEException(IO->LastError().empty() ? std::string("The image could not be saved") : IO->LastError());
}

}  // namespace

void TIECustomMView::GetImageToFile(int32_t idx, const std::string& FileName) {
  TVevozAdIO* io = ViewIO();
  SaveImageThrough(this, io, MIO(), idx, [&] { io->SaveToFile(FileName, iofUnknown); });
}

void TIECustomMView::GetImageToStream(int32_t idx, TStream* Stream, int32_t ImageFormat) {
  TVevozAdIO* io = ViewIO();
  SaveImageThrough(this, io, MIO(), idx, [&] { io->SaveToStream(Stream, ImageFormat); });
}
