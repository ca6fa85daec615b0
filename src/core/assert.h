#pragma once
// IE_ASSERT(cond): a check of a caller's promise (an index in range, a size that fits) that costs
// nothing in the release build. It is on when NDEBUG is not defined (the debug trees) or when
// PIXMORA_CHECKS is defined (the sanitizer and fuzz trees define it whatever their build type); a
// failed check prints file, line and the condition and aborts, so a sanitizer shows the stack.
// Only for a programming error: input from outside is checked by the reader and raises
// EIEException in every build.

#if !defined(NDEBUG) || defined(PIXMORA_CHECKS)
#define IE_CHECKS_ENABLED 1
#else
#define IE_CHECKS_ENABLED 0
#endif

// Prints "file:line: check failed: condition" to standard error and aborts. Defined in every build,
// so code built with the checks links against a library built without them.
[[noreturn]] void IEAssertFailed(const char* File, int Line, const char* Condition) noexcept;

#if IE_CHECKS_ENABLED
#define IE_ASSERT(cond)                                                                                      \
  (static_cast<bool>(cond) ? static_cast<void>(0) : IEAssertFailed(__FILE__, __LINE__, #cond))
#else
// Not evaluated, but still compiled: names used only in a check stay used.
#define IE_ASSERT(cond) static_cast<void>(sizeof(static_cast<bool>(cond)))
#endif
