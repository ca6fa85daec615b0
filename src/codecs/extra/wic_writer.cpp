// The codec bridge's writer: one frame of a bitmap into a container's encoder.
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/extra/wic.h"
#include "codecs/extra/wic_source.h"
#include "core/file_types.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"

namespace {

// The layout the writer hands the encoder for a pixel format.
TIEWICPixelFormat writeLayout(TIEPixelFormat Format) {
  switch (Format) {
  case ie1g:
    return wicpfBlackWhite;
  case ie8g:
    return wicpf8bppGray;
  case ie16g:
    return wicpf16bppGray;
  case ie24RGB:
    return wicpf24bppBGR;
  case ieCMYK:
    return wicpf32bppCMYK;
  case ie48RGB:
    return wicpf48bppRGB;
  case ie32RGB:
    return wicpf32bppBGRA;
  // Palette bitmaps are refused here, so a caller has to convert them before the frame is written.
  // No return follows the two failing cases: they rely on IEWICFailure raising.
  case ie8p:
    IEWICFailure("Unsupported format: ie8p");
  default:
    IEWICFailure("Unsupported format");
  }
}

// Our own writers behind the bridge: the rows are collected into a bitmap that the format's
// registry writer writes with the caller's parameters when the frame is committed.
class TIERegistryEncoder : public TIEWICEncoder {
public:
  // Stream and Params are kept as plain pointers and used again in Commit, so both must outlive
  // the encoder. Params may be null.
  TIERegistryEncoder(TStream* Stream, TIOFileType FileType, TIOParams* Params)
      : fStream(Stream), fType(FileType), fParams(Params) {}
  std::string FriendlyName() const override {
    const TIEFileFormatInfo* info = IEFindFileFormatInfo(fType);
    return (info ? info->FullName : std::string("Image")) + " Encoder";
  }
  bool Accepts(TIEWICPixelFormat Format) const override { return Format != wicpf8bppIndexed; }
  // The two resolution arguments are ignored here; the registry writer gets its settings from the
  // parameters passed at Commit.
  void Begin(int32_t Width, int32_t Height, TIEWICPixelFormat Format, double, double) override {
    fLayout = Format;
    // The reverse of writeLayout, so a row reaches the bitmap in the pixel format it left: ie48RGB
    // goes out as wicpf48bppRGB and becomes ie48RGB again.
    const TIEPixelFormat pf = Format == wicpfBlackWhite  ? ie1g
                              : Format == wicpf8bppGray  ? ie8g
                              : Format == wicpf16bppGray ? ie16g
                              : Format == wicpf48bppRGB  ? ie48RGB
                              : Format == wicpf32bppCMYK ? ieCMYK
                              : Format == wicpf32bppBGRA ? ie32RGB
                                                         : ie24RGB;
    if (!fBitmap.Allocate(Width, Height, pf) || fBitmap.IsEmpty()) IEWICFailure("Error initializing frame");
  }
  void WriteRow(const uint8_t* Row) override {
    // Rows carry no index: each call fills the next scan line, so they must arrive from row 0
    // down, at most Height of them. Begin does not rewind the counter, so an encoder serves one
    // frame.
    auto* d = static_cast<uint8_t*>(fBitmap.GetScanLine(fRow++));
    const int64_t n = IEWICRowBytes(fLayout, fBitmap.Width());
    // Undoes the ink inversion made in WriteFrame: an ink of 200 arrives as 55 and is stored as
    // 200 again. Other layouts are copied byte for byte.
    for (int64_t i = 0; i < n; ++i) d[i] = fLayout == wicpf32bppCMYK ? static_cast<uint8_t>(255 - Row[i]) : Row[i];
  }
  // The stream is first written here, once all rows are in the bitmap. A false result, for a
  // format without a real writer or for an aborted write, becomes an exception in WriteFrame.
  bool Commit() override {
    const TIEFileFormatInfo* info = IEFindFileFormatInfo(fType);
    if (!info || !info->WriteFunction || IEHasPlaceholderWriter(info)) return false;
    if (fBitmap.PixelFormat() == ie32RGB) fBitmap.SynchronizeRGBA(true, true);
    TIOParams own;
    // The registry writer reports failure through a flag rather than a result, so it gets a
    // private one to be read after the call. The caller's progress event is not passed on.
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    info->WriteFunction(fStream, &fBitmap, fParams ? fParams : &own, progress);
    return !aborting;
  }

private:
  TStream* fStream;
  TIOFileType fType;
  TIOParams* fParams;
  TIEBitmap fBitmap;
  TIEWICPixelFormat fLayout = wicpfUnknown;
  int32_t fRow = 0;
};

} // namespace

