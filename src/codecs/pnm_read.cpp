// PBM/PGM/PPM reader and content test.
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/pnm.h"
#include "core/checked_math.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "io/stream_position_guard.h"
#include "core/image_size_limit.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"

namespace {

// A truncated file still loads, but one holding less than this share of the pixel data its
// header claims is no image: the header would make us allocate what the file cannot justify.
constexpr int64_t kMaxMissingFactor = 8;
constexpr int64_t kMissingSlack = 1 << 16;

// The stream read through a buffer of our own; the stream itself is set to the logical position
// when the reader is done.
class TPXMSource {
public:
  explicit TPXMSource(TStream* S) : fStream(S) {
    fStreamPos = S->Position();
    fSize = S->Size();
  }
  int Get() {
    if (fPos == fLen && !Fill()) return -1;
    return fBuf[fPos++];
  }
  // Up to Count bytes; returns how many arrived.
  int64_t Read(uint8_t* Dst, int64_t Count) {
    int64_t done = 0;
    const int64_t inBuf = std::min<int64_t>(Count, int64_t(fLen - fPos));
    if (inBuf > 0) {
      std::memcpy(Dst, fBuf.data() + fPos, size_t(inBuf));
      fPos += size_t(inBuf);
      done = inBuf;
    }
    while (done < Count) {
      const int64_t got = fStream->Read(Dst + done, Count - done);
      if (got <= 0) break;
      fStreamPos += got;
      done += got;
    }
    return done;
  }
  int64_t Position() const { return fStreamPos - int64_t(fLen - fPos); }
  int64_t Size() const { return fSize; }
  int64_t Left() const { return std::max<int64_t>(0, fSize - Position()); }
  void Sync() { fStream->Seek(Position(), soBeginning); }

private:
  bool Fill() {
    fBuf.resize(65536);
    const int64_t got = fStream->Read(fBuf.data(), int64_t(fBuf.size()));
    fPos = 0;
    fLen = got > 0 ? size_t(got) : 0;
    if (got > 0) fStreamPos += got;
    return fLen > 0;
  }

  TStream* fStream;
  std::vector<uint8_t> fBuf;
  size_t fPos = 0, fLen = 0;
  int64_t fStreamPos = 0, fSize = 0;
};

bool IsAlnum(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The next token: "#" and a comment's trimmed text, a run of letters and digits, or "" at the end.
std::string NextToken(TPXMSource& Src) {
  for (;;) {
    int c = Src.Get();
    if (c < 0) return std::string();
    if (c == '#') {
      std::string text;
      while ((c = Src.Get()) >= 0 && c != '\r' && c != '\n')
        text.push_back(char(c));
      return "#" + Trim(text, " \t");
    }
    if (IsAlnum(c)) {
      std::string t(1, char(c));
      // The byte that ends the run goes with it.
      while ((c = Src.Get()) >= 0 && IsAlnum(c))
        t.push_back(char(c));
      return t;
    }
  }
}

// A decimal number; -1 for text that is not one. Overflow (beyond 32 bits) sets Overflow.
int64_t ParseNumber(const std::string& T, bool& Overflow) {
  if (T.empty()) return -1;
  int64_t v = 0;
  for (char c : T) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    if (v > std::numeric_limits<int32_t>::max()) {
      Overflow = true;
      return -1;
    }
  }
  return v;
}

bool IsMagic(const std::string& T) {
  return T.size() == 2 && T[0] == 'P' && T[1] >= '1' && T[1] <= '6';
}

struct THeader {
  std::string Magic;
  int64_t Width = -1, Height = -1, MaxVal = -1;
  bool Overflow = false;
};

// The header as the reader parses it; comments go to Comments when given.
THeader ParseHeader(TPXMSource& Src, TStrings* Comments) {
  THeader h;
  int32_t field = 0; // 0 magic, 1 width, 2 height, 3 maximum value
  bool haveMax = false;
  while (field < 4 && Src.Position() < Src.Size()) {
    const std::string t = NextToken(Src);
    if (t.empty()) break;
    if (t[0] == '#') {
      if (Comments) Comments->Add(t.substr(1));
      continue;
    }
    switch (field) {
    case 0:
      h.Magic = t;
      if (t == "P1" || t == "P4") {
        h.MaxVal = 1;
        haveMax = true;
      }
      break;
    case 1:
      h.Width = ParseNumber(t, h.Overflow);
      break;
    case 2:
      h.Height = ParseNumber(t, h.Overflow);
      if (haveMax) field = 3;
      break;
    default:
      h.MaxVal = ParseNumber(t, h.Overflow);
      break;
    }
    ++field;
  }
  return h;
}

class EPXMFailure : public EIEException {
public:
  using EIEException::EIEException;
};

// Maps samples 0..MaxVal (larger ones count as MaxVal) to 0..Top, truncating.
class TScale {
public:
  TScale(int64_t MaxVal, uint32_t Top) : fMax(uint64_t(MaxVal)), fTop(Top) {
    if (MaxVal <= 65535) {
      fTable.resize(65536);
      for (uint64_t v = 0; v < fTable.size(); ++v)
        fTable[v] = uint16_t(std::min(v, fMax) * fTop / fMax);
    }
  }
  uint32_t operator()(uint64_t v) const {
    if (v < fTable.size()) return fTable[size_t(v)];
    return uint32_t(std::min(v, fMax) * fTop / fMax);
  }

private:
  uint64_t fMax;
  uint64_t fTop;
  std::vector<uint16_t> fTable;
};

class TPXMReader {
public:
  TPXMReader(TPXMSource& Src, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress)
      : fSrc(Src), fBitmap(Bitmap), fParams(Params), fProgress(Progress) {}

