/*
 * Keeps one 64-bit Mersenne Twister, built on first use, behind a mutex that both public functions
 * take before they touch it.
 */
#include "processing/process_random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace {

std::mutex gLock;

// Call with gLock held: C++ makes the building of the static thread-safe, but not the draws that
// follow.
std::mt19937_64& Engine() {
  static std::mt19937_64 engine([] {
    std::random_device rd;
    const uint64_t t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return (uint64_t(rd()) << 32) ^ rd() ^ t;
  }());
  return engine;
}

} // namespace

void IERandomize(uint64_t Seed) {
  std::lock_guard<std::mutex> hold(gLock);
  Engine().seed(Seed);
}

double IERandom() {
  std::lock_guard<std::mutex> hold(gLock);
  // 53 random bits: every double in [0, 1) of that grid, never 1.
  return double(Engine()() >> 11) * (1.0 / 9007199254740992.0);
}
