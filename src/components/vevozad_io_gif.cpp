// TVevozAdIO: GIF loading, which composes the frames of an animation up to the one asked for
// (with a cache of the last composed picture), GIF saving and the frame operations.
//
// Composing reads the frames through the GIF codec's frame reader, which walks the file once; a
// cached picture lets the next frame be drawn on it without reading the earlier ones again. The
// canvas size comes from the file (its logical screen): it is checked against the global pixel
// limit before anything is allocated, and every frame is drawn clipped to the canvas. A file of
// one frame is composed the same way: the frame at its offset, transparent background around it,
// on a picture of exactly the screen's size.
#include <algorithm>
#include <cstring>
#include <memory>

#include "bitmap/alpha_compose.h"
#include "bitmap/bitmap.h"
#include "bitmap/bw_convert.h"
#include "core/file_types.h"
#include "core/service_record.h"
#include "io/multi_bitmap.h"
#include "codecs/gif.h"
#include "core/ie_streams.h"
#include "io/detect.h"
#include "io/gif_frame_reader.h"
#include "components/vevozad_io.h"
#include "core/image_size_limit.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io_internal.h"
#include "components/vevozad_mio.h"
#include "platform/gui/colors.h"
#include "platform/rtl/errors.h"

namespace {

std::unique_ptr<TIEBitmap> NewMemoryBitmap() {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  return b;
}

void AllocateOrFail(TIEBitmap* B, int32_t W, int32_t H) {
  if (!B->Allocate(W, H, ie24RGB) || B->IsEmpty()) IERaise(IEERR_BITMAP_UNAVAILABLE, 0);
}

// Sets the pixels of the rectangle (clipped to the canvas) to Color and their alpha to Alpha.
void FillCanvasRect(TIEBitmap* Canvas, const TIERectangle& R, const TRGB& Color, uint8_t Alpha) {
  const int32_t x1 = std::max(R.x, 0), y1 = std::max(R.y, 0);
  const int32_t x2 = int32_t(std::min<int64_t>(int64_t(R.x) + R.width, Canvas->Width()));
  const int32_t y2 = int32_t(std::min<int64_t>(int64_t(R.y) + R.height, Canvas->Height()));
  TIEBitmap* alpha = Canvas->AlphaChannel();
  for (int32_t y = y1; y < y2; ++y) {
    auto* px = static_cast<TRGB*>(Canvas->GetScanLine(y));
    auto* a = static_cast<uint8_t*>(alpha->GetScanLine(y));
    for (int32_t x = x1; x < x2; ++x) {
      px[x] = Color;
      a[x] = Alpha;
    }
  }
  if (Alpha != 255 && x1 < x2 && y1 < y2) alpha->SetFull(false);
}

// Draws Frame at (X, Y) over the canvas with its alpha (normal blending) and merges its alpha
// into the canvas alpha by maximum. Only the part inside the canvas is touched.
void DrawFrame(TIEBitmap* Canvas, TIEBitmap* Frame, int32_t X, int32_t Y) {
  std::unique_ptr<TIEBitmap> converted;
  TIEBitmap* src = Frame;
  if (Frame->PixelFormat() != ie24RGB) {
    converted = NewMemoryBitmap();
    AllocateOrFail(converted.get(), Frame->Width(), Frame->Height());
    converted->CopyAndConvertFormat(Frame);
    src = converted.get();
  }
  TIEBitmap* srcAlpha = Frame->AlphaChannelOpt();
  TIEBitmap* dstAlpha = Canvas->AlphaChannel();
  const int64_t fx1 = std::max<int64_t>(0, -int64_t(X)), fy1 = std::max<int64_t>(0, -int64_t(Y));
  const int64_t fx2 = std::min<int64_t>(src->Width(), int64_t(Canvas->Width()) - X);
  const int64_t fy2 = std::min<int64_t>(src->Height(), int64_t(Canvas->Height()) - Y);
  bool transparent = false;
  for (int64_t fy = fy1; fy < fy2; ++fy) {
    const auto* s = static_cast<const TRGB*>(src->GetScanLine(int32_t(fy)));
    const auto* sa = srcAlpha ? static_cast<const uint8_t*>(srcAlpha->GetScanLine(int32_t(fy))) : nullptr;
    auto* d = static_cast<TRGB*>(Canvas->GetScanLine(int32_t(fy + Y)));
    auto* da = static_cast<uint8_t*>(dstAlpha->GetScanLine(int32_t(fy + Y)));
    for (int64_t fx = fx1; fx < fx2; ++fx) {
      const int64_t cx = fx + X;
      const uint32_t a = sa ? sa[fx] : 255;
      if (a == 255) {
        d[cx] = s[fx];
      } else if (a != 0) {
        auto mix = [a](uint8_t sv, uint8_t dv) { return IEComposeOnBackground(sv, dv, int32_t(a)); };
        d[cx] = TRGB{mix(s[fx].b, d[cx].b), mix(s[fx].g, d[cx].g), mix(s[fx].r, d[cx].r)};
      }
      da[cx] = std::max<uint8_t>(da[cx], uint8_t(a));
      transparent = transparent || da[cx] != 255;
    }
  }
  if (transparent) dstAlpha->SetFull(false);
}

// A canvas of W x H: an empty one is allocated and filled with the background, transparent; a
// smaller one grows from its top-left corner, the new area background and opaque.
void PrepareCanvas(TIEBitmap* Canvas, int32_t W, int32_t H, const TRGB& Background) {
  if (Canvas->IsEmpty()) {
    AllocateOrFail(Canvas, W, H);
    FillCanvasRect(Canvas, TIERectangle{0, 0, W, H}, Background, 0);
    return;
  }
  if (Canvas->PixelFormat() != ie24RGB) Canvas->SetPixelFormat(ie24RGB);
  if (Canvas->Width() >= W && Canvas->Height() >= H) return;
  const int32_t nw = std::max(W, Canvas->Width()), nh = std::max(H, Canvas->Height());
  // A wide canvas grown by a tall frame: the union is checked, not only each frame.
  IECheckImageSizeLimit(nw, nh, "GIF canvas");
  auto grown = NewMemoryBitmap();
  AllocateOrFail(grown.get(), nw, nh);
  FillCanvasRect(grown.get(), TIERectangle{0, 0, nw, nh}, Background, 255);
  Canvas->CopyRectTo(grown.get(), 0, 0, 0, 0, Canvas->Width(), Canvas->Height(), true);
  Canvas->AssignEx(grown.get(), false);
}

// From here on the parameters describe the composed picture, not the frame as stored.
void DescribeCanvas(TIOParams* P) {
  P->SetGIF_Action(ioGIF_DrawBackground);
  P->SetGIF_XPos(0);
  P->SetGIF_YPos(0);
}

} // namespace

