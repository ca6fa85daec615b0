// PCX reader.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/pcx.h"
#include "codecs/pcx_format.h"
#include "core/buffered_source.h"
#include "core/checked_math.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "core/image_size_limit.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Run-length data expand at most 63 bytes for 2; a header that claims more rows than that
// could hold is no image (a little slack keeps short truncated files loadable).
constexpr int64_t kMaxRleExpansion = 32;
// Raw data do not expand, so this factor only says how much may be missing: a file with about an
// eighth of its bytes is still tried.
constexpr int64_t kMaxRawMissingFactor = 8;
constexpr int64_t kSlack = 1 << 16;

// Carries the reason of a failed read up to ReadPCXStream, which reports it through IEFail.
class EPCXFailure : public EIEException {
public:
  using EIEException::EIEException;
};

// The image data, read through a buffer never past the bytes the image has.
using TPCXData = TIEBufferedSource;

// Decodes lines from the image data. A run may reach past the end of a line: the rest of it
// starts the next line.
class TPCXLineDecoder {
public:
  TPCXLineDecoder(TPCXData& Data, bool Rle) : fData(Data), fRle(Rle) {}

  // Fills Count bytes; false when the data ended first (the missing bytes are zero).
  bool Line(uint8_t* Dst, int64_t Count) {
    if (!fRle) {
      // A short read zeroes the rest of the line and makes the result false.
      const int64_t take = fData.Read(Dst, Count);
      std::memset(Dst + take, 0, size_t(Count - take));
      return take == Count;
    }
    int64_t i = 0;
    while (i < Count) {
      // What is left of a run from the previous call is served first, so one decoder has to serve
      // all planes and rows of an image.
      if (fRunLeft > 0) {
        const int64_t n = std::min<int64_t>(fRunLeft, Count - i);
        Fill(Dst + i, n);
        i += n;
        fRunLeft -= int32_t(n);
        continue;
      }
      // Bytes below 0xC0 stand for themselves: they are copied as they come.
      auto [p, end] = fData.Window();
      if (p == end) break;
      const uint8_t* start = p;
      // Stops at the end of the window or of the line, whichever comes first, so plain bytes stay
      // inside Dst.
      const uint8_t* stop = p + std::min<int64_t>(end - p, Count - i);
      while (p < stop && *p < 0xC0)
        Dst[i++] = *p++;
      fData.Take(size_t(p - start));
      // Either the window ran dry or the line is full; the loop head finds out which.
      if (p == stop) continue;
      const uint8_t c = *p; // the buffer may be refilled for the value
      fData.Take(1);
      // If the data end between a count and its value, fRunLeft is still 0 and the rest of the
      // line is zeroed.
      if (!fData.Byte(fRunValue)) break;
      // The low six bits are the length: 0xC5 followed by 0x11 gives five bytes of 0x11. A length
      // of 0 writes nothing.
      fRunLeft = c & 0x3F;
    }
    std::memset(Dst + i, 0, size_t(Count - i));
    return i == Count;
  }

private:
  void Fill(uint8_t* D, int64_t N) {
    // Most runs are single bytes of 0xC0 and above.
    if (N <= 8) {
      for (int64_t k = 0; k < N; ++k)
        D[k] = fRunValue;
    } else {
      std::memset(D, fRunValue, size_t(N));
    }
  }

  TPCXData& fData;
  bool fRle;
  int32_t fRunLeft = 0;
  uint8_t fRunValue = 0;
};

enum class TLayout { Bilevel, Indexed, Rgb };

struct TPCXImage {
  TPCXHeader H;
  int64_t Width = 0, Height = 0;
  TLayout Layout = TLayout::Indexed;
  int32_t IndexBits = 0; // planes x bits of an indexed layout
  std::vector<TRGB> Palette;
};

std::string Num(int64_t V) {
  return std::to_string(V);
}

