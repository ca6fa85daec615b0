// Packed DIBs: export of a bitmap region, import of DIBs and capture frames, and gamma.
//
// A DIB comes from outside (clipboard, scanner drivers, capture devices), so every number of its
// header is checked against the bytes that are really there before anything is allocated.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/codec_pixels.h"
#include "bitmap/dib_bitmap.h"
#include "bitmap/yuv.h"
#include "core/channel_scale.h"
#include "core/checked_math.h"
#include "platform/rtl/endian.h"
#include "core/debug_log.h"
#include "core/resolution.h"
#include "core/rounding.h"
#include "core/string_helpers.h"
#include "platform/rtl/errors.h"

namespace {

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

// ---- Video frame layouts named by a FourCC in biCompression ----
struct TFrameFormat {
  uint32_t Code;
  const char* Converter; // the routine that turns the frame into ie24RGB rows
  bool RowsReversed;     // top-down when the height is negative, not positive
  int32_t GroupPixels;   // packed: pixels per group
  int32_t GroupBytes;    // packed: bytes per group
  int32_t ChromaDiv;     // planar: luma pixels per chroma sample on each axis; 0 for packed
};

constexpr TFrameFormat kFrameFormats[] = {
    {IEFourCC("UYVY"), "_IEUYVYToRGB", false, 2, 4, 0}, {IEFourCC("UYNV"), "_IEUYVYToRGB", false, 2, 4, 0},
    {IEFourCC("cyuv"), "_IEUYVYToRGB", true, 2, 4, 0},  {IEFourCC("YVYU"), "_IEYVYUToRGB", false, 2, 4, 0},
    {IEFourCC("YUY2"), "_IEYUY2ToRGB", false, 2, 4, 0}, {IEFourCC("YUNV"), "_IEYUY2ToRGB", false, 2, 4, 0},
    {IEFourCC("IYU1"), "_IEIYU1ToRGB", false, 4, 6, 0}, {IEFourCC("IYU2"), "_IEIYU2ToRGB", false, 1, 3, 0},
    {IEFourCC("Y41P"), "_IEY41PToRGB", true, 8, 12, 0}, {IEFourCC("Y211"), "_IEY211ToRGB", false, 4, 4, 0},
    {IEFourCC("CLJR"), "_IECLJRToRGB", false, 4, 4, 0}, {IEFourCC("YVU9"), "_IEYVU9ToRGB", false, 0, 0, 4},
    {IEFourCC("YV12"), "_IEYV12ToRGB", false, 0, 0, 2}, {IEFourCC("I420"), "_IEI420ToRGB", false, 0, 0, 2},
    {IEFourCC("IYUV"), "_IEI420ToRGB", false, 0, 0, 2},
};
static_assert(IEFourCC("UYVY") == 0x59565955u && IEFourCC("CLJR") == 0x524A4C43u);

const TFrameFormat* FindFrameFormat(uint32_t Code) {
  for (const auto& f : kFrameFormats)
    if (f.Code == Code) return &f;
  return nullptr;
}

int64_t CeilDiv(int64_t a, int64_t b) {
  return (a + b - 1) / b;
}

constexpr int64_t kTooMany = std::numeric_limits<int64_t>::max();

// RowBytes x Rows, or kTooMany when that does not fit or exceeds Available.
int64_t BytesWithin(int64_t RowBytes, int64_t Rows, int64_t Available) {
  int64_t n = 0;
  return IETryMul(RowBytes, Rows, n) && n <= Available ? n : kTooMany;
}

// Bytes a frame of the format needs (whole groups for packed rows, rounded-up chroma planes).
int64_t FrameBytes(const TFrameFormat& f, int64_t w, int64_t h, int64_t Available) {
  if (f.ChromaDiv == 0) return BytesWithin(CeilDiv(w, f.GroupPixels) * f.GroupBytes, h, Available);
  int64_t luma = 0, chroma = 0, total = 0;
  if (!IETryMul(w, h, luma) || !IETryMul({2, CeilDiv(w, f.ChromaDiv), CeilDiv(h, f.ChromaDiv)}, chroma) ||
      !IETryAdd(luma, chroma, total))
    return kTooMany;
  return total;
}

// ---- Header validation ----
[[noreturn]] void BadDIB(const std::string& Why) {
  throw EIEException("Invalid DIB: " + Why);
}

struct TDIBLayout {
  int32_t Width = 0;
  int32_t Height = 0; // always positive
  bool TopDown = false;
  int32_t BitCount = 0;
  uint32_t Compression = 0;
  int32_t XPelsPerMeter = 0, YPelsPerMeter = 0;
  const TFrameFormat* Frame = nullptr;
  const uint8_t* Table = nullptr; // colour entries b, g, r, reserved
  int64_t TableEntries = 0;
  uint32_t Masks[3] = {0x7C00, 0x03E0, 0x001F}; // 16-bit defaults
  const uint8_t* Pixels = nullptr;
  int64_t RowLen = 0; // 0 for frames
};

void CheckBitCountAndCompression(const TDIBLayout& L) {
  if (L.Frame) return;
  const int32_t b = L.BitCount;
  if (L.Compression == BI_RGB) {
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
      BadDIB("unsupported bit count " + std::to_string(b));
  } else if (L.Compression == BI_BITFIELDS) {
    if (b != 16 && b != 32) BadDIB("bit fields with bit count " + std::to_string(b));
  } else if (L.Compression == 1 || L.Compression == 2) {
    BadDIB("run-length compressed DIBs are not supported");
  } else {
    BadDIB("unsupported compression " + std::to_string(L.Compression));
  }
}

// Reads and checks the header of a DIB of DIBSize bytes; the pixels are Bits (BitsSize bytes)
// when given, else what follows the header and its colour table or masks.
TDIBLayout ParseDIB(const uint8_t* DIB, int64_t DIBSize, const uint8_t* Bits, int64_t BitsSize) {
  if (DIBSize < IEDIB_HeaderSize) BadDIB(std::to_string(DIBSize) + " bytes cannot hold a header");
  const uint32_t headerSize = IEGetLE32(DIB + IEDIB_biSize);
  if (headerSize < uint32_t(IEDIB_HeaderSize) || int64_t(headerSize) > DIBSize)
    BadDIB("header size " + std::to_string(headerSize) + " in a block of " + std::to_string(DIBSize) +
           " bytes");
  TDIBLayout L;
  L.Width = int32_t(IEGetLE32(DIB + IEDIB_biWidth));
  const int32_t height = int32_t(IEGetLE32(DIB + IEDIB_biHeight));
  if (L.Width < 1 || height == 0 || height == std::numeric_limits<int32_t>::min())
    BadDIB("size " + std::to_string(L.Width) + " x " + std::to_string(height));
  L.Height = height < 0 ? -height : height;
  L.TopDown = height < 0;
  L.BitCount = IEGetLE16(DIB + IEDIB_biBitCount);
  L.Compression = IEGetLE32(DIB + IEDIB_biCompression);
  L.XPelsPerMeter = int32_t(IEGetLE32(DIB + IEDIB_biXPelsPerMeter));
  L.YPelsPerMeter = int32_t(IEGetLE32(DIB + IEDIB_biYPelsPerMeter));
  if (L.Compression > BI_BITFIELDS) L.Frame = FindFrameFormat(L.Compression);
  CheckBitCountAndCompression(L);

  int64_t offset = headerSize;
  if (L.Compression == BI_BITFIELDS) {
    // A 40-byte header is followed by the three masks; larger headers hold them at 40..51.
    const uint8_t* m = DIB + IEDIB_HeaderSize;
    if (headerSize == uint32_t(IEDIB_HeaderSize)) {
      if (offset + 12 > DIBSize) BadDIB("the colour masks are missing");
      offset += 12;
    } else if (headerSize < 52) {
      BadDIB("header size " + std::to_string(headerSize) + " cannot hold the colour masks");
    }
    for (int i = 0; i < 3; ++i)
      L.Masks[i] = IEGetLE32(m + 4 * i);
  }
  const uint32_t clrUsed = IEGetLE32(DIB + IEDIB_biClrUsed);
  if (!L.Frame && L.BitCount <= 8) {
    const int64_t maxEntries = int64_t(1) << L.BitCount;
    if (clrUsed > maxEntries)
      BadDIB("colour count " + std::to_string(clrUsed) + " for " + std::to_string(L.BitCount) + " bits");
    L.TableEntries = clrUsed ? clrUsed : maxEntries;
  } else {
    L.TableEntries = clrUsed;
  }
  if (L.TableEntries > (DIBSize - offset) / 4)
    BadDIB("colour table of " + std::to_string(L.TableEntries) + " entries exceeds the block");
  L.Table = DIB + offset;
  offset += 4 * L.TableEntries;

  const uint8_t* pixels = Bits ? Bits : DIB + offset;
  const int64_t available = Bits ? std::max<int64_t>(BitsSize, 0) : DIBSize - offset;
  int64_t needed;
  if (L.Frame) {
    needed = FrameBytes(*L.Frame, L.Width, L.Height, available);
  } else {
    L.RowLen = BitmapRowLength(L.Width, L.BitCount, 32);
    needed = BytesWithin(L.RowLen, L.Height, available);
  }
  if (needed > available)
    BadDIB("pixel data of " + std::to_string(available) + " bytes, the header needs " +
           (needed == kTooMany ? std::string("more") : std::to_string(needed)));
  L.Pixels = pixels;
  return L;
}

// ---- Row decoders: DIB row -> bitmap row ----

// Each field scaled to 8 bits as the BMP reader does: a full 5- or 6-bit field is 255.
void Decode16(const uint8_t* s, TRGB* d, int32_t w, const TIEMaskField (&m)[3]) {
  for (int32_t x = 0; x < w; ++x) {
    const uint32_t p = IEGetLE16(s + 2 * x);
    d[x].r = IEExtractMaskField(p, m[0]);
    d[x].g = IEExtractMaskField(p, m[1]);
    d[x].b = IEExtractMaskField(p, m[2]);
  }
}

void Decode32(const uint8_t* s, uint8_t* d, int32_t w) {
  for (int32_t x = 0; x < w; ++x) {
    d[3 * x] = s[4 * x];
    d[3 * x + 1] = s[4 * x + 1];
    d[3 * x + 2] = s[4 * x + 2];
  }
}

void DecodeIndexed(const uint8_t* s, TRGB* d, int32_t w, int32_t bits, const TRGB* pal) {
  if (bits == 8) {
    for (int32_t x = 0; x < w; ++x)
      d[x] = pal[s[x]];
  } else {
    for (int32_t x = 0; x < w; ++x)
      d[x] = pal[(x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4)];
  }
}

// The colour table as 256 entries; indexes past the table take its last entry.
void BuildPalette(const TDIBLayout& L, TRGB (&pal)[256]) {
  const int64_t n = std::min<int64_t>(L.TableEntries, 256);
  for (int64_t i = 0; i < 256; ++i) {
    const uint8_t* e = L.Table + 4 * std::min<int64_t>(i, n - 1);
    pal[i] = n > 0 ? TRGB{e[0], e[1], e[2]} : TRGB{0, 0, 0};
  }
}

void WriteRows(const TDIBLayout& L, TIEBaseBitmap* Bitmap) {
  const int32_t w = L.Width, h = L.Height;
  TRGB pal[256];
  if (L.BitCount == 4 || L.BitCount == 8) BuildPalette(L, pal);
  const TIEMaskField masks[3] = {IEMakeMaskField(L.Masks[0]), IEMakeMaskField(L.Masks[1]),
                                 IEMakeMaskField(L.Masks[2])};
  // A 1-bit DIB whose entry 0 is white stores white as 0: inverted, 1 means white here.
  const bool invert = L.BitCount == 1 && L.TableEntries > 0 && L.Table[2] == 255;
  const size_t oneBitBytes = static_cast<size_t>(std::min(L.RowLen, Bitmap->RowLen()));
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* s = L.Pixels + int64_t(L.TopDown ? r : h - 1 - r) * L.RowLen;
    uint8_t* d = static_cast<uint8_t*>(Bitmap->GetScanLine(r));
    switch (L.BitCount) {
    case 1:
      std::memcpy(d, s, oneBitBytes);
      if (invert) _IEInvertBuffer(d, static_cast<int64_t>(oneBitBytes));
      break;
    case 4:
    case 8:
      DecodeIndexed(s, reinterpret_cast<TRGB*>(d), w, L.BitCount, pal);
      break;
    case 16:
      Decode16(s, reinterpret_cast<TRGB*>(d), w, masks);
      break;
    case 24:
      std::memcpy(d, s, size_t(3) * size_t(w));
      break;
    case 32:
      Decode32(s, d, w);
      break;
    }
  }
}

