#pragma once
// Checked arithmetic for sizes and offsets computed from outside values (file headers, stream
// fields, caller buffers). Signed overflow is undefined and unsigned overflow wraps to a small
// number that passes a size check: either way a bad header would slip through. Every such
// product and sum goes through these helpers, before the value is compared with a limit.
//
// The Try forms answer false when the exact result does not fit Out (any integer types; the
// check is made on the mathematically exact value). The Checked forms return the int64_t result
// or raise EIEException "<What> overflows: <A> x <B>" (or "+"), What naming the quantity.
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>

template <std::integral TA, std::integral TB, std::integral TR>
[[nodiscard]] constexpr bool IETryMul(TA A, TB B, TR& Out) noexcept {
  return !__builtin_mul_overflow(A, B, &Out);
}

template <std::integral TA, std::integral TB, std::integral TR>
[[nodiscard]] constexpr bool IETryAdd(TA A, TB B, TR& Out) noexcept {
  return !__builtin_add_overflow(A, B, &Out);
}

// The product of all Factors (1 for none).
[[nodiscard]] constexpr bool IETryMul(std::initializer_list<int64_t> Factors, int64_t& Out) noexcept {
  int64_t r = 1;
  for (const int64_t f : Factors)
    if (__builtin_mul_overflow(r, f, &r)) return false;
  Out = r;
  return true;
}

[[noreturn]] void IERaiseOverflow(const std::string& What, const std::string& A, char Op, const std::string& B);

template <std::integral TA, std::integral TB> int64_t IECheckedMul(TA A, TB B, const std::string& What) {
  int64_t r = 0;
  if (__builtin_mul_overflow(A, B, &r)) IERaiseOverflow(What, std::to_string(A), 'x', std::to_string(B));
  return r;
}

template <std::integral TA, std::integral TB> int64_t IECheckedAdd(TA A, TB B, const std::string& What) {
  int64_t r = 0;
  if (__builtin_add_overflow(A, B, &r)) IERaiseOverflow(What, std::to_string(A), '+', std::to_string(B));
  return r;
}

// The product of all Factors, or EIEException naming What and the factors.
int64_t IECheckedMul(std::initializer_list<int64_t> Factors, const std::string& What);