// Checks the header and decides the layout; raises EPCXFailure for what cannot be read.
void ValidateHeader(TPCXImage& Img) {
  const TPCXHeader& h = Img.H;
  if (h.Manufacturer != kPCXManufacturer) throw EPCXFailure("PCX: manufacturer " + Num(h.Manufacturer) + " is not 10");
  if (h.Encoding > 1) throw EPCXFailure("PCX: unknown encoding " + Num(h.Encoding));
  if (h.BitsPerPixel < 1 || h.BitsPerPixel > 8)
    throw EPCXFailure("PCX: " + Num(h.BitsPerPixel) + " bits per pixel (1 to 8 are read)");
  if (h.XMax < h.XMin || h.YMax < h.YMin)
    throw EPCXFailure("PCX: the image extent ends before it starts (" + Num(h.XMin) + ".." + Num(h.XMax) + ", " +
                      Num(h.YMin) + ".." + Num(h.YMax) + ")");
  // Computed in 64 bits because an extent of 0..65535 gives 65536, which 16 bits cannot hold.
  Img.Width = int64_t(h.XMax) - h.XMin + 1;
  Img.Height = int64_t(h.YMax) - h.YMin + 1;
  const int32_t b = h.BitsPerPixel, p = h.Planes;
  // One plane of one bit would also pass the indexed test, so it is picked out first. Four planes
  // of 1 bit make 4 index bits; three planes of 4 bits make 12 and are refused.
  if (p == 1 && b == 1)
    Img.Layout = TLayout::Bilevel;
  else if ((p == 3 || p == 4) && b == 8)
    Img.Layout = TLayout::Rgb;
  else if (p >= 1 && p * b <= 8 && (b == 1 || b == 2 || b == 4 || b == 8))
    Img.Layout = TLayout::Indexed;
  else
    throw EPCXFailure("PCX: " + Num(p) + " planes of " + Num(b) + " bits cannot be decoded");
  Img.IndexBits = p * b;
  // Bytes one plane needs for a row, rounded up: 10 pixels of 1 bit take 2. Decode indexes the
  // line by pixel without checking, so this test keeps it inside the buffer.
  const int64_t need = (Img.Width * b + 7) / 8;
  if (h.BytesPerLine < need)
    throw EPCXFailure("PCX: " + Num(h.BytesPerLine) + " bytes per line cannot hold " + Num(Img.Width) + " pixels");
}

// Reads one image: Run checks the header, fills parameters and palette, then allocates the bitmap
// and leaves the rows to Decode.
class TPCXReader {
public:
  TPCXReader(TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& Progress)
      : fStream(S), fBitmap(B), fParams(P), fProgress(Progress) {}

