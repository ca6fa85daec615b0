// TVevozAdMIO: the frame-by-frame loading that every native loader shares, and the loaders of
// TIFF, GIF (each frame composed as a player shows it), ICO, CUR, DCX and DICOM.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "io/multi_bitmap.h"
#include "codecs/extra/dicom.h"
#include "codecs/gif.h"
#include "codecs/ico.h"
#include "codecs/pcx.h"
#include "codecs/tiff.h"
#include "core/image_size_limit.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "io/gif_frame_reader.h"
#include "io/io_params.h"
#include "components/frame_load_room.h"
#include "components/vevozad_io_internal.h"
#include "components/vevozad_mio.h"
#include "components/vevozad_mio_internal.h"
#include "platform/rtl/errors.h"

namespace {

// "TIFF Image", the name of a format in the reasons.
std::string FormatName(int32_t Id) {
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(Id);
  return info ? info->FullName : "File type " + std::to_string(Id);
}

// "TIFF Image: frame 2 holds no image".
std::string FrameReason(int32_t Id, int32_t Frame, const char* What) {
  return FormatName(Id) + ": frame " + std::to_string(Frame) + " " + What;
}

} // namespace

// The start and end of a load: the progress records, the finish notification (also when an
// exception leaves the loader, which then also sets Aborting).
class TVevozAdMIO::TLoadFrame {
public:
  explicit TLoadFrame(TVevozAdMIO* MIO, TIETask Task = ietLoading) : fMIO(MIO) {
    MIO->LockPaint();
    MIO->SetProgressTask(Task);
    Rec = IEInitProgressRec(MIO, MIO->OnProgress, MIO->fAborting);
  }
  ~TLoadFrame() {
    if (!fDone) {
      fMIO->fAborting = true;
      try {
        End();
      } catch (...) {
        // A failing notification cannot be reported while the first exception travels.
      }
    }
  }
  TLoadFrame(const TLoadFrame&) = delete;
  TLoadFrame& operator=(const TLoadFrame&) = delete;
  void End() {
    fDone = true;
    fMIO->Update();
    if (fMIO->fIEMBitmap) fMIO->fIEMBitmap->SetModified(false);
    fMIO->UnlockPaint();
    fMIO->DoFinishWork();
  }
  TProgressRec Rec;

private:
  TVevozAdMIO* fMIO;
  bool fDone = false;
};

