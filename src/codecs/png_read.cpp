// PNG reader: chooses the libpng transforms and the pixel format, fills TIOParams, reads the rows.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/png.h"
#include "codecs/png_format.h"
#include "core/checked_math.h"
#include "core/progress.h"
#include "core/resolution.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/io_params.h"
#include "io/stream_position_guard.h"
#include "core/image_size_limit.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Deflate never expands more than about 1032 to 1: image data beyond this many times the bytes
// left in the stream cannot be there, whatever IHDR claims.
constexpr int64_t kMaxInflateRatio = 1100;
constexpr int64_t kInflateSlack = 1 << 20;

int32_t SamplesOfColorType(int32_t ColorType) {
  switch (ColorType) {
  case IEPNG_COLOR_RGB:
    return 3;
  case IEPNG_COLOR_GRAY_ALPHA:
    return 2;
  case IEPNG_COLOR_RGB_ALPHA:
    return 4;
  default:
    return 1;
  }
}

struct THeader {
  uint32_t Width = 0, Height = 0;
  int32_t BitDepth = 0, ColorType = 0, Interlace = 0, Compression = 0, Filter = 0;
};

// How the rows reach the bitmap.
enum TRowPath { rpDirect, rpPalette1, rpAlpha };

struct TLayout {
  TIEPixelFormat Format = ie24RGB;
  TRowPath Path = rpDirect;
  uint64_t RowBytes = 0; // what the library writes per row
};

// Pixel format and row path of an image, after the transforms were asked for.
TLayout ChooseLayout(const THeader& H, bool Native, uint8_t Channels, uint64_t RowBytes) {
  TLayout l;
  l.RowBytes = RowBytes;
  const uint64_t w = H.Width;
  uint64_t expected = 0;
  // 1-bit images with transparency were expanded like the other depths (four channels).
  const bool oneBit = H.BitDepth == 1 && Channels == 1;
  if (H.ColorType == IEPNG_COLOR_GRAY && oneBit) {
    l.Format = ie1g;
    expected = (w + 7) / 8;
  } else if (Native && H.ColorType == IEPNG_COLOR_GRAY) {
    l.Format = H.BitDepth == 16 ? ie16g : ie8g;
    expected = H.BitDepth == 16 ? w * 2 : w;
  } else if (Native && H.ColorType == IEPNG_COLOR_PALETTE) {
    l.Format = ie8p;
    expected = w;
  } else if (H.ColorType == IEPNG_COLOR_PALETTE && oneBit) {
    l.Path = rpPalette1;
    expected = (w + 7) / 8;
  } else if (Channels == 4) {
    l.Path = rpAlpha;
    expected = w * 4;
  } else {
    expected = w * 3;
  }
  if (RowBytes != expected || (l.Path == rpDirect && l.Format == ie24RGB && Channels != 3))
    throw EIEException("PNG: unexpected row layout after the transforms");
  return l;
}

// IHDR against the global pixel limit and the bytes the stream still holds.
void CheckImageSize(TStream* Stream, const THeader& H) {
  IECheckImageSizeLimit(H.Width, H.Height, "PNG");
  int64_t left = -1;
  try {
    left = Stream->Size() - Stream->Position();
  } catch (...) {
    left = -1;
  }
  if (left < 0) return;
  const int64_t bitsPerPixel = int64_t(H.BitDepth) * SamplesOfColorType(H.ColorType);
  const int64_t rowBits = IECheckedMul(int64_t(H.Width), bitsPerPixel, "PNG: the bits of a row");
  const int64_t raw = IECheckedMul(int64_t(H.Height), (rowBits + 7) / 8 + 1, "PNG: the size of the image data");
  int64_t backed = 0;
  if (IETryMul(left, kMaxInflateRatio, backed) && IETryAdd(backed, kInflateSlack, backed) && raw > backed)
    throw EIEException("PNG: " + std::to_string(H.Width) + " x " + std::to_string(H.Height) +
                       " pixels cannot be held by the " + std::to_string(left) + " bytes left in the stream");
}

