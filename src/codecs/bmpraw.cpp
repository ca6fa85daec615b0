// Raw bitmap reader and writer.
#include "codecs/bmpraw.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/string_helpers.h"
#include "io/buffered_streams.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Moves pixels between a bitmap already in memory and a headerless stream, as binary rows or as
// text with one sample a line. Both entry points validate their arguments, have LayoutOf turn the
// pixel format and parameters into a TLayout, then pass a buffered stream to the planar or the
// interleaved routine. That TLayout is read-only from then on and tells the sample helpers how
// wide a sample is and where it sits. The row routines scale their progress with Progress.per1, so
// the entry points set it first.
constexpr int32_t kBufferSize = 8192;

enum class TSample { Byte, Word, Float };

// The defaults describe one-byte, single-channel pixels, so LayoutOf changes only what differs for
// a format. When Supported is false the other fields may be incomplete and must not be used.
struct TLayout {
  TSample Sample = TSample::Byte;
  int32_t SampleBytes = 1;
  int32_t Channels = 1;     // samples of one pixel (for ie1g: one sample a packed byte)
  int64_t Samples = 0;      // samples of one bitmap row
  bool Planar = false;      // one plane per channel
  bool Swap = false;        // coRGB: first and third channel exchanged
  bool Supported = true;
};

TLayout LayoutOf(TIEBitmap* B, TIOParams* P) {
  TLayout l;
  const int64_t w = B->Width();
  switch (B->PixelFormat()) {
  // Returns before the channel and plane settings are looked at, so Swap and Planar stay false. A
  // width of 10 gives (10 + 7) / 8 = 2 samples a row.
  case ie1g:
    // Eight pixels a byte: a row is its packed bytes, in binary and in text.
    l.Samples = (w + 7) / 8;
    return l;
  case ie8p:
  case ie8g:
    break;
  case ie16g:
    l.Sample = TSample::Word;
    l.SampleBytes = 2;
    break;
  case ie32f:
    l.Sample = TSample::Float;
    l.SampleBytes = 4;
    break;
  case ie24RGB:
    l.Channels = 3;
    break;
  case ieCMYK:
    l.Channels = 4;
    break;
  case ie48RGB:
    l.Sample = TSample::Word;
    l.SampleBytes = 2;
    l.Channels = 3;
    break;
  default:
    l.Supported = false;
    return l;
  }
  l.Samples = w * l.Channels;
  const bool multi = l.Channels > 1;
  // Only the three-channel formats are swapped; ieCMYK keeps its stored order whatever the channel
  // order parameter says.
  l.Swap = (B->PixelFormat() == ie24RGB || B->PixelFormat() == ie48RGB) && P->BMPRAW_ChannelOrder() == coRGB;
  // Formats with one channel ignore the planes parameter, so an unknown value there rejects only
  // multi-channel bitmaps.
  if (multi) {
    if (P->BMPRAW_Planes() == plPlanar)
      l.Planar = true;
    else if (P->BMPRAW_Planes() != plInterleaved)
      l.Supported = false;
  }
  return l;
}

// The channel of the stored pixel that plane (or interleaved position) C holds.
int32_t ChannelAt(const TLayout& L, int32_t C) {
  // With Swap, 0 becomes 2, 1 stays and 2 becomes 0. The mapping is its own inverse, so reading
  // and writing share it.
  return (L.Swap && (C == 0 || C == 2)) ? 2 - C : C;
}

uint32_t GetSample(const uint8_t* Row, const TLayout& L, int64_t I) {
  if (L.Sample == TSample::Word) {
    uint16_t v;
    std::memcpy(&v, Row + I * 2, 2);
    return v;
  }
  return Row[I];
}

// A value too large for the sample keeps its low bits: 300 stored as a byte becomes 44.
void PutSample(uint8_t* Row, const TLayout& L, int64_t I, uint32_t V) {
  if (L.Sample == TSample::Word) {
    const uint16_t v = uint16_t(V);
    std::memcpy(Row + I * 2, &v, 2);
  } else {
    Row[I] = uint8_t(V);
  }
}

// Exchanges the first and third channel of every pixel of a row copy.
void SwapChannels(uint8_t* Row, const TLayout& L, int64_t Width) {
  // For ie48RGB a pixel is 6 bytes, and the loop exchanges bytes 0 and 1 with bytes 4 and 5, so
  // each word keeps its own byte order.
  const int64_t px = int64_t(L.SampleBytes) * L.Channels;
  for (int64_t x = 0; x < Width; ++x) {
    uint8_t* p = Row + x * px;
    for (int32_t b = 0; b < L.SampleBytes; ++b)
      std::swap(p[b], p[2 * L.SampleBytes + b]);
  }
}

