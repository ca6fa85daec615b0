// The codec bridge's reader: a decoder on a stream, one frame at a time into a TIEBitmap.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_prefault.h"
#include "codecs/extra/wic.h"
#include "codecs/extra/wic_metadata.h"
#include "codecs/extra/wic_source.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "core/thread_pool.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/executor.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/thread_annotations.h"
#include "platform/rtl/threads.h"

namespace {

bool paletteHasAlpha(const std::vector<uint32_t>& Palette) {
  return std::any_of(Palette.begin(), Palette.end(), [](uint32_t c) { return (c >> 24) != 255; });
}

// How a source layout reads: the pixel format and whether an alpha channel comes with it.
struct TIEReadForm {
  TIEPixelFormat Format;
  bool Alpha;
};

TIEReadForm readForm(const TIEWICImage& Src) {
  switch (Src.Format) {
  case wicpf1bppIndexed:
  case wicpfBlackWhite:
    return {ie1g, false};
  case wicpf8bppIndexed:
    return {ie8p, paletteHasAlpha(Src.Palette)};
  case wicpf8bppGray:
    return {ie8g, false};
  case wicpf16bppGray:
    return {ie16g, false};
  case wicpf24bppBGR:
    return {ie24RGB, false};
  case wicpf32bppBGR:
    return {ie32RGB, false};
  case wicpf32bppBGRA:
    return {ie24RGB, true};
  case wicpf32bppRGBA:
    return {ie32RGB, true};
  case wicpf48bppRGB:
    return {ie48RGB, false};
  case wicpf32bppCMYK:
    return {ieCMYK, false};
  default:
    return {ieNull, false};
  }
}

// The layout the rows are converted to (T) and the bitmap's format (P).
void chooseTarget(TIEWICPixelFormat F, bool Native, TIEWICPixelFormat& T, TIEPixelFormat& P) {
  if (Native) {
    T = F;
    if (F == wicpf32bppRGBA || F == wicpf32bppBGRA) {
      T = wicpf32bppBGRA;
      P = ie32RGB;
    } else if (F == wicpf1bppIndexed) {
      T = wicpf8bppIndexed;
      P = ie8p;
    } else if (F == wicpf8bppIndexed) {
      T = wicpf24bppBGR;
      P = ie24RGB;
    }
    if (P == ieNull) {
      T = wicpf24bppBGR;
      P = ie24RGB;
    }
    return;
  }
  if (F == wicpfBlackWhite) {
    T = wicpfBlackWhite;
    P = ie1g;
  } else if (F == wicpf32bppRGBA) {
    T = wicpf32bppBGRA;
  } else {
    T = wicpf24bppBGR;
    P = ie24RGB;
  }
}

void fillAlpha(const TIEWICImage& Src, TIEBitmap* Dest, bool Native, TIEPixelFormat P) {
  TIEBitmap* alpha = Dest->AlphaChannel();
  const bool fromPixels = Src.Format == wicpf32bppBGRA || Src.Format == wicpf32bppRGBA;
  for (int32_t y = 0; y < Src.Height; ++y) {
    const uint8_t* s = Src.Row(y);
    auto* a = static_cast<uint8_t*>(alpha->GetScanLine(y));
    for (int32_t x = 0; x < Src.Width; ++x) {
      if (fromPixels)
        a[x] = s[4 * x + 3];
      else
        a[x] = static_cast<uint8_t>((s[x] < Src.Palette.size() ? Src.Palette[s[x]] : 0xFF000000u) >> 24);
    }
  }
  if (fromPixels && P == ie32RGB && !Native) Dest->SynchronizeRGBA(true, true);
  alpha->SyncFull();
}

void invertRows(TIEBitmap* Bitmap) {
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int64_t i = 0; i < int64_t(Bitmap->Width()) * 4; ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
  }
}

