#pragma once
// Byte order, in one place for every floor: little- and big-endian numbers in byte buffers (the one
// way stored layouts -- file formats, streams, clipboard data -- are read and written field by
// field, whatever the machine's order), the byte swaps of single numbers, and the swaps of whole
// buffers whose order must turn. Sample loops call these once per value, so everything is inline
// and goes through one unaligned load or store and the compiler's byte swap, never a byte at a
// time. The pointer must hold the bytes read or written; nothing is checked here.
#include <bit>
#include <cstdint>
#include <cstring>

// ---- one number ----

inline uint16_t IESwapWord(uint16_t V) {
  return __builtin_bswap16(V);
}
inline uint32_t IESwapDWord(uint32_t V) {
  return __builtin_bswap32(V);
}
inline uint64_t IESwapQWord(uint64_t V) {
  return __builtin_bswap64(V);
}
inline uint16_t IECondSwapWord(uint16_t V, bool Swap) {
  return Swap ? IESwapWord(V) : V;
}
inline uint32_t IECondSwapDWord(uint32_t V, bool Swap) {
  return Swap ? IESwapDWord(V) : V;
}
inline int32_t IECondSwapInteger(int32_t V, bool Swap) {
  return Swap ? static_cast<int32_t>(IESwapDWord(static_cast<uint32_t>(V))) : V;
}
// The 64-bit value of the two halves; with Swap all eight bytes reversed.
inline uint64_t IECondSwapInt64(bool Swap, uint32_t Low, uint32_t High) {
  const uint64_t v = (uint64_t(High) << 32) | Low;
  return Swap ? IESwapQWord(v) : v;
}

// ---- numbers in byte buffers ----

// The host's own order through memcpy: one unaligned load or store, no aliasing question.
template <class T> inline T IELoadHost(const void* P) {
  T v;
  std::memcpy(&v, P, sizeof v);
  return v;
}
template <class T> inline void IEStoreHost(void* P, T V) {
  std::memcpy(P, &V, sizeof V);
}
inline constexpr bool IEHostIsLE = std::endian::native == std::endian::little;

inline uint16_t IEGetLE16(const void* P) {
  return IECondSwapWord(IELoadHost<uint16_t>(P), !IEHostIsLE);
}
inline uint32_t IEGetLE32(const void* P) {
  return IECondSwapDWord(IELoadHost<uint32_t>(P), !IEHostIsLE);
}
inline uint64_t IEGetLE64(const void* P) {
  const uint64_t v = IELoadHost<uint64_t>(P);
  return IEHostIsLE ? v : IESwapQWord(v);
}
inline uint16_t IEGetBE16(const void* P) {
  return IECondSwapWord(IELoadHost<uint16_t>(P), IEHostIsLE);
}
inline uint32_t IEGetBE32(const void* P) {
  return IECondSwapDWord(IELoadHost<uint32_t>(P), IEHostIsLE);
}
inline uint64_t IEGetBE64(const void* P) {
  const uint64_t v = IELoadHost<uint64_t>(P);
  return IEHostIsLE ? IESwapQWord(v) : v;
}

inline void IEPutLE16(void* P, uint16_t V) {
  IEStoreHost(P, IECondSwapWord(V, !IEHostIsLE));
}
inline void IEPutLE32(void* P, uint32_t V) {
  IEStoreHost(P, IECondSwapDWord(V, !IEHostIsLE));
}
inline void IEPutLE64(void* P, uint64_t V) {
  IEStoreHost(P, IEHostIsLE ? V : IESwapQWord(V));
}
inline void IEPutBE16(void* P, uint16_t V) {
  IEStoreHost(P, IECondSwapWord(V, IEHostIsLE));
}
inline void IEPutBE32(void* P, uint32_t V) {
  IEStoreHost(P, IECondSwapDWord(V, IEHostIsLE));
}
inline void IEPutBE64(void* P, uint64_t V) {
  IEStoreHost(P, IEHostIsLE ? IESwapQWord(V) : V);
}

