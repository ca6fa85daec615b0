#include "io/io_routines.h"

#include <cstring>
#include <memory>

#include "bitmap/bitmap.h"
#include "io/io_params.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

// ---- TIFF field sizes ----

int32_t IETIFFTagTypeSize(int32_t TagType) {
  switch (TagType) {
  case 1:
  case 2:
  case 6:
  case 7:
  case 14:
  case 15:
    return 1;
  case 3:
  case 8:
    return 2;
  case 4:
  case 9:
  case 11:
  case 13:
    return 4;
  case 5:
  case 10:
  case 12:
  case 16:
  case 17:
  case 18:
    return 8;
  default:
    return 0;
  }
}

// ---- EXIF orientation ----

namespace {

// Where destination pixel (dx, dy) comes from, for a source of W x H pixels.
struct TOrientationMove {
  bool SwapsSides; // the result is H x W
  void (*Source)(int32_t dx, int32_t dy, int32_t W, int32_t H, int32_t& sx, int32_t& sy);
};

// Indexed by orientation 2..8. The mirrored quarter turns follow the EXIF definitions: 5 puts the
// stored top-left pixel back at the top left (transpose), 7 at the bottom right (transverse).
const TOrientationMove kMoves[9] = {
    {false, nullptr},
    {false, nullptr},
    {false,
     [](int32_t dx, int32_t dy, int32_t W, int32_t, int32_t& sx, int32_t& sy) {
       sx = W - 1 - dx;
       sy = dy;
     }},
    {false,
     [](int32_t dx, int32_t dy, int32_t W, int32_t H, int32_t& sx, int32_t& sy) {
       sx = W - 1 - dx;
       sy = H - 1 - dy;
     }},
    {false,
     [](int32_t dx, int32_t dy, int32_t, int32_t H, int32_t& sx, int32_t& sy) {
       sx = dx;
       sy = H - 1 - dy;
     }},
    {true,
     [](int32_t dx, int32_t dy, int32_t, int32_t, int32_t& sx, int32_t& sy) {
       sx = dy;
       sy = dx;
     }},
    {true,
     [](int32_t dx, int32_t dy, int32_t, int32_t H, int32_t& sx, int32_t& sy) {
       sx = dy;
       sy = H - 1 - dx;
     }},
    {true,
     [](int32_t dx, int32_t dy, int32_t W, int32_t H, int32_t& sx, int32_t& sy) {
       sx = W - 1 - dy;
       sy = H - 1 - dx;
     }},
    {true,
     [](int32_t dx, int32_t dy, int32_t W, int32_t, int32_t& sx, int32_t& sy) {
       sx = W - 1 - dy;
       sy = dx;
     }},
};

int64_t pixelBytesPerRow(TIEBitmap* B) {
  return (int64_t(B->Width()) * B->BitCount() + 7) / 8;
}

// A new bitmap holding Src moved as Move says (palette included, alpha channel not).
std::unique_ptr<TIEBitmap> movedCopy(TIEBitmap* Src, const TOrientationMove& Move) {
  const int32_t W = Src->Width(), H = Src->Height();
  const int32_t dw = Move.SwapsSides ? H : W, dh = Move.SwapsSides ? W : H;
  auto dst = std::make_unique<TIEBitmap>();
  if (!dst->Allocate(dw, dh, Src->PixelFormat())) throw EIEException("Unable to allocate the turned image");
  Src->CopyPaletteTo(dst.get());
  const int32_t bits = Src->BitCount();
  const int32_t bpp = bits / 8;
  for (int32_t dy = 0; dy < dh; ++dy) {
    uint8_t* drow = static_cast<uint8_t*>(dst->GetScanLine(dy));
    for (int32_t dx = 0; dx < dw; ++dx) {
      int32_t sx = 0, sy = 0;
      Move.Source(dx, dy, W, H, sx, sy);
      const uint8_t* srow = static_cast<const uint8_t*>(Src->GetScanLine(sy));
      if (bits == 1) {
        const bool on = (srow[sx >> 3] >> (7 - (sx & 7))) & 1;
        const uint8_t mask = uint8_t(0x80 >> (dx & 7));
        drow[dx >> 3] = on ? uint8_t(drow[dx >> 3] | mask) : uint8_t(drow[dx >> 3] & ~mask);
      } else {
        std::memcpy(drow + int64_t(dx) * bpp, srow + int64_t(sx) * bpp, size_t(bpp));
      }
    }
  }
  return dst;
}

} // namespace

