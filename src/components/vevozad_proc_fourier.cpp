// TVevozAdProc's Fourier transform commands.
#include <memory>

#include "components/vevozad_proc.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "processing/fourier_image.h"
#include "platform/rtl/rounding.h"
#include "processing/resample_fast.h"

namespace {

// Takes images into the frequency domain and back. FTCreateImage hands the caller a transform
// object to own, and FTDisplayFrom and FTConvertFrom write from such an object into the current
// image. FTClearZone needs no object from outside: it builds a transform, clears a zone in it and
// rebuilds the pixels in one go.
const TIEPixelFormatSet k24{ie24RGB};

} // namespace

std::unique_ptr<TIEFtImage> TVevozAdProc::FTCreateImage(TIEFtImageType ImageType, int32_t NewWidth, int32_t NewHeight) {
  // A conversion to 24 bit changes the image: undoably.
  if (!PrepareConverted(k24, LookupMessageWord(IEMsg_ConvertTo24bit), 28)) return nullptr;
  TIEBitmap* source = fIEBitmap;
  std::unique_ptr<TIEBitmap> stretched;
  if (NewWidth >= 0 || NewHeight >= 0) {
    const int32_t w = fIEBitmap->Width(), h = fIEBitmap->Height();
    if (w < 1 || h < 1) return nullptr;
    // A negative side follows from the other in proportion: an 800 x 600 image with NewWidth 400
    // and NewHeight -1 gets 600 * 400 / 800 = 300.
    if (NewWidth < 0)
      NewWidth = int32_t(int64_t(w) * NewHeight / h);
    else if (NewHeight < 0)
      NewHeight = int32_t(int64_t(h) * NewWidth / w);
    if (NewWidth < 1 || NewHeight < 1) return nullptr;
    stretched = std::make_unique<TIEBitmap>(NewWidth, NewHeight, fIEBitmap->PixelFormat());
    _IENearestStretch(fIEBitmap, stretched.get(), nullptr, TIEProgressEvent());
    source = stretched.get();
  }
  SetProgressTask(ietAnalysis);
  auto ft = std::make_unique<TIEFtImage>();
  ft->SetOnProgress(OnProgress);
  ft->BuildFT(source, ImageType);
  DoFinishWork();
  if (ft->Imagetype() == ieitUnknown) return nullptr;
  return ft;
}

void TVevozAdProc::FTDisplayFrom(TIEFtImage* ft) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true) || !ft) return;
  ft->GetFTImage(fIEBitmap);
  Update();
  DoFinishWork();
}

void TVevozAdProc::FTConvertFrom(TIEFtImage* ft) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true) || !ft) return;
  ft->BuildBitmap(fIEBitmap);
  Update();
  DoFinishWork();
}

void TVevozAdProc::FTClearZone(int32_t tx1, int32_t ty1, int32_t tx2, int32_t ty2, bool GrayScale) {
  RunFramed(k24, IEMsg_FtClearZone, 50, [&](TIEBitmap* proc, TIEMask*, const TRect&) {
    TIEFtImage ft;
    ft.SetOnProgress(OnProgress);
    ft.BuildFT(proc, GrayScale ? ieitGrayscale : ieitRGB);
    if (ft.Imagetype() == ieitUnknown) return;
    int32_t pw = 0, ph = 0, preview = 0;
    TIEFtImage::CalcSuitableSourceSize(proc->Width(), proc->Height(), pw, ph);
    TIEFtImage::CalcFFTImageSize(pw, ph, preview);
    // The zone is given in pixels of the preview size, so it is scaled to the transform's own
    // width: with 512 against a preview of 1024, r is 0.5 and tx1 = 101 becomes 50.
    const double r = double(ft.ComplexWidth()) / preview;
    ft.ClearZone(int32_t(IETrunc(tx1 * r)), int32_t(IETrunc(ty1 * r)), int32_t(IETrunc(tx2 * r)),
                 int32_t(IETrunc(ty2 * r)), 0, 0);
    ft.BuildBitmap(proc);
  });
}
