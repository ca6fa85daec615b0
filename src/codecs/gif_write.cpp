// GIF writing: a bitmap quantised to a colour table and coded as one complete GIF, and the
// pieces the frame insertion builds its frames from.
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_convert_copy.h"
#include "bitmap/color_reduce.h"
#include "bitmap/palette_refine.h"
#include "bitmap/quantizer.h"
#include "codecs/gif.h"
#include "codecs/gif_internal.h"
#include "codecs/lzw.h"
#include "codecs/sample_form.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace {

constexpr TRGB kBlack{0, 0, 0};
constexpr TRGB kWhite{255, 255, 255};
// Rounds of k-means on a quantised palette: the error hardly moves after a handful.
constexpr int32_t kRefineRounds = 8;

void Put(std::vector<uint8_t>& Out, std::initializer_list<uint8_t> Bytes) {
  Out.insert(Out.end(), Bytes);
}

void PutU16(std::vector<uint8_t>& Out, int32_t V) {
  uint8_t b[2];
  IEPutLE16(b, uint16_t(std::clamp(V, 0, 65535)));
  Out.insert(Out.end(), b, b + 2);
}

// The indexes of a 1-bit source, set bits 1.
void UnpackOneBit(TIEBitmap* B, std::vector<uint8_t>& Indexes) {
  const int32_t w = B->Width();
  for (int32_t y = 0; y < B->Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(B->GetScanLine(y));
    uint8_t* d = Indexes.data() + int64_t(y) * w;
    for (int32_t x = 0; x < w; ++x)
      d[x] = (r[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

// The colours the quantiser is to see of a colour source with alpha: pixels below full alpha
// become transparent and are never written, so they take the first visible colour instead of
// spending table entries (a composed picture holds the background colour there). Source itself
// when nothing needs to change, or when the copy cannot be allocated.
TIEBitmap* VisibleColours(TIEBitmap* Source, TIEBitmap* Alpha, std::unique_ptr<TIEBitmap>& Copy) {
  const int32_t w = Source->Width(), h = Source->Height();
  bool seen = false, hidden = false;
  TRGB first{};
  for (int32_t y = 0; y < h; ++y) {
    const auto* a = static_cast<const uint8_t*>(Alpha->GetScanLine(y));
    const auto* s = static_cast<const TRGB*>(Source->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      hidden = hidden || a[x] < 255;
      if (!seen && a[x] == 255) first = s[x], seen = true;
    }
  }
  if (!seen || !hidden) return Source;
  Copy = std::make_unique<TIEBitmap>();
  if (!Copy->Allocate(w, h, ie24RGB) || Copy->IsEmpty()) return Source;
  for (int32_t y = 0; y < h; ++y) {
    const auto* a = static_cast<const uint8_t*>(Alpha->GetScanLine(y));
    const auto* s = static_cast<const TRGB*>(Source->GetScanLine(y));
    auto* d = static_cast<TRGB*>(Copy->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      d[x] = a[x] == 255 ? s[x] : first;
  }
  return Copy.get();
}

} // namespace

bool GIFCodeFrame(TIEBitmap* Bitmap, TIOParams* P, bool Insert, TGIFCodedFrame& Out) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->Width() > 65535 || Bitmap->Height() > 65535) return false;
  // A form left by loading another file grows until the palette holds the colours and the
  // transparent entry.
  const TIEWriteForm form =
      IEWriteForm(Bitmap, P, TIEFormatRoom{.PaletteFrom = 1, .PaletteAlpha = iepaClearEntry});
  int32_t b = form.BitsPerSample;
  if (b > 8) {
    b = 8;
    P->SetBitsPerSample(8);
  }
  if (b < 1) b = 8;
  // An alpha channel that hides nothing spends no entry.
  const bool alpha = IEAlphaInUse(Bitmap);
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();

  // The source in a form the coder takes. An inserted frame of more than two colours is coded
  // with 8 bits instead of one.
  // Two colours at 1 bit keep their colours; with transparency 1 bit holds one colour, which the
  // quantiser picks.
  std::unique_ptr<TIEBitmap> owned;
  TIEBitmap* src = Bitmap;
  TRGB dark = kBlack, light = kWhite;
  if (b == 1 && !alpha && Insert && Bitmap->PixelFormat() != ie1g) {
    owned = _IEConvertTwoColorsTo1Bit(Bitmap, dark, light);
    if (owned)
      src = owned.get();
    else
      b = 8;
  } else if (b == 1 && !alpha) {
    src = IEOneBitBitmap(Bitmap, dark, light, owned);
  }
  if (b > 1 || alpha) src = IEBitmapInFormat(src, {ie8p, ie24RGB}, ie24RGB, owned);

  Out.Bits = b;
  Out.Colors = (1 << b) - (alpha ? 1 : 0);
  Out.Alpha = alpha;
  if (alpha) P->SetGIF_FlagTranspColor(true);
  Out.Table.assign(size_t(1) << b, kBlack);
  Out.Indexes.assign(size_t(int64_t(w) * h), 0);
  const int32_t c = Out.Colors;

  std::unique_ptr<TIEQuantizer> q;
  std::unique_ptr<TIENearestColour> refined;
  if (src->PixelFormat() == ie1g) {
    Out.Table[0] = dark;
    Out.Table[1] = light;
    UnpackOneBit(src, Out.Indexes);
  } else {
    // With alpha, the last entry is the transparent one: the quantiser has one colour fewer.
    TIEBitmap* a = alpha ? Bitmap->AlphaChannel() : nullptr;
    std::unique_ptr<TIEBitmap> visible;
    TIEBitmap* colours = a && src->PixelFormat() == ie24RGB ? VisibleColours(src, a, visible) : src;
    std::vector<TRGB> exact;
    if (src->PixelFormat() == ie24RGB && IEExactColours(colours, c, exact)) {
      // The colours fit the table: they are the table (a quantiser would give grey pictures a
      // ramp of its own).
      std::copy(exact.begin(), exact.end(), Out.Table.begin());
      refined = std::make_unique<TIENearestColour>(std::span<const TRGB>(exact));
    } else {
      q = std::make_unique<TIEQuantizer>(colours, std::span<TRGB>(Out.Table.data(), size_t(c)), c);
    }
    // A palette the quantiser had to invent is refined to the picture's colours.
    if (q && q->Method() >= 0 && colours->PixelFormat() == ie24RGB) {
      IERefinePalette(colours, std::span<TRGB>(Out.Table.data(), size_t(c)), kRefineRounds);
      refined = std::make_unique<TIENearestColour>(std::span<const TRGB>(Out.Table.data(), size_t(c)));
    }
    std::array<uint8_t, 256> remap{};
    if (src->PixelFormat() == ie8p) {
      // An index the table cannot hold goes to the nearest colour that it does.
      for (int32_t i = 0; i < 256; ++i)
        remap[size_t(i)] = uint8_t(i < c ? i : q->GetNearestRGBIndex(src->GetPalette(i)));
    }
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* d = Out.Indexes.data() + int64_t(y) * w;
      if (src->PixelFormat() == ie8p) {
        const auto* r = static_cast<const uint8_t*>(src->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x)
          d[x] = remap[r[x]];
      } else if (refined) {
        refined->MapRow(static_cast<const TRGB*>(src->GetScanLine(y)), d, w);
      } else {
        q->MapRow(static_cast<const TRGB*>(src->GetScanLine(y)), d, w);
      }
      if (a) {
        const auto* ar = static_cast<const uint8_t*>(a->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x)
          if (ar[x] < 255) d[x] = uint8_t(c);
      }
    }
  }
  // The entry nearest a colour: the refined table's or the quantiser's answer for colour
  // sources, else the least sum of channel differences over the table.
  auto nearest = [&](TRGB cl) -> uint8_t {
    if (refined) return uint8_t(refined->Find(cl));
    if (q && src->PixelFormat() == ie24RGB) return uint8_t(q->GetNearestRGBIndex(cl));
    return uint8_t(_IENearestColorIndex(Out.Table.data(), src->PixelFormat() == ie1g ? 2 : c, cl));
  };
  Out.TranspIndex = alpha ? uint8_t(c) : nearest(P->GIF_TranspColor());
  Out.BackgroundIndex = nearest(P->GIF_Background());
  return true;
}

void GIFAppendTable(std::vector<uint8_t>& Out, const std::vector<TRGB>& Table) {
  for (const TRGB& e : Table)
    Put(Out, {e.r, e.g, e.b});
}

void GIFAppendControl(std::vector<uint8_t>& Out, bool Transparent, int32_t Disposal, int32_t Delay,
                      uint8_t TranspIndex) {
  Put(Out, {kGIFExtension, kGIFControlLabel, 4, uint8_t((Transparent ? 1 : 0) | ((Disposal & 7) << 2))});
  PutU16(Out, Delay);
  Put(Out, {TranspIndex, 0});
}

void GIFAppendComments(std::vector<uint8_t>& Out, const std::vector<std::string>& Lines) {
  // No text, no extension: giflib's readers (DGifSlurp, giftext) take the byte after an extension
  // without sub-blocks for another sub-block and fail on the whole file.
  if (std::all_of(Lines.begin(), Lines.end(), [](const std::string& L) { return L.empty(); })) return;
  Put(Out, {kGIFExtension, kGIFCommentLabel});
  for (const std::string& line : Lines) {
    // A long line takes several sub-blocks; an empty one would end the extension early.
    for (size_t at = 0; at < line.size(); at += 255) {
      const size_t n = std::min<size_t>(255, line.size() - at);
      Out.push_back(uint8_t(n));
      Out.insert(Out.end(), line.begin() + int64_t(at), line.begin() + int64_t(at + n));
    }
  }
  Out.push_back(0);
}

void GIFAppendImageData(std::vector<uint8_t>& Out, const TGIFCodedFrame& F, int32_t Width, int32_t Height,
                        bool Interlaced) {
  TMemoryStream m;
  GIFLZWEncode(&m, Height, Width, Interlaced, F.Indexes.data(), F.Bits);
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  Out.insert(Out.end(), p, p + m.Size());
}

void WriteGIFStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  TAbortFlagScope flag(Progress);
  bool& abort = *Progress.Aborting;
  if (!IEDoProgress(Progress, 0)) return;
  abort = false;
  TGIFCodedFrame f;
  if (!GIFCodeFrame(Bitmap, IOParams, false, f)) {
    IEFail(Progress, GIFCodeFailure(Bitmap));
    return;
  }
  if (!IEDoProgress(Progress, 30)) return;
  const int32_t b = f.Bits;
  std::vector<uint8_t> out;
  std::string version = IOParams->GIF_Version().substr(0, 6);
  if (version.size() < 6) version += std::string("GIF89a").substr(version.size());
  out.insert(out.end(), version.begin(), version.end());
  // The logical screen holds the image at its place: an image stored at an offset (a frame read
  // as stored) keeps its position on a screen that reaches it.
  const int32_t left = std::clamp(IOParams->GIF_XPos(), 0, 65535);
  const int32_t top = std::clamp(IOParams->GIF_YPos(), 0, 65535);
  PutU16(out, left + Bitmap->Width());
  PutU16(out, top + Bitmap->Height());
  Put(out, {uint8_t(0x80 + ((b - 1) << 4) + (b - 1)), f.BackgroundIndex, 0});
  GIFAppendTable(out, f.Table);
  GIFAppendControl(out, IOParams->GIF_FlagTranspColor(), IOParams->GIF_Action(), IOParams->GIF_DelayTime(),
                   f.TranspIndex);
  out.push_back(kGIFImage);
  PutU16(out, left);
  PutU16(out, top);
  PutU16(out, Bitmap->Width());
  PutU16(out, Bitmap->Height());
  out.push_back(uint8_t(IOParams->GIF_Interlaced() ? 0x40 : 0));
  if (!IEDoProgress(Progress, 70)) return;
  GIFAppendImageData(out, f, Bitmap->Width(), Bitmap->Height(), IOParams->GIF_Interlaced());
  std::vector<std::string> lines;
  TStrings* comments = IOParams->GIF_Comments();
  for (int32_t i = 0; i < comments->Count(); ++i)
    lines.push_back(comments->Strings(i));
  GIFAppendComments(out, lines);
  out.push_back(kGIFTrailer);
  IESafeStreamWrite(Stream, abort, out.data(), int64_t(out.size()));
  if (abort) IEFailReason(Progress, "GIF: the stream did not take all the data written");
  if (!abort) IEDoProgress(Progress, 100);
}

std::string GIFCodeFailure(TIEBitmap* Bitmap) {
  if (!Bitmap || Bitmap->IsEmpty()) return "GIF: there is no image to write";
  return "GIF: size " + std::to_string(Bitmap->Width()) + " x " + std::to_string(Bitmap->Height()) +
         " is above 65535";
}
