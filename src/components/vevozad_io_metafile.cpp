// TVevozAdIO: metafiles (WMF, EMF) rendered into the component's image, and their parameters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/dib_bitmap.h"
#include "bitmap/ie_canvas.h"
#include "bitmap/metafile.h"
#include "bitmap/tmetafile.h"
#include "core/file_types.h"
#include "core/image_size_limit.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/geometry.h"
#include "io/io_params.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "platform/gui/tbitmap.h"

namespace {

// The key colour of a transparent background: what still holds it after drawing was not drawn on.
const TRGB kKey = MakeRGB(255, 254, 253);

// The metafile played at W x H over a background of Fill, as a 24-bit bitmap.
std::unique_ptr<TBitmap> Render(TIEMetafile* Meta, int32_t W, int32_t H, TRGB Fill) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf24bit);
  bmp->SetSize(W, H);
  // Every pixel gets the fill first, because the metafile may leave parts undrawn and those must
  // show Fill.
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(bmp->ScanLine(y));
    for (int32_t x = 0; x < W; ++x) std::memcpy(row + 3 * x, &Fill, 3);
  }
  {
    // The inner scope ends the canvas before the bitmap is handed to the caller.
    TIECanvas c(bmp->Canvas());
    c.Draw(Meta, 0, 0, float(W), float(H));
  }
  return bmp;
}

// Describes the image as 8 bits by 3 samples, so an old colour map is freed. The resolution comes
// from the global defaults, not from the metafile. W and H are the rendered size after an import,
// but the metafile's own size when only parameters are read.
void FillParams(TIOParams* P, int32_t W, int32_t H, bool Wmf) {
  const TIEGlobalSettings* s = GetGlobalSettings();
  P->SetFileType(Wmf ? iofWMF : iofEMF);
  P->SetBitsPerSample(8);
  P->SetSamplesPerPixel(3);
  P->SetWidth(W);
  P->SetHeight(H);
  P->SetImageCount(1);
  P->SetOriginalWidth(W);
  P->SetOriginalHeight(H);
  P->SetDpiX(s->DefaultDpiX());
  P->SetDpiY(s->DefaultDpiY());
  P->FreeColorMap();
}

} // namespace

// Works in a fixed order: the requested size, the limit on total pixels, the limit on the longer
// side, then the minimum of 1. A limit of 0 or less is off. Both limits shrink the two sides by
// the same factor, whatever MaintainAR says.
void IECalcMetafileSize(int32_t MetaWidth, int32_t MetaHeight, int32_t Width, int32_t Height, int32_t& W, int32_t& H,
                        bool MaintainAR) {
  IECalcRequestedSize(MetaWidth, MetaHeight, Width, Height, MaintainAR, W, H);
  const TIEGlobalSettings* s = GetGlobalSettings();
  const int64_t maxPixels = s->MaxImageEMFMatrixSize();
  if (maxPixels > 0 && int64_t(W) * H > maxPixels) {
    // The root spreads the excess over both sides: 4000 x 2000 with a limit of 2000000 pixels is 4
    // times too large, so each side is halved to 2000 x 1000.
    const double f = std::sqrt(double(W) * double(H) / double(maxPixels));
    W = int32_t(IETrunc(W / f));
    H = int32_t(IETrunc(H / f));
  }
  const int64_t maxSide = s->MaxImageEMFSize();
  if (maxSide > 0 && (W > maxSide || H > maxSide)) {
    // The shorter side is computed first, while the longer one still has its old value. With
    // maxSide 1000, 4000 x 2000 becomes 1000 x 500; 5000 x 2 would give a height of 0, which the
    // minimum below raises to 1.
    if (H > W) {
      W = int32_t(maxSide * W / H);
      H = int32_t(maxSide);
    } else {
      H = int32_t(maxSide * H / W);
      W = int32_t(maxSide);
    }
  }
  // A very long thin drawing keeps at least one pixel across.
  W = std::max(W, 1);
  H = std::max(H, 1);
}

// The first colour that is set wins: the caller's, then the global setting, then the component's
// own background. clNone means not set in the first two.
TColor TVevozAdIO::MetafileBackground(TColor BackgroundFill) const {
  if (BackgroundFill != clNone) return BackgroundFill;
  const TColor global = GetGlobalSettings()->EMFBackgroundColor();
  return global != clNone ? global : Background();
}

