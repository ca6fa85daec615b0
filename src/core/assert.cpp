#include "core/assert.h"

#include <cstdio>
#include <cstdlib>

// A sanitizer does not report an abort by default: print its stack here.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define IE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define IE_SANITIZED 1
#endif
#endif
#ifdef IE_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

void IEAssertFailed(const char* File, int Line, const char* Condition) noexcept {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", File, Line, Condition);
#ifdef IE_SANITIZED
  __sanitizer_print_stack_trace();
#endif
  std::fflush(stderr);
  std::abort();
}
