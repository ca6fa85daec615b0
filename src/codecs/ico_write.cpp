// Icon writing: one bitmap resampled to several sizes (WriteICOStream), or a list of prepared
// images at their own sizes (WriteMultiICOStream). The directory is reserved first and filled in
// after the images, once their offsets and sizes are known.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_convert_copy.h"
#include "bitmap/quantizer.h"
#include "codecs/ico.h"
#include "codecs/ico_format.h"
#include "codecs/png.h"
#include "codecs/sample_form.h"
#include "core/resolution.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Depth of one image as samples: 1/1, 4/1, 8/1, 8/3 or 8/4 (others are mapped onto these).
struct TDepth {
  int32_t Bps = 8, Spp = 3;
  int32_t Bits() const { return Bps * Spp; }
};

// The bitmap-coded form a depth is written in: 1, 4, 8, 24 or 32 bits.
int32_t codedBits(const TDepth& D) {
  // Pairs without a test of their own end in the 8-bit palette form: 8/1 by design, but also an
  // unlisted pair such as 16/1.
  if (D.Bps == 8 && D.Spp == 3) return 24;
  if (D.Bps == 8 && D.Spp == 4) return 32;
  if (D.Bps == 1 && D.Spp == 1) return 1;
  if (D.Bps == 4 && D.Spp == 1) return 4;
  return 8;
}

// The palette entry of Image (ie8p) nearest to the colour of Index among the first Count.
int32_t nearestPaletteIndex(TIEBitmap* Image, int32_t Index, int32_t Count) {
  // The colour comes from the full palette, so Index may lie at or beyond Count; the candidates
  // are limited to entries below Count.
  const TRGB c = Image->GetPalette(Index);
  int32_t best = 0;
  int64_t bestD = INT64_MAX;
  for (int32_t i = 0; i < Count; ++i) {
    const TRGB p = Image->GetPalette(i);
    const int64_t d = int64_t(c.r - p.r) * (c.r - p.r) + int64_t(c.g - p.g) * (c.g - p.g) +
                      int64_t(c.b - p.b) * (c.b - p.b);
    // The strict comparison keeps the lowest index when two entries are equally near, so duplicate
    // palette colours resolve the same way for each pixel.
    if (d < bestD) best = i, bestD = d;
  }
  return best;
}

// What differs between the two writers.
struct TICOStyle {
  bool Multi = false; // WriteMultiICOStream: no transparent palette slot, real 24-bit data size
};

// One written image, for its directory entry.
struct TWritten {
  // Offset counts from the start of the icon rather than of the stream, and Size is filled in
  // after the image's last byte is out.
  int32_t Width = 0, Height = 0, Bits = 0;
  int64_t Offset = 0, Size = 0;
};

// Lays out one icon file on the stream. Begin comes first, then Report and one image call per
// image, then Finish, which turns the gathered fImages into the directory. The abort flag is
// shared by these steps: once it is set, further writes are skipped and Finish leaves the
// directory as it is.
class TICOWriter {
public:
  TICOWriter(TStream* Stream, TProgressRec& Progress, TICOStyle Style)
      : S(Stream), fProgress(Progress), fStyle(Style), fAbort(Progress.Aborting ? Progress.Aborting : &fLocalAbort) {}

  bool Aborted() const { return *fAbort; }
  void Begin(int32_t Count);
  // With four images per1 is 25, so image 1 reports 25 percent. The flag is read again after the
  // progress call, because it may be raised during that call and the next image must then not
  // start.
  bool Report(int32_t i) {
    return !Aborted() && IEDoProgressIfChanged(fProgress, int32_t(IETrunc(i * fProgress.per1)), fLastPer) &&
           !Aborted();
  }
  // Writes Image (already at its final size) bitmap-coded at depth D, with P's DPI and ColorMap.
  void WriteBitmapImage(TIEBitmap* Image, TDepth D, TIOParams* P);
  // Writes Image as a complete PNG file with depth D.
  void WritePNGImage(TIEBitmap* Image, TDepth D, TIOParams* P);
  void Finish();

private:
  void Write(const void* Data, int64_t Count);
  void WriteIndexed(TIEBitmap* Image, int32_t Bits, TIOParams* P, std::vector<uint8_t>& Colour);
  void WriteMask(TIEBitmap* Image);

  TStream* S;
  TProgressRec& fProgress;
  TICOStyle fStyle;
  bool fLocalAbort = false;
  // Points to the caller's flag, or to fLocalAbort when the caller gave none. In the second case a
  // copied writer would still watch the original's flag.
  bool* fAbort;
  int64_t fStart = 0;
  int32_t fLastPer = -1;
  std::vector<TWritten> fImages;
};

