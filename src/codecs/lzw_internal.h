#pragma once
// The hashing LZW encoder shared by the TIFF and GIF encoders: a 9001-slot open-addressing table
// keyed by (byte shl 12) + prefix with the secondary step 9001 - i (at most 4096 codes: the table
// stays under half full, so searches are short; the codes do not depend on its size). The two formats differ in the
// code size, the moment the code width grows and the table limit; the bit packing is the caller's
// (Put receives each code and its width).
#include <array>
#include <cstdint>

class TIELZWHashEncoder {
public:
  // CodeSize: literal bits (8 for TIFF); TableLimit: the next free code at which the table is
  // cleared instead of growing; EarlyChange: the width grows one code early (TIFF).
  void Init(int32_t CodeSize, int32_t TableLimit, bool EarlyChange) {
    fClear = 1 << CodeSize;
    fEOI = fClear + 1;
    fInitialWidth = CodeSize + 1;
    fWidth = fInitialWidth;
    fLimit = TableLimit;
    fEarly = EarlyChange;
    fNextFree = fClear + 2;
    fEnt = -1;
    ClearHash();
  }
  template <class TPut> void Start(TPut&& Put) { Output(fClear, Put); }
  template <class TPut> void Code(const uint8_t* Data, int64_t Count, TPut&& Put) {
    int64_t i = 0;
    if (fEnt < 0 && Count > 0) fEnt = Data[i++];
    for (; i < Count; ++i) {
      const int32_t c = Data[i];
      const int32_t key = (c << 12) + fEnt;
      int32_t h = (c << 5) ^ fEnt;
      if (fHash[size_t(h)] == key) {
        fEnt = fCode[size_t(h)];
        continue;
      }
      bool found = false;
      if (fHash[size_t(h)] >= 0) {
        const int32_t d = h == 0 ? 1 : kHashSize - h;
        for (;;) {
          h -= d;
          if (h < 0) h += kHashSize;
          if (fHash[size_t(h)] == key) {
            fEnt = fCode[size_t(h)];
            found = true;
            break;
          }
          if (fHash[size_t(h)] < 1) break;
        }
      }
      if (found) continue;
      Output(fEnt, Put);
      fEnt = c;
      if (fNextFree >= fLimit) {
        ClearHash();
        fNextFree = fClear + 2;
        fClearFlag = true;
        Output(fClear, Put);
      } else {
        fCode[size_t(h)] = uint16_t(fNextFree++);
        fHash[size_t(h)] = key;
      }
    }
  }
  template <class TPut> void Finish(TPut&& Put) {
    if (fEnt >= 0) Output(fEnt, Put);
    fEnt = -1;
    Output(fEOI, Put);
  }

private:
  static constexpr int32_t kHashSize = 9001;
  void ClearHash() { fHash.fill(-1); }
  template <class TPut> void Output(int32_t Code, TPut& Put) {
    Put(Code, fWidth);
    if (fClearFlag) {
      fWidth = fInitialWidth;
      fClearFlag = false;
    } else if (fWidth < 12) {
      const int32_t maxCode = (1 << fWidth) - 1;
      if (fEarly ? fNextFree >= maxCode : fNextFree > maxCode) ++fWidth;
    }
  }

  std::array<int32_t, kHashSize> fHash{};
  std::array<uint16_t, kHashSize> fCode{};
  int32_t fClear = 256, fEOI = 257, fInitialWidth = 9, fWidth = 9, fLimit = 4094, fNextFree = 258, fEnt = -1;
  bool fEarly = true, fClearFlag = false;
};