void ConvertFrame(const TFrameFormat& Format, const uint8_t* Bits, TIEBaseBitmap* Bitmap, bool TopDown) {
  // ParseDIB has checked that the frame holds this many bytes.
  _IEYUVFrameToRGB(Format.Code, Bits, IEYUVFrameSize(Format.Code, Bitmap->Width(), Bitmap->Height()), Bitmap,
                   TopDown);
}

// Allocates Bitmap for the DIB and makes sure it became what the rows will be written into.
void AllocateFor(const TDIBLayout& L, TIEBaseBitmap* Bitmap) {
  const TIEPixelFormat pf = L.BitCount == 1 && !L.Frame ? ie1g : ie24RGB;
  if (!Bitmap->Allocate(L.Width, L.Height, pf) || Bitmap->Width() != L.Width ||
      Bitmap->Height() != L.Height || Bitmap->PixelFormat() != pf)
    throw EIEException("Out of memory: cannot allocate " + std::to_string(L.Width) + " x " +
                       std::to_string(L.Height) + " pixels for a DIB");
}

int32_t ImportDIB(const void* DIB, int64_t DIBSize, TIEBaseBitmap* Bitmap, const void* Bits,
                  int64_t BitsSize) {
  if (!DIB) return 0;
  if (!Bitmap) throw EIEException("Invalid DIB destination");
  const TDIBLayout L =
      ParseDIB(static_cast<const uint8_t*>(DIB), DIBSize, static_cast<const uint8_t*>(Bits), BitsSize);
  if (auto* bmp = dynamic_cast<TIEBitmap*>(Bitmap); bmp && bmp->ParamsEnabled())
    IESetBitmapParamsDpi(bmp->Params(), L.XPelsPerMeter > 0 ? IEPixelsPerMetreToDpi(L.XPelsPerMeter) : -1,
                         L.YPelsPerMeter > 0 ? IEPixelsPerMetreToDpi(L.YPelsPerMeter) : -1);
  AllocateFor(L, Bitmap);
  if (L.Frame) {
    // Video frames run top-down for a positive height, unlike RGB DIBs; cyuv and Y41P the
    // other way round.
    const bool topDown = L.Frame->RowsReversed ? L.TopDown : !L.TopDown;
    ConvertFrame(*L.Frame, L.Pixels, Bitmap, topDown);
  } else {
    WriteRows(L, Bitmap);
  }
  return L.BitCount;
}

} // namespace