  void Run(bool Preview, int64_t Size) {
    const int64_t start = fStream->Position();
    // Size counts from the current position, header included, and is cut to what the stream still
    // holds.
    Size = std::min(Size, fStream->Size() - start);
    if (Size < kPCXHeaderSize) throw EPCXFailure("PCX: the header is cut short");
    uint8_t hb[kPCXHeaderSize];
    fStream->ReadBuffer(hb, kPCXHeaderSize);
    fImg.H.Read(hb);
    ValidateHeader(fImg);
    const TPCXHeader& h = fImg.H;
    // Has to come before InitColorMap below, because it frees the colour map.
    SetParams();
    // The 256-colour palette closes the file; it is only there when the file can hold it.
    const bool bigPalette = fImg.Layout == TLayout::Indexed && fImg.IndexBits > 4;
    const int64_t dataLen = Size - kPCXHeaderSize;
    if (bigPalette) {
      fImg.Palette.resize(256);
      // 769 is the 768 palette bytes plus the one byte in front of them, whose value is not
      // checked. Afterwards the stream goes back to the first data byte, where decoding starts.
      if (dataLen >= 769) {
        uint8_t pal[768];
        fStream->SetPosition(start + Size - 768);
        fStream->ReadBuffer(pal, 768);
        for (int i = 0; i < 256; ++i)
          fImg.Palette[size_t(i)] = PCXEntry(pal + 3 * i);
        fStream->SetPosition(start + kPCXHeaderSize);
      } else {
        // Without room for a palette the indexes are shown as grey levels.
        for (int i = 0; i < 256; ++i)
          fImg.Palette[size_t(i)] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
      }
    } else {
      fImg.Palette.resize(16);
      for (int i = 0; i < 16; ++i)
        fImg.Palette[size_t(i)] = PCXEntry(h.Palette.data() + 3 * i);
    }
    if (fImg.Layout == TLayout::Indexed) {
      // Two planes of one bit give 1 << 2 = 4 entries, the first of the 16 in the header.
      const int32_t n = std::min<int32_t>(1 << fImg.IndexBits, int32_t(fImg.Palette.size()));
      fParams->InitColorMap(n, fImg.Palette.data());
    }
    // A preview ends with the parameters filled and the bitmap untouched, which is why it may come
    // without a bitmap.
    if (Preview) return;

    IECheckImageSizeLimit(fImg.Width, fImg.Height, "PCX");
    const int64_t lineBytes = IECheckedMul(int64_t(h.BytesPerLine), int64_t(h.Planes), "PCX: the line size");
    const int64_t need = IECheckedMul(lineBytes, fImg.Height, "PCX: the size of the image data");
    const int64_t factor = h.Encoding == 1 ? kMaxRleExpansion : kMaxRawMissingFactor;
    // For 1000 bytes of run-length data the limit is 1000 * 32 + 65536 = 97536 decoded bytes.
    // Testing before Allocate keeps a tiny file from claiming a huge bitmap.
    if (need > dataLen * factor + kSlack)
      throw EPCXFailure("PCX: " + Num(fImg.Width) + " x " + Num(fImg.Height) + " pixels cannot be held by " +
                        Num(dataLen) + " bytes of data");
    TPCXData data(fStream, dataLen);

    fBitmap->FreeImage(true);
    const TIEPixelFormat pf = fImg.Layout == TLayout::Bilevel ? ie1g : ie24RGB;
    if (!fBitmap->Allocate(int32_t(fImg.Width), int32_t(fImg.Height), pf))
      throw EPCXFailure("PCX: no memory for " + Num(fImg.Width) + " x " + Num(fImg.Height) + " pixels");
    // A set bit is white, unless the header palette makes colour 0 the light one.
    const TRGB c0 = PCXEntry(h.Palette.data()), c1 = PCXEntry(h.Palette.data() + 3);
    // Two equally bright entries, as in an all-black palette, leave the bits as they are.
    fInvert = int(c0.r) + c0.g + c0.b > int(c1.r) + c1.g + c1.b;
    Decode(data, lineBytes);
  }

private:
  void SetParams() {
    const TPCXHeader& h = fImg.H;
    fParams->SetWidth(int32_t(fImg.Width));
    fParams->SetHeight(int32_t(fImg.Height));
    fParams->SetOriginalWidth(int32_t(fImg.Width));
    fParams->SetOriginalHeight(int32_t(fImg.Height));
    fParams->SetImageCount(1);
    fParams->SetPCX_Version(h.Version);
    // Some writers store the width as the resolution.
    if (h.HRes == 0 || h.HRes == fImg.Width || h.HRes == fImg.Height) {
      fParams->SetDefaultDpi();
    } else {
      fParams->SetDpiX(h.HRes);
      fParams->SetDpiY(h.VRes);
    }
    // Bit planes together form one sample: four planes of 1 bit are reported as 4 bits x 1 sample.
    if (fImg.Layout == TLayout::Indexed && h.BitsPerPixel == 1 && h.Planes > 1) {
      fParams->SetBitsPerSample(h.Planes);
      fParams->SetSamplesPerPixel(1);
    } else {
      fParams->SetBitsPerSample(h.BitsPerPixel);
      fParams->SetSamplesPerPixel(h.Planes);
    }
    fParams->FreeColorMap();
  }