// Whether a source with alpha is split into 24-bit colour rows and an alpha channel in one pass.
bool splitsAlpha(TIEWICPixelFormat F, bool Native) {
  return !Native && (F == wicpf32bppBGRA || F == wicpf32bppRGBA);
}

// One row of BGRA (or, with Swap, RGBA) pixels into BGR and alpha. Each pixel is one 4-byte load
// and one 4-byte store whose fourth byte the next pixel overwrites; the last pixel is stored bytewise.
template <bool Swap> void splitRow(const uint8_t* s, uint8_t* d, uint8_t* a, int32_t Width) {
  const auto bgr = [](uint32_t p) {
    return Swap ? ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu) : p & 0xFFFFFFu;
  };
  int32_t x = 0;
  for (; x + 1 < Width; ++x, s += 4, d += 3) {
    uint32_t p;
    std::memcpy(&p, s, 4);
    a[x] = uint8_t(p >> 24);
    const uint32_t c = bgr(p);
    std::memcpy(d, &c, 4);
  }
  if (x < Width) {
    uint32_t p;
    std::memcpy(&p, s, 4);
    a[x] = uint8_t(p >> 24);
    const uint32_t c = bgr(p);
    d[0] = uint8_t(c);
    d[1] = uint8_t(c >> 8);
    d[2] = uint8_t(c >> 16);
  }
}

// Rows Y0..Y1 of a BGRA or RGBA source into the colour rows (BGR) and the alpha channel.
void splitRows(const TIEWICImage& Src, TIEBitmap* Dest, TIEBitmap* Alpha, int32_t Y0, int32_t Y1) {
  const bool swap = Src.Format == wicpf32bppRGBA;
  for (int32_t y = Y0; y < Y1; ++y) {
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(y));
    auto* a = static_cast<uint8_t*>(Alpha->GetScanLine(y));
    if (swap)
      splitRow<true>(Src.Row(y), d, a, Src.Width);
    else
      splitRow<false>(Src.Row(y), d, a, Src.Width);
  }
}

class TSplitBand : public TIEExecutor {
public:
  TSplitBand(const TIEWICImage& Src, TIEBitmap* Dest, TIEBitmap* Alpha, int32_t Y0, int32_t Y1)
      : TIEExecutor(true), fSrc(Src), fDest(Dest), fAlpha(Alpha), fY0(Y0), fY1(Y1) {}
  void Execute() override { splitRows(fSrc, fDest, fAlpha, fY0, fY1); }

private:
  const TIEWICImage& fSrc;
  TIEBitmap* fDest;
  TIEBitmap* fAlpha;
  int32_t fY0, fY1;
};

// Rows of these bitmaps may be written from several threads at once.
bool sharedRows(const TIEBitmap* B) {
  return !B->IsVirtual() && B->Location() == ieMemory;
}

// Whether the rows of a source in F can be moved into a bitmap allocated for it band by band
// while the source still decodes: colour and alpha split, or rows copied as they are.
bool movesInBands(TIEWICPixelFormat F, bool Native) {
  return splitsAlpha(F, Native) || F == wicpf24bppBGR || (F == wicpf24bppRGB && !Native);
}