// ---- Text samples ----

class TTextReader {
public:
  TTextReader(TStream* S, bool Hex) : fS(S), fHex(Hex) {}

  // The next value; 0 when the data has ended.
  uint32_t NextInteger() {
    std::string digits;
    if (!Collect(digits, false)) return 0;
    uint64_t v = 0;
    // The mask keeps the low 32 bits after each digit, so a long digit string wraps instead of
    // overflowing. In hexadecimal, "FF" gives 15, then 15 * 16 + 15 = 255.
    for (char c : digits) v = v * (fHex ? 16 : 10) + uint64_t(DigitValue(c)), v &= 0xFFFFFFFFull;
    return uint32_t(v);
  }

  // A float value: sign, fraction and exponent are read (decimal text only).
  float NextFloat() {
    // ReadBMPRAWStream does not catch this, so it reaches the caller.
    if (fHex) throw EIEException("Format unsupported");
    std::string text;
    if (!Collect(text, true)) return 0.0f;
    float v = 0.0f;
    // from_chars does not depend on the locale and stops at the first character that does not fit,
    // so "1e" still gives 1. Text it cannot convert or represent becomes 0.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() ? v : 0.0f;
  }

private:
  int Get() {
    uint8_t b;
    return fS->Read(&b, 1) == 1 ? b : -1;
  }
  bool IsDigit(int c) const {
    return (c >= '0' && c <= '9') || (fHex && c >= 'A' && c <= 'F');
  }
  static int DigitValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

  // Skips to the next value and collects it (at most 34 characters); the byte after it is consumed.
  bool Collect(std::string& Out, bool Float) {
    int c = Get();
    bool negative = false;
    // Anything that cannot start a value counts as a separator, so line breaks, spaces and commas
    // all work between samples.
    while (c >= 0 && !IsDigit(c)) {
      if (Float) {
        negative = c == '-';
        if (c == '.') break;
      }
      c = Get();
    }
    if (c < 0) return false;
    if (negative) Out.push_back('-');
    bool exponent = false;
    while (c >= 0 && Out.size() < 34) {
      if (IsDigit(c) || (Float && c == '.')) {
        Out.push_back(char(c));
      } else if (Float && !exponent && (c == 'e' || c == 'E')) {
        // The character after the exponent letter is taken here because a sign is valid only at
        // this place: "2.5E-3" is collected as "2.5e-3". A second exponent letter ends the value.
        exponent = true;
        Out.push_back('e');
        const int s = Get();
        if (s == '-' || s == '+') Out.push_back(char(s));
        else if (s >= '0' && s <= '9') Out.push_back(char(s));
        else break;
      } else {
        break;
      }
      c = Get();
    }
    return true;
  }

  TStream* fS;
  bool fHex;
};

void WriteText(TStream* S, const TLayout& L, bool Hex, const uint8_t* Row, int64_t I) {
  char buf[48];
  int n;
  if (L.Sample == TSample::Float) {
    float v;
    std::memcpy(&v, Row + I * 4, 4);
    // Without a precision, to_chars gives the shortest text that from_chars reads back as the same
    // float. One byte of the buffer is held back for the line break.
    const auto r = std::to_chars(buf, buf + sizeof(buf) - 1, v);
    n = int(r.ptr - buf);
  } else {
    const uint32_t v = GetSample(Row, L, I);
    n = Hex ? std::snprintf(buf, sizeof(buf), "%04X", v) : std::snprintf(buf, sizeof(buf), "%u", v);
  }
  // Replaces the terminating zero snprintf left; the length is passed on explicitly, so none is
  // needed.
  buf[n++] = '\n';
  S->WriteBuffer(buf, n);
}

void ReadTextSample(TTextReader& T, const TLayout& L, uint8_t* Row, int64_t I) {
  if (L.Sample == TSample::Float) {
    const float v = T.NextFloat();
    std::memcpy(Row + I * 4, &v, 4);
  } else {
    PutSample(Row, L, I, T.NextInteger());
  }
}

// ---- Reading ----

