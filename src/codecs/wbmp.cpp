// WBMP reader and writer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_convert_copy.h"
#include "codecs/wbmp.h"
#include "core/checked_math.h"
#include "core/settings.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "core/image_size_limit.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Both entry points check their arguments, then run the work inside a try block, so a failure
// thrown in the parsing or scaling code ends as a failure reported through Progress. Reading
// checks the header, fills the parameters and compares the claimed size with the bytes left before
// it touches the bitmap. Writing converts to 1 bit, scales down when a side exceeds 255, then
// sends the header and the rows.
constexpr int64_t kMaxSide = 10000000;
// A raster may claim up to 8 times the bytes left plus 65536, so a file cut short still gives its
// first rows, while a tiny file with a huge header is refused. With 1000 bytes left the limit is
// 73536 bytes.
constexpr int64_t kMaxMissingFactor = 8;
constexpr int64_t kSlack = 1 << 16;

class EWBMPFailure : public EIEException {
public:
  using EIEException::EIEException;
};

// A multi-byte integer of at most 4 bytes; -1 when the stream ends or it runs longer.
int64_t ReadMultiByte(TStream* S) {
  int64_t v = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b;
    if (S->Read(&b, 1) != 1) return -1;
    // Seven bits a byte, highest group first: 0x82 0x2C gives 2 * 128 + 44 = 300. Four bytes hold
    // at most 28 bits, so v cannot overflow.
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) return v;
  }
  return -1;
}

void PutMultiByte(std::vector<uint8_t>& Out, uint32_t V) {
  // 32 bits in groups of 7 need up to five bytes. The groups are found lowest first and written in
  // reverse; the do loop makes a zero value still give one byte.
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = uint8_t(V & 0x7F);
    V >>= 7;
  } while (V);
  while (n > 1)
    Out.push_back(uint8_t(0x80 | groups[--n]));
  Out.push_back(groups[0]);
}

void Read(TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& Progress, bool ParamsOnly) {
  // The declarators are evaluated left to right, which keeps the reads in header order.
  const int64_t type = ReadMultiByte(S), fixed = ReadMultiByte(S);
  const int64_t w = ReadMultiByte(S), h = ReadMultiByte(S);
  if (type < 0 || fixed < 0 || w < 0 || h < 0) throw EWBMPFailure("WBMP: the file ends inside its header");
  if (type != 0 || fixed != 0) throw EWBMPFailure("WBMP: type " + std::to_string(type) + " is not read");
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide)
    throw EWBMPFailure("WBMP: size " + std::to_string(w) + " x " + std::to_string(h) + " is outside 1..10000000");
  P->SetBitsPerSample(1);
  P->SetSamplesPerPixel(1);
  P->SetWidth(int32_t(w));
  P->SetHeight(int32_t(h));
  P->SetOriginalWidth(int32_t(w));
  P->SetOriginalHeight(int32_t(h));
  P->SetDefaultDpi();
  P->SetImageCount(1);
  P->FreeColorMap();
  // Parameters alone need no raster, so the pixel limit and the bytes left are not checked for
  // them.
  if (ParamsOnly) return;
  IECheckImageSizeLimit(w, h, "WBMP");
  const int64_t rowBytes = (w + 7) / 8;
  const int64_t need = IECheckedMul(rowBytes, h, "WBMP: the raster size");
  const int64_t left = std::max<int64_t>(0, S->Size() - S->Position());
  if (need > left * kMaxMissingFactor + kSlack)
    throw EWBMPFailure("WBMP: " + std::to_string(w) + " x " + std::to_string(h) + " pixels cannot be held by the " +
                       std::to_string(left) + " bytes left in the stream");
  // Every check on the header comes before this line, so a refused file leaves the caller's bitmap
  // as it was.
  B->FreeImage(true);
  if (!B->Allocate(int32_t(w), int32_t(h), ie1g)) throw EWBMPFailure("WBMP: no memory for the image");
  Progress.per1 = 100.0 / double(h);
  for (int64_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(B->GetScanLine(int32_t(y)));
    // A negative result from the read counts as no bytes, so the fill below starts at the row's
    // first byte.
    const int64_t got = std::max<int64_t>(0, S->Read(row, rowBytes));
    if (got < rowBytes) {
      std::memset(row + got, 0, size_t(rowBytes - got));
      for (int64_t k = y + 1; k < h; ++k)
        std::memset(B->GetScanLine(int32_t(k)), 0, size_t(rowBytes));
      throw EWBMPFailure("WBMP: the raster ends at row " + std::to_string(y));
    }
    if (!IEDoProgress(Progress, int32_t(double(y) * Progress.per1))) return;
  }
}