// Draws the metafile once. With alpha wanted, that single drawing goes over the key colour, and
// the loop below derives both the alpha and the final background from it.
bool TVevozAdIO::ImportMetafile(TIEMetafile* Meta, int32_t Width, int32_t Height, bool WithAlpha,
                                TColor BackgroundFill, bool MaintainAR) {
  SetAborting(false);
  if (!Meta || Meta->Width() == 0 || Meta->Height() == 0) {
    Fail("The metafile is empty or cannot be read");
    return false;
  }
  // Only two zeros are refused here, without an error message; a single 0 goes on to the size
  // calculation.
  if (Width == 0 && Height == 0) return false;
  if (!PrepareBitmap(TIEPixelFormatSet())) return false;
  const TRGB background = ColorToRGBRecord(MetafileBackground(BackgroundFill));
  Params()->ResetInfo();
  int32_t w = 0, h = 0;
  IECalcMetafileSize(Meta->Width(), Meta->Height(), Width, Height, w, h, MaintainAR);
  // Checked before Render, so a refused size never gets a bitmap of its own.
  IECheckImageSizeLimit(w, h, "Metafile");
  FillParams(Params(), w, h, Meta->IsWmf());
  // A transparent background: the drawing goes over the key colour, and what still holds it
  // afterwards is background (also a drawn pixel of exactly that colour).
  const bool keyed = WithAlpha;
  std::unique_ptr<TBitmap> drawn = Render(Meta, w, h, keyed ? kKey : background);
  fIEBitmap->CopyFromTBitmap(drawn.get());
  fIEBitmap->RemoveAlphaChannel(false, clWhite);
  if (keyed) {
    TIEBitmap* alpha = fIEBitmap->AlphaChannel();
    for (int32_t y = 0; y < h; ++y) {
      auto* px = static_cast<TRGB*>(fIEBitmap->GetScanLine(y));
      auto* a = static_cast<uint8_t*>(alpha->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        // A pixel still holding the key becomes alpha 0 and takes the real background colour, so
        // the key does not remain in the image. A pixel of any other colour keeps it and gets
        // alpha 255.
        const bool clear = px[x] == kKey;
        a[x] = clear ? 0 : 255;
        if (clear) px[x] = background;
      }
    }
    fIEBitmap->AlphaChannel()->SyncFull();
  }
  Update();
  ClearModified(false);
  return !Aborting();
}

namespace {

// The key colour of the metafile object's transparent background (blue 1, green 2, red 3).
const TRGB kDibKey = MakeRGB(3, 2, 1);

// A 24-bit DIB of W x H filled with Fill and the metafile drawn over all of it.
std::unique_ptr<TIEDibbitmap> RenderDib(const TMetafile& Meta, int32_t W, int32_t H, TRGB Fill) {
  auto dib = std::make_unique<TIEDibbitmap>();
  dib->AllocateBits(uint32_t(W), uint32_t(H), 24);
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(dib->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) std::memcpy(row + 3 * int64_t(x), &Fill, 3);
  }
  // A failed drawing gives null instead of a half-filled bitmap; both calls in ImportMetafile test
  // for it.
  if (!Meta.Draw(dib->Canvas(), TRect{0, 0, W, H})) return nullptr;
  return dib;
}

} // namespace