void TICOWriter::Write(const void* Data, int64_t Count) {
  if (Count > 0 && !Aborted()) IESafeStreamWrite(S, *fAbort, Data, Count);
}

void TICOWriter::Begin(int32_t Count) {
  // The icon may begin in the middle of a stream, so image offsets and the seek back to the
  // directory are measured from here.
  fStart = S->Position();
  uint8_t h[IEICO_HEADER_SIZE];
  TIEICOHeader{0, IEICO_TYPE_ICON, uint16_t(Count)}.To(h);
  Write(h, sizeof h);
  // Zeros hold the directory's place. With a 6-byte header and 16-byte entries, three images put
  // the first image at offset 54. Count has to equal the number of images written later, or Finish
  // would fill too few entries or run into the first image.
  const std::vector<uint8_t> dir(size_t(Count) * IEICO_ENTRY_SIZE, 0);
  Write(dir.data(), int64_t(dir.size()));
  fProgress.per1 = 100.0 / Count;
}

void TICOWriter::WritePNGImage(TIEBitmap* Image, TDepth D, TIOParams* P) {
  // Fresh parameters carry just this image's depth and the DPI, so the caller's sample settings
  // stay unchanged while entries of different depths are written.
  TIOParams pp;
  pp.SetBitsPerSample(D.Bps);
  pp.SetSamplesPerPixel(D.Spp);
  pp.SetDpiX(P->DpiX());
  pp.SetDpiY(P->DpiY());
  TWritten w{Image->Width(), Image->Height(), D.Bits(), S->Position() - fStart, 0};
  // The PNG writer reports its own rows: it gets the abort flag but not the event.
  TProgressRec sub;
  // Sharing the flag lets an abort during the PNG writer stop the remaining images and the
  // directory too.
  sub.Aborting = fAbort;
  sub.Reason = fProgress.Reason;
  WritePNGStreamWithAlpha(S, Image, &pp, sub);
  w.Size = S->Position() - fStart - w.Offset;
  fImages.push_back(w);
}

// Writes the info header, the palette if there is one, the colour rows and then the mask rows. The
// source is first brought to a format the coded depth can read, in a copy, so the caller's bitmap
// is not converted.
void TICOWriter::WriteBitmapImage(TIEBitmap* Image, TDepth D, TIOParams* P) {
  const int32_t bits = codedBits(D);
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* img = Image;
  const TIEPixelFormat pf = img->PixelFormat();
  // Depths 24 and 32 need RGB rows; 4 and 8 also accept ie8p, whose palette can be used directly.
  // A ie1g image asked for at 8 bits is therefore converted to RGB for the quantizer.
  if ((bits >= 24 || ((bits == 4 || bits == 8) && pf != ie8p)) && pf != ie24RGB) {
    img = (copy = IEConvertedCopy(Image, ie24RGB)).get();
  } else if (bits == 1 && pf != ie1g) {
    copy = std::make_unique<TIEBitmap>(Image);
    copy->SetPixelFormat(ie1g);
    img = copy.get();
  }
  const int32_t w = img->Width(), h = img->Height();
  const int64_t rowLen = IEBMPRowLength(w, bits);
  TWritten rec{w, h, bits, S->Position() - fStart, 0};
  // Stays 0 for 32-bit images and for 24-bit ones from the single writer, which uncompressed
  // bitmaps allow. A 32 x 32 image at 4 bits gives 32 * 16 colour bytes plus 128 mask bytes, 640
  // in all.
  int64_t dataSize = 0;
  if (bits <= 8)
    dataSize = int64_t(h) * rowLen + int64_t(w) * h / 8;
  else if (bits == 24 && fStyle.Multi)
    dataSize = int64_t(h) * rowLen;
  uint8_t info[IEBMP_INFOHEADER_SIZE] = {};
  IEPutLE32(info, IEBMP_INFOHEADER_SIZE);
  IEPutLE32(info + 4, uint32_t(w));
  IEPutLE32(info + 8, uint32_t(2 * h)); // colour rows and mask rows
  IEPutLE16(info + 12, 1);
  IEPutLE16(info + 14, uint16_t(bits));
  IEPutLE32(info + 20, uint32_t(std::min<int64_t>(dataSize, UINT32_MAX)));
  IEPutLE32(info + 24, uint32_t(IEDpiToPixelsPerMetre(P->DpiX())));
  IEPutLE32(info + 28, uint32_t(IEDpiToPixelsPerMetre(P->DpiY())));
  Write(info, sizeof info);

  // The zero fill gives clean row padding, and WriteIndexed depends on it because it ORs 4-bit
  // indexes into these bytes.
  std::vector<uint8_t> colour(size_t(rowLen * h), 0);
  if (bits == 1) {
    const uint8_t pal[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    Write(pal, sizeof pal);
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(colour.data() + int64_t(h - 1 - y) * rowLen, img->GetScanLine(y),
                  size_t(std::min(rowLen, img->RowLen())));
  } else if (bits == 24) {
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(colour.data() + int64_t(h - 1 - y) * rowLen, img->GetScanLine(y),
                  size_t(std::min(rowLen, img->RowLen())));
  } else if (bits == 32) {
    // Without an alpha channel the pixels keep the 255 set above it in the loop, fully opaque.
    TIEBitmap* alpha = img->AlphaChannelOpt();
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* d = colour.data() + int64_t(h - 1 - y) * rowLen;
      const auto* s = static_cast<const TRGB*>(img->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        d[4 * x] = s[x].b, d[4 * x + 1] = s[x].g, d[4 * x + 2] = s[x].r, d[4 * x + 3] = 255;
      }
      if (alpha) {
        const auto* a = static_cast<const uint8_t*>(alpha->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x)
          d[4 * x + 3] = a[x];
      }
    }
  } else {
    // Sends the palette to the stream itself but only fills the colour rows, which keeps the
    // palette ahead of the rows written next.
    WriteIndexed(img, bits, P, colour);
  }
  Write(colour.data(), int64_t(colour.size()));
  WriteMask(img);
  rec.Size = S->Position() - fStart - rec.Offset;
  fImages.push_back(rec);
}