// Moves the bands of a frame a decoder reports finished into the bitmap on a worker of its own,
// while the decoder goes on with the next: the rows are read while they are still in the cache,
// and the bitmap's fresh pages are faulted in beside the decode. Start before the decoder
// allocates the frame; Ready hands over rows up to Y1; Finish waits until every handed row is in.
class TBandMover {
public:
  TBandMover(const TIEWICImage& Src, TIEBitmap* Dest, bool Native)
      : fSrc(Src), fDest(Dest), fNative(Native) {}
  TBandMover(const TBandMover&) = delete;
  TBandMover& operator=(const TBandMover&) = delete;
  ~TBandMover() { Finish(); }
  // False without a worker to spare.
  bool Start() { return fJob.Start(iewcProcessing, [this] { Run(); }); }
  void Ready(int32_t Y1) EXCLUDES(fLock) {
    {
      TIELock lock(fLock);
      fReady = Y1;
    }
    fWake.NotifyOne();
  }
  void Finish() EXCLUDES(fLock) {
    if (!fJob.Running()) return;
    {
      TIELock lock(fLock);
      fStop = true;
    }
    fWake.NotifyOne();
    fJob.Wait();
  }

private:
  void Run() EXCLUDES(fLock) {
    int32_t done = 0;
    for (;;) {
      int32_t y1;
      {
        TIELock lock(fLock);
        while (fReady <= done && !fStop)
          fWake.Wait(fLock);
        y1 = fReady;
        if (y1 <= done) return; // stopped with every handed row moved
      }
      // The frame's rows stay allocated until the decode ends: giving pages back meanwhile
      // interrupts every core the process runs on, the decoder's too.
      Move(done, y1);
      done = y1;
    }
  }
  void Move(int32_t Y0, int32_t Y1) {
    if (splitsAlpha(fSrc.Format, fNative)) return splitRows(fSrc, fDest, fDest->AlphaChannel(), Y0, Y1);
    for (int32_t y = Y0; y < Y1; ++y)
      IEWICConvertRow(fSrc.Row(y), fSrc.Format, static_cast<uint8_t*>(fDest->GetScanLine(y)), wicpf24bppBGR,
                      fSrc.Width, fSrc.Palette);
  }

  const TIEWICImage& fSrc;
  TIEBitmap* fDest;
  const bool fNative;
  TIEMutex fLock;
  TIECondition fWake;
  int32_t fReady GUARDED_BY(fLock) = 0;
  bool fStop GUARDED_BY(fLock) = false;
  TIEJob fJob; // last: it ends before the members its body uses
};

