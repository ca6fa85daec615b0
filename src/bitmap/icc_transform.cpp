// TIEICC transforms through Little CMS: pixel layouts, row transforms and whole bitmaps.
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/icc.h"
#include "core/thread_pool.h"

namespace {

// The engine's description of a pixel layout; 0 for an unknown ordinal. The signed byte form of
// L*a*b* has no engine layout: it travels as 8-bit Lab with a and b offset by 128 (Lab8Swap).
cmsUInt32Number EngineFormat(int32_t Format) {
  // Each case must describe as many bytes per pixel as LayoutPixelSize returns for the same
  // ordinal, because TransformRows steps through the buffers by that size while the engine steps
  // by this description.
  switch (Format) {
  case iecmsRGB:
    return TYPE_RGB_8;
  case iecmsBGR:
    return TYPE_BGR_8;
  case iecmsCMYK:
    return TYPE_CMYK_8_REV; // stored as 255 minus the ink
  case iecmsCMYK6:
    // Four 8-bit inks followed by two extra bytes that the engine skips: 4 + 2 = 6 bytes per
    // pixel, the size LayoutPixelSize gives.
    return COLORSPACE_SH(PT_CMYK) | EXTRA_SH(2) | CHANNELS_SH(4) | BYTES_SH(1);
  case iecmsCIELab:
    return TYPE_Lab_8;
  case iecmsGray8:
    return TYPE_GRAY_8;
  case iecmsGray16:
    return TYPE_GRAY_16;
  case iecmsRGB48:
    return TYPE_RGB_16;
  case iecmsRGB48_SE:
    return TYPE_RGB_16_SE;
  case iecmsYCBCR:
    return TYPE_YCbCr_8;
  default:
    // InitTransform tests for this 0 and makes no transform, so an unknown layout ends as False
    // there.
    return 0;
  }
}

// Signed a and b bytes to the engine's offset form and back (the same bit flip both ways).
void Lab8Swap(uint8_t* p, int64_t count) {
  // Flipping the top bit adds 128 modulo 256: a signed 0 becomes 128 and -1 (0xFF) becomes 127. L,
  // at 3 * i, has no sign and is left alone.
  for (int64_t i = 0; i < count; ++i) {
    p[3 * i + 1] ^= 0x80;
    p[3 * i + 2] ^= 0x80;
  }
}

// The engine takes 32-bit pixel counts; longer runs go in pieces.
constexpr int64_t kEngineChunk = int64_t(1) << 28;
// Lab input is re-encoded through a small buffer on the stack.
constexpr int64_t kLabChunk = 1024;

// Byte order matters here: ie24RGB rows go to the engine as blue, green, red, while ie48RGB rows
// go as red, green, blue. ConvertBitmap tests for the negative result before it touches any
// pixels.
int32_t LayoutOfPixelFormat(TIEPixelFormat f) {
  switch (f) {
  case ie8g:
    return iecmsGray8;
  case ie16g:
    return iecmsGray16;
  case ie24RGB:
    return iecmsBGR;
  case ieCMYK:
    return iecmsCMYK;
  case ie48RGB:
    return iecmsRGB48;
  case ieCIELab:
    return iecmsCIELab;
  default:
    return -1;
  }
}

// Runs Rows(first, last) over bands of rows, on the thread pool when both bitmaps keep their rows
// in memory (distinct rows may then be used at once), else on this thread in one band.
class TRowBand : public TIEExecutor {
public:
  // The flag behind ok belongs to ForEachBand, which has to keep it alive until the pool has been
  // joined.
  TRowBand(std::function<bool(int32_t, int32_t)> fn, int32_t first, int32_t last, bool thread, bool* ok)
      : TIEExecutor(thread), fFn(std::move(fn)), fFirst(first), fLast(last), fOk(ok) {}
  void Execute() override { *fOk = fFn(fFirst, fLast); }

private:
  std::function<bool(int32_t, int32_t)> fFn;
  int32_t fFirst, fLast;
  bool* fOk;
};

// The cast yields null for a null pointer or another bitmap class, and such a bitmap then counts
// as not in memory, which keeps the work on one thread.
bool InMemory(TIEBaseBitmap* b) {
  auto* ie = dynamic_cast<TIEBitmap*>(b);
  return ie && ie->Location() == ieMemory;
}

// Splits the rows into bands that don't overlap and reports True when each band did. The callers
// make the transform beforehand and pass at least one row.
bool ForEachBand(TIEBaseBitmap* a, TIEBaseBitmap* b, const std::function<bool(int32_t, int32_t)>& rows) {
  const int32_t w = a->Width(), h = a->Height();
  const int32_t n = (InMemory(a) && InMemory(b)) ? std::min(ProcessingThreadCount(w, h), h) : 1;
  if (n <= 1) return rows(0, h - 1);
  // The flags start as false, so a band that never stores a result counts as failed. A plain bool
  // array gives each band its own byte; vector<bool> would pack neighbours into shared bits that
  // threads can't write independently.
  std::unique_ptr<bool[]> ok(new bool[n]());
  TIEThreadPool pool;
  for (int32_t i = 0; i < n; ++i) {
    // The division spreads the remainder and leaves no gap: 10 rows in 3 bands give 0-2, 3-5 and
    // 6-9. The product is taken in 64 bits because height times band number may pass the 32-bit
    // range.
    const int32_t first = int32_t(int64_t(h) * i / n), last = int32_t(int64_t(h) * (i + 1) / n) - 1;
    pool.Add(std::make_unique<TRowBand>(rows, first, last, true, &ok[i]));
  }
  // The flags may be read, and the array freed, after this point because the bands write into it
  // until they finish.
  pool.Join();
  return std::all_of(ok.get(), ok.get() + n, [](bool v) { return v; });
}

// True when every row of the bitmap holds its width in pixels of that layout.
bool RowsHold(TIEBaseBitmap* b, int32_t layout) {
  // A layout size of 0 means an unknown ordinal and fails. For example, 100 pixels of iecmsRGB48
  // need a RowLen of at least 600.
  const int64_t size = TIEICC::LayoutPixelSize(layout);
  return size > 0 && b->Width() > 0 && b->RowLen() >= int64_t(b->Width()) * size;
}

} // namespace