// Nearest-neighbour scaling of a 1-bit image.
std::unique_ptr<TIEBitmap> Scaled(TIEBitmap* Src, int32_t W, int32_t H) {
  auto d = std::make_unique<TIEBitmap>(W, H, ie1g);
  const int64_t sw = Src->Width(), sh = Src->Height();
  for (int32_t y = 0; y < H; ++y) {
    // The product is taken in 64 bits before the division, and y < H keeps the result below sh:
    // from 500 rows to 127, row 126 reads row 496.
    const auto* s = static_cast<const uint8_t*>(Src->GetScanLine(int32_t(int64_t(y) * sh / H)));
    auto* r = static_cast<uint8_t*>(d->GetScanLine(y));
    // The loop below only sets bits, so the row has to start at zero.
    std::memset(r, 0, size_t((W + 7) / 8));
    for (int32_t x = 0; x < W; ++x) {
      const int64_t sx = int64_t(x) * sw / W;
      if (s[sx >> 3] & (0x80 >> (sx & 7))) r[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
  }
  return d;
}

void Write(TStream* S, TIEBitmap* Bitmap, TProgressRec& Progress, bool& Aborting) {
  std::unique_ptr<TIEBitmap> bw, small;
  TIEBitmap* src = IEBitmapInFormat(Bitmap, {ie1g}, ie1g, bw);
  const int64_t w = src->Width(), h = src->Height();
  if (w > 255 || h > 255) {
    // The longer side becomes 255 and the other follows, rounded down but at least 1: 1000 x 500
    // gives 255 x 127.
    const int64_t nw = w > h ? 255 : std::max<int64_t>(1, w * 255 / h);
    const int64_t nh = w > h ? std::max<int64_t>(1, h * 255 / w) : 255;
    small = Scaled(src, int32_t(nw), int32_t(nh));
    // small owns the scaled copy and must live until the last row is written.
    src = small.get();
  }
  std::vector<uint8_t> head{0, 0};
  PutMultiByte(head, uint32_t(src->Width()));
  PutMultiByte(head, uint32_t(src->Height()));
  IESafeStreamWrite(S, Aborting, head.data(), int64_t(head.size()));
  // Taken from src after any scaling, so it matches the size in the header; 255 pixels take 32
  // bytes.
  const int64_t rowBytes = (int64_t(src->Width()) + 7) / 8;
  Progress.per1 = 100.0 / double(src->Height());
  for (int32_t y = 0; y < src->Height() && !Aborting; ++y) {
    IESafeStreamWrite(S, Aborting, src->GetScanLine(y), rowBytes);
    IEDoProgress(Progress, int32_t(double(y) * Progress.per1));
  }
}

} // namespace

void ReadWBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                    bool ParamsOnly) {
  TAbortFlagScope scope(Progress);
  if (!Stream || !IOParams || (!ParamsOnly && !Bitmap)) {
    IEFail(Progress, "WBMP: no stream, parameters or bitmap");
    return;
  }
  try {
    Read(Stream, Bitmap, IOParams, Progress, ParamsOnly);
  } catch (const std::exception& e) {
    IEFail(Progress, IEFormatReason("WBMP", e.what()));
  }
}

void WriteWBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams*, TProgressRec& Progress) {
  TAbortFlagScope scope(Progress);
  bool& aborting = *Progress.Aborting;
  aborting = false;
  if (!Stream || !Bitmap || Bitmap->IsEmpty()) {
    IEFail(Progress, "WBMP: there is no image to write");
    return;
  }
  try {
    Write(Stream, Bitmap, Progress, aborting);
  } catch (const std::exception& e) {
    IEFail(Progress, IEFormatReason("WBMP", e.what()));
  }
  if (aborting) IEFailReason(Progress, "WBMP: the stream did not take all the data written");
}
