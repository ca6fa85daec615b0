#include "codecs/exif.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/tiff.h"
#include "io/tiff_format.h"
#include "codecs/tiff_write.h"
#include "io/io_params.h"
#include "io/io_routines.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Reads the parameters of page 0 of the structure at Stream's position into Params.
void ReadPageZeroParams(TStream* Stream, TIOParams* Params) {
  Params->SetTIFF_ImageIndex(0);
  ReadTIFFStream(Stream, nullptr, Params,
                 {.Preview = true, .TranslateBase = true, .IgnoreAlpha = true, .IsEXIFData = true});
}

// Reads page Index as an EXIF thumbnail into Bitmap; false (Bitmap emptied) when it fails.
bool ReadThumbnailPage(TStream* Stream, int32_t Index, TIEBitmap* Bitmap) {
  TIOParams params;
  params.SetTIFF_ImageIndex(Index);
  int32_t numi = 0;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  try {
    ReadTIFFStream(Stream, Bitmap, &params,
                   {.Progress = &progress,
                    .PageCount = &numi,
                    .TranslateBase = true,
                    .IgnoreAlpha = true,
                    .IsExifThumb = true});
  } catch (const EIEException&) {
    aborting = true;
  }
  // A page beyond the chain leaves the bitmap as it was: that is no thumbnail either.
  if (aborting || Index >= numi) {
    Bitmap->FreeImage(true);
    return false;
  }
  return !Bitmap->IsEmpty();
}

TIEBitmap* EmptyThumbnail(TIOParams* Params) {
  if (!Params->EXIF_Bitmap()) Params->SetEXIF_Bitmap(std::make_unique<TIEBitmap>());
  Params->EXIF_Bitmap()->FreeImage(true);
  return Params->EXIF_Bitmap();
}

} // namespace

bool IEIsEXIFHeader(const void* Buffer, int32_t BufferLength) {
  if (!Buffer || BufferLength < 4) return false;
  const auto* p = static_cast<const char*>(Buffer);
  const size_t n = strnlen(p, size_t(BufferLength));
  return n == 4 && std::memcmp(p, "Exif", 4) == 0;
}

bool IELoadEXIFFromStandardBuffer(const void* Buffer, int32_t BufferLength, TIOParams* Params, bool ReadHeader) {
  if (!Params || !Buffer || BufferLength < 0) return false;
  const auto* data = static_cast<const uint8_t*>(Buffer);
  int32_t skip = 0;
  if (ReadHeader) {
    if (!IEIsEXIFHeader(Buffer, BufferLength)) return false;
    skip = std::min(6, BufferLength);
  }
  TMemoryStream block;
  if (BufferLength > skip) block.WriteBuffer(data + skip, BufferLength - skip);
  TIOParams temp;
  TIEBitmap* thumb = EmptyThumbnail(Params);
  block.SetPosition(0);
  try {
    ReadPageZeroParams(&block, &temp);
  } catch (const EIEException&) {
    // A page whose blocks cannot be read yet still gives its EXIF fields.
  }
  IECopyEXIF(&temp, Params, false);
  Params->SetEXIF_HasEXIFData(true);
  block.SetPosition(0);
  ReadThumbnailPage(&block, 1, thumb);
  IEAdjustEXIFOrientation(thumb, Params->TIFF_Orientation());
  return true;
}

// ---- The search in camera raw files ----

namespace {

struct TSearch {
  TStream* Stream;
  int64_t Size;

  // Count bytes at Pos, all of them read from the stream, else false.
  bool Bytes(int64_t Pos, uint8_t* Out, int64_t Count) const {
    if (Pos < 0 || Pos + Count > Size) return false;
    Stream->SetPosition(Pos);
    int64_t got = 0;
    while (got < Count) {
      const int64_t r = Stream->Read(Out + got, Count - got);
      if (r <= 0) return false;
      got += r;
    }
    return true;
  }

  // An accepted header at Pos whose directory starts with a sensible entry count.
  bool HeaderAt(int64_t Pos) const {
    uint8_t h[8];
    if (!Bytes(Pos, h, 8)) return false;
    const uint16_t id = IEGetLE16(h);
    if (id != IETIFF_II && id != IETIFF_MM) return false;
    const bool le = id == IETIFF_II;
    const uint16_t ver = IEGet16(h + 2, le);
    if (ver != 42 && ver != 0x4F52 && ver != 0x5352) return false;
    const int64_t first = IEGet32(h + 4, le);
    if (first >= Size) return false;
    for (const int64_t dir : {first, Pos + first}) {
      uint8_t c[2];
      if (!Bytes(dir, c, 2)) continue;
      const uint16_t count = IEGet16(c, le);
      if (count >= 1 && count <= 8191) return true;
    }
    return false;
  }