// Three bytes (24-bit samples and colour keys); the top byte of V is not written.
inline uint32_t IEGetLE24(const void* P) {
  const auto* p = static_cast<const uint8_t*>(P);
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
}
inline uint32_t IEGetBE24(const void* P) {
  const auto* p = static_cast<const uint8_t*>(P);
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
}
inline void IEPutLE24(void* P, uint32_t V) {
  auto* p = static_cast<uint8_t*>(P);
  p[0] = uint8_t(V);
  p[1] = uint8_t(V >> 8);
  p[2] = uint8_t(V >> 16);
}
// The low 24 bits as three bytes, low byte first, written to Dest[0..2].
inline void IEIntToBytes24(int32_t Value, uint8_t* Dest) {
  IEPutLE24(Dest, static_cast<uint32_t>(Value));
}

// The order a file names at run time (TIFF, DICOM, EXIF): LittleEndian false is big-endian.
inline uint16_t IEGet16(const void* P, bool LittleEndian) {
  return LittleEndian ? IEGetLE16(P) : IEGetBE16(P);
}
inline uint32_t IEGet24(const void* P, bool LittleEndian) {
  return LittleEndian ? IEGetLE24(P) : IEGetBE24(P);
}
inline uint32_t IEGet32(const void* P, bool LittleEndian) {
  return LittleEndian ? IEGetLE32(P) : IEGetBE32(P);
}
inline uint64_t IEGet64(const void* P, bool LittleEndian) {
  return LittleEndian ? IEGetLE64(P) : IEGetBE64(P);
}
inline void IEPut16(void* P, uint16_t V, bool LittleEndian) {
  LittleEndian ? IEPutLE16(P, V) : IEPutBE16(P, V);
}
inline void IEPut32(void* P, uint32_t V, bool LittleEndian) {
  LittleEndian ? IEPutLE32(P, V) : IEPutBE32(P, V);
}
inline void IEPut64(void* P, uint64_t V, bool LittleEndian) {
  LittleEndian ? IEPutLE64(P, V) : IEPutBE64(P, V);
}

// ---- whole buffers ----
// Loops of one load, swap and store per number, which the compiler turns into vector shuffles.

inline void IESwapWordArray(uint16_t* Values, int64_t Count) {
  for (int64_t i = 0; i < Count; ++i)
    Values[i] = IESwapWord(Values[i]);
}
inline void IESwapDWordArray(uint32_t* Values, int64_t Count) {
  for (int64_t i = 0; i < Count; ++i)
    Values[i] = IESwapDWord(Values[i]);
}

// Reverses every whole Unit-byte number of Data[0, Bytes) in place (the other byte order). A
// trailing part of a number stays as it is; units below 2 change nothing.
inline void IESwapUnits(void* Data, int64_t Bytes, int64_t Unit) {
  auto* p = static_cast<uint8_t*>(Data);
  const int64_t n = Unit < 2 ? 0 : Bytes / Unit;
  switch (Unit) {
  case 2:
    for (int64_t i = 0; i < n; ++i)
      IEStoreHost(p + 2 * i, IESwapWord(IELoadHost<uint16_t>(p + 2 * i)));
    return;
  case 4:
    for (int64_t i = 0; i < n; ++i)
      IEStoreHost(p + 4 * i, IESwapDWord(IELoadHost<uint32_t>(p + 4 * i)));
    return;
  case 8:
    for (int64_t i = 0; i < n; ++i)
      IEStoreHost(p + 8 * i, IESwapQWord(IELoadHost<uint64_t>(p + 8 * i)));
    return;
  default:
    for (int64_t i = 0; i < n; ++i)
      for (int64_t a = i * Unit, b = a + Unit - 1; a < b; ++a, --b) {
        const uint8_t t = p[a];
        p[a] = p[b];
        p[b] = t;
      }
  }
}
