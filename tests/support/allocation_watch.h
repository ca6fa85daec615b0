#pragma once
// What the process allocates while a watch lives, through the sanitizers' allocation hooks: the
// bytes of all allocations together and the largest one. Memory a step should not need (a buffer
// sized by a header's claim rather than by the data) shows here without timing anything. Only
// the sanitizer trees have the hooks: elsewhere Available() is false and nothing is counted.
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PIXTEST_ALLOCATION_HOOKS 1
#endif
#endif
#if !defined(PIXTEST_ALLOCATION_HOOKS) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#define PIXTEST_ALLOCATION_HOOKS 1
#endif

#ifdef PIXTEST_ALLOCATION_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

namespace pixtest {

class TAllocationWatch {
public:
  TAllocationWatch() {
    Bytes_().store(0);
    Largest_().store(0);
#ifdef PIXTEST_ALLOCATION_HOOKS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
    static_cast<void>(installed);
#endif
    Armed().store(true);
  }
  ~TAllocationWatch() { Armed().store(false); }
  TAllocationWatch(const TAllocationWatch&) = delete;
  TAllocationWatch& operator=(const TAllocationWatch&) = delete;

  static bool Available() {
#ifdef PIXTEST_ALLOCATION_HOOKS
    return true;
#else
    return false;
#endif
  }
  int64_t Bytes() const { return Bytes_().load(); }
  int64_t Largest() const { return Largest_().load(); }

private:
  static std::atomic<bool>& Armed() {
    static std::atomic<bool> a{false};
    return a;
  }
  static std::atomic<int64_t>& Bytes_() {
    static std::atomic<int64_t> b{0};
    return b;
  }
  static std::atomic<int64_t>& Largest_() {
    static std::atomic<int64_t> l{0};
    return l;
  }
  static void OnMalloc(const volatile void*, size_t Size) {
    if (!Armed().load(std::memory_order_relaxed)) return;
    Bytes_().fetch_add(int64_t(Size), std::memory_order_relaxed);
    int64_t seen = Largest_().load(std::memory_order_relaxed);
    while (int64_t(Size) > seen && !Largest_().compare_exchange_weak(seen, int64_t(Size))) {
    }
  }
  static void OnFree(const volatile void*) {}
};

} // namespace pixtest