// Gives null for a null stream or a type without an encoder, which callers must test. Options
// reach only the HDP encoder; Params reach only the registry writers.
std::unique_ptr<TIEWICEncoder> IECreateWICEncoder(TStream* Stream, TIOFileType FileType, const TIEWICEncoderOptions& Options,
                                                  TIOParams* Params) {
  if (!Stream) return nullptr;
  switch (FileType) {
  case iofDDS:
    return IECreateDDSEncoder(Stream);
  case iofHDP:
    return IECreateHDPEncoder(Stream, Options);
  case iofTIFF:
  case iofGIF:
  case iofJPEG:
  case iofBMP:
  case iofICO:
  case iofPNG:
    return std::make_unique<TIERegistryEncoder>(Stream, FileType, Params);
  default:
    return nullptr;
  }
}

// ---- TIEWICWriter ----

TIEWICWriter::TIEWICWriter() {
  fDPIX = GetGlobalSettings()->DefaultDpiX();
  fDPIY = GetGlobalSettings()->DefaultDpiY();
}

TIEWICWriter::~TIEWICWriter() {
  Close();
}

// The encoder made here is dropped at once: it only proves that the type can be written.
// WriteFrame creates the one that does the work, when the frame's options are known. The stream
// stays the caller's and must live until Close.
bool TIEWICWriter::Open(TStream* Stream, int32_t fileType) {
  if (!IsAvailable() || !Stream) return false;
  fStream = Stream;
  fStreamBase = Stream->Position();
  fFileType = fileType;
  fOpen = IECreateWICEncoder(Stream, static_cast<TIOFileType>(fileType), TIEWICEncoderOptions(), nullptr) != nullptr;
  return fOpen;
}

bool TIEWICWriter::Open(const std::string& FileName, int32_t fileType) {
  // Releases a file left from an earlier Open before the new one is created, which matters when
  // both names are the same.
  Close();
  if (fileType == iofUnknown) fileType = ExtensionToFileType(FileName, false, true);
  fFileStream = std::make_unique<TIEWideFileStream>(FileName, fmCreate);
  return Open(fFileStream.get(), fileType);
}

void TIEWICWriter::Close() {
  // Only the file stream made by the file name overload is owned and freed; a caller's stream is
  // merely forgotten.
  fOpen = false;
  fFileStream.reset();
  fStream = nullptr;
}

bool TIEWICWriter::EncoderInfo(int32_t FileFormat, TIEWICCodecDescription& Info) const {
  // Cleared first, so that every false return leaves an empty description and no values from an
  // earlier call.
  Info = TIEWICCodecDescription();
  if (!IsAvailable()) return false;
  // An encoder writes nothing until its frame begins: one on a scratch stream tells what it is.
  TMemoryStream scratch;
  std::unique_ptr<TIEWICEncoder> enc;
  try {
    enc = IECreateWICEncoder(&scratch, static_cast<TIOFileType>(FileFormat), TIEWICEncoderOptions(), nullptr);
  } catch (const std::exception&) {
    // An encoder that raises while being created counts as not available, so a query does not fail
    // with an exception.
    return false;
  }
  if (!enc) return false;
  Info.FileType = FileFormat;
  Info.FriendlyName = enc->FriendlyName();
  Info.Version = enc->Version();
  if (const TIEFileFormatInfo* f = IEFindFileFormatInfo(FileFormat)) Info.Extensions = f->Extensions;
  Info.Author = "Pixmora";
  return true;
}

