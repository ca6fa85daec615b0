#pragma once
// One pair of rounding helpers for the whole program, so results never depend on the caller's
// choice of std::round, lround, or a cast.
//   IERound: to nearest, halves to even (banker's rounding), as the processor's default mode.
//   IETrunc: toward zero.
// Both saturate at the int64 range and give 0 for NaN, so no input is undefined behaviour.
#include <cmath>
#include <cstdint>
#include <limits>

namespace ie_detail {
template <typename F>
inline int64_t saturate(F v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<F>(9.2233720368547758e18L)) return std::numeric_limits<int64_t>::max();
  if (v <= static_cast<F>(-9.2233720368547758e18L)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}
template <typename F>
inline int64_t round_half_even(F v) {
  if (std::isnan(v)) return 0;
  F fl = std::floor(v);
  F diff = v - fl;
  F r;
  if (diff > static_cast<F>(0.5))
    r = fl + 1;
  else if (diff < static_cast<F>(0.5))
    r = fl;
  else
    r = (std::fmod(fl, static_cast<F>(2)) == 0) ? fl : fl + 1;
  return saturate(r);
}
}  // namespace ie_detail

inline int64_t IERound(double v) { return ie_detail::round_half_even(v); }
inline int64_t IERound(long double v) { return ie_detail::round_half_even(v); }
inline int64_t IERound(float v) { return ie_detail::round_half_even(static_cast<double>(v)); }
// IERound held to the range of a 32-bit coordinate.
inline int32_t IERoundInt32(double v) {
  const int64_t r = IERound(v);
  return static_cast<int32_t>(r < INT32_MIN ? INT32_MIN : r > INT32_MAX ? INT32_MAX : r);
}

inline int64_t IETrunc(double v) { return ie_detail::saturate(std::trunc(v)); }
inline int64_t IETrunc(long double v) { return ie_detail::saturate(std::trunc(v)); }
inline int64_t IETrunc(float v) { return ie_detail::saturate(std::trunc(static_cast<double>(v))); }

// Arithmetic right shift of a possibly negative value (rounds toward minus infinity).
inline int32_t IEShr(int32_t v, int n) { return v >> n; }
inline int64_t IEShr(int64_t v, int n) { return v >> n; }