// Asks for the transforms of the image and returns whether it is delivered as stored.
bool RequestTransforms(TIEGenericPngR& Png, const THeader& H, bool NativePixelFormat) {
  const bool native = NativePixelFormat && (H.BitDepth == 8 || H.BitDepth == 16) &&
                      (H.ColorType == IEPNG_COLOR_GRAY || H.ColorType == IEPNG_COLOR_PALETTE);
  if (native) {
    if (H.BitDepth == 16) Png.Decomp_setSwap();
    return true;
  }
  const int32_t d = H.BitDepth;
  // 1-bit images are read as they are stored, unless a tRNS chunk makes some pixels
  // transparent: then they go the way of the other depths, to colour with alpha.
  const bool expanded = d > 1 || Png.Decomp_hasTRNS();
  if ((H.ColorType == IEPNG_COLOR_PALETTE && d <= 8 && expanded) ||
      (H.ColorType == IEPNG_COLOR_GRAY && d < 8 && expanded))
    Png.Decomp_setExpand();
  if (d == 16) Png.Decomp_setStrip16();
  if (d == 2 || d == 4) Png.Decomp_setPacking();
  if ((H.ColorType == IEPNG_COLOR_GRAY || H.ColorType == IEPNG_COLOR_GRAY_ALPHA) && expanded) Png.Decomp_setGrayToRGB();
  if (expanded) {
    Png.Decomp_setBGR();
    Png.Decomp_setTRNStoAlpha();
  }
  return false;
}

void FillParams(TIEGenericPngR& Png, const THeader& H, TIOParams* P) {
  P->SetImageCount(1);
  P->SetWidth(int32_t(H.Width));
  P->SetHeight(int32_t(H.Height));
  P->SetOriginalWidth(int32_t(H.Width));
  P->SetOriginalHeight(int32_t(H.Height));
  P->SetBitsPerSample(H.ColorType == IEPNG_COLOR_PALETTE ? 8 : H.BitDepth);
  switch (H.ColorType) {
  case IEPNG_COLOR_GRAY:
  case IEPNG_COLOR_PALETTE:
    P->SetSamplesPerPixel(1);
    break;
  case IEPNG_COLOR_RGB:
    P->SetSamplesPerPixel(3);
    break;
  case IEPNG_COLOR_GRAY_ALPHA:
    P->SetSamplesPerPixel(2);
    break;
  case IEPNG_COLOR_RGB_ALPHA:
    P->SetSamplesPerPixel(4);
    break;
  default:
    break;
  }
  const int32_t dx = IEPixelsPerMetreToDpi(Png.Decomp_getXPixelsPerMeter());
  const int32_t dy = IEPixelsPerMetreToDpi(Png.Decomp_getYPixelsPerMeter());
  if (dx == 0 && dy == 0) {
    P->SetDefaultDpi(); // no pHYs: a resolution the file does not have
  } else {
    P->SetDpiX(dx != 0 ? dx : GetGlobalSettings()->DefaultDpiX());
    P->SetDpiY(dy != 0 ? dy : GetGlobalSettings()->DefaultDpiY());
  }
  P->FreeColorMap();
  if (H.ColorType == IEPNG_COLOR_PALETTE) {
    int32_t n = 0;
    Png.Decomp_getPalette(n);
    if (n > 0) {
      P->InitColorMap(n, nullptr);
      TRGB* map = P->ColorMap();
      for (int32_t i = 0; i < n; ++i) {
        map[i] = Png.getPalette();
        Png.getPaletteNext();
      }
    }
  }
  P->SetPNG_Interlaced(Png.Decomp_getInterlaceType() != 0);
}

void ReadTexts(TIEGenericPngR& Png, TIOParams* P) {
  P->PNG_TextKeys()->Clear();
  P->PNG_TextValues()->Clear();
  const uint32_t n = Png.Decomp_getText();
  for (uint32_t i = 0; i < n; ++i) {
    P->PNG_TextKeys()->Add(Png.getTextKey());
    P->PNG_TextValues()->Add(Png.getTextText());
    Png.getTextNext();
  }
}

// The rows of every pass, with progress. Stops when the progress report answers false.
class TRowReader {
public:
  TRowReader(TIEGenericPngR& Png, TIEBitmap* Bitmap, TIOParams* Params, const THeader& H, const TLayout& L,
             int32_t Passes, TProgressRec& Progress)
      : fPng(Png), fBitmap(Bitmap), fParams(Params), fH(H), fL(L), fPasses(Passes), fProgress(Progress) {}