  void Run(bool ParamsOnly) {
    fParams->PXM_Comments()->Clear();
    fH = ParseHeader(fSrc, fParams->PXM_Comments());
    if (fH.Overflow) throw EPXMFailure("PXM: a header number is too large");
    if (fH.Width < 1 || fH.Height < 1) throw EPXMFailure("PXM: the header has no usable width and height");
    fParams->FreeColorMap();
    fParams->SetWidth(int32_t(fH.Width));
    fParams->SetHeight(int32_t(fH.Height));
    fParams->SetOriginalWidth(int32_t(fH.Width));
    fParams->SetOriginalHeight(int32_t(fH.Height));
    fParams->SetDefaultDpi();
    fParams->SetImageCount(1);
    fProgress.per1 = 100.0 / double(fH.Height);
    if (!IsMagic(fH.Magic)) throw EPXMFailure("PXM: unknown magic \"" + fH.Magic.substr(0, 16) + "\"");
    const char kind = fH.Magic[1];
    if (kind != '1' && kind != '4') {
      if (fH.MaxVal < 1) throw EPXMFailure("PXM: the maximum value must be at least 1");
      if ((kind == '5' || kind == '6') && fH.MaxVal > 65535)
        throw EPXMFailure("PXM: maximum value " + std::to_string(fH.MaxVal) + " is above 65535");
    }
    const bool wide = fH.MaxVal > 255 && (kind == '5' || kind == '6');
    const bool native = wide && fParams->NativePixelFormat();
    const bool bilevel = kind == '1' || kind == '4';
    fParams->SetBitsPerSample(bilevel ? 1 : (wide ? 16 : 8));
    fParams->SetSamplesPerPixel(kind == '3' || kind == '6' ? 3 : 1);
    if (ParamsOnly) return;

    TIEPixelFormat pf = ie24RGB;
    if (bilevel)
      pf = ie1g;
    else if (native)
      pf = kind == '5' ? ie16g : ie48RGB;
    CheckRasterSize(kind, wide);
    fBitmap->FreeImage(true);
    if (!fBitmap->Allocate(int32_t(fH.Width), int32_t(fH.Height), pf))
      throw EPXMFailure("PXM: no memory for " + std::to_string(fH.Width) + " x " + std::to_string(fH.Height) +
                        " pixels");
    switch (kind) {
    case '1':
      ReadP1();
      break;
    case '2':
    case '3':
      ReadPlain(kind == '3' ? 3 : 1);
      break;
    case '4':
      ReadP4();
      break;
    default:
      ReadBinary(kind == '6' ? 3 : 1, wide, native);
      break;
    }
  }

private:
  // The global pixel limit, and the pixel data against the bytes the stream holds.
  void CheckRasterSize(char Kind, bool Wide) {
    IECheckImageSizeLimit(fH.Width, fH.Height, "PXM");
    const int64_t w = fH.Width, h = fH.Height;
    // Without a pixel limit the sides alone bound nothing: the byte count may not fit 64 bits.
    int64_t need = 0;
    switch (Kind) {
    case '4':
      need = IECheckedMul((w + 7) / 8, h, "PXM: the size of the pixel data");
      break;
    case '1':
    case '2':
    case '5':
      need = IECheckedMul({w, h, Wide ? 2 : 1}, "PXM: the size of the pixel data");
      break;
    default:
      need = IECheckedMul({w, h, 3, Wide ? 2 : 1}, "PXM: the size of the pixel data");
      break;
    }
    const int64_t left = fSrc.Left();
    if (need > left * kMaxMissingFactor + kMissingSlack)
      throw EPXMFailure("PXM: " + std::to_string(w) + " x " + std::to_string(h) + " pixels cannot be held by the " +
                        std::to_string(left) + " bytes left in the stream");
  }