// Writes the palette of a 4- or 8-bit image and fills its index rows into Colour.
void TICOWriter::WriteIndexed(TIEBitmap* Image, int32_t Bits, TIOParams* P, std::vector<uint8_t>& Colour) {
  const int32_t n = 1 << Bits, w = Image->Width(), h = Image->Height();
  const int64_t rowLen = IEBMPRowLength(w, Bits);
  std::vector<uint8_t> pal(size_t(4 * n), 0);
  std::vector<uint8_t> idx(static_cast<size_t>(w));
  const bool palette = Image->PixelFormat() == ie8p;
  // From colour images the single writer keeps entry 0 (black) for transparent pixels.
  const int32_t first = palette || fStyle.Multi ? 0 : 1;
  std::unique_ptr<TIEQuantizer> q;
  if (palette) {
    for (int32_t i = 0; i < n; ++i) {
      const TRGB c = Image->GetPalette(i);
      pal[size_t(4 * i)] = c.b, pal[size_t(4 * i + 1)] = c.g, pal[size_t(4 * i + 2)] = c.r;
    }
  } else {
    // For 4 bits the single writer asks for 15 colours and stores them in entries 1 to 15; the
    // multi writer asks for 16 and starts at entry 0. The map is read back once the quantizer has
    // been built.
    P->InitColorMap(n - first, nullptr);
    q = std::make_unique<TIEQuantizer>(Image, std::span<TRGB>(P->ColorMap(), size_t(n - first)), n - first);
    for (int32_t i = 0; i < n - first; ++i) {
      const TRGB c = P->ColorMap()[i];
      const size_t e = size_t(4 * (i + first));
      pal[e] = c.b, pal[e + 1] = c.g, pal[e + 2] = c.r;
    }
  }
  Write(pal.data(), int64_t(pal.size()));
  TIEBitmap* alpha = Image->AlphaChannelOpt();
  for (int32_t y = 0; y < h; ++y) {
    const void* row = Image->GetScanLine(y);
    if (palette) {
      // Indexes a 4-bit palette cannot hold go to the nearest of its 16 colours.
      const auto* r = static_cast<const uint8_t*>(row);
      for (int32_t x = 0; x < w; ++x)
        idx[size_t(x)] = r[x] < n ? r[x] : uint8_t(nearestPaletteIndex(Image, r[x], n));
    } else {
      q->MapRow(static_cast<const TRGB*>(row), idx.data(), w);
      // Quantizer index 6 becomes 7 to skip the reserved entry, while a pixel with alpha below 255
      // becomes 0. WriteMask uses the same limit, so masked pixels are black, which leaves the
      // background unchanged when drawn.
      if (first) {
        const uint8_t* a = alpha ? static_cast<const uint8_t*>(alpha->GetScanLine(y)) : nullptr;
        for (int32_t x = 0; x < w; ++x)
          idx[size_t(x)] = (!a || a[x] == 255) ? uint8_t(idx[size_t(x)] + 1) : 0;
      }
    }
    uint8_t* d = Colour.data() + int64_t(h - 1 - y) * rowLen;
    // At 4 bits the even pixel takes the high half of the byte: indexes 3 and 10 pack to 0x3A.
    for (int32_t x = 0; x < w; ++x) {
      if (Bits == 8)
        d[x] = idx[size_t(x)];
      else
        d[x >> 1] |= (x & 1) ? uint8_t(idx[size_t(x)] & 15) : uint8_t((idx[size_t(x)] & 15) << 4);
    }
  }
}