  void Run() {
    Prepare();
    const double perRow = 100.0 / (double(fH.Height) * fPasses);
    fProgress.per1 = perRow;
    fProgress.val = 0;
    int64_t done = 0;
    for (int32_t pass = 0; pass < fPasses; ++pass) {
      int32_t last = -1;
      for (uint32_t y = 0; y < fH.Height; ++y) {
        ReadRow(int32_t(y));
        ++done;
        fProgress.val = int32_t(std::min<int64_t>(done, std::numeric_limits<int32_t>::max()));
        if (!IEDoProgressIfChanged(fProgress, int32_t(IETrunc(double(done) * perRow)), last)) break;
      }
      if (fProgress.Aborting && *fProgress.Aborting) break;
    }
  }

private:
  void Prepare() {
    const bool interlaced = fPasses > 1;
    const uint64_t h = interlaced ? fH.Height : 1;
    switch (fL.Path) {
    case rpAlpha: {
      fRowLen = uint64_t(fH.Width) * 4;
      fBuffer.assign(size_t(IECheckedMul(fRowLen, h, "PNG: the row buffer")), 0);
      TIEBitmap* a = fBitmap->AlphaChannel();
      if (!a) throw EIEException("PNG: no alpha channel");
      a->SetFull(false);
      fAlpha = a;
      break;
    }
    case rpPalette1: {
      fRowLen = uint64_t(fH.Width) / 8 + 1;
      fBuffer.assign(size_t(IECheckedMul(fRowLen, h, "PNG: the row buffer")), 0);
      // A palette with fewer than two entries leaves black for the missing colour.
      const TRGB* map = fParams->ColorMap();
      const int32_t n = fParams->ColorMapCount();
      fPal[0] = n > 0 ? map[0] : TRGB{0, 0, 0};
      fPal[1] = n > 1 ? map[1] : TRGB{0, 0, 0};
      break;
    }
    default:
      break;
    }
  }

  uint8_t* BufferRow(int32_t y) { return fBuffer.data() + (fPasses > 1 ? uint64_t(y) * fRowLen : 0); }

