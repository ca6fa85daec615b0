// Lossless JPEG (ITU-T T.81 process 14, SOF3) as DICOM stores it: one or three components,
// Huffman coded, predictors 1 to 7, restart intervals.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/extra/dicom.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"

namespace {

// Turns a complete JPEG stream held in memory into samples in a caller's 8-bit or 16-bit array.
// DecodeLosslessJPEG first walks the marker segments, building up to four Huffman tables and
// noting the frame, restart and scan settings, and checks them against what the caller expects.
// For each sample, DecodeSymbol then reads a bit count through TBitReader, Extend turns that many
// further bits into a signed difference, and the difference is added to a prediction from samples
// already written. The output array is therefore decoder state too, and has to be filled in raster
// order.
struct THuffman {
  bool Defined = false;
  // Canonical decoding tables (T.81 Annex F.2.2.3).
  int32_t MaxCode[18] = {};
  int32_t ValPtr[17] = {};
  int32_t MinCode[17] = {};
  std::vector<uint8_t> Symbols;
  // First 8 bits -> (length << 8) | symbol, or 0 when the code is longer.
  uint16_t Fast[256] = {};
};

// Codes are handed out in order: within a length each is one more than the last, and the step to
// the next length appends a zero bit. Two codes of length 2 and three of length 3 are 00, 01, 100,
// 101, 110, so MinCode[3] = 4, MaxCode[3] = 6 and ValPtr[3] = 2. Total must be the sum of the 16
// Counts.
bool BuildHuffman(THuffman& H, const uint8_t* Counts, const uint8_t* Symbols, int32_t Total) {
  H.Symbols.assign(Symbols, Symbols + Total);
  int32_t code = 0, k = 0;
  std::memset(H.Fast, 0, sizeof H.Fast);
  for (int32_t len = 1; len <= 16; ++len) {
    H.ValPtr[len] = k;
    H.MinCode[len] = code;
    const int32_t n = Counts[len - 1];
    for (int32_t i = 0; i < n; ++i, ++k, ++code) {
      if (code >= (1 << len)) return false; // more codes than the length can hold
      if (len <= 8) {
        // A short code fills every slot that begins with it: code 01 of length 2 has shift 6 and
        // fills slots 64 to 127. The length is at least 1, so a filled slot differs from 0.
        const int32_t shift = 8 - len;
        for (int32_t f = 0; f < (1 << shift); ++f)
          H.Fast[(code << shift) | f] = uint16_t((len << 8) | Symbols[k]);
      }
    }
    H.MaxCode[len] = n ? code - 1 : -1;
    if (code > (1 << len)) return false; // more codes than the length can hold
    code <<= 1;
  }
  H.MaxCode[17] = 0x7FFFFFFF;
  H.Defined = true;
  return true;
}

// Hands out the entropy-coded bits, highest first, without the zero byte stuffed after an FF data
// byte. The lowest fBits bits of fAcc are still unread, and fPos is the next byte to fetch, which
// can be ahead of the bits handed out.
class TBitReader {
public:
  TBitReader(const uint8_t* Data, int64_t Size, int64_t Pos) : fData(Data), fSize(Size), fPos(Pos) {}
  // One bit; past the data end zeros come and Exhausted() turns true.
  int32_t Bit() {
    if (fBits == 0) Fill();
    --fBits;
    return (fAcc >> fBits) & 1;
  }
  int32_t Bits(int32_t n) {
    int32_t v = 0;
    for (int32_t i = 0; i < n; ++i)
      v = (v << 1) | Bit();
    return v;
  }
  // Looks at 8 bits without consuming them, so that DecodeSymbol can index the fast table and then
  // Skip just the length of the code found.
  int32_t Peek8() {
    while (fBits < 8)
      FillMore();
    return int32_t((fAcc >> (fBits - 8)) & 0xFF);
  }
  void Skip(int32_t n) { fBits -= n; }
  bool Exhausted() const { return fOver > 2; }
  // Drops the bit buffer and moves past the next restart marker.
  bool Restart() {
    fBits = 0;
    fAcc = 0;
    fMarker = false;
    for (int64_t p = std::max<int64_t>(fPos - 2, 0); p + 1 < fSize; ++p)
      if (fData[p] == 0xFF && fData[p + 1] >= 0xD0 && fData[p + 1] <= 0xD7) {
        fPos = p + 2;
        return true;
      }
    return false;
  }
  int64_t Position() const { return fPos; }

private:
  void Fill() {
    fAcc = 0;
    fBits = 0;
    FillMore();
  }
  void FillMore() {
    uint32_t byte = 0;
    if (!fMarker && fPos < fSize) {
      byte = fData[fPos];
      if (byte == 0xFF) {
        const uint8_t next = fPos + 1 < fSize ? fData[fPos + 1] : 0xD9;
        // The pair FF 00 is one data byte FF: both bytes are passed and byte keeps its value.
        if (next == 0x00) {
          fPos += 2;
        } else {
          // A marker: the data of this interval end here.
          fMarker = true;
          byte = 0;
          ++fOver;
        }
      } else {
        ++fPos;
      }
    } else {
      ++fOver;
    }
    // A byte is added only while fewer than 8 bits are unread, so the 48-bit mask drops nothing
    // but used bits.
    fAcc = ((fAcc << 8) | byte) & 0xFFFFFFFFFFFFull;
    fBits += 8;
  }
  const uint8_t* fData;
  int64_t fSize;
  int64_t fPos;
  uint64_t fAcc = 0;
  int32_t fBits = 0;
  int32_t fOver = 0;
  bool fMarker = false;
};

// A zero in the fast table means nothing was consumed yet, so the code is read again from its
// first bit and grows until it falls between MinCode and MaxCode of its length.
int32_t DecodeSymbol(TBitReader& R, const THuffman& H) {
  const int32_t peek = R.Peek8();
  if (const uint16_t f = H.Fast[peek]) {
    R.Skip(f >> 8);
    return f & 0xFF;
  }
  int32_t code = 0;
  for (int32_t len = 1; len <= 16; ++len) {
    code = (code << 1) | R.Bit();
    if (H.MaxCode[len] >= 0 && code <= H.MaxCode[len] && code >= H.MinCode[len])
      return H.Symbols[size_t(H.ValPtr[len] + code - H.MinCode[len])];
  }
  return H.Symbols.empty() ? 0 : H.Symbols.back();
}

// Patterns with a top bit of 0 stand for negative differences. With t = 3, 5 stays 5 while 2
// becomes 2 - 8 + 1 = -5. t must be at least 1; the caller handles 0 itself.
int32_t Extend(int32_t v, int32_t t) {
  return v < (1 << (t - 1)) ? v - (1 << t) + 1 : v;
}

} // namespace