bool TVevozAdMIO::LoadFrames(TStream* Stream, const TFrameSource& Source) {
  fAborting = false;
  fLastError.Clear();
  if (!HasContainer()) {
    fLastError.Note("There is no image collection to load into");
    return false;
  }
  TLoadFrame frame(this);
  const int64_t start = Stream->Position();
  int32_t count = Source.CountFrames ? Source.CountFrames(Stream) : 1;
  // What the frames take as stored stays within one bound, whatever the format.
  TIEFrameLoadRoom room(Source.Name.empty() ? FormatName(Source.Id) : Source.Name, fIEMBitmap);
  if (Source.CountFrames && Source.BeforeFrames) {
    const std::string refused = Source.BeforeFrames(room, count);
    if (!refused.empty()) {
      Fail(refused);
      frame.End();
      return false;
    }
  }
  int32_t Idx = InsertPosition();
  bool stored = false;
  for (int32_t i = 0; i < count; ++i) {
    InsertBlank(Idx);
    bool inserted = true;
    try {
      auto bmp = std::make_unique<TIEBitmap>();
      TIOParams* p = GetParams(Idx);
      Stream->SetPosition(start);
      p->SetImageIndex(i);
      p->SetNativePixelFormat(fNativePixelFormat);
      // The codec reports into a flag of the frame: its failure is told apart from a stop asked
      // through Aborting.
      bool failed = false;
      std::string reason;
      TProgressRec silent;
      IEInitProgressRecNoEvent(&failed, true, silent);
      silent.Reason = &reason;
      std::unique_ptr<TIEMask> mask;
      int32_t reported = count;
      Source.ReadFrame(Stream, bmp.get(), p, silent, mask, reported);
      if (!Source.CountFrames && i == 0) count = std::max(reported, 0);
      if (mask && !bmp->IsEmpty()) bmp->AlphaChannel()->CopyFromTIEMask(mask.get());
      if (Source.FixDpi) FixDefaultDPI(p);
      if (!failed && fAutoAdjustDPI && Source.AdjustDpi) IEAdjustDPIToSquarePixels(bmp.get(), p, fFilteredAdjustDPI);
      TIEBitmap* picture = bmp.get();
      if (!failed && Source.Compose) picture = Source.Compose(bmp.get(), p, count);
      p->SetImageIndex(Idx);
      p->SetFileType(Source.Id);
      p->SetFileName(fLoadingFileName);
      // A damaged page of a document that has pages stays with what could be read of it; one of
      // which nothing could be decoded stays as a white page of its size.
      const bool keep = failed && Source.Malformed && fAllowMalformedPages && count > 0;
      if (failed && !keep) Fail(reason.empty() ? FrameReason(Source.Id, i, "could not be read") : reason);
      if (keep && picture->IsEmpty() && p->Width() > 0 && p->Height() > 0) {
        IECheckImageSizeLimit(p->Width(), p->Height(), "Damaged page");
        if (picture->Allocate(p->Width(), p->Height(), ie24RGB)) picture->Fill(255.0);
      }
      if (!fAborting && !picture->IsEmpty()) {
        const int32_t w = picture->Width(), h = picture->Height();
        const int64_t bytes = StoredFrameBytes(w, h, picture->PixelFormat(), picture->HasAlphaChannel());
        std::string refused;
        if (Source.FramesShareASize && !room.Checked() && count > 1) refused = room.Check(count, w, h, bytes);
        if (refused.empty()) refused = room.Take(i, w, h, bytes);
        if (!refused.empty()) Fail(refused);
      }
      if (fAborting || count == 0 || picture->IsEmpty()) {
        // Nothing to show is a failed frame.
        if (!fAborting && count > 0) Fail(FrameReason(Source.Id, i, "holds no image"));
        DeleteImage(Idx);
        inserted = false;
        break;
      }
      StoreImage(Idx, picture);
      stored = true;
      if (Source.Describe)
        Source.Describe(Idx, p);
      else
        fIEMBitmap->SetImageDelayTime(Idx, 100);
      FireImageLoaded(Idx);
    } catch (...) {
      fLastError.NoteCurrent();
      if (inserted) DeleteImage(Idx);
      throw;
    }
    IEDoProgress(frame.Rec, int32_t(int64_t(i) * 100 / std::max(count, 1)));
    if (fAborting) break;
    ++Idx;
  }
  // A document without any image is no success.
  if (!stored && !fAborting) Fail(FrameReason(Source.Id, 0, "is missing: the file holds no image"));
  frame.End();
  return !fAborting;
}