  void ReadRow(int32_t y) {
    switch (fL.Path) {
    case rpDirect:
      fPng.Decomp_readRows(fBitmap->GetScanLine(y), nullptr, 1);
      break;
    case rpAlpha: {
      const uint8_t* s = BufferRow(y);
      fPng.Decomp_readRows(const_cast<uint8_t*>(s), nullptr, 1);
      auto* d = static_cast<uint8_t*>(fBitmap->GetScanLine(y));
      auto* a = static_cast<uint8_t*>(fAlpha->GetScanLine(y));
      for (uint32_t x = 0; x < fH.Width; ++x, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        a[x] = s[3];
      }
      break;
    }
    case rpPalette1: {
      uint8_t* s = BufferRow(y);
      fPng.Decomp_readRows(s, nullptr, 1);
      auto* d = static_cast<TRGB*>(fBitmap->GetScanLine(y));
      for (uint32_t x = 0; x < fH.Width; ++x)
        d[x] = fPal[(s[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    }
    }
  }

  TIEGenericPngR& fPng;
  TIEBitmap* fBitmap;
  TIOParams* fParams;
  const THeader& fH;
  const TLayout& fL;
  int32_t fPasses;
  TProgressRec& fProgress;
  std::vector<uint8_t> fBuffer;
  uint64_t fRowLen = 0;
  TIEBitmap* fAlpha = nullptr;
  TRGB fPal[2] = {};
};

// A native palette image takes its tRNS table as the alpha channel.
void ApplyPaletteTransparency(TIEGenericPngR& Png, TIEBitmap* Bitmap) {
  const uint8_t* trans = nullptr;
  int32_t count = 0;
  if (!Png.Decomp_getTRNS(trans, count) || !trans || count <= 0) return;
  uint8_t table[256];
  for (int32_t i = 0; i < 256; ++i)
    table[i] = i < count ? trans[i] : 255;
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  if (!alpha) return;
  alpha->SetFull(false);
  const int32_t w = Bitmap->Width();
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const auto* s = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    auto* a = static_cast<uint8_t*>(alpha->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      a[x] = table[s[x]];
  }
}

// A native grey image takes the level its tRNS chunk names as the alpha channel: that level
// clear, every other opaque, as the colour form shows it.
void ApplyGreyTransparency(TIEGenericPngR& Png, TIEBitmap* Bitmap) {
  uint16_t key = 0;
  if (!Png.Decomp_getTRNSGray(key)) return;
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  if (!alpha) return;
  const bool wide = Bitmap->PixelFormat() == ie16g;
  const int32_t w = Bitmap->Width();
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const void* s = Bitmap->GetScanLine(y);
    auto* a = static_cast<uint8_t*>(alpha->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const uint16_t v = wide ? static_cast<const uint16_t*>(s)[x] : static_cast<const uint8_t*>(s)[x];
      a[x] = v == key ? 0 : 255;
    }
  }
  alpha->SyncFull();
}

void Decode(TIEGenericPngR& Png, TIEPNGErrorInfo& Info, TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams,
            TProgressRec& Progress, bool ParamsOnly) {
  if (!Png.Decomp_create(&Info)) {
    *Progress.Aborting = true;
    Info.SetMessage("PNG: the decoder could not be created");
    return;
  }
  Png.Decomp_setReadFunction(Stream);
  // Sides up to the pixel limit pass the library's own check; the product is checked below.
  const int64_t limit = GetGlobalSettings()->MaxImagePixels();
  const uint32_t side = limit > 0 && limit < 0x7FFFFFFF ? uint32_t(limit) : 0x7FFFFFFFu;
  Png.Decomp_setLimits(side, side);
  Png.Decomp_readInfo();
  THeader h;
  Png.Decomp_getIHDR(h.Width, h.Height, h.BitDepth, h.ColorType, h.Interlace, h.Compression, h.Filter);
  ReadTexts(Png, IOParams);
  IOParams->SetPNG_Background(Png.Decomp_getBackground(IOParams->PNG_Background()));
  const bool native = RequestTransforms(Png, h, IOParams->NativePixelFormat());
  const int32_t passes = Png.Decomp_setInterlaceHandling();
  FillParams(Png, h, IOParams);
  if (ParamsOnly) return;

  // Before the library sizes its own row buffers: a header may claim rows of gigabytes.
  CheckImageSize(Stream, h);
  Png.Decomp_readUpdateInfo();
  const TLayout layout = ChooseLayout(h, native, Png.Decomp_getChannels(), Png.Decomp_getRowBytes());
  // Fresh storage: rows that are never read show black, not an older image.
  Bitmap->FreeImage(true);
  if (!Bitmap->Allocate(int32_t(h.Width), int32_t(h.Height), layout.Format))
    throw EIEException("PNG: no memory for " + std::to_string(h.Width) + " x " + std::to_string(h.Height) + " pixels");
  if (layout.Format == ie8p) {
    Bitmap->SetPaletteUsed(1 << IOParams->BitsPerSample());
    const TRGB* map = IOParams->ColorMap();
    for (int32_t i = 0; i < std::min(IOParams->ColorMapCount(), 256); ++i)
      Bitmap->SetPalette(i, map[i]);
  }
  TRowReader(Png, Bitmap, IOParams, h, layout, passes, Progress).Run();
  if (!*Progress.Aborting) {
    // From here on a stream that simply ends is no failure: the image is complete.
    Info.Severity = TIEPNGErrorInfo::pngesWarning;
    Png.Decomp_readEnd();
  }
  if (layout.Format == ie8p) ApplyPaletteTransparency(Png, Bitmap);
  if (native && (layout.Format == ie8g || layout.Format == ie16g)) ApplyGreyTransparency(Png, Bitmap);
}

} // namespace

void ReadPNGStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                   bool ParamsOnly, std::string* ErrorMessage) {
  if (ErrorMessage) ErrorMessage->clear();
  TAbortFlagScope flag(Progress);
  if (!Stream || !IOParams || (!ParamsOnly && !Bitmap)) {
    IEFail(Progress, "PNG: no stream, parameters or bitmap");
    if (ErrorMessage) *ErrorMessage = "PNG: no stream, parameters or bitmap";
    return;
  }
  const TIEImagingEngine engine = GetGlobalSettings()->ActivePNGEngine(false);
  // The external engine library (and with it the conversion pre-pass) does not exist here; the
  // codec bridge's PNG back end is this reader.
  if (engine != ieenNative && engine != ieenWIC) throw EIEPNGException(IEPngMissingLibraryMessage());

  std::unique_ptr<TIEGenericPngR> png = IECreateNativePngR();
  TIEPNGErrorInfo info;
  info.Aborting = Progress.Aborting;
  info.Severity = TIEPNGErrorInfo::pngesError;
  std::string reason;
  try {
    Decode(*png, info, Stream, Bitmap, IOParams, Progress, ParamsOnly);
    reason = *Progress.Aborting ? std::string(info.Message) : std::string();
  } catch (const std::exception& e) {
    if (info.Severity == TIEPNGErrorInfo::pngesError) {
      *Progress.Aborting = true;
      reason = e.what();
    } else {
      *Progress.Aborting = false;
    }
  }
  png->Decomp_destroy();
  if (!*Progress.Aborting) return;
  if (reason.empty()) reason = "PNG: reading was aborted";
  IEFailReason(Progress, reason);
  if (ErrorMessage) *ErrorMessage = reason;
}

bool TryPNGStream(TStream* Stream) {
  if (!Stream) return false;
  try {
    TIEStreamPositionGuard keep(Stream);
    uint8_t sig[8] = {};
    const int64_t got = Stream->Read(sig, 8);
    // Only the first four signature bytes count.
    return got >= 4 && IECreateNativePngR()->sigCmp(sig, 0, 4) == 0;
  } catch (...) {
    return false;
  }
}