int32_t _IEDIBToBitmapRows(const void* DIB, int64_t DIBSize, TIEBaseBitmap* Bitmap, const void* Bits,
                           int64_t BitsSize) {
  return ImportDIB(DIB, DIBSize, Bitmap, Bits, BitsSize);
}

int32_t _IEPackedDIBToDibbitmap(const void* DIB, int64_t DIBSize, TIEDibbitmap* Dest, const void* Bits,
                                int64_t BitsSize) {
  // Drawing the DIB at its own size into a 1- or 24-bit DIB is a plain pixel conversion.
  return ImportDIB(DIB, DIBSize, Dest, Bits, BitsSize);
}

// ---- Gamma ----

void _IEGammaPackedDIB24(void* DIB, int64_t DIBSize, double Gamma) {
  if (!DIB || DIBSize < IEDIB_HeaderSize) return;
  const uint8_t* h = static_cast<const uint8_t*>(DIB);
  if (IEGetLE16(h + IEDIB_biBitCount) != 24 || IEGetLE32(h + IEDIB_biCompression) != BI_RGB) return;
  const TDIBLayout L = ParseDIB(h, DIBSize, nullptr, 0);
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) {
    const int64_t v = IERound(std::pow(i / 255.0, 1.0 / Gamma) * 255.0);
    table[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
  }
  uint8_t* pixels = static_cast<uint8_t*>(DIB) + (L.Pixels - h);
  const int64_t rowBytes = int64_t(3) * L.Width;
  for (int32_t r = 0; r < L.Height; ++r) {
    uint8_t* p = pixels + int64_t(r) * L.RowLen;
    for (int64_t i = 0; i < rowBytes; ++i)
      p[i] = table[p[i]];
  }
}