  // The first accepted header from P to P + 127, or -1.
  int64_t Near(int64_t P) const {
    for (int64_t q = P; q < P + 128 && q < Size; ++q)
      if (HeaderAt(q)) return q;
    return -1;
  }
};

constexpr int64_t kChunk = 0x20000;

} // namespace

int64_t IEFindEXIFBlock(TStream* Stream) {
  const int64_t start = Stream->Position();
  int64_t result = -1;
  try {
    TSearch s{Stream, Stream->Size()};
    result = s.Near(start);
    if (result < 0) {
      int64_t lastBare = -1;
      std::vector<uint8_t> chunk;
      for (int64_t at = start; at < s.Size;) {
        const int64_t n = std::min(kChunk, s.Size - at);
        chunk.resize(size_t(n));
        if (!s.Bytes(at, chunk.data(), n)) break;
        for (int64_t i = 0; i + 5 <= n && result < 0; ++i) {
          const uint8_t* p = chunk.data() + i;
          if (std::memcmp(p, "Exif\0", 5) == 0) {
            result = s.Near(at + i);
          } else if ((p[0] == 'I' && p[1] == 'I') || (p[0] == 'M' && p[1] == 'M')) {
            if (s.HeaderAt(at + i)) lastBare = at + i;
          }
        }
        if (result >= 0 || at + n >= s.Size) break;
        at += n - 5;
      }
      if (result < 0) result = lastBare;
    }
  } catch (...) {
    result = -1;
  }
  Stream->SetPosition(start);
  return result;
}

bool IELoadEXIFFromTIFFStream(TStream* Stream, TIOParams* Params, bool ReadXMP) {
  const int64_t start = Stream->Position();
  TIOParams temp;
  TIEBitmap* thumb = EmptyThumbnail(Params);
  try {
    ReadPageZeroParams(Stream, &temp);
  } catch (const EIEException&) {
  }
  IECopyEXIF(&temp, Params, false);
  Params->SetEXIF_HasEXIFData(true);
  if (ReadXMP) Params->SetXMP_Info(temp.XMP_Info());
  TIEBitmap first, second;
  Stream->SetPosition(start);
  ReadThumbnailPage(Stream, 0, &first);
  Stream->SetPosition(start);
  ReadThumbnailPage(Stream, 1, &second);
  // An empty or all-black image is no candidate, and does not keep the other from being one.
  auto usable = [](TIEBitmap& b) { return !b.IsEmpty() && !b.IsAllBlack(); };
  const bool u1 = usable(first), u2 = usable(second);
  TIEBitmap* chosen = nullptr;
  if (u1 && (!u2 || first.Width() < second.Width()))
    chosen = &first;
  else if (u2)
    chosen = &second;
  if (chosen) thumb->Assign(chosen);
  Stream->SetPosition(start);
  return true;
}

std::vector<uint8_t> IESaveEXIFToStandardBuffer(TIOParams* Params, bool WriteHeader) {
  TMemoryStream ms;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  WriteTIFFStream(&ms, false, nullptr, Params, progress);
  TIEBitmap* thumb = Params->EXIF_Bitmap();
  if (!aborting && thumb && !thumb->IsEmpty()) {
    ms.SetPosition(0);
    WriteTIFFExifThumbnail(&ms, thumb, progress);
  }
  if (aborting) throw EIEException("The EXIF block could not be written");
  // Sized once, then filled: growing the six header bytes by the stream sent GCC 12 down the
  // reallocation path, where it reports a copy past the end.
  static constexpr uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  const size_t head = WriteHeader ? sizeof kHeader : 0;
  const auto* d = static_cast<const uint8_t*>(ms.Memory());
  std::vector<uint8_t> out(head + size_t(ms.Size()));
  std::copy_n(kHeader, head, out.begin());
  std::copy_n(d, size_t(ms.Size()), out.begin() + std::ptrdiff_t(head));
  return out;
}