// A set bit marks a pixel that is not fully opaque, leftmost pixel in the top bit: x = 10 sets
// 0x20 in byte 1. Without alpha the mask is still written, all zero, since the header's doubled
// height counts its rows.
void TICOWriter::WriteMask(TIEBitmap* Image) {
  const int32_t w = Image->Width(), h = Image->Height();
  const int64_t maskLen = IEBMPRowLength(w, 1);
  std::vector<uint8_t> mask(size_t(maskLen * h), 0);
  if (TIEBitmap* alpha = Image->AlphaChannelOpt()) {
    for (int32_t y = 0; y < h; ++y) {
      const auto* a = static_cast<const uint8_t*>(alpha->GetScanLine(y));
      uint8_t* d = mask.data() + int64_t(h - 1 - y) * maskLen;
      for (int32_t x = 0; x < w; ++x)
        if (a[x] < 255) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
  }
  Write(mask.data(), int64_t(mask.size()));
}

void TICOWriter::Finish() {
  if (Aborted()) return; // the directory stays empty: the file is not an icon
  // Remembered so that the stream is left after the last image, not after the directory.
  const int64_t end = S->Position();
  std::vector<uint8_t> dir(fImages.size() * IEICO_ENTRY_SIZE);
  for (size_t i = 0; i < fImages.size(); ++i) {
    const TWritten& w = fImages[i];
    TIEICOEntry e;
    if (fStyle.Multi) {
      // One side of 256 or more zeroes both bytes: 300 x 100 is entered as 0 x 0.
      const bool small = w.Width < 256 && w.Height < 256;
      e.Width = small ? uint8_t(w.Width) : 0;
      e.Height = small ? uint8_t(w.Height) : 0;
    } else {
      // Sizes are 1..256 here, and 256 is written as 0.
      e.Width = uint8_t(w.Width & 0xFF);
      e.Height = uint8_t(w.Height & 0xFF);
    }
    const bool deep = w.Bits >= 24;
    // The field is one byte, so 8-bit images give 255 instead of 256; 1 and 4 bits give 2 and 16.
    e.ColorCount = deep ? 0 : uint8_t(std::min<int64_t>(int64_t(1) << std::min(w.Bits, 16), 255));
    e.Planes = deep ? 1 : 0;
    e.BitCount = deep ? uint16_t(w.Bits) : 0;
    e.BytesInRes = uint32_t(std::min<int64_t>(w.Size, UINT32_MAX));
    e.ImageOffset = uint32_t(std::min<int64_t>(w.Offset, UINT32_MAX));
    e.To(dir.data() + i * IEICO_ENTRY_SIZE);
  }
  S->Seek(fStart + IEICO_HEADER_SIZE, soBeginning);
  Write(dir.data(), int64_t(dir.size()));
  S->Seek(end, soBeginning);
}

// The depth a BitCounts entry asks for (0: the parameters' form, as widened for what the image
// holds: graded alpha, which an AND mask cannot hold, takes 32 bits).
TDepth depthOf(int32_t BitCount, const TIEWriteForm& Form) {
  switch (BitCount) {
  case 0:
    if (Form.Alpha) return {8, 4};
    return {Form.BitsPerSample, Form.SamplesPerPixel};
  case 1:
    return {1, 1};
  case 4:
    return {4, 1};
  case 8:
    return {8, 1};
  case 32:
    return {8, 4};
  default:
    return {8, 3}; // 15, 24 and anything else
  }
}

// Alpha of 0 and 255 alone fits an AND mask; the first value in between settles the answer.
bool hasPartialAlpha(TIEBitmap* B) {
  TIEBitmap* a = B->AlphaChannelOpt();
  if (!a) return false;
  for (int32_t y = 0; y < a->Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(a->GetScanLine(y));
    for (int32_t x = 0; x < a->Width(); ++x)
      if (r[x] != 0 && r[x] != 255) return true;
  }
  return false;
}

} // namespace

void WriteICOStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                    const std::vector<TSize>& Sizes, const std::vector<int32_t>& BitCounts) {
  // The arguments are checked before Begin, so a rejected call leaves the stream untouched.
  if (!Stream || !Bitmap || !IOParams || Bitmap->IsEmpty()) throw EIEException("ICO: nothing to write");
  if (Sizes.empty() || Sizes.size() > 65535 || BitCounts.size() != Sizes.size())
    throw EIEException("ICO: " + std::to_string(Sizes.size()) + " image sizes and " +
                       std::to_string(BitCounts.size()) + " bit counts given");
  for (const TSize& s : Sizes)
    if (s.cx < 1 || s.cy < 1 || s.cx > 256 || s.cy > 256)
      throw EIEException("ICO: image size " + std::to_string(s.cx) + " x " + std::to_string(s.cy) +
                         " is outside 1..256");
  TICOWriter w(Stream, Progress, TICOStyle{false});
  w.Begin(int32_t(Sizes.size()));
  IOParams->FreeColorMap();
  // Bilevel images are written as they are, others from their colours.
  std::unique_ptr<TIEBitmap> colours;
  Bitmap = IEBitmapInFormat(Bitmap, {ie1g, ie24RGB}, ie24RGB, colours);
  if (Bitmap->PixelFormat() != ie24RGB) IEAdjustSampleForm(IOParams, 1, 1);
  const TIEWriteForm form =
      Bitmap->PixelFormat() == ie24RGB
          ? IEWriteForm(Bitmap, IOParams,
                        TIEFormatRoom{.PaletteFrom = 1, .PaletteAlpha = iepaMask, .AlphaChannel = true})
          : TIEWriteForm{IOParams->BitsPerSample(), IOParams->SamplesPerPixel()};
  // A smoothing filter would blend black and white into levels a bilevel image cannot hold.
  const TResampleFilter filter =
      Bitmap->PixelFormat() == ie1g ? rfNone : GetGlobalSettings()->DefaultResampleFilter();
  for (size_t i = 0; i < Sizes.size(); ++i) {
    // Leaving here skips Finish, so the reserved directory remains zero.
    if (!w.Report(int32_t(i))) return;
    // Each size is resampled from the full source rather than from the previous result, so the
    // order of Sizes costs no quality.
    TIEBitmap work(Bitmap);
    work.Resample(Sizes[i].cx, Sizes[i].cy, filter);
    const TDepth d = depthOf(BitCounts[i], form);
    if (IOParams->ICO_Format() == ieifPNG)
      w.WritePNGImage(&work, d, IOParams);
    else
      w.WriteBitmapImage(&work, d, IOParams);
  }
  w.Finish();
  // Tested after Finish because writing the directory can fail as well.
  if (w.Aborted()) IEFailReason(Progress, "ICO: the stream did not take all the data written");
}

// Writes the images at their own sizes, with no resampling, each with its own parameters or with
// defaults when it has none.
void WriteMultiICOStream(TStream* Stream, const std::vector<TIEICOImage>& Images, TProgressRec& Progress) {
  if (!Stream || Images.empty() || Images.size() > 65535) throw EIEException("ICO: no images to write");
  for (const TIEICOImage& im : Images) {
    if (!im.Bitmap || im.Bitmap->IsEmpty()) throw EIEException("ICO: an image to write is empty");
    if (im.Bitmap->Width() > 65535 || im.Bitmap->Height() > 65535)
      throw EIEException("ICO: image size " + std::to_string(im.Bitmap->Width()) + " x " +
                         std::to_string(im.Bitmap->Height()) + " is too large");
  }
  TICOWriter w(Stream, Progress, TICOStyle{true});
  w.Begin(int32_t(Images.size()));
  for (size_t i = 0; i < Images.size(); ++i) {
    if (!w.Report(int32_t(i))) return;
    TIOParams own;
    TIOParams* p = Images[i].Params ? Images[i].Params : &own;
    TIEBitmap* b = Images[i].Bitmap;
    TDepth d{p->BitsPerSample(), p->SamplesPerPixel()};
    // RGB images keep the depth of their parameters unless alpha is graded: 8/1 with an alpha of
    // 128 somewhere becomes 32 bits. An ie8p image keeps its parameters' depth, and other formats
    // go out as 1 bit.
    if (b->PixelFormat() == ie24RGB) {
      if (hasPartialAlpha(b)) d = {8, 4};
    } else if (b->PixelFormat() != ie8p) {
      d = {1, 1};
    }
    // Drops a map left in the parameters by earlier use before WriteIndexed sets up its own.
    p->FreeColorMap();
    w.WriteBitmapImage(b, d, p);
  }
  w.Finish();
  if (w.Aborted()) IEFailReason(Progress, "ICO: the stream did not take all the data written");
}