// Unlike the TIEMetafile overload, this one draws twice when alpha is wanted: over the real
// background for the colours, and over the key colour for the alpha alone. The key therefore never
// enters the image's colours. The caller's metafile object keeps the new width and height set
// here.
bool TVevozAdIO::ImportMetafile(TMetafile* Meta, int32_t Width, int32_t Height, bool WithAlpha,
                                TColor BackgroundFill, bool MaintainAR) {
  SetAborting(false);
  if (!Meta || Meta->Width() == 0 || Meta->Height() == 0) {
    Fail("The metafile is empty or cannot be read");
    return false;
  }
  // Stricter than the other overload: either side being 0 ends the import.
  if (Width == 0 || Height == 0) return false;
  if (!PrepareBitmap(TIEPixelFormatSet())) return false;
  const TRGB background = ColorToRGBRecord(MetafileBackground(BackgroundFill));
  Params()->ResetInfo();
  int32_t w = 0, h = 0;
  IECalcMetafileSize(Meta->Width(), Meta->Height(), Width, Height, w, h, MaintainAR);
  IECheckImageSizeLimit(w, h, "Metafile");
  Meta->SetWidth(w);
  Meta->SetHeight(h);
  std::unique_ptr<TIEDibbitmap> drawn = RenderDib(*Meta, w, h, background);
  if (!drawn) {
    Fail("The metafile cannot be played");
    return false;
  }
  FillParams(Params(), drawn->Width(), drawn->Height(), !Meta->Enhanced());
  fIEBitmap->CopyFromTDibBitmap(drawn.get());
  // Frees the first drawing before the second one is made, so the two full-size bitmaps do not
  // exist together.
  drawn.reset();
  fIEBitmap->RemoveAlphaChannel(false, clWhite);
  if (WithAlpha) {
    std::unique_ptr<TIEDibbitmap> keyed = RenderDib(*Meta, w, h, kDibKey);
    if (!keyed) {
      Fail("The metafile cannot be played");
      return false;
    }
    TIEBitmap* alpha = fIEBitmap->AlphaChannel();
    for (int32_t y = 0; y < h; ++y) {
      const auto* px = static_cast<const TRGB*>(keyed->GetScanLine(y));
      auto* a = static_cast<uint8_t*>(alpha->GetScanLine(y));
      // Only the alpha is taken from this second drawing: untouched pixels become 0, the others
      // 255. A pixel drawn in exactly the key colour also counts as untouched.
      for (int32_t x = 0; x < w; ++x) a[x] = px[x] == kDibKey ? 0 : 255;
    }
    alpha->SyncFull();
  }
  Update();
  ClearModified(false);
  return !Aborting();
}

bool TVevozAdIO::ImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha,
                                TColor BackgroundFill, bool MaintainAR) {
  // The outer lambda copies the arguments, so the work does not depend on the caller's FileName
  // still existing when it runs.
  return Dispatch(ieImportMetaFileRetBool, true, [=, this] {
    return fLastError.Recorded([&] {
      // Declared before the metafile, so if an exception leaves this block the metafile is
      // destroyed first and the guard last.
      TIEFinishGuard fin(this, ieftAfterLoad);
      DoWorkStart(ieftBeforeLoad);
      TIEMetafile meta(FileName);
      const bool ok = ImportMetafile(&meta, Width, Height, WithAlpha, BackgroundFill, MaintainAR);
      Params()->SetFileName(FileName);
      fin.Finish();
      return ok;
    });
  });
}

// Runs directly, without Dispatch, so the stream is read before the call returns.
bool TVevozAdIO::ImportMetafile(TStream* Stream, int32_t Width, int32_t Height, bool WithAlpha,
                                TColor BackgroundFill, bool MaintainAR) {
  return fLastError.Recorded([&] {
    TIEFinishGuard fin(this, ieftAfterLoad);
    DoWorkStart(ieftBeforeLoad);
    TIEMetafile meta(Stream);
    const bool ok = ImportMetafile(&meta, Width, Height, WithAlpha, BackgroundFill, MaintainAR);
    // A stream has no name, so the one from an earlier file is cleared, also after a failed
    // import.
    Params()->SetFileName(std::string());
    fin.Finish();
    return ok;
  });
}

// Reports the metafile's own size; nothing is drawn and the size limits of an import are not
// applied.
bool TVevozAdIO::ParamsFromMetafileStream(TStream* Stream) {
  TIEMetafile meta(Stream);
  if (meta.Width() == 0 || meta.Height() == 0) {
    Fail("The metafile is empty or cannot be read");
    return false;
  }
  FillParams(Params(), meta.Width(), meta.Height(), meta.IsWmf());
  return true;
}