// ---- Export ----

namespace {

void WriteHeader(uint8_t* p, int32_t w, int32_t h, uint16_t bits, int32_t DpiX, int32_t DpiY) {
  IEPutLE32(p + IEDIB_biSize, IEDIB_HeaderSize);
  IEPutLE32(p + IEDIB_biWidth, uint32_t(w));
  IEPutLE32(p + IEDIB_biHeight, uint32_t(h));
  IEPutLE16(p + IEDIB_biPlanes, 1);
  IEPutLE16(p + IEDIB_biBitCount, bits);
  IEPutLE32(p + IEDIB_biXPelsPerMeter, uint32_t(IEDpiToPixelsPerMetreTruncated(DpiX)));
  IEPutLE32(p + IEDIB_biYPelsPerMeter, uint32_t(IEDpiToPixelsPerMetreTruncated(DpiY)));
  // Compression, image size and colour counts stay 0.
}

void WriteColorTable(uint8_t* t, TIEBitmap* Bitmap) {
  switch (Bitmap->PixelFormat()) {
  case ie1g:
    std::memset(t + 4, 0xFF, 4);
    break; // entry 0 black, entry 1 white
  case ie8p: {
    const int32_t n = std::min(Bitmap->PaletteLength(), 256);
    for (int32_t i = 0; i < n; ++i) {
      const TRGB c = Bitmap->GetPalette(i);
      t[4 * i] = c.b;
      t[4 * i + 1] = c.g;
      t[4 * i + 2] = c.r;
    }
    break;
  }
  case ie8g:
    for (int32_t i = 0; i < 256; ++i)
      t[4 * i] = t[4 * i + 1] = t[4 * i + 2] = uint8_t(i);
    break;
  default:
    break;
  }
}

TIEPackedDIB ConvertedCopyToDIB(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                int32_t DpiX, int32_t DpiY, bool& Done) {
  DebugLogWrite("_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit and recurse");
  TIEBitmap copy;
  copy.AssignEx(Bitmap, false);
  copy.SetPixelFormat(ie24RGB);
  Done = !copy.IsEmpty();
  if (!Done) return {};
  return _CopyBitmaptoDIBEx(&copy, x1, y1, x2, y2, DpiX, DpiY);
}

} // namespace