void IEAdjustEXIFOrientation(TIEBitmap* Bitmap, int32_t Orientation) {
  if (!Bitmap || Orientation < 2 || Orientation > 8) return;
  if (Bitmap->Width() <= 0 || Bitmap->Height() <= 0 || Bitmap->PixelFormat() == ieNull) return;
  const TOrientationMove& move = kMoves[Orientation];
  std::unique_ptr<TIEBitmap> image = movedCopy(Bitmap, move);
  std::unique_ptr<TIEBitmap> alpha;
  if (TIEBitmap* a = Bitmap->AlphaChannelOpt()) alpha = movedCopy(a, move);
  // The bitmap keeps its own storage kind, owner and handlers; only its pixels are replaced.
  if (!Bitmap->Allocate(image->Width(), image->Height(), image->PixelFormat()))
    throw EIEException("Unable to allocate the turned image");
  image->CopyPaletteTo(Bitmap);
  const int64_t rowBytes = pixelBytesPerRow(image.get());
  for (int32_t y = 0; y < image->Height(); ++y)
    std::memcpy(Bitmap->GetScanLine(y), image->GetScanLine(y), size_t(rowBytes));
  if (alpha) Bitmap->ReplaceAlphaChannel(std::move(alpha));
}

// ---- Colour table of a system bitmap ----

void IECopyDIBColorTable(const TBitmap* Source, TIEBitmap* Target) {
  if (!Source || !Target || Source->PixelFormat() != pf8bit || Target->PixelFormat() != ie8p) return;
  TRGBQuad table[256];
  const int32_t n = Source->GetDIBColorTable(0, 256, table);
  for (int32_t i = 0; i < n; ++i) {
    TRGB c;
    c.r = table[i].rgbRed;
    c.g = table[i].rgbGreen;
    c.b = table[i].rgbBlue;
    Target->SetPalette(i, c);
  }
}

// ---- Text ----

std::string IETrimTrailingNul(const std::string& Text) {
  size_t a = 0, b = Text.size();
  while (a < b && static_cast<unsigned char>(Text[a]) <= ' ')
    ++a;
  while (b > a && static_cast<unsigned char>(Text[b - 1]) <= ' ')
    --b;
  return Text.substr(a, b - a);
}

// ---- XMP in JPEG APP1 segments ----

const uint8_t* IEFindXMPPacket(const void* Block, int32_t Length) {
  if (!Block || Length < 30) return nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(Block);
  if (std::memcmp(p, IEXMPJpegIdentifier, 24) != 0) return nullptr;
  const void* zero = std::memchr(p, 0, size_t(Length));
  if (!zero) return nullptr; // a packet needs the identifier's terminator
  return static_cast<const uint8_t*>(zero) + 1;
}

bool IELoadXMPFromJpegSegment(const void* Block, int32_t Length, TIOParams* Params) {
  const uint8_t* packet = IEFindXMPPacket(Block, Length);
  if (!packet || !Params) return false;
  const uint8_t* end = static_cast<const uint8_t*>(Block) + Length;
  Params->SetXMP_Info(std::string(reinterpret_cast<const char*>(packet), size_t(end - packet)));
  return true;
}

std::vector<uint8_t> IESaveXMPToJpegSegment(TIOParams* Params) {
  const std::string xmp = Params ? Params->XMP_Info() : std::string();
  std::vector<uint8_t> block(sizeof(IEXMPJpegIdentifier) + xmp.size()); // the identifier keeps its 0
  std::memcpy(block.data(), IEXMPJpegIdentifier, sizeof(IEXMPJpegIdentifier));
  if (!xmp.empty()) std::memcpy(block.data() + sizeof(IEXMPJpegIdentifier), xmp.data(), xmp.size());
  return block;
}

bool IEThumbnailCoversLoadSize(const TIOParams* Params, int32_t W, int32_t H) {
  const int32_t mw = Params->ThumbnailMinWidth(), mh = Params->ThumbnailMinHeight();
  if (mw <= 0 || mh <= 0) return true;
  // Fitted into mw x mh, the thumbnail is held by one of its sides: that side must reach it.
  return W >= mw || H >= mh;
}