  // False once an abort was asked for: the load fails anyway, so the rest is not read.
  bool RowDone() {
    ++fProgress.val;
    return IEDoProgress(fProgress, int32_t(IETrunc(double(fProgress.val) * fProgress.per1)));
  }

  // "0" is a white pixel, "1" a black one; anything else (and comments) is skipped.
  void ReadP1() {
    const int64_t rowBytes = (fH.Width + 7) / 8;
    for (int32_t y = 0; y < fH.Height; ++y)
      std::memset(fBitmap->GetScanLine(y), 0xFF, size_t(rowBytes));
    fProgress.val = 0;
    int32_t x = 0, y = 0;
    auto* row = static_cast<uint8_t*>(fBitmap->GetScanLine(0));
    int c;
    while (y < fH.Height && (c = fSrc.Get()) >= 0) {
      if (c == '#') {
        while ((c = fSrc.Get()) >= 0 && c != '\r' && c != '\n') {
        }
        continue;
      }
      if (c != '0' && c != '1') continue;
      if (c == '1') row[x >> 3] = uint8_t(row[x >> 3] & ~(0x80 >> (x & 7)));
      if (++x == fH.Width) {
        x = 0;
        ++y;
        if (!RowDone()) return;
        if (y < fH.Height) row = static_cast<uint8_t*>(fBitmap->GetScanLine(y));
      }
    }
  }

  // One sample token of a plain raster (comments skipped); 0 when missing or not a number.
  uint64_t NextSample() {
    for (;;) {
      const std::string t = NextToken(fSrc);
      if (!t.empty() && t[0] == '#') continue;
      bool overflow = false;
      const int64_t v = ParseNumber(t, overflow);
      if (overflow) throw EPXMFailure("PXM: a sample is too large");
      return v < 0 ? 0 : uint64_t(v);
    }
  }

  void ReadPlain(int32_t Samples) {
    const TScale scale(fH.MaxVal, 255);
    fProgress.val = 0;
    for (int32_t y = 0; y < fH.Height; ++y) {
      auto* d = static_cast<TRGB*>(fBitmap->GetScanLine(y));
      for (int64_t x = 0; x < fH.Width; ++x) {
        if (Samples == 1) {
          const uint8_t g = uint8_t(scale(NextSample()));
          d[x] = TRGB{g, g, g};
        } else {
          const uint8_t r = uint8_t(scale(NextSample()));
          const uint8_t g = uint8_t(scale(NextSample()));
          const uint8_t b = uint8_t(scale(NextSample()));
          d[x] = TRGB{b, g, r};
        }
      }
      if (!RowDone()) return;
    }
  }

  // Reads Count bytes into Dst; what the stream lacks is zero.
  void ReadRowBytes(uint8_t* Dst, int64_t Count) {
    const int64_t got = fSrc.Read(Dst, Count);
    if (got < Count) std::memset(Dst + std::max<int64_t>(got, 0), 0, size_t(Count - std::max<int64_t>(got, 0)));
  }

  // In the file a set bit is black.
  void ReadP4() {
    const int64_t rowBytes = (fH.Width + 7) / 8;
    fProgress.val = 0;
    for (int32_t y = 0; y < fH.Height; ++y) {
      auto* row = static_cast<uint8_t*>(fBitmap->GetScanLine(y));
      ReadRowBytes(row, rowBytes);
      for (int64_t i = 0; i < rowBytes; ++i)
        row[i] = uint8_t(~row[i]);
      if (!RowDone()) return;
    }
  }

  // Samples of the full range need no scaling: rows are read straight into the bitmap and only
  // reordered (red and blue swap places, grey spreads to three channels, 16-bit words turn to the
  // host's order). The result equals the scaled path's, as v * Top / MaxVal is v there.
  bool ReadBinaryFullRange(int32_t Samples, bool Wide, bool Native) {
    if (Wide ? !(Native && fH.MaxVal == 65535) : fH.MaxVal != 255) return false;
    const int64_t count = fH.Width * Samples;
    std::vector<uint8_t> grey(Samples == 1 && !Wide ? size_t(count) : 0);
    fProgress.val = 0;
    for (int32_t y = 0; y < fH.Height; ++y) {
      auto* row = static_cast<uint8_t*>(fBitmap->GetScanLine(y));
      if (Wide) {
        ReadRowBytes(row, count * 2);
        if constexpr (IEHostIsLE) IESwapUnits(row, count * 2, 2);
      } else if (Samples == 3) {
        ReadRowBytes(row, count);
        for (int64_t i = 0; i < count; i += 3)
          std::swap(row[i], row[i + 2]);
      } else {
        ReadRowBytes(grey.data(), count);
        for (int64_t x = 0; x < count; ++x)
          row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey[size_t(x)];
      }
      if (!RowDone()) break;
    }
    return true;
  }