  void Decode(TPCXData& Data, int64_t LineBytes) {
    const TPCXHeader& h = fImg.H;
    TPCXLineDecoder dec(Data, h.Encoding == 1);
    std::vector<uint8_t> line(static_cast<size_t>(LineBytes));
    const int64_t bpl = h.BytesPerLine;
    const int32_t b = h.BitsPerPixel, mask = (1 << b) - 1;
    const int64_t w = fImg.Width;
    int32_t last = -1;
    for (int64_t y = 0; y < fImg.Height; ++y) {
      if (!IEDoProgressIfChanged(fProgress, int32_t(y * 100 / fImg.Height), last)) return;
      bool full = true;
      // The call stands left of && so that each plane is read even after a short one; otherwise
      // the buffer would keep bytes of the row before.
      for (int32_t k = 0; k < h.Planes; ++k)
        full = dec.Line(line.data() + k * bpl, bpl) && full;
      void* row = fBitmap->GetScanLine(int32_t(y));
      switch (fImg.Layout) {
      case TLayout::Bilevel: {
        auto* d = static_cast<uint8_t*>(row);
        for (int64_t i = 0; i < (w + 7) / 8; ++i)
          d[i] = fInvert ? uint8_t(~line[size_t(i)]) : line[size_t(i)];
        break;
      }
      // The planes are red, green and blue in turn, while TRGB starts with blue. A fourth plane is
      // decoded to stay in step with the data, then ignored.
      case TLayout::Rgb: {
        auto* d = static_cast<TRGB*>(row);
        for (int64_t x = 0; x < w; ++x)
          d[x] = TRGB{line[size_t(2 * bpl + x)], line[size_t(bpl + x)], line[size_t(x)]};
        break;
      }
      case TLayout::Indexed: {
        auto* d = static_cast<TRGB*>(row);
        const int64_t palLen = int64_t(fImg.Palette.size());
        for (int64_t x = 0; x < w; ++x) {
          const int64_t bit = x * b;
          // Pixels are packed from the high bits down: for b = 2 and x = 5, bit is 10, so byte 1
          // is shifted right by 8 - 2 - 2 = 4.
          const int32_t shift = 8 - b - int32_t(bit & 7);
          int32_t idx = 0;
          // Plane k supplies the index bits from k * b up: of four 1-bit planes, plane 3 gives bit
          // 3.
          for (int32_t k = 0; k < h.Planes; ++k)
            idx |= ((line[size_t(k * bpl + (bit >> 3))] >> shift) & mask) << (k * b);
          d[x] = fImg.Palette[size_t(std::min<int64_t>(idx, palLen - 1))];
        }
        break;
      }
      }
      // The short row keeps what was decoded; the rows below it are blanked before the throw, so
      // the bitmap holds a defined partial image.
      if (!full) {
        ZeroRowsFrom(y + 1);
        throw EPCXFailure("PCX: the image data end at row " + Num(y));
      }
    }
  }

  void ZeroRowsFrom(int64_t Y) {
    const size_t bytes = size_t((fImg.Width * fBitmap->BitCount() + 7) / 8);
    for (int64_t y = Y; y < fImg.Height; ++y)
      std::memset(fBitmap->GetScanLine(int32_t(y)), 0, bytes);
  }

  TStream* fStream;
  TIEBitmap* fBitmap;
  TIOParams* fParams;
  TProgressRec& fProgress;
  TPCXImage fImg;
  bool fInvert = false;
};

} // namespace

void ReadPCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, const TIEPCXReadOptions& O) {
  // Takes the place of a missing progress record, so the code below can work with a reference.
  TProgressRec silent;
  TProgressRec& Progress = O.Progress ? *O.Progress : silent;
  const bool Preview = O.Preview;
  TAbortFlagScope scope(Progress);
  if (!Stream || !IOParams || (!Preview && !Bitmap)) {
    IEFail(Progress, "PCX: no stream, parameters or bitmap");
    return;
  }
  try {
    TPCXReader(Stream, Bitmap, IOParams, Progress).Run(Preview, O.Size);
  } catch (const std::exception& e) {
    IEFail(Progress, IEFormatReason("PCX", e.what()));
  }
}

void ReadPCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, bool Preview,
                   TProgressRec& Progress, int64_t Size) {
  ReadPCXStream(Stream, Bitmap, IOParams, {.Preview = Preview, .Progress = &Progress, .Size = Size});
}
