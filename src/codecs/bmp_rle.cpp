// RLE4 and RLE8 of the BMP format: the row encoders of the writer and the bounded decoder of the
// reader.
#include <algorithm>
#include <vector>

#include "codecs/bmp_format.h"

// ---- Encoders ----

namespace {

// Writes pending literal pixels P[0 .. Count-1] in pieces of at most 255.
void flushLiteral8(const uint8_t* P, int32_t Count, std::vector<uint8_t>& Out) {
  while (Count > 0) {
    const int32_t m = std::min(Count, 255);
    if (m == 1) {
      Out.insert(Out.end(), {1, P[0]});
    } else if (m == 2) {
      // An absolute run needs at least 3 pixels: two runs of one instead.
      Out.insert(Out.end(), {1, P[0], 1, P[1]});
    } else {
      Out.push_back(0);
      Out.push_back(uint8_t(m));
      Out.insert(Out.end(), P, P + m);
      if (m & 1) Out.push_back(0); // runs are padded to whole words
    }
    P += m;
    Count -= m;
  }
}

void flushLiteral4(const uint8_t* P, int32_t Count, std::vector<uint8_t>& Out) {
  while (Count > 0) {
    const int32_t m = std::min(Count, 255);
    if (m == 1) {
      Out.insert(Out.end(), {1, uint8_t((P[0] & 15) << 4)});
    } else if (m == 2) {
      Out.insert(Out.end(), {2, uint8_t(((P[0] & 15) << 4) | (P[1] & 15))});
    } else {
      Out.push_back(0);
      Out.push_back(uint8_t(m));
      for (int32_t k = 0; k < m; k += 2) {
        const uint8_t hi = uint8_t((P[k] & 15) << 4);
        Out.push_back(k + 1 < m ? uint8_t(hi | (P[k + 1] & 15)) : hi);
      }
      if (((m + 1) / 2) & 1) Out.push_back(0);
    }
    P += m;
    Count -= m;
  }
}

using TFlush = void (*)(const uint8_t*, int32_t, std::vector<uint8_t>&);

void encodeRow(const uint8_t* Px, int32_t Count, std::vector<uint8_t>& Out, TFlush Flush, bool FourBits) {
  int32_t i = 0, l = 0;
  auto same = [&](int32_t a, int32_t b) { return FourBits ? (Px[a] & 15) == (Px[b] & 15) : Px[a] == Px[b]; };
  while (i < Count) {
    if (i - l > 255) {
      Flush(Px + l, i - l, Out);
      l = i;
    }
    if (i + 1 < Count && same(i, i + 1)) {
      Flush(Px + l, i - l, Out);
      int32_t c = 2;
      while (c < 255 && i + c < Count && same(i, i + c))
        ++c;
      const uint8_t v = FourBits ? uint8_t((Px[i] & 15) * 17) : Px[i];
      Out.push_back(uint8_t(c));
      Out.push_back(v);
      i += c;
      l = i;
    } else {
      ++i;
    }
  }
  Flush(Px + l, i - l, Out);
  Out.push_back(0);
  Out.push_back(0);
}

} // namespace

void IEEncodeRLE8Row(const uint8_t* Indexes, int32_t Count, std::vector<uint8_t>& Out) {
  encodeRow(Indexes, Count, Out, flushLiteral8, false);
}

void IEEncodeRLE4Row(const uint8_t* Indexes, int32_t Count, std::vector<uint8_t>& Out) {
  encodeRow(Indexes, Count, Out, flushLiteral4, true);
}

// ---- Decoder ----

namespace {

class TRLEDecoder {
public:
  TRLEDecoder(const uint8_t* Data, int64_t Size, int32_t Bits, const TIERLEDecodeTarget& T)
      : fData(Data), fSize(Size), fBits(Bits), fT(T), fRow(size_t(std::max(T.Width, 1)), 0) {}

  bool Run() {
    bool complete = Decode();
    // Every row is handed over, so the image has no undefined pixels: rows not reached are index 0.
    if (fR < fT.Rows) {
      Flush();
      while (fR < fT.Rows)
        Flush();
    }
    return complete;
  }

private:
  bool Decode() {
    if (!Begin()) return false;
    while (fR < fT.Rows) {
      if (fI + 2 > fSize) return false;
      const uint8_t b0 = fData[fI], b1 = fData[fI + 1];
      fI += 2;
      if (b0 > 0) {
        Run(b0, b1);
        continue;
      }
      switch (b1) {
      case 0: // end of line
        Flush();
        if (fR >= fT.Rows) return true;
        if (!Begin()) return false;
        break;
      case 1: // end of bitmap
        return true;
      case 2: { // delta
        if (fI + 2 > fSize) return false;
        const int32_t dx = fData[fI], dy = fData[fI + 1];
        fI += 2;
        const int64_t x = fX + dx;
        for (int32_t k = 0; k < dy; ++k) {
          Flush();
          // A delta past the last row ends the picture.
          if (fR >= fT.Rows) return true;
          if (!Begin()) return false;
        }
        fX = x; // the column carries over into the row the delta lands on
        break;
      }
      default:
        if (!Absolute(b1)) return false;
        break;
      }
    }
    return true;
  }

  // A new row begins: the progress hook may stop the decoding.
  bool Begin() { return !fT.OnRowStart || fT.OnRowStart(fT.Context, fR + 1); }

  // Pixels past the width are dropped: writers pad rows with them (ImageMagick writes RLE8 rows
  // of an even length), and writing them onto the last pixel would overwrite real data.
  void Put(uint8_t Index) {
    if (fX < fT.Width) fRow[size_t(fX)] = Index;
    ++fX;
  }

  void Run(int32_t N, uint8_t V) {
    if (fBits == 8) {
      for (int32_t k = 0; k < N; ++k)
        Put(V);
    } else {
      for (int32_t k = 0; k < N; ++k)
        Put((k & 1) ? uint8_t(V & 15) : uint8_t(V >> 4));
    }
  }

  // An absolute run of N pixels; false when the data ends inside it.
  bool Absolute(int32_t N) {
    const int64_t bytes = fBits == 8 ? N : (N + 1) / 2;
    const int64_t have = std::min<int64_t>(bytes, fSize - fI);
    for (int32_t k = 0; k < N; ++k) {
      const int64_t b = fBits == 8 ? k : k / 2;
      if (b >= have) break;
      const uint8_t v = fData[fI + b];
      Put(fBits == 8 ? v : ((k & 1) ? uint8_t(v & 15) : uint8_t(v >> 4)));
    }
    if (have < bytes) {
      fI = fSize;
      return false;
    }
    fI += bytes + (bytes & 1);
    return true;
  }

  void Flush() {
    if (fR < fT.Rows && fT.PutRow) fT.PutRow(fT.Context, fR, fRow.data());
    std::fill(fRow.begin(), fRow.end(), uint8_t(0));
    ++fR;
    fX = 0;
  }

  const uint8_t* fData;
  int64_t fSize;
  int32_t fBits;
  const TIERLEDecodeTarget& fT;
  std::vector<uint8_t> fRow;
  int64_t fI = 0;
  int32_t fR = 0;
  int64_t fX = 0;
};

} // namespace

bool IEDecodeRLE(const uint8_t* Data, int64_t Size, int32_t Bits, const TIERLEDecodeTarget& Target) {
  if (Target.Rows <= 0 || Target.Width <= 0) return true;
  return TRLEDecoder(Data, Size, Bits, Target).Run();
}