// ---- The frame reader of the GIF codec ----

TIEGIFFrameReaderFactory& IEGIFFrameReaderFactory() {
  static TIEGIFFrameReaderFactory factory;
  return factory;
}

std::unique_ptr<TIEGIFFrameReader> OpenGIFFrameReader(TStream* Stream) {
  const TIEGIFFrameReaderFactory& factory = IEGIFFrameReaderFactory();
  if (!factory) IEMissingService("OpenGIFFrameReader");
  auto reader = factory(Stream);
  if (!reader) throw EIEException("GIF: no frame reader for this stream");
  return reader;
}

// ---- Composing ----

void IEGIFConvertComposed(TIEBitmap* Picture, TIEPixelFormat PixelFormat) {
  if (PixelFormat == ieNull || Picture->PixelFormat() == PixelFormat) return;
  if (PixelFormat == ie1g) {
    TProgressRec progress;
    _IEBitmapToBWThreshold(Picture, 128, progress);
  } else {
    Picture->SetPixelFormat(PixelFormat);
  }
}

TIEGIFCanvas::TIEGIFCanvas() : Picture(NewMemoryBitmap()) {}
TIEGIFCanvas::~TIEGIFCanvas() = default;

void TIEGIFCanvas::Draw(TIEBitmap* Frame, const TIOParams* P) {
  const bool screen = OnScreen && P->GIF_WinWidth() > 0 && P->GIF_WinHeight() > 0;
  const int32_t W = screen ? P->GIF_WinWidth() : std::max(Frame->Width(), P->GIF_WinWidth());
  const int32_t H = screen ? P->GIF_WinHeight() : std::max(Frame->Height(), P->GIF_WinHeight());
  IECheckImageSizeLimit(W, H, "GIF canvas");
  // The last frame's disposal first.
  if (LastAction == ioGIF_RestorePrev && Saved) Picture->AssignEx(Saved.get(), false);
  if (LastAction == ioGIF_DrawBackground) FillCanvasRect(Picture.get(), LastRect, P->GIF_Background(), 0);
  // A restore-previous frame goes back to what stands now.
  if (P->GIF_Action() == ioGIF_RestorePrev) {
    if (!Saved) Saved = NewMemoryBitmap();
    Saved->AssignEx(Picture.get(), false);
  }
  PrepareCanvas(Picture.get(), W, H, P->GIF_Background());
  DrawFrame(Picture.get(), Frame, P->GIF_XPos(), P->GIF_YPos());
  LastRect = TIERectangle{P->GIF_XPos(), P->GIF_YPos(), Frame->Width(), Frame->Height()};
  LastAction = P->GIF_Action();
}