int32_t TIEICC::LayoutPixelSize(int32_t Format) {
  switch (Format) {
  case iecmsRGB:
  case iecmsBGR:
  case iecmsCIELab:
  case iecmsYCBCR:
    return 3;
  case iecmsCMYK:
    return 4;
  case iecmsCMYK6:
  case iecmsRGB48:
  case iecmsRGB48_SE:
    return 6;
  case iecmsGray8:
    return 1;
  case iecmsGray16:
    return 2;
  default:
    return 0;
  }
}

bool TIEICC::CheckTransform(int32_t InputFormat) const {
  // This test comes first, so without a header value even an unknown layout gives True. The texts
  // below are compared with their padding: "Lab " matches with its trailing blank and "Lab" would
  // not.
  if (fInputColorSpace.empty()) return true;
  switch (InputFormat) {
  case iecmsRGB:
  case iecmsBGR:
  case iecmsRGB48:
  case iecmsRGB48_SE:
    return fInputColorSpace == "RGB ";
  case iecmsCMYK:
  case iecmsCMYK6:
    return fInputColorSpace == "CMYK";
  case iecmsCIELab:
    return fInputColorSpace == "Lab ";
  case iecmsGray8:
  case iecmsGray16:
    return fInputColorSpace == "GRAY";
  case iecmsYCBCR:
    return fInputColorSpace == "YCbr";
  default:
    return false;
  }
}

bool TIEICC::CheckTransform(TIECMSColorSpace InputFormat) const {
  return CheckTransform(static_cast<int32_t>(InputFormat));
}