  void ReadBinary(int32_t Samples, bool Wide, bool Native) {
    if (ReadBinaryFullRange(Samples, Wide, Native)) return;
    const int64_t count = fH.Width * Samples;
    std::vector<uint8_t> buf(size_t(count * (Wide ? 2 : 1)));
    const TScale scale(fH.MaxVal, Native ? 65535 : 255);
    fProgress.val = 0;
    for (int32_t y = 0; y < fH.Height; ++y) {
      ReadRowBytes(buf.data(), int64_t(buf.size()));
      void* row = fBitmap->GetScanLine(y);
      if (Native) {
        // ie16g samples, or ie48RGB words in the order red, green, blue: both as in the file.
        auto* d = static_cast<uint16_t*>(row);
        for (int64_t i = 0; i < count; ++i)
          d[i] = uint16_t(scale(IEGetBE16(&buf[size_t(2 * i)])));
      } else {
        auto* d = static_cast<TRGB*>(row);
        for (int64_t x = 0; x < fH.Width; ++x) {
          uint32_t s[3];
          for (int32_t k = 0; k < Samples; ++k) {
            const size_t i = size_t(x * Samples + k);
            s[k] = Wide ? scale(IEGetBE16(&buf[2 * i])) : scale(buf[i]);
          }
          d[x] = Samples == 1 ? TRGB{uint8_t(s[0]), uint8_t(s[0]), uint8_t(s[0])}
                              : TRGB{uint8_t(s[2]), uint8_t(s[1]), uint8_t(s[0])};
        }
      }
      if (!RowDone()) return;
    }
  }

  TPXMSource& fSrc;
  TIEBitmap* fBitmap;
  TIOParams* fParams;
  TProgressRec& fProgress;
  THeader fH;
};

} // namespace

void ReadPXMStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                   bool ParamsOnly, std::string* ErrorMessage) {
  if (ErrorMessage) ErrorMessage->clear();
  bool ownFlag = false;
  bool* aborting = Progress.Aborting ? Progress.Aborting : &ownFlag;
  std::string reason;
  if (!Stream || !IOParams || (!ParamsOnly && !Bitmap)) {
    *aborting = true;
    reason = "PXM: no stream, parameters or bitmap";
  } else {
    std::unique_ptr<TPXMSource> src;
    try {
      src = std::make_unique<TPXMSource>(Stream);
      TPXMReader(*src, Bitmap, IOParams, Progress).Run(ParamsOnly);
    } catch (const std::exception& e) {
      *aborting = true;
      reason = e.what();
    }
    try {
      if (src) src->Sync();
    } catch (...) {
    }
  }
  if (!*aborting) return;
  if (reason.empty()) reason = "PXM: reading was aborted";
  IEFailReason(Progress, reason);
  if (ErrorMessage) *ErrorMessage = reason;
}

bool TryPXMStream(TStream* Stream, bool CheckMagic) {
  if (!Stream) return false;
  bool result = false;
  try {
    TIEStreamPositionGuard keep(Stream);
    const int64_t pos = keep.Start();
    bool magicOk = true;
    if (CheckMagic && Stream->Size() - pos >= 3) {
      char m[2] = {};
      magicOk = Stream->Read(m, 2) == 2 && IsMagic(std::string(m, 2));
      Stream->SetPosition(pos);
    }
    if (magicOk) {
      TPXMSource src(Stream);
      THeader h;
      int32_t field = 0;
      for (int32_t i = 0; i < 501; ++i) {
        const std::string t = NextToken(src);
        if (t.empty()) break;
        if (t[0] == '#') continue;
        if (field == 0) {
          if (!IsMagic(t)) break;
          h.Magic = t;
        } else if (field == 1) {
          h.Width = ParseNumber(t, h.Overflow);
        } else if (field == 2) {
          h.Height = ParseNumber(t, h.Overflow);
          if (h.Magic == "P1" || h.Magic == "P4") break;
        } else {
          break;
        }
        ++field;
      }
      result = !h.Magic.empty() && h.Width >= 1 && h.Height >= 1;
    }
  } catch (...) {
    result = false;
  }
  return result;
}