namespace {

// The picture of a file of one image: Image (as stored, placed by P) on the logical screen of P.
// P then describes the picture.
void ComposeOneImage(TIEBitmap* Image, TIOParams* P, TIEBitmap* Picture) {
  TIEGIFCanvas canvas;
  canvas.OnScreen = true;
  canvas.Draw(Image, P);
  DescribeCanvas(P);
  Picture->AssignEx(canvas.Picture.get(), false);
  IEGIFConvertComposed(Picture, Image->PixelFormat());
  Picture->HasAlphaChannel(true);
}

} // namespace

TIEGIFFrameCache::TIEGIFFrameCache() = default;
TIEGIFFrameCache::~TIEGIFFrameCache() = default;

int32_t TIEGIFFrameCache::Take(const std::string& FileName, int32_t Wanted, bool Caching, TIEGIFCanvas& Canvas) {
  const bool usable = Caching && fPicture && !FileName.empty() && FileName == fName && fIndex >= 0 &&
                      (fIndex == Wanted || fIndex == Wanted - 1);
  int32_t last = -1;
  if (usable) {
    Canvas.Picture = std::move(fPicture);
    Canvas.Saved = std::move(fSaved);
    Canvas.LastAction = fAction;
    Canvas.LastRect = fRect;
    Canvas.Widest = fWidest;
    last = fIndex;
  }
  fPicture.reset();
  fSaved.reset();
  fIndex = -1;
  return last;
}

void TIEGIFFrameCache::Keep(const std::string& FileName, int32_t Index, TIEGIFCanvas& Canvas) {
  fPicture = std::move(Canvas.Picture);
  fSaved = std::move(Canvas.Saved);
  fName = FileName;
  fIndex = Index;
  fAction = Canvas.LastAction;
  fRect = Canvas.LastRect;
  fWidest = Canvas.Widest;
}