void ReadInterleaved(TStream* S, TIEBitmap* B, TIOParams* P, const TLayout& L, TProgressRec& Progress) {
  const int32_t h = B->Height();
  const int64_t fileRow = BitmapRowLength(B->Width(), B->BitCount(), P->BMPRAW_RowAlign());
  const int64_t dataBytes = L.Samples * L.SampleBytes;
  // Rows are read straight into the bitmap, so the count is capped at the pixel bytes. With 15
  // pixel bytes and a 16-byte file row, 15 are read and 1 is skipped.
  const int64_t n = std::min(dataBytes, fileRow);
  const TIOBMPRAWDataFormat format = P->BMPRAW_DataFormat();
  TTextReader text(S, format == dfTextHex);
  int32_t last = -1;
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(B->GetScanLine(y));
    if (format == dfBinary) {
      const int64_t got = S->Read(row, n);
      if (got < n) {
        IEFail(Progress, "Raw bitmap: the file ends inside the pixel data (row " + std::to_string(y) + ")");
        break;
      }
      if (fileRow > n) S->Seek(fileRow - n, soCurrent);
    } else {
      // Text has no row padding: values simply follow one another, and the row alignment plays no
      // part.
      for (int64_t i = 0; i < L.Samples; ++i) ReadTextSample(text, L, row, i);
    }
    // A height of 4 makes per1 25, so the rows report 0, 25, 50 and 75.
    IEDoProgressIfChanged(Progress, int32_t(double(y) * Progress.per1), last);
  }
  if (L.Swap)
    for (int32_t y = 0; y < h; ++y) SwapChannels(static_cast<uint8_t*>(B->GetScanLine(y)), L, B->Width());
}

// Progress advances by plane, not by row: three planes give 0, 33, 66 and, from the call after the
// loop, 100.
void PlaneProgress(TProgressRec& Progress, int32_t Plane, int32_t Planes, int32_t& Last) {
  IEDoProgressIfChanged(Progress, Plane * 100 / Planes, Last);
}

void ReadPlanar(TStream* S, TIEBitmap* B, TIOParams* P, const TLayout& L, TProgressRec& Progress) {
  const int32_t h = B->Height();
  const int64_t w = B->Width();
  // A plane row holds one sample per pixel, so it is aligned by the sample's bits rather than the
  // pixel's.
  const int64_t planeRow = BitmapRowLength(w, L.SampleBytes * 8, P->BMPRAW_RowAlign());
  const int64_t n = std::min(planeRow, w * L.SampleBytes);
  std::vector<uint8_t> buf(size_t(std::max(planeRow, w * L.SampleBytes)));
  const TIOBMPRAWDataFormat format = P->BMPRAW_DataFormat();
  TTextReader text(S, format == dfTextHex);
  int32_t last = -1;
  TLayout one = L;
  one.Channels = 1;
  for (int32_t c = 0; c < L.Channels; ++c) {
    PlaneProgress(Progress, c, L.Channels, last);
    const int32_t channel = ChannelAt(L, c);
    for (int32_t y = 0; y < h; ++y) {
      if (format == dfBinary) {
        // The padding must be present too. A short row is dropped before any of it reaches the
        // bitmap, while rows and planes already stored stay.
        if (S->Read(buf.data(), planeRow) < planeRow) {
          IEFail(Progress, "Raw bitmap: the file ends inside plane " + std::to_string(c));
          return;
        }
      } else {
        for (int64_t x = 0; x < w; ++x) ReadTextSample(text, one, buf.data(), x);
      }
      auto* row = static_cast<uint8_t*>(B->GetScanLine(y));
      // Spreads the plane row over the interleaved pixels. With coRGB, plane 0 fills channel 2, so
      // pixel 5 of ie24RGB goes to sample 5 * 3 + 2 = 17.
      for (int64_t x = 0; x * L.SampleBytes < n; ++x)
        PutSample(row, L, x * L.Channels + channel, GetSample(buf.data(), one, x));
    }
  }
  PlaneProgress(Progress, L.Channels, L.Channels, last);
}

// ---- Writing ----

void WriteInterleaved(TStream* S, TIEBitmap* B, TIOParams* P, const TLayout& L, TProgressRec& Progress) {
  const int32_t h = B->Height();
  const int64_t fileRow = BitmapRowLength(B->Width(), B->BitCount(), P->BMPRAW_RowAlign());
  const int64_t dataBytes = L.Samples * L.SampleBytes;
  const int64_t n = std::min(dataBytes, fileRow);
  const TIOBMPRAWDataFormat format = P->BMPRAW_DataFormat();
  // Starts as zeros, and the rows copied in cover only the first dataBytes, so the padding behind
  // them stays zero for every row.
  std::vector<uint8_t> copy(size_t(std::max(dataBytes, fileRow)), 0);
  int32_t last = -1;
  for (int32_t y = 0; y < h && !*Progress.Aborting; ++y) {
    // The channels are exchanged in this copy, which keeps the caller's bitmap unchanged.
    std::memcpy(copy.data(), B->GetScanLine(y), size_t(dataBytes));
    if (L.Swap) SwapChannels(copy.data(), L, B->Width());
    if (format == dfBinary) {
      // A file row longer than the pixels is padded with zeros.
      S->WriteBuffer(copy.data(), fileRow > n ? fileRow : n);
    } else {
      for (int64_t i = 0; i < L.Samples; ++i) WriteText(S, L, format == dfTextHex, copy.data(), i);
    }
    IEDoProgressIfChanged(Progress, int32_t(double(y) * Progress.per1), last);
  }
}