bool TIEICC::InitTransform(TIEICC* Destination, int32_t InputFormat, int32_t OutputFormat, int32_t Intent,
                           int32_t Flags) {
  // To go to another Destination with the same layouts, Intent and Flags, call FreeTransform
  // first, or the existing transform is used again.
  if (fMSTransform && InputFormat == fInputFormat && OutputFormat == fOutputFormat && Intent == fIntent &&
      Flags == fFlags)
    return true;
  FreeTransform();
  const cmsUInt32Number inFmt = EngineFormat(InputFormat), outFmt = EngineFormat(OutputFormat);
  // Both profiles must be open and both layouts known; otherwise the handle stays null after
  // FreeTransform and the call returns False.
  if (fMSProfile && Destination && Destination->fMSProfile && inFmt && outFmt) {
    // The engine always converts perceptually; Intent and Flags only identify the transform.
    fMSTransform =
        cmsCreateTransform(static_cast<cmsHPROFILE>(fMSProfile), inFmt,
                           static_cast<cmsHPROFILE>(Destination->fMSProfile), outFmt, INTENT_PERCEPTUAL, 0);
  }
  // The values are stored after a failure too. The reuse test above also asks for a handle, so the
  // next identical call tries again.
  fInputFormat = InputFormat;
  fOutputFormat = OutputFormat;
  fIntent = Intent;
  fFlags = Flags;
  return fMSTransform != nullptr;
}

// It reads the members without changing them and keeps its scratch space on the stack, which is
// what lets several bands share one transform.
bool TIEICC::TransformRows(const void* InputBuffer, void* OutputBuffer, int64_t Count) const {
  if (!fMSTransform) return false;
  if (Count <= 0) return true;
  auto xf = static_cast<cmsHTRANSFORM>(fMSTransform);
  const auto* in = static_cast<const uint8_t*>(InputBuffer);
  auto* out = static_cast<uint8_t*>(OutputBuffer);
  const int64_t inSize = LayoutPixelSize(fInputFormat), outSize = LayoutPixelSize(fOutputFormat);
  if (fInputFormat == iecmsCIELab) {
    // Lab input is flipped in this copy because the caller's buffer is const. 1024 pixels take
    // 3072 bytes of stack, whatever the row width.
    uint8_t lab[kLabChunk * 3];
    for (int64_t done = 0; done < Count; done += kLabChunk) {
      const int64_t n = std::min(kLabChunk, Count - done);
      std::memcpy(lab, in + done * 3, static_cast<size_t>(n * 3));
      Lab8Swap(lab, n);
      cmsDoTransform(xf, lab, out + done * outSize, static_cast<cmsUInt32Number>(n));
    }
  } else {
    for (int64_t done = 0; done < Count; done += kEngineChunk) {
      // A run of 300,000,000 pixels goes as 268,435,456 and then 31,564,544.
      const int64_t n = std::min(kEngineChunk, Count - done);
      cmsDoTransform(xf, in + done * inSize, out + done * outSize, static_cast<cmsUInt32Number>(n));
    }
  }
  // The engine has written a and b in offset form. They are flipped back once, after the last
  // piece, since a second flip would undo the first.
  if (fOutputFormat == iecmsCIELab) Lab8Swap(out, Count);
  return true;
}

bool TIEICC::Transform(TIEICC* Destination, int32_t InputFormat, int32_t OutputFormat, int32_t Intent,
                       int32_t Flags, const void* InputBuffer, void* OutputBuffer, int32_t ImageWidth) {
  const bool ok = InitTransform(Destination, InputFormat, OutputFormat, Intent, Flags);
  // With a null buffer the transform is still made and reported, but no pixels are converted.
  if (ok && InputBuffer && OutputBuffer) TransformRows(InputBuffer, OutputBuffer, ImageWidth);
  return ok;
}

void TIEICC::FreeTransform() {
  if (fMSTransform) {
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(fMSTransform));
    // Set inside the test, so freeing when no transform exists leaves the flag as it was.
    // InitTransform comes through here too when it replaces a transform.
    fApplied = true;
  }
  fMSTransform = nullptr;
}