int32_t TVevozAdIO::ComposeGIF(TStream* Stream, const std::string& FileName, TIEOpProgress& Op) {
  TIOParams* p = Params();
  const int32_t wanted = p->GIF_ImageIndex();
  // Frames before the wanted one report nothing of their own; they still see an abort.
  TProgressRec silent;
  IEInitProgressRecNoEvent(&Op.Flag, false, silent);
  silent.Reason = &Op.Reason;
  TProgressRec& frameRec = wanted < 1 ? Op.Rec : silent;

  const bool caching = fGIFFrameCaching == iefcAlways || (fGIFFrameCaching == iefcAuto && fSeeking);
  TIEGIFCanvas canvas;
  // The cache holds the picture up to and including frame `cached`: composing goes on after it.
  const int32_t cached = fGifCache->Take(FileName, wanted, caching, canvas);
  std::unique_ptr<TIEGIFFrameReader> frames = OpenGIFFrameReader(Stream);

  int32_t count = 0, last = -1;
  if (cached >= 0 && cached == wanted) {
    // The cached picture is the one asked for: only its parameters are read.
    frames->ReadFrame(wanted, nullptr, p, frameRec);
    if (!Op.Failed()) {
      count = p->GIF_ImageCount();
      FixDefaultDPI();
      DescribeCanvas(p);
      last = wanted;
    }
  } else {
    // Up to the wanted frame or the last one (a negative index asks for the last).
    for (int32_t i = cached + 1;; ++i) {
      auto frame = NewMemoryBitmap();
      frames->ReadFrame(i, frame.get(), p, frameRec);
      if (Op.Failed()) break;
      count = p->GIF_ImageCount();
      if (canvas.Widest == ieNull || frame->PixelFormat() > canvas.Widest)
        canvas.Widest = frame->PixelFormat();
      FixDefaultDPI();
      // One frame or many: each stands at its place on the logical screen.
      canvas.OnScreen = count == 1;
      canvas.Draw(frame.get(), p);
      DescribeCanvas(p);
      last = i;
      if (count > 0) IEDoProgress(Op.Rec, int32_t(i * (100.0 / count)));
      if (i == wanted || i + 1 >= count) break;
    }
  }
  Op.Commit();
  if (count > 0 && last >= 0) {
    // Only the picture of the last frame read is handed over; intermediate copies show nothing.
    fIEBitmap->AssignEx(canvas.Picture.get(), false);
    IEGIFConvertComposed(fIEBitmap, canvas.Widest);
    // A picture the frames cover opaquely everywhere carries no alpha (a save would spend a
    // colour on transparency).
    fIEBitmap->HasAlphaChannel(true);
  }
  // A failed frame leaves no cache: its picture would not be the frame it claims to be.
  if (caching && count > 1 && !FileName.empty() && !Aborting() && last >= 0)
    fGifCache->Keep(FileName, last, canvas);
  p->SetImageIndex(wanted);
  return count;
}

int32_t TVevozAdIO::LoadGIF(TStream* Stream, const std::string& FileName) {
  return fLastError.Recorded([&] { return ComposeOrReadGIF(Stream, FileName); });
}

int32_t TVevozAdIO::ComposeOrReadGIF(TStream* Stream, const std::string& FileName) {
  SetAborting(false);
  TIEOpProgress op(this);
  TIEFinishGuard fin(this, ieftAfterLoad);
  if (!PrepareBitmap(TIEPixelFormatSet())) {
    Fail("The bitmap cannot take the image");
    fin.Finish();
    return 0;
  }
  DoWorkStart(ieftBeforeLoad);
  TIOParams* p = Params();
  p->ResetInfo();
  fIEBitmap->RemoveAlphaChannel(false, clWhite);
  int32_t count = 0;
  if (p->GIF_RAWLoad()) {
    // The frame as stored, at its own size.
    ReadWithCodec(iofGIF, "ReadGIFStream", Stream, fIEBitmap, op.Rec);
    op.Commit();
    count = p->GIF_ImageCount();
    FixDefaultDPI();
  } else {
    count = ComposeGIF(Stream, FileName, op);
  }
  RequireImage(2);
  if (fAutoAdjustDPI) AdjustDPI();
  const TRGB background = p->GIF_FlagTranspColor() ? p->GIF_TranspColor() : p->GIF_Background();
  SetBackground(RGBToTColor(background.r, background.g, background.b));
  p->SetFileType(iofGIF);
  p->SetFileName(FileName);
  Update();
  ClearModified(false);
  fin.Finish();
  return count;
}

int32_t TVevozAdIO::LoadFromFileGIF(const std::string& FileName) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveFileRetInt, -1, [=, this] {
    if (fGIFFrameCaching == iefcAllFrames && fVevozAdView) return LoadAllGIFFrames(FileName);
    fGifCache->AllFrames.reset();
    std::unique_ptr<TIEWideFileStream> file = OpenLoadFile(FileName);
    return LoadGIF(file.get(), FileName);
  });
}

int32_t TVevozAdIO::LoadAllGIFFrames(const std::string& FileName) {
  return fLastError.Recorded([&] { return CopyFromAllGIFFrames(FileName); });
}