namespace {

// The drawn size of a merged metafile: both given (0 or more), both negative (its own), or one
// negative following the other with the metafile's proportions.
void MergeSize(int32_t MetaW, int32_t MetaH, int32_t Width, int32_t Height, int32_t& W, int32_t& H) {
  W = MetaW;
  H = MetaH;
  if (Width >= 0 && Height >= 0) {
    W = Width;
    H = Height;
  } else if (Width < 0 && Height >= 0) {
    // With a 400 x 300 metafile, Width -1 and Height 150, W is 400 * 150 / 300 = 200. The divisors
    // here and below must not be 0, which MergeMetafile ensures by testing the metafile's size
    // before the call.
    W = int32_t(int64_t(MetaW) * Height / MetaH);
    H = Height;
  } else if (Height < 0 && Width >= 0) {
    H = int32_t(int64_t(MetaH) * Width / MetaW);
    W = Width;
  }
  constexpr int32_t kMaxSide = 16000;
  // The cap keeps the proportions: 32000 x 8000 becomes 16000 x 4000.
  if (W > kMaxSide || H > kMaxSide) {
    if (H > W) {
      W = int32_t(int64_t(W) * kMaxSide / H);
      H = kMaxSide;
    } else {
      H = int32_t(int64_t(H) * kMaxSide / W);
      W = kMaxSide;
    }
  }
}

} // namespace

// Draws the metafile over the existing image by way of a temporary bitmap of just the visible
// part: copy the pixels out, draw on them, copy them back. What the drawing leaves untouched keeps
// the old picture.
void TVevozAdIO::MergeMetafile(const std::string& FileName, int32_t x, int32_t y, int32_t Width, int32_t Height) {
  fLastError.Recorded([&] {
    SetAborting(false);
    TIEFinishGuard fin(this, ieftAfterOther);
    if (Width == 0 || Height == 0 || !PrepareBitmap(TIEPixelFormatSet())) {
      fin.Finish();
      return false;
    }
    DoWorkStart(ieftBeforeOther);
    TIEMetafile meta(FileName);
    int32_t w = 0, h = 0;
    // An empty metafile leaves w and h at 0, so the one test below catches it too.
    if (meta.Width() > 0 && meta.Height() > 0) MergeSize(meta.Width(), meta.Height(), Width, Height, w, h);
    if (w <= 0 || h <= 0) {
      Fail("The metafile \"" + FileName + "\" is empty or cannot be read");
      fin.Finish();
      return false;
    }
    // The drawing covers one pixel less than its size each way, and only what lies on the image.
    const int32_t left = std::max(x, 0), top = std::max(y, 0);
    // The sum is made in 64 bits, as x + w could overflow. For x = -10 and w = 100 the covered
    // columns run from 0 up to, not including, 89, or to the image's edge if that comes first.
    const int32_t right = int32_t(std::min<int64_t>(int64_t(x) + w - 1, fIEBitmap->Width()));
    const int32_t bottom = int32_t(std::min<int64_t>(int64_t(y) + h - 1, fIEBitmap->Height()));
    if (right > left && bottom > top) {
      // The row copies below count 3 bytes per pixel, so the image must be 24-bit first. An image
      // the drawing misses entirely keeps its format.
      if (fIEBitmap->PixelFormat() != ie24RGB) fIEBitmap->SetPixelFormat(ie24RGB);
      auto area = std::make_unique<TBitmap>();
      area->SetPixelFormat(pf24bit);
      area->SetSize(right - left, bottom - top);
      for (int32_t r = top; r < bottom; ++r)
        std::memcpy(area->ScanLine(r - top), static_cast<uint8_t*>(fIEBitmap->GetScanLine(r)) + 3 * int64_t(left),
                    size_t(right - left) * 3);
      {
        TIECanvas c(area->Canvas());
        // The offset is relative to the visible part: 0 when x is on the image, and -10 for x =
        // -10, which pushes the hidden columns off the temporary bitmap.
        c.Draw(&meta, double(x - left), double(y - top), float(w), float(h));
      }
      for (int32_t r = top; r < bottom; ++r)
        std::memcpy(static_cast<uint8_t*>(fIEBitmap->GetScanLine(r)) + 3 * int64_t(left), area->ScanLine(r - top),
                    size_t(right - left) * 3);
    }
    Update();
    fin.Finish();
    return !Aborting();
  });
}
