// Base64 encoding and stream search against a plain buffered loop over the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/ie_streams.h"
#include "core/stream_io.h"
#include "platform/rtl/streams.h"

namespace {

// Measures two stream routines, Base64 encoding and byte search, each paired with a hand-written
// loop over the same 16 MiB. All four benchmarks share one lazily filled memory stream: the stream
// versions rewind it before each pass, while the loops read its memory directly and ignore the
// position. Throughput counts input bytes on both sides, so the rates within a pair compare
// directly.
constexpr int64_t kSize = 16 << 20;

TMemoryStream& sourceStream() {
  static TMemoryStream s;
  // Filled on the first call only; the fixed seed gives the same bytes in every run.
  if (s.Size() == 0) {
    std::vector<uint8_t> data(kSize);
    std::mt19937 gen(7);
    for (auto& b : data) b = uint8_t(gen() % 200);  // never 0xFE/0xFF: the needle below is absent
    s.WriteBuffer(data.data(), kSize);
  }
  return s;
}

void BM_Base64Stream(benchmark::State& state) {
  TMemoryStream& src = sourceStream();
  TMemoryStream out;  // sized once, as the peer's buffer is
  // Room for 22,369,620 characters of whole groups and 588,674 of line breaks; the 16 spare bytes
  // take the padded last group.
  out.SetSize(kSize / 3 * 4 + kSize / 57 * 2 + 16);
  for (auto _ : state) {
    src.SetPosition(0);
    // Without this rewind each pass would append after the previous one and outgrow the presized
    // buffer.
    out.SetPosition(0);
    IEEncodeBase64Stream(&src, &out, 76);
    benchmark::DoNotOptimize(out.Memory());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

// The peer: a plain loop over the whole buffer in memory, groups of three bytes.
void BM_Base64PlainLoop(benchmark::State& state) {
  TMemoryStream& src = sourceStream();
  const auto* in = static_cast<const uint8_t*>(src.Memory());
  std::vector<char> out(size_t(kSize / 3 * 4 + kSize / 57 * 2 + 16));
  for (auto _ : state) {
    char* o = out.data();
    int64_t i = 0;
    int groups = 0;
    for (; i + 3 <= kSize; i += 3) {
      IEBase64EncodeGroup(in + i, o, 3);
      o += 4;
      // 19 groups of 4 characters make the 76-character line asked of the stream encoder.
      if (++groups == 19) {
        *o++ = '\r';
        *o++ = '\n';
        groups = 0;
      }
    }
    // 16,777,216 leaves remainder 1 when divided by 3, so one byte goes into this last group.
    if (i < kSize) IEBase64EncodeGroup(in + i, o, int32_t(kSize - i));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_SearchInStream(benchmark::State& state) {
  TMemoryStream& src = sourceStream();
  for (auto _ : state) {
    src.SetPosition(0);
    benchmark::DoNotOptimize(IESearchInStream(&src, "\xFE\xFF\xFE", kSize));
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_SearchPlainLoop(benchmark::State& state) {
  TMemoryStream& src = sourceStream();
  const auto* in = static_cast<const char*>(src.Memory());
  const char needle[] = "\xFE\xFF\xFE";
  for (auto _ : state) {
    // The bound needle + 3 leaves out the literal's terminating zero.
    const char* hit = std::search(in, in + kSize, needle, needle + 3);
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

}  // namespace

BENCHMARK(BM_Base64Stream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64PlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchInStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