// Decodes one source into the bitmap by the table of layouts above.
void copyImageToBitmap(const TIEWICImage& Src, TIEBitmap* Dest, bool Native, const TIEProgressEvent& OnProgress) {
  const TIEReadForm form = readForm(Src);
  TIEWICPixelFormat T = wicpfUnknown;
  TIEPixelFormat P = form.Format;
  chooseTarget(Src.Format, Native, T, P);
  const bool split = splitsAlpha(Src.Format, Native);
  if (split) P = ie24RGB;
  if (Src.Width <= 0 || Src.Height <= 0) IEWICFailure("Error getting size");
  if (!Dest->Allocate(Src.Width, Src.Height, P) || Dest->IsEmpty()) IEWICFailure("Error getting size");
  if (split) {
    // The common case of pictures with alpha: colour and alpha split in one pass over the rows,
    // in bands on the processing threads for a large picture held in memory (the new rows are
    // faulted in by as many threads).
    TIEBitmap* alpha = Dest->AlphaChannel();
    const int32_t bands = sharedRows(Dest) && sharedRows(alpha)
                              ? std::clamp(ProcessingThreadCount(Src.Width, Src.Height), 1, Src.Height)
                              : 1;
    if (bands == 1) {
      for (int32_t y = 0; y < Src.Height; ++y) {
        splitRows(Src, Dest, alpha, y, y + 1);
        IEWICReportRow(OnProgress, y, Src.Height);
      }
    } else {
      TIEThreadPool pool;
      for (int32_t i = 0; i < bands; ++i)
        pool.Add(std::make_unique<TSplitBand>(Src, Dest, alpha, int32_t(int64_t(Src.Height) * i / bands),
                                              int32_t(int64_t(Src.Height) * (i + 1) / bands)));
      pool.Join();
      for (int32_t y = 0; y < Src.Height; ++y)
        IEWICReportRow(OnProgress, y, Src.Height);
    }
    alpha->SyncFull();
    return;
  }
  for (int32_t y = 0; y < Src.Height; ++y) {
    if (!IEWICConvertRow(Src.Row(y), Src.Format, static_cast<uint8_t*>(Dest->GetScanLine(y)), T, Src.Width,
                         Src.Palette))
      IEWICFailure("Error initializing converter");
    IEWICReportRow(OnProgress, y, Src.Height);
  }
  if (P == ieCMYK) invertRows(Dest);
  if (P == ie8p) {
    Dest->SetPaletteUsed(static_cast<int32_t>(Src.Palette.size()));
    for (size_t i = 0; i < Src.Palette.size() && i < 256; ++i) {
      const uint32_t c = Src.Palette[i];
      Dest->SetPalette(static_cast<int32_t>(i), TRGB{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
  }
  if (form.Alpha) fillAlpha(Src, Dest, Native, P);
}

// A large frame's rows (its own block or the library's) go back to the system on a background
// worker (on the caller's thread when there is none), so that unmapping them keeps no one waiting.
void freeInBackground(TIEWICImage&& Frame) {
  constexpr int64_t kFromBytes = int64_t(8) << 20;
  TIEWICImage frame(std::move(Frame));
  if (frame.Stride * frame.Height < kFromBytes) return;
  std::function<void()> free = [f = std::move(frame)]() mutable { f = TIEWICImage(); };
  IERunOnWorker(iewcBackground, std::move(free));
}

double defaultDpi(double v, bool X) {
  if (v > 0) return v;
  return X ? GetGlobalSettings()->DefaultDpiX() : GetGlobalSettings()->DefaultDpiY();
}

} // namespace

// ---- TIEWICReader ----

TIEWICReader::TIEWICReader() {
  fDPIX = GetGlobalSettings()->DefaultDpiX();
  fDPIY = GetGlobalSettings()->DefaultDpiY();
}

TIEWICReader::~TIEWICReader() {
  Close();
}

bool TIEWICReader::Open(TStream* Stream, int32_t FileType) {
  if (!IsAvailable() || !Stream) return false;
  fStream = Stream;
  fStreamBase = Stream->Position();
  fDecoder.reset();
  fError.clear();
  fDecoder = IECreateWICDecoder(Stream, static_cast<TIOFileType>(FileType), &fError);
  return fDecoder != nullptr;
}

bool TIEWICReader::Open(const std::string& FileName, int32_t FileType) {
  Close();
  fFileStream = std::make_unique<TIEWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  return Open(fFileStream.get(), FileType);
}

bool TIEWICReader::TryOpen(TStream* Stream, int32_t FileType) {
  if (!IsAvailable() || !Stream) return false;
  fStream = Stream;
  fStreamBase = Stream->Position();
  fDecoder.reset();
  bool result = false;
  try {
    // A named format asks its own decoder only (another decoder could not answer yes).
    fDecoder = IECreateWICDecoder(Stream, FileType == iofWIC ? iofUnknown : static_cast<TIOFileType>(FileType));
    result = fDecoder && (FileType == iofWIC || fDecoder->FileType() == FileType);
  } catch (const std::exception&) {
    result = false;
  }
  Stream->SetPosition(fStreamBase);
  return result;
}

void TIEWICReader::Close() {
  fQueryReader.reset();
  fDecoder.reset();
  fFileStream.reset();
  fStream = nullptr;
}

int32_t TIEWICReader::FrameCount() {
  if (!fDecoder) return 0;
  try {
    return std::max(0, fDecoder->FrameCount());
  } catch (const std::exception&) {
    return 0;
  }
}

bool TIEWICReader::QueryMetadata(const std::string& Query, TIEWICPropVariant& Result) {
  if (!IsAvailable() || !fDecoder || !fQueryReader) return false;
  Result = TIEWICPropVariant();
  return fQueryReader->GetMetadataByName(Query, Result);
}

namespace {

// The parts of codec information every form shares: the class identifier, extensions and author
// of the format's decoder.
void describeFormat(int32_t FileType, TIEWICCodecDescription& Info) {
  Info.FileType = FileType;
  Info.GUID = IEWICDecoderClassId(static_cast<TIOFileType>(FileType));
  if (const TIEFileFormatInfo* f = IEFindFileFormatInfo(FileType)) Info.Extensions = f->Extensions;
  Info.Author = "Pixmora";
}

} // namespace

bool TIEWICReader::DecoderInfo(TIEWICCodecDescription& Info) const {
  Info = TIEWICCodecDescription();
  if (!fDecoder) return false;
  describeFormat(fDecoder->FileType(), Info);
  Info.FriendlyName = fDecoder->FriendlyName();
  Info.Version = fDecoder->Version();
  return true;
}

bool TIEWICReader::DecoderInfo(TStream* Stream, TIEWICCodecDescription& Info) {
  Info = TIEWICCodecDescription();
  if (!IsAvailable() || !Stream) return false;
  fQueryReader.reset();
  fDecoder.reset();
  try {
    fStream = Stream;
    fStreamBase = Stream->Position();
    fDecoder = IECreateWICDecoder(Stream, iofUnknown);
  } catch (const std::exception&) {
    fDecoder.reset();
  }
  return DecoderInfo(Info);
}

bool TIEWICReader::DecoderInfo(const std::string& FileName, TIEWICCodecDescription& Info) {
  TIEWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  const bool found = DecoderInfo(&file, Info);
  // The decoder read from the file, which goes now.
  fQueryReader.reset();
  fDecoder.reset();
  fStream = nullptr;
  return found;
}

bool TIEWICReader::DecoderInfo(int32_t FileFormat, TIEWICCodecDescription& Info) const {
  Info = TIEWICCodecDescription();
  const TIOFileType type = static_cast<TIOFileType>(FileFormat);
  const std::string name = IEWICDecoderName(type);
  // A decoder whose library cannot be had is not available: no information, as for no decoder.
  if (!IsAvailable() || name.empty() || (FileFormat == iofWIC && !IEWICBridgeReads(iofWIC)) ||
      !IEWICDecoderAvailable(type))
    return false;
  describeFormat(FileFormat, Info);
  Info.FriendlyName = name;
  Info.Version = IEWICDecoderVersion(type);
  return true;
}

bool TIEWICReader::DecodeSource(int32_t frameIndex, TIEBitmap* destBitmap, TIOParams* IOParams, bool Native,
                                const TIEProgressEvent& OnProgress) {
  TIEWICImage frame;
  bool rowsMoved = false;
  {
    // A large picture into an empty bitmap: the bitmap gets its storage at the size the decoder
    // announces, and its pages are faulted in on another thread while the frame decodes.
    constexpr int64_t kPrefaultFrom = int64_t(1) << 20;
    const bool small = IOParams && (IOParams->GetThumbnail() || IOParams->RAW_GetEmbeddedJpeg());
    TIEBitmapPrefault prefault;
    bool early = false;
    int32_t w = 0, h = 0;
    TIEWICPixelFormat f = wicpfUnknown;
    if (!small && destBitmap->IsEmpty() && fDecoder->FrameLayout(frameIndex, w, h, f) &&
        (f == wicpf32bppBGRA || f == wicpf32bppRGBA || f == wicpf24bppBGR || f == wicpf24bppRGB) && w > 0 &&
        h > 0 && int64_t(w) * h >= kPrefaultFrom) {
      TIEWICPixelFormat target = wicpfUnknown;
      TIEPixelFormat p = ie24RGB;
      chooseTarget(f, Native, target, p);
      if (splitsAlpha(f, Native)) p = ie24RGB;
      early = destBitmap->AllocateToWrite(w, h, p);
      if (early && splitsAlpha(f, Native)) {
        // The alpha channel too, left unfilled: the split writes every sample of it.
        auto alpha = std::make_unique<TIEBitmap>();
        if (alpha->AllocateToWrite(w, h, ie8g)) destBitmap->ReplaceAlphaChannel(std::move(alpha));
      }
    }
    // Whether the decoded frame is the one the decoder announced (the bitmap was made for it).
    const auto announced = [&] { return frame.Width == w && frame.Height == h && frame.Format == f; };
    // A decoder that reports its rows band by band has them moved into the bitmap as they come.
    bool banded = false;
    if (early && sharedRows(destBitmap) &&
        (!destBitmap->HasAlphaChannel() || sharedRows(destBitmap->AlphaChannel())) &&
        movesInBands(f, Native)) {
      TBandMover mover(frame, destBitmap, Native);
      if (mover.Start()) {
        try {
          banded = fDecoder->FrameInBands(frameIndex, frame, [&](int32_t Y0, int32_t Y1) {
            // A band of a frame other than announced is not moved.
            if (!announced()) return;
            mover.Ready(Y1);
            for (int32_t y = Y0; y < Y1; ++y)
              IEWICReportRow(OnProgress, y, h);
          });
        } catch (...) {
          mover.Finish();
          destBitmap->FreeImage(true);
          throw;
        }
        mover.Finish();
        if (banded && announced()) {
          rowsMoved = true;
        } else if (banded) {
          destBitmap->FreeImage(true);
          early = false;
        }
      }
    }
    if (!banded) {
      if (early) prefault.Start(destBitmap);
      try {
        fDecoder->Frame(frameIndex, frame);
      } catch (...) {
        prefault.Join();
        if (early) destBitmap->FreeImage(true);
        throw;
      }
      prefault.Join();
      // A frame other than announced starts from an empty bitmap again.
      if (early && !announced()) destBitmap->FreeImage(true);
    }
  }
  fFrameWidth = static_cast<uint32_t>(frame.Width);
  fFrameHeight = static_cast<uint32_t>(frame.Height);
  fDPIX = defaultDpi(frame.DpiX, true);
  fDPIY = defaultDpi(frame.DpiY, false);
  bool done = false;
  if (IOParams && (IOParams->GetThumbnail() || IOParams->RAW_GetEmbeddedJpeg())) {
    TIEWICImage small;
    const bool thumb = IOParams->GetThumbnail();
    if (thumb ? fDecoder->Thumbnail(frameIndex, small) : fDecoder->Preview(small)) {
      done = thumb || (small.Width >= IOParams->RAW_EmbeddedJpegMinWidth() &&
                       small.Height >= IOParams->RAW_EmbeddedJpegMinHeight());
      if (done) copyImageToBitmap(small, destBitmap, Native, OnProgress);
    }
  }
  if (done) return true;
  if (rowsMoved) {
    // Every row is in the bitmap and reported; the alpha channel learns it is filled.
    if (destBitmap->HasAlphaChannel()) destBitmap->AlphaChannel()->SyncFull();
  } else {
    copyImageToBitmap(frame, destBitmap, Native, OnProgress);
  }
  // The picture is ready: a large frame's memory goes back without keeping the caller waiting.
  freeInBackground(std::move(frame));
  return true;
}

void TIEWICReader::FillParams(TIEBitmap* destBitmap, TIOParams* IOParams, int32_t /*frameIndex*/) {
  IOParams->SetWIC_CodecInfo(TIEWicCodecInfo{fDecoder->FriendlyName(), "Pixmora", fDecoder->Version()});
  IOParams->SetFileType(fDecoder->FileType());
  if (IOParams->GetMetaData()) {
    if (fQueryReader) ReadWICMetadata(fQueryReader.get(), IOParams);
    IOParams->SetRAW_Camera(Trim(IOParams->EXIF_Model(), " "));
  }
  const int32_t channels = std::max(1, destBitmap->ChannelCount());
  IOParams->SetBitsPerSample(destBitmap->BitCount() / channels);
  IOParams->SetSamplesPerPixel(channels);
  IOParams->SetOriginalWidth(static_cast<int32_t>(fFrameWidth));
  IOParams->SetOriginalHeight(static_cast<int32_t>(fFrameHeight));
  IOParams->SetWidth(destBitmap->Width());
  IOParams->SetHeight(destBitmap->Height());
  IOParams->SetDpiX(static_cast<int32_t>(IERound(fDPIX)));
  IOParams->SetDpiY(static_cast<int32_t>(IERound(fDPIY)));
}

bool TIEWICReader::GetFrame(int32_t frameIndex, TIEBitmap* destBitmap, TIOParams* IOParams, bool* Aborting,
                            const TIEProgressEvent& OnProgressFunc) {
  if (!IsAvailable() || !fDecoder) {
    if (Aborting) *Aborting = true;
    return false;
  }
  fQueryReader.reset();
  try {
    if (!destBitmap || frameIndex < 0 || frameIndex >= FrameCount()) IEWICFailure("Error getting frame");
    // The frame's metadata, for FillParams and later queries.
    const std::vector<uint8_t> exif = fDecoder->Exif(frameIndex);
    if (!exif.empty()) fQueryReader = std::make_unique<TIEWICMetadataQueryReader>(exif);
    TProgressRec progress;
    progress.OnProgress = OnProgressFunc;
    progress.Aborting = Aborting;
    if (fDecoder->DecodeInto(frameIndex, destBitmap, IOParams, progress)) {
      fFrameWidth = static_cast<uint32_t>(destBitmap->Width());
      fFrameHeight = static_cast<uint32_t>(destBitmap->Height());
      if (IOParams) {
        IOParams->SetWIC_CodecInfo(TIEWicCodecInfo{fDecoder->FriendlyName(), "Pixmora", fDecoder->Version()});
        IOParams->SetFileType(fDecoder->FileType());
      }
      return true;
    }
    const bool native = !IOParams || IOParams->NativePixelFormat();
    DecodeSource(frameIndex, destBitmap, IOParams, native, OnProgressFunc);
    if (IOParams) FillParams(destBitmap, IOParams, frameIndex);
    return true;
  } catch (const std::exception& e) {
    fError = e.what();
    if (Aborting) *Aborting = true;
    return false;
  }
}

// ---- The plain routines ----

bool IsWICAvailable() {
  return IEWICAvailable();
}

bool ReadWICStream(TStream* Stream, int32_t FileType, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                   bool /*Preview*/) {
  if (!IOParams) throw EIEException("WIC Failure: no parameters");
  bool result = false;
  {
    TIEWICReader reader;
    try {
      reader.Open(Stream, FileType);
    } catch (const std::exception&) {
      // No decoder: GetFrame below reports the failure.
    }
    result = reader.GetFrame(IOParams->ImageIndex(), Bitmap, IOParams, Progress.Aborting, Progress.OnProgress);
    IOParams->SetImageCount(reader.FrameCount());
    if (!result) {
      TIEWICCodecDescription info;
      const int32_t type = reader.DecoderInfo(info) ? info.FileType : FileType;
      const std::string why = reader.LastError().empty() ? "the image cannot be decoded" : reader.LastError();
      IEFail(Progress, IEFormatReason(IEWICFormatName(static_cast<TIOFileType>(type)), why));
    }
  }
  if (Progress.OnProgress) Progress.OnProgress(nullptr, 100);
  return result;
}

int32_t GetWICImageCount(TStream* Stream, int32_t FileType) {
  TIEWICReader reader;
  try {
    reader.Open(Stream, FileType);
  } catch (const std::exception&) {
    return 0;
  }
  return reader.FrameCount();
}

int32_t GetWICFileImageCount(const std::string& FileName, int32_t FileType) {
  TIEWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  return GetWICImageCount(&file, FileType);
}

bool TryWICStream(TStream* Stream, int32_t FileType) {
  TIEWICReader reader;
  return reader.TryOpen(Stream, FileType);
}