void WritePlanar(TStream* S, TIEBitmap* B, TIOParams* P, const TLayout& L, TProgressRec& Progress) {
  const int32_t h = B->Height();
  const int64_t w = B->Width();
  const int64_t planeRow = BitmapRowLength(w, L.SampleBytes * 8, P->BMPRAW_RowAlign());
  std::vector<uint8_t> buf(size_t(std::max(planeRow, w * L.SampleBytes)));
  const TIOBMPRAWDataFormat format = P->BMPRAW_DataFormat();
  int32_t last = -1;
  TLayout one = L;
  one.Channels = 1;
  for (int32_t c = 0; c < L.Channels; ++c) {
    PlaneProgress(Progress, c, L.Channels, last);
    const int32_t channel = ChannelAt(L, c);
    for (int32_t y = 0; y < h; ++y) {
      // Clears the padding behind the samples, which goes out with each binary row.
      std::fill(buf.begin(), buf.end(), 0);
      const auto* row = static_cast<const uint8_t*>(B->GetScanLine(y));
      // The reverse of the spreading in ReadPlanar: one channel is gathered from the interleaved
      // pixels into a packed row.
      for (int64_t x = 0; x < w; ++x) PutSample(buf.data(), one, x, GetSample(row, L, x * L.Channels + channel));
      if (format == dfBinary)
        S->WriteBuffer(buf.data(), planeRow);
      else
        for (int64_t x = 0; x < w; ++x) WriteText(S, one, format == dfTextHex, buf.data(), x);
    }
  }
  PlaneProgress(Progress, L.Channels, L.Channels, last);
}

} // namespace

void ReadBMPRAWStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  TAbortFlagScope scope(Progress);
  if (!Stream || !Bitmap || !IOParams) {
    IEFail(Progress, "Raw bitmap: no stream, bitmap or parameters");
    return;
  }
  // The file does not describe itself: the caller's bitmap gives size and pixel format.
  if (Bitmap->IsEmpty()) return IEFail(Progress, "Raw bitmap: the bitmap to fill has no size");
  const TLayout l = LayoutOf(Bitmap, IOParams);
  if (!l.Supported)
    return IEFail(Progress, "Raw bitmap: cannot read pixel format " + IEPixelFormatName(Bitmap->PixelFormat()));
  TIEBufferedReadStream in(Stream, kBufferSize, true);
  // The header is skipped relative to the stream's current position, so the raw data may start in
  // the middle of a larger stream.
  if (IOParams->BMPRAW_HeaderSize() > 0) in.Seek(IOParams->BMPRAW_HeaderSize(), soCurrent);
  // The IsEmpty return above has to stay ahead of this division by the height.
  Progress.per1 = 100.0 / double(Bitmap->Height());
  if (l.Planar)
    ReadPlanar(&in, Bitmap, IOParams, l, Progress);
  else
    ReadInterleaved(&in, Bitmap, IOParams, l, Progress);
}

void WriteBMPRAWStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  TAbortFlagScope scope(Progress);
  *Progress.Aborting = false;
  if (!Stream || !Bitmap || !IOParams) {
    IEFail(Progress, "Raw bitmap: there is no image to write");
    return;
  }
  if (Bitmap->IsEmpty()) return IEFail(Progress, "Raw bitmap: there is no image to write");
  const TLayout l = LayoutOf(Bitmap, IOParams);
  if (!l.Supported)
    return IEFail(Progress, "Raw bitmap: cannot write pixel format " + IEPixelFormatName(Bitmap->PixelFormat()));
  // The buffered stream lives inside the try, so an EIEException from a row or from the final
  // flush is reported through IEFail instead of reaching the caller. Other exception types pass
  // through.
  try {
    TIEBufferedWriteStream out(Stream, kBufferSize);
    Progress.per1 = 100.0 / double(Bitmap->Height());
    if (l.Planar)
      WritePlanar(&out, Bitmap, IOParams, l, Progress);
    else
      WriteInterleaved(&out, Bitmap, IOParams, l, Progress);
    // Sends out the last partly filled buffer while the handler below can still report a failure.
    out.Flush();
  } catch (const EIEException& e) {
    IEFail(Progress, IEFormatReason("Raw bitmap", e.what()));
  }
}