// Does nothing, without an error, when the writer is not open or the bitmap is null. The bitmap
// may be changed for the write, but its saved state is put back whether WriteFrame returns or
// raises.
void TIEWICWriter::PutFrame(TIEBitmap* srcBitmap, TIOParams* IOParams, const TIEProgressEvent& OnProgressFunc) {
  if (!fOpen || !srcBitmap) return;
  bool saved = false;
  // Only 24-bit PNG with some real transparency takes this branch. An 8-bit grey bitmap with
  // alpha, or a 24-bit one whose alpha is full, falls to the next branch and loses its channel;
  // ie32RGB is left as it is.
  if (fFileType == iofPNG && srcBitmap->PixelFormat() == ie24RGB && srcBitmap->HasAlphaChannel() &&
      !srcBitmap->AlphaChannel()->Full()) {
    saved = true;
    srcBitmap->SaveState();
    srcBitmap->SynchronizeRGBA(false, true);
  } else if (srcBitmap->HasAlphaChannel() && srcBitmap->PixelFormat() != ie32RGB) {
    saved = true;
    srcBitmap->SaveState();
    srcBitmap->RemoveAlphaChannel(true, TColor(0xFFFFFF));
  }
  try {
    WriteFrame(srcBitmap, IOParams, OnProgressFunc);
  } catch (...) {
    if (saved) srcBitmap->RestoreState();
    throw;
  }
  if (saved) srcBitmap->RestoreState();
}