int32_t TVevozAdIO::CopyFromAllGIFFrames(const std::string& FileName) {
  SetAborting(false);
  TIEFinishGuard fin(this, ieftAfterLoad);
  DoWorkStart(ieftBeforeLoad);
  TIOParams* p = Params();
  const int32_t wanted = p->GIF_ImageIndex();
  if (FileName != p->FileName()) fGifCache->AllFrames.reset();
  if (!fGifCache->AllFrames) {
    // Every frame composed once; the frames after the first are then served from memory.
    fGifCache->AllFrames = std::make_unique<TIEMultiBitmap>();
    auto mio = TVevozAdMIO::CreateFromIEMBitmap(fGifCache->AllFrames.get());
    mio->SetAutoAdjustDPI(fAutoAdjustDPI);
    mio->SetFilteredAdjustDPI(fFilteredAdjustDPI);
    mio->LoadFromFileGIF(FileName);
    if (fGifCache->AllFrames->Count() == 0) fLastError.Note(mio->LastError());
  }
  const int32_t count = fGifCache->AllFrames->Count();
  if (count == 0) {
    fGifCache->AllFrames.reset();
    Fail("GIF: the file holds no frame");
  } else if (wanted < 0 || wanted >= count) {
    Fail("GIF: there is no frame " + std::to_string(wanted) + " (the file holds " + std::to_string(count) + ")");
  } else if (count == 1) {
    // The collection keeps a file's only image as stored; the picture is its screen, as a load
    // without the collection gives it.
    auto image = NewMemoryBitmap();
    fGifCache->AllFrames->CopyToIEBitmap(0, image.get());
    p->Assign(fGifCache->AllFrames->GetParams(0));
    ComposeOneImage(image.get(), p, fIEBitmap);
  } else {
    fGifCache->AllFrames->CopyToIEBitmap(wanted, fIEBitmap);
    p->Assign(fGifCache->AllFrames->GetParams(wanted));
  }
  Update();
  ClearModified(false);
  fin.Finish();
  return count;
}

int32_t TVevozAdIO::LoadFromStreamGIF(TStream* Stream) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveStreamRetInt, -1, [=, this] {
    const int32_t count = LoadGIF(Stream, std::string());
    return Aborting() ? -1 : count;
  });
}

void TVevozAdIO::SaveToFileGIF(const std::string& FileName) {
  SimpleFileSave(FileName, {iofGIF, "WriteGIFStream"});
}

void TVevozAdIO::SaveToStreamGIF(TStream* Stream) {
  SimpleStreamSave(Stream, {iofGIF, "WriteGIFStream"});
}

int32_t TVevozAdIO::InsertToFileGIF(const std::string& FileName) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveFileRetInt, -1, [=, this] {
    EditFileGIF(FileName, false);
    return 0;
  });
}

int32_t TVevozAdIO::ReplaceFileGIF(const std::string& FileName) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveFileRetInt, -1, [=, this] {
    EditFileGIF(FileName, true);
    return 0;
  });
}

void TVevozAdIO::EditFileGIF(const std::string& FileName, bool Replace) {
  fLastError.Recorded([&] { EditGIFFile(FileName, Replace); });
}

void TVevozAdIO::EditGIFFile(const std::string& FileName, bool Replace) {
  TIEFinishGuard fin(this, ieftAfterOther);
  SetAborting(false);
  DoWorkStart(ieftBeforeOther);
  TIOParams* p = Params();
  // The logical screen must hold the new frame at its place.
  if (p->GIF_WinWidth() < fIEBitmap->Width() + p->GIF_XPos()) p->SetGIF_WinWidth(fIEBitmap->Width() + p->GIF_XPos());
  if (p->GIF_WinHeight() < fIEBitmap->Height() + p->GIF_YPos())
    p->SetGIF_WinHeight(fIEBitmap->Height() + p->GIF_YPos());
  TIEOpProgress op(this);
  // Leaving the old frame out, inserting the new one and the looping block are one copy, renamed
  // over the file once: a failure at any step keeps the file as it was.
  EditGIFFileFrame(FileName, fIEBitmap, p, op.Rec, Replace, p->GIF_WinWidth(), p->GIF_WinHeight());
  op.Commit();
  fin.Finish();
}
