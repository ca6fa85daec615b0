#pragma once
// TIESet<Enum>: a set of enumeration values, the counterpart of a Pascal-style set.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

template <typename E, std::size_t N = 256>
class TIESet {
public:
  constexpr TIESet() = default;
  TIESet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }
  bool Contains(E e) const { return valid(e) && fBits.test(static_cast<std::size_t>(e)); }
  void Include(E e) {
    if (valid(e)) fBits.set(static_cast<std::size_t>(e));
  }
  void Exclude(E e) {
    if (valid(e)) fBits.reset(static_cast<std::size_t>(e));
  }
  bool Empty() const { return fBits.none(); }
  std::size_t Count() const { return fBits.count(); }
  void Clear() { fBits.reset(); }

  TIESet operator+(const TIESet& o) const { TIESet r(*this); r.fBits |= o.fBits; return r; }
  TIESet operator-(const TIESet& o) const { TIESet r(*this); r.fBits &= ~o.fBits; return r; }
  TIESet operator*(const TIESet& o) const { TIESet r(*this); r.fBits &= o.fBits; return r; }
  TIESet& operator+=(E e) { Include(e); return *this; }
  TIESet& operator-=(E e) { Exclude(e); return *this; }
  bool operator==(const TIESet& o) const { return fBits == o.fBits; }

  // Stored form: element i is bit (i mod 8) of byte (i div 8), as many bytes as the
  // elements need (one byte for sets of up to eight elements).
  uint64_t Bits64() const { return (fBits & std::bitset<N>(~0ULL)).to_ullong(); }
  static TIESet FromBits64(uint64_t bits) {
    TIESet r;
    for (std::size_t i = 0; i < 64 && i < N; ++i)
      if (bits & (1ULL << i)) r.fBits.set(i);
    return r;
  }

private:
  static bool valid(E e) { return static_cast<long long>(e) >= 0 && static_cast<std::size_t>(e) < N; }
  std::bitset<N> fBits;
};