bool DecodeLosslessJPEG(TStream* Stream, uint16_t* Dest16, uint8_t* Dest8, int64_t DestCount, int32_t Length,
                        int32_t ExpectedWidth, int32_t ExpectedHeight, int32_t ExpectedComponents,
                        TProgressRec* Progress, std::string* Why) {
  auto fail = [&](const std::string& s) {
    if (Why) *Why = s;
    return false;
  };
  if (Length < 32) return fail("the stream is too short");
  std::vector<uint8_t> buf(static_cast<size_t>(Length));
  if (Stream->Read(buf.data(), Length) != Length) return fail("the stream ends early");
  const uint8_t* d = buf.data();
  const int64_t n = Length;
  THuffman tables[4];
  int32_t precision = 0, lines = 0, samples = 0, comps = 0, restart = 0, predictor = 1, pt = 0;
  int32_t compTable[4] = {0, 0, 0, 0};
  int32_t scanComps = 0;
  bool lossless = false, sos = false;
  int64_t p = 2;
  while (p + 1 < n && !sos) {
    if (d[p] != 0xFF) return fail("a marker was expected");
    const uint8_t m = d[p + 1];
    p += 2;
    // These markers carry no length field. A second FF is a fill byte: stepping back by one lets
    // it start the next marker.
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7) || m == 0xFF || m == 0xD8) {
      if (m == 0xFF) --p;
      continue;
    }
    if (m == 0xD9) break;
    if (p + 2 > n) return fail("a segment is cut short");
    const int32_t len = IEGetBE16(d + p);
    if (len < 2 || p + len > n) return fail("a segment ends beyond the stream");
    const uint8_t* s = d + p + 2;
    const int32_t sl = len - 2;
    if ((m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) || (m >= 0xCD && m <= 0xCF)) {
      if (sl < 6) return fail("the frame header is cut short");
      precision = s[0];
      lines = IEGetBE16(s + 1);
      samples = IEGetBE16(s + 3);
      comps = s[5];
      if (sl < 6 + 3 * comps) return fail("the frame header is cut short");
      for (int32_t c = 0; c < comps; ++c)
        if (s[6 + 3 * c + 1] != 0x11) return fail("subsampled components are not supported");
      lossless = m == 0xC3;
    } else if (m == 0xC4) {
      int32_t q = 0;
      while (q + 17 <= sl) {
        const int32_t id = s[q] & 0x0F;
        if (id > 3) return fail("more than four Huffman tables");
        int32_t total = 0;
        for (int32_t i = 0; i < 16; ++i)
          total += s[q + 1 + i];
        // Symbols are bit counts from 0 to 16, so a table needs at most 17 of them.
        if (total > 17 || q + 17 + total > sl) return fail("a Huffman table is too large");
        for (int32_t i = 0; i < total; ++i)
          if (s[q + 17 + i] > 16) return fail("a Huffman symbol is above 16");
        if (!BuildHuffman(tables[id], s + q + 1, s + q + 17, total)) return fail("a Huffman table is invalid");
        q += 17 + total;
      }
    } else if (m == 0xDD) {
      if (sl >= 2) restart = IEGetBE16(s);
    } else if (m == 0xDA) {
      if (sl < 1) return fail("the scan header is cut short");
      scanComps = s[0];
      if (scanComps < 1 || scanComps > 4 || sl < 1 + 2 * scanComps + 3) return fail("the scan header is invalid");
      for (int32_t c = 0; c < scanComps; ++c)
        compTable[c] = (s[2 + 2 * c] >> 4) & 3;
      // After the component pairs come the predictor, a byte not used here, and a byte whose low
      // half is the point transform; with one component these are s[3], s[4] and s[5].
      predictor = s[1 + 2 * scanComps];
      pt = s[3 + 2 * scanComps] & 0x0F;
      sos = true;
    }
    p += len;
  }
  if (!lossless) return true;
  if (!sos) return fail("no scan");
  if (samples != ExpectedWidth || lines != ExpectedHeight)
    return fail("the frame is " + std::to_string(samples) + " x " + std::to_string(lines) + ", the image " +
                std::to_string(ExpectedWidth) + " x " + std::to_string(ExpectedHeight));
  if (comps != ExpectedComponents || scanComps != comps) return fail("the component count does not match");
  if (precision < 2 || precision > 16 || pt >= precision) return fail("the precision is not supported");
  const int64_t total = int64_t(samples) * lines * comps;
  if (total > DestCount) return fail("the frame does not fit");
  if (precision <= 8 ? !Dest8 : !Dest16) return fail("no destination for this precision");
  for (int32_t c = 0; c < comps; ++c)
    if (!tables[compTable[c]].Defined) return fail("a Huffman table is missing");
  if (Dest16) std::fill(Dest16, Dest16 + total, 0);
  TBitReader R(d, n, p);
  const int32_t mask = precision <= 8 ? 0xFF : 0xFFFF;
  // The middle of the sample range: 2048 for 12 bits without a point transform.
  const int32_t initial = 1 << (precision - pt - 1);
  auto get = [&](int64_t i) -> int32_t { return Dest8 && precision <= 8 ? Dest8[i] : Dest16[i]; };
  auto put = [&](int64_t i, int32_t v) {
    if (precision <= 8)
      Dest8[i] = uint8_t(v);
    else
      Dest16[i] = uint16_t(v);
  };
  int32_t last = -1;
  int64_t mcu = 0;
  bool restartRow = false;
  for (int32_t y = 0; y < lines; ++y) {
    for (int32_t x = 0; x < samples; ++x, ++mcu) {
      if (restart > 0 && mcu > 0 && mcu % restart == 0) {
        if (!R.Restart()) return true;
        restartRow = true;
      }
      const bool first = x == 0 && (y == 0 || restartRow);
      for (int32_t c = 0; c < comps; ++c) {
        const int64_t i = (int64_t(y) * samples + x) * comps + c;
        int32_t pred;
        if (first)
          pred = initial;
        else if (y == 0 || (restartRow && x > 0))
          pred = get(i - comps);
        else if (x == 0)
          pred = get(i - int64_t(samples) * comps);
        else {
          // a is the sample to the left, b the one above, cc the one above left. With 100, 110 and
          // 104, predictors 4 to 7 give 106, 103, 108 and 105.
          const int32_t a = get(i - comps), b = get(i - int64_t(samples) * comps),
                        cc = get(i - int64_t(samples) * comps - comps);
          switch (predictor) {
          case 2: pred = b; break;
          case 3: pred = cc; break;
          case 4: pred = a + b - cc; break;
          case 5: pred = a + ((b - cc) >> 1); break;
          case 6: pred = b + ((a - cc) >> 1); break;
          case 7: pred = (a + b) >> 1; break;
          default: pred = a; break;
          }
        }
        const int32_t t = DecodeSymbol(R, tables[compTable[c]]);
        // A count of 16 is followed by no extra bits; the difference is 32768 itself.
        int32_t diff;
        if (t == 0)
          diff = 0;
        else if (t >= 16)
          diff = 32768;
        else
          diff = Extend(R.Bits(t), t);
        // The sum wraps at the sample width: in 16 bits, 65530 + 10 gives 4.
        put(i, (pred + diff) & mask);
      }
      if (R.Exhausted()) return true;
    }
    restartRow = false;
    if (Progress) {
      const int32_t per = int32_t(int64_t(R.Position()) * 100 / n);
      if (!IEDoProgressIfChanged(*Progress, per, last)) return true;
    }
  }
  // Predictions work on the values before this shift, so it has to wait until the whole frame is
  // decoded; shifting earlier would change the neighbours that later samples are predicted from.
  if (pt > 0)
    for (int64_t i = 0; i < total; ++i)
      put(i, (get(i) << pt) & mask);
  return true;
}