TIEPackedDIB _CopyBitmaptoDIBEx(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                int32_t DpiX, int32_t DpiY) {
  if (!Bitmap) throw EIEException("_CopyBitmaptoDIBEx: no bitmap");
  DebugLogWrite("_CopyBitmaptoDIBEx: begin");
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  const bool direct = pf == ie1g || pf == ie8p || pf == ie8g || pf == ie24RGB;
  if (!direct) {
    bool done = false;
    TIEPackedDIB dib = ConvertedCopyToDIB(Bitmap, x1, y1, x2, y2, DpiX, DpiY, done);
    if (done) return dib;
  }
  const int32_t bw = Bitmap->Width(), bh = Bitmap->Height();
  if (x2 == 0) x2 = bw;
  if (y2 == 0) y2 = bh;
  if (x1 < 0 || y1 < 0 || x1 > x2 || y1 > y2 || x2 > bw || y2 > bh)
    throw EIEException("_CopyBitmaptoDIBEx: rectangle (" + std::to_string(x1) + ", " + std::to_string(y1) +
                       ", " + std::to_string(x2) + ", " + std::to_string(y2) + ") outside the bitmap");
  const int32_t w = x2 - x1, h = y2 - y1;
  const uint16_t bits = pf == ie1g ? 1 : (pf == ie8p || pf == ie8g) ? 8 : 24;
  const int64_t tableSize = bits == 1 ? 8 : bits == 8 ? 1024 : 0;
  const int64_t rowLen = BitmapRowLength(w, bits, 32);
  if (h > 0 && rowLen > (std::numeric_limits<int64_t>::max() - 2048) / h) return {}; // cannot be allocated
  const int64_t size = IEDIB_HeaderSize + tableSize + rowLen * h + 4;
  DebugLogWrite("_CopyBitmaptoDIBEx: allocate " + std::to_string(size) + " bytes");

  TIEPackedDIB dib;
  try {
    dib.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return {};
  } catch (const std::length_error&) {
    return {};
  }
  WriteHeader(dib.data(), w, h, bits, DpiX, DpiY);
  DebugLogWrite(bits == 1   ? "_CopyBitmaptoDIBEx: ie1g"
                : bits == 8 ? "_CopyBitmaptoDIBEx: ie8g or ie8p"
                            : "_CopyBitmaptoDIBEx: ie24RGB");
  if (!direct) return dib; // an empty image that could not be converted: no rows
  WriteColorTable(dib.data() + IEDIB_HeaderSize, Bitmap);
  uint8_t* rows = dib.data() + IEDIB_HeaderSize + tableSize;
  const int64_t srcRowLen = Bitmap->RowLen();
  for (int32_t j = 0; j < h; ++j) {
    uint8_t* d = rows + int64_t(j) * rowLen;
    const uint8_t* s = static_cast<const uint8_t*>(Bitmap->GetScanLine(y2 - 1 - j));
    if (bits == 1)
      _IECopyBits(d, s, 0,
                  static_cast<int32_t>(std::min<int64_t>(srcRowLen, std::numeric_limits<int32_t>::max())), w,
                  x1);
    else if (bits == 8)
      std::memcpy(d, s + x1, size_t(w));
    else
      std::memcpy(d, s + int64_t(3) * x1, size_t(3) * size_t(w));
  }
  return dib;
}