bool TIEICC::Apply(TIEBaseBitmap* SourceBitmap, int32_t SourceFormat, TIEBaseBitmap* DestinationBitmap,
                   int32_t DestinationFormat, TIEICC* DestinationProfile, int32_t Intent, int32_t Flags) {
  if (!SourceBitmap || !DestinationBitmap) return false;
  // One bitmap in both roles would make input and output overlap, which TransformRows does not
  // allow; Apply2 converts from a row copy instead.
  if (SourceBitmap == DestinationBitmap)
    return Apply2(SourceBitmap, SourceFormat, DestinationFormat, DestinationProfile, Intent, Flags);
  DestinationBitmap->SetWidth(SourceBitmap->Width());
  DestinationBitmap->SetHeight(SourceBitmap->Height());
  if (SourceBitmap->Height() <= 0) return false;
  // Rows too short for the layouts would be read or written past their end.
  if (!RowsHold(SourceBitmap, SourceFormat) || !RowsHold(DestinationBitmap, DestinationFormat)) return false;
  // The transform is made once, before the bands start, because InitTransform changes members that
  // the threads read.
  if (!InitTransform(DestinationProfile, SourceFormat, DestinationFormat, Intent, Flags)) return false;
  const int32_t w = SourceBitmap->Width();
  return ForEachBand(SourceBitmap, DestinationBitmap, [&](int32_t first, int32_t last) {
    for (int32_t y = first; y <= last; ++y)
      if (!TransformRows(SourceBitmap->GetScanLine(y), DestinationBitmap->GetScanLine(y), w)) return false;
    return true;
  });
}

bool TIEICC::Apply2(TIEBaseBitmap* Bitmap, int32_t SourceFormat, int32_t DestinationFormat,
                    TIEICC* DestinationProfile, int32_t Intent, int32_t Flags) {
  if (!Bitmap || Bitmap->Height() <= 0) return false;
  // The same row must be long enough before and after: going from iecmsGray8 to iecmsRGB needs 3
  // bytes per pixel from the start.
  if (!RowsHold(Bitmap, SourceFormat) || !RowsHold(Bitmap, DestinationFormat)) return false;
  if (!InitTransform(DestinationProfile, SourceFormat, DestinationFormat, Intent, Flags)) return false;
  const int32_t w = Bitmap->Width();
  const size_t inBytes = size_t(w) * size_t(LayoutPixelSize(SourceFormat));
  // Input and output share the row: each row is converted from a copy of itself.
  return ForEachBand(Bitmap, Bitmap, [&](int32_t first, int32_t last) {
    // Each band has its own copy buffer, so threads do not overwrite each other's row.
    std::vector<uint8_t> row(inBytes);
    for (int32_t y = first; y <= last; ++y) {
      auto* line = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
      std::memcpy(row.data(), line, inBytes);
      if (!TransformRows(row.data(), line, w)) return false;
    }
    return true;
  });
}

bool TIEICC::ConvertBitmap(TIEBaseBitmap* Bitmap, TIEPixelFormat DestPixelFormat, TIEICC* DestProfile) {
  if (!Bitmap) return false;
  const int32_t inLayout = LayoutOfPixelFormat(Bitmap->PixelFormat());
  const int32_t outLayout = LayoutOfPixelFormat(DestPixelFormat);
  if (inLayout < 0 || outLayout < 0) return false;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // Rows are converted into a separate bitmap and Bitmap is replaced at the end, so a failure on
  // the way leaves its pixels and format intact.
  TIEBitmap temp(w, h, DestPixelFormat);
  if (h > 0 && w > 0) {
    // The height check makes sure temp really took the requested size before its rows are written.
    const bool ok = InitTransform(DestProfile, inLayout, outLayout, 0, 0) && temp.Height() == h &&
                    ForEachBand(Bitmap, &temp, [&](int32_t first, int32_t last) {
                      for (int32_t y = first; y <= last; ++y)
                        if (!TransformRows(Bitmap->GetScanLine(y), temp.GetScanLine(y), w)) return false;
                      return true;
                    });
    if (!ok) {
      FreeTransform();
      return false;
    }
  }
  Bitmap->Assign(&temp);
  FreeTransform();
  return true;
}