void TIEWICWriter::WriteFrame(TIEBitmap* srcBitmap, TIOParams* IOParams, const TIEProgressEvent& OnProgressFunc) {
  // The values are stored in the writer's fields, so a later frame written without IOParams uses
  // those of the frame before.
  if (IOParams) {
    fDPIX = IOParams->DpiX();
    fDPIY = IOParams->DpiY();
    // JPEG quality is a percentage scaled to a fraction, 80 giving 0.8; the HDP value is taken
    // unscaled.
    fImageQuality = fFileType == iofJPEG ? IOParams->JPEG_Quality() / 100.0 : IOParams->HDP_ImageQuality();
    fLossless = fFileType == iofJPEG ? false : IOParams->HDP_Lossless();
    if (IOParams->TIFF_Compression() == ioTIFF_UNCOMPRESSED) fTIFFCompressionMethod = ieWICTiffCompressionNone;
    if (IOParams->TIFF_Compression() == ioTIFF_LZW) fTIFFCompressionMethod = ieWICTiffCompressionLZW;
    if (IOParams->TIFF_Compression() == ioTIFF_ZIP) fTIFFCompressionMethod = ieWICTiffCompressionZIP;
  }
  // Zero means no resolution was given, so the global default stands in for each axis separately.
  if (fDPIX == 0) fDPIX = GetGlobalSettings()->DefaultDpiX();
  if (fDPIY == 0) fDPIY = GetGlobalSettings()->DefaultDpiY();
  TIEWICEncoderOptions o;
  o.ImageQuality = fImageQuality;
  o.Lossless = fLossless;
  o.UseCodecOptions = fUseCodecOptions;
  o.Quality = fQuality;
  o.Overlap = fOverlap;
  o.Subsampling = fSubsampling;
  o.HorizontalTileSlices = fHorizontalTileSlices;
  o.VerticalTileSlices = fVerticalTileSlices;
  o.FrequencyOrder = fFrequencyOrder;
  // Each frame starts where the stream stood at Open, so a second PutFrame writes over the first
  // instead of after it.
  fStream->SetPosition(fStreamBase);
  std::unique_ptr<TIEWICEncoder> enc = IECreateWICEncoder(fStream, static_cast<TIOFileType>(fFileType), o, IOParams);
  if (!enc) return;
  const int32_t w = srcBitmap->Width(), h = srcBitmap->Height();
  if (w <= 0 || h <= 0) IEWICFailure("Error initializing frame");
  const TIEWICPixelFormat layout = writeLayout(srcBitmap->PixelFormat());
  // An encoder that does not take the layout gets 24-bit BGR rows, or else 32-bit BGRA.
  const TIEWICPixelFormat to = enc->Accepts(layout)        ? layout
                               : enc->Accepts(wicpf24bppBGR) ? wicpf24bppBGR
                                                            : wicpf32bppBGRA;
  // The last fallback, BGRA, was chosen without asking the encoder, so it is tested before Begin.
  if (!enc->Accepts(to)) IEWICFailure("Error setting format");
  enc->Begin(w, h, to, fDPIX, fDPIY);
  std::vector<uint8_t> row(static_cast<size_t>(std::max(IEWICRowBytes(layout, w), IEWICRowBytes(to, w))));
  std::vector<uint8_t> conv(static_cast<size_t>(IEWICRowBytes(to, w)));
  for (int32_t y = 0; y < h; ++y) {
    const auto* src = static_cast<const uint8_t*>(srcBitmap->GetScanLine(y));
    const int64_t n = IEWICRowBytes(layout, w);
    // The bridge's CMYK holds each ink as 255 minus ours.
    for (int64_t i = 0; i < n; ++i) row[i] = layout == wicpf32bppCMYK ? static_cast<uint8_t>(255 - src[i]) : src[i];
    if (to == layout) {
      enc->WriteRow(row.data());
    } else {
      if (!IEWICConvertRow(row.data(), layout, conv.data(), to, w, {})) IEWICFailure("Error setting format");
      enc->WriteRow(conv.data());
    }
    // For registry formats the rows are only collected at this point, so progress reaches its end
    // before Commit writes the file.
    IEWICReportRow(OnProgressFunc, y, h);
  }
  if (!enc->Commit()) IEWICFailure("Error committing frame");
  // Set only after a successful commit, so the parameters never name a codec for a frame that
  // failed.
  if (IOParams) IOParams->SetWIC_CodecInfo(TIEWicCodecInfo{enc->FriendlyName(), "Pixmora", enc->Version()});
}

// ---- WriteWICStream ----

void WriteWICStream(TStream* Stream, int32_t FileType, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  // The handler below stores through Progress.Aborting, so this scope must be set up before
  // anything can fail.
  TAbortFlagScope flag(Progress);
  std::exception_ptr failure;
  {
    // The inner block destroys the writer, and so closes it, before the final progress event and
    // the rethrow.
    TIEWICWriter writer;
    if (!writer.Open(Stream, FileType) || !Bitmap) {
      IEFail(Progress, "WIC Failure: no encoder for file type " + std::to_string(FileType));
    } else {
      try {
        // JPEG takes 24-bit rows: a converted copy, so that the caller's bitmap stays as it is.
        std::unique_ptr<TIEBitmap> copy;
        TIEBitmap* source = Bitmap;
        // Every other format is converted, CMYK and grey included, so those too are written as
        // 24-bit colour.
        if (FileType == iofJPEG && Bitmap->PixelFormat() != ie24RGB) {
          copy = std::make_unique<TIEBitmap>(Bitmap);
          copy->SetPixelFormat(ie24RGB);
          source = copy.get();
        }
        writer.PutFrame(source, IOParams, Progress.OnProgress);
      } catch (...) {
        // Held back rather than rethrown at once, so the caller still gets the closing 100 percent
        // event before the exception.
        failure = std::current_exception();
        *Progress.Aborting = true;
      }
    }
  }
  if (Progress.OnProgress) Progress.OnProgress(nullptr, 100);
  if (failure) std::rethrow_exception(failure);
}