bool TVevozAdMIO::LoadFileWith(const std::string& FileName, const std::function<bool(TStream*)>& Load) {
  fAborting = false;
  std::unique_ptr<TIEWideFileStream> file;
  try {
    file = std::make_unique<TIEWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (...) {
    // The system's reason (no such file, no permission) is the load's.
    fLastError.Clear();
    fLastError.NoteCurrent();
    fAborting = true;
    DoFinishWork();
    throw;
  }
  fLoadingFileName = FileName;
  bool ok = false;
  try {
    ok = Load(file.get());
  } catch (...) {
    fLoadingFileName.clear();
    fLastFilename = FileName;
    throw;
  }
  fLoadingFileName.clear();
  fLastFilename = FileName;
  return ok;
}

// ---- TIFF ----

bool TVevozAdMIO::LoadFromFileTIFF(const std::string& FileName) {
  return LoadFileWith(FileName, [this](TStream* s) { return LoadFromStreamTIFF(s); });
}

bool TVevozAdMIO::LoadFromStreamTIFF(TStream* Stream) {
  TFrameSource src;
  src.Id = iofTIFF;
  src.Malformed = true;
  src.ReadFrame = [](TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R, std::unique_ptr<TIEMask>& M,
                     int32_t& Count) {
    ReadTIFFStream(S, B, P, {.Progress = &R, .PageCount = &Count, .AlphaChannel = &M, .TranslateBase = true});
  };
  return LoadFrames(Stream, src);
}

// ---- GIF ----

namespace {

TColor GIFColor(const TRGB& c) { return RGBToTColor(c.r, c.g, c.b); }

// The composition state of one GIF load.
struct TGIFComposer {
  TIEGIFCanvas Canvas;
  TIEPixelFormat MaxPF = ieNull;
  int32_t LastDelay = 100;
  std::unique_ptr<TIEBitmap> Stored;
};

} // namespace

bool TVevozAdMIO::LoadFromFileGIF(const std::string& FileName) {
  return LoadFileWith(FileName, [this](TStream* s) { return LoadFromStreamGIF(s); });
}

bool TVevozAdMIO::LoadFromStreamGIF(TStream* Stream) {
  auto state = std::make_shared<TGIFComposer>();
  std::shared_ptr<TIEGIFFrameReader> reader;
  TFrameSource src;
  src.Id = iofGIF;
  src.FixDpi = false;
  src.FramesShareASize = true; // each composed on the screen
  src.ReadFrame = [&reader](TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R, std::unique_ptr<TIEMask>&,
                            int32_t& Count) {
    // One reader walks the blocks once for all frames; it keeps its own start.
    if (!reader) reader = OpenGIFFrameReader(S);
    reader->ReadFrame(P->ImageIndex(), B, P, R);
    Count = P->GIF_ImageCount();
    if (B->Width() == 0 || B->Height() == 0) IEFail(R, FrameReason(2, P->ImageIndex(), "holds no image"));
  };
  src.Compose = [state](TIEBitmap* Frame, TIOParams* P, int32_t Count) -> TIEBitmap* {
    if (state->MaxPF == ieNull || Frame->PixelFormat() > state->MaxPF) state->MaxPF = Frame->PixelFormat();
    // A single frame is kept as the reader made it: its format, position and disposal.
    if (Count <= 1) return Frame;
    // Disposal of the previous frame, growth to the logical screen (checked against the pixel
    // limit before anything is allocated), then this frame drawn at its place.
    state->Canvas.Draw(Frame, P);
    P->SetGIF_Action(ioGIF_DrawBackground);
    P->SetGIF_XPos(0);
    P->SetGIF_YPos(0);
    if (!state->Stored) state->Stored = std::make_unique<TIEBitmap>();
    state->Stored->AssignEx(state->Canvas.Picture.get(), false);
    IEGIFConvertComposed(state->Stored.get(), state->MaxPF);
    return state->Stored.get();
  };
  src.Describe = [this, state](int32_t Idx, TIOParams* P) {
    fIEMBitmap->SetImageBackground(Idx, GIFColor(P->GIF_Background()));
    if (P->GIF_DelayTime() > 0) state->LastDelay = P->GIF_DelayTime() * 10;
    fIEMBitmap->SetImageDelayTime(Idx, state->LastDelay);
  };
  return LoadFrames(Stream, src);
}

// ---- Icons and cursors ----

bool TVevozAdMIO::LoadFromFileICO(const std::string& FileName) {
  return LoadFileWith(FileName, [this](TStream* s) { return LoadFromStreamICO(s); });
}

bool TVevozAdMIO::LoadFromStreamICO(TStream* Stream) {
  TFrameSource src;
  src.Id = iofICO;
  src.FixDpi = false;
  src.AdjustDpi = false;
  src.CountFrames = [](TStream* S) { return GetICOImageCount(S); };
  src.ReadFrame = [](TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R, std::unique_ptr<TIEMask>& M,
                     int32_t&) { ReadICOStream(S, B, P, {.Progress = &R, .AlphaMask = &M}); };
  return LoadFrames(Stream, src);
}

bool TVevozAdMIO::LoadFromFileCUR(const std::string& FileName) {
  return LoadFileWith(FileName, [this](TStream* s) { return LoadFromStreamCUR(s); });
}

bool TVevozAdMIO::LoadFromStreamCUR(TStream* Stream) {
  TFrameSource src;
  src.Id = iofCUR;
  src.ReadFrame = [](TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R, std::unique_ptr<TIEMask>& M,
                     int32_t& Count) {
    ReadCURStream(S, B, P, {.Progress = &R, .AlphaMask = &M});
    Count = P->ImageCount();
  };
  return LoadFrames(Stream, src);
}

// ---- DCX ----

bool TVevozAdMIO::LoadFromFileDCX(const std::string& FileName) {
  return LoadFileWith(FileName, [this](TStream* s) { return LoadFromStreamDCX(s); });
}

bool TVevozAdMIO::LoadFromStreamDCX(TStream* Stream) {
  TFrameSource src;
  src.Id = iofDCX;
  // The page offsets count from the document's start, which need not be the stream's.
  const int64_t start = Stream->Position();
  TIEStreamWindow doc(Stream, start, Stream->Size() - start);
  src.CountFrames = [](TStream* S) { return GetDCXImageCount(S); };
  src.ReadFrame = [](TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R, std::unique_ptr<TIEMask>&,
                     int32_t&) { ReadDCXStream(S, B, P, false, R); };
  return LoadFrames(&doc, src);
}

// ---- DICOM ----

bool TVevozAdMIO::LoadFromFileDICOM(const std::string& FileName) {
  return LoadFileWith(FileName, [this](TStream* s) { return LoadFromStreamDICOM(s); });
}

bool TVevozAdMIO::LoadFromStreamDICOM(TStream* Stream) {
  // One context for all frames: the tags are read once, and every frame is shown with the
  // window of the first.
  std::unique_ptr<TDicomReadContext> ctx;
  std::unique_ptr<TIOParams> first;
  double windowWidth = IEDicomNotSet, windowCenter = IEDicomNotSet;
  TFrameSource src;
  src.Id = iofDICOM;
  src.FramesShareASize = true;
  src.CountFrames = [](TStream* S) { return GetDICOMImageCount(S); };
  src.ReadFrame = [&](TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R, std::unique_ptr<TIEMask>&,
                      int32_t&) {
    try {
      if (!ctx) {
        ctx = std::make_unique<TDicomReadContext>(S, R);
        ctx->ReadHeader();
        ctx->ReadTags(P);
        windowWidth = ctx->GetWindowWidth();
        windowCenter = ctx->GetWindowCenter();
        first = std::make_unique<TIOParams>(nullptr);
        first->Assign(P);
      } else {
        // Every image carries the file's tags (frame time among them).
        const int32_t index = P->ImageIndex();
        P->Assign(first.get());
        P->SetImageIndex(index);
        P->SetNativePixelFormat(fNativePixelFormat);
      }
      // The context reports into the first frame's flag: point it at this frame's.
      ctx->Progress.Aborting = R.Aborting;
      ctx->SetWindowWidth(windowWidth);
      ctx->SetWindowCenter(windowCenter);
      ctx->GetImage(B, P, false);
    } catch (const std::exception& e) {
      IEFail(R, e.what());
    }
  };
  src.Describe = [this](int32_t Idx, TIOParams* P) {
    const double t = P->DICOM_FrameTime();
    fIEMBitmap->SetImageDelayTime(Idx, std::isnan(t) || !(t > 0) ? 100.0 : t);
  };
  return LoadFrames(Stream, src);
}
