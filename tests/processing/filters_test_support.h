/*
 * Builds small bitmaps, reads and writes their pixels, and exchanges pictures with a reference
 * script through raw files. RawOf turns a bitmap into a TRaw, which TReference::Queue writes to a
 * temporary directory while noting a job line. Run then hands all the noted lines to the
 * interpreter, and Result or ResultBytes loads an output by its job number. Jobs must therefore be
 * queued before Run and read after it. TWorkers works on the global settings, so it affects all
 * code that reads them while it lives.
 */
#pragma once
// Shared pieces of the filter tests: small pictures, pixel access, a worker-count scope, a
// progress recorder, and the reference script runner (one Python process for many jobs).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "components/vevozad_proc.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace filtertest {

inline std::unique_ptr<TIEBitmap> Flat24(int32_t w, int32_t h, TRGB c) {
  return pixtest::RgbBitmap(w, h, [c](int32_t, int32_t) { return c; });
}
inline TRGB Grey(uint8_t v) {
  return TRGB{v, v, v};
}
// The same size, format and seed repeat the same bytes, so a failure can be reproduced.
inline std::unique_ptr<TIEBitmap> Noise(int32_t w, int32_t h, TIEPixelFormat pf, uint32_t seed) {
  auto b = std::make_unique<TIEBitmap>(w, h, pf);
  std::mt19937 rng(seed);
  pixtest::FillPixelBytes(*b, [&] { return uint8_t(rng()); });
  return b;
}
// The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 with mask 0x20. The
// caller keeps x and y inside the picture.
inline bool Bit(TIEBitmap& b, int32_t x, int32_t y) {
  return (static_cast<const uint8_t*>(b.GetScanLine(y))[x >> 3] & (0x80 >> (x & 7))) != 0;
}
inline void SetBit(TIEBitmap& b, int32_t x, int32_t y, bool v) {
  auto* r = static_cast<uint8_t*>(b.GetScanLine(y));
  // Only this one bit is changed; the other seven pixels of the byte keep their values.
  const uint8_t m = uint8_t(0x80 >> (x & 7));
  r[x >> 3] = v ? uint8_t(r[x >> 3] | m) : uint8_t(r[x >> 3] & ~m);
}
inline uint8_t At8(TIEBitmap& b, int32_t x, int32_t y) {
  return static_cast<const uint8_t*>(b.GetScanLine(y))[x];
}
inline TRGB At24(TIEBitmap& b, int32_t x, int32_t y) {
  return static_cast<const TRGB*>(b.GetScanLine(y))[x];
}
inline bool SameRGB(TRGB a, TRGB b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}
inline std::unique_ptr<TIEBitmap> Copy(TIEBitmap& b) {
  return std::make_unique<TIEBitmap>(&b);
}

// Sets the worker count the pool gives (ProcessingThreadCount) for the scope.
class TWorkers {
public:
  // The old values are read before anything is set, so the destructor can put them back. Nested
  // scopes unwind correctly because the inner one ends first.
  explicit TWorkers(int32_t n) {
    TIEGlobalSettings* s = IEGlobalSettings();
    fMax = s->ImageProcMaxThreads();
    fMin = s->ImageProcThreadsMinSize();
    fCores = s->DefaultCoresCount();
    s->SetImageProcMaxThreads(n);
    // A threshold of 1 keeps the small test pictures from falling below the size limit for
    // threads.
    s->SetImageProcThreadsMinSize(1);
    s->SetDefaultCoresCount(n);
  }
  ~TWorkers() {
    TIEGlobalSettings* s = IEGlobalSettings();
    s->SetImageProcMaxThreads(fMax);
    s->SetImageProcThreadsMinSize(fMin);
    s->SetDefaultCoresCount(fCores);
  }

private:
  int32_t fMax, fCores;
  int64_t fMin;
};

// Every percentage an operation reports.
struct TProgressLog {
  std::vector<int32_t> Values;
  TIEProgressEvent Event() {
    // The callback holds a pointer to this log, so the log must stay in place and outlive each
    // operation that reports to it.
    return [this](TObject*, int32_t p) { Values.push_back(p); };
  }
  int32_t Max() const {
    // A result of -1 means nothing was reported, which differs from a report of 0.
    int32_t m = -1;
    for (int32_t v : Values)
      m = std::max(m, v);
    return m;
  }
};

// Raw image files of the reference script: three little-endian int32 (width, height, channels)
// and the samples, rows top first.
struct TRaw {
  int32_t w = 0, h = 0, ch = 0;
  std::vector<uint8_t> px;
  // Samples are interleaved without row padding: with w = 4 and ch = 3, At(1, 2, 1) is px[(2 * 4 +
  // 1) * 3 + 1] = px[28]. There is no range check.
  uint8_t At(int32_t x, int32_t y, int32_t c = 0) const { return px[(size_t(y) * w + x) * ch + c]; }
};
inline TRaw RawOf(TIEBitmap& b) {
  TRaw r;
  r.w = b.Width();
  r.h = b.Height();
  // Anything but ie24RGB gives one sample per pixel. One-bit pixels widen to 0 or 255, and other
  // formats are read as single bytes, so wider ones do not belong here.
  r.ch = b.PixelFormat() == ie24RGB ? 3 : 1;
  for (int32_t y = 0; y < r.h; ++y)
    for (int32_t x = 0; x < r.w; ++x) {
      if (b.PixelFormat() == ie1g) {
        r.px.push_back(Bit(b, x, y) ? 255 : 0);
      } else if (r.ch == 3) {
        const TRGB c = At24(b, x, y); // stored as OpenCV keeps it: b, g, r
        r.px.insert(r.px.end(), {c.b, c.g, c.r});
      } else {
        r.px.push_back(At8(b, x, y));
      }
    }
  return r;
}

// Jobs for a script of tests/processing/reference (filters_ref.py unless named), run together in
// one interpreter.
class TReference {
public:
  explicit TReference(std::string Script = "filters_ref.py") : fDir("pixmora-filters"), fScript(std::move(Script)) {}
  // Queues OP on Input with Args; Result(job) reads its output after Run.
  size_t Queue(const std::string& Op, const TRaw& Input, const std::string& Args = "") {
    // The job number is the position in fJobs. Both queue methods count there, so their output
    // names cannot collide.
    const size_t i = fJobs.size();
    const std::string in = fDir.File("in" + std::to_string(i) + ".raw"), out = Out(i);
    // The stream closes when the method returns, so the input is on disk before Run starts the
    // script.
    std::ofstream f(in, std::ios::binary);
    const int32_t head[3] = {Input.w, Input.h, Input.ch};
    f.write(reinterpret_cast<const char*>(head), sizeof head);
    f.write(reinterpret_cast<const char*>(Input.px.data()), std::streamsize(Input.px.size()));
    fJobs.push_back(Op + " " + in + " " + out + (Args.empty() ? "" : " " + Args));
    return i;
  }
  size_t QueueNoInput(const std::string& Op, const std::string& Args) {
    const size_t i = fJobs.size();
    // A dash takes the place of the input path, keeping the output path and arguments in the same
    // positions as in other jobs.
    fJobs.push_back(Op + " - " + Out(i) + " " + Args);
    return i;
  }
  ::testing::AssertionResult Run() {
    const std::string list = fDir.File("jobs.txt");
    {
      // The inner scope closes and flushes the list before the interpreter opens it.
      std::ofstream f(list);
      for (const std::string& j : fJobs)
        f << j << "\n";
    }
    const std::string script = std::string(PIXMORA_TESTS_DIR) + "/processing/reference/" + fScript;
    const pixtest::TToolResult r = pixtest::RunTool({pixtest::ReferencePython(), script, "--batch", list});
    if (r.Ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << r.Describe() << " (python3-numpy and python3-opencv are needed)";
  }
  TRaw Result(size_t job) const {
    TRaw r;
    std::ifstream f(Out(job), std::ios::binary);
    // If the output file is missing, the header stays zero and the result is an empty picture,
    // which cannot equal a non-empty one.
    int32_t head[3] = {0, 0, 0};
    f.read(reinterpret_cast<char*>(head), sizeof head);
    r.w = head[0];
    r.h = head[1];
    r.ch = head[2];
    r.px.resize(size_t(r.w) * size_t(r.h) * size_t(std::max(r.ch, 0)));
    f.read(reinterpret_cast<char*>(r.px.data()), std::streamsize(r.px.size()));
    return r;
  }
  pixtest::TBytes ResultBytes(size_t job) const { return pixtest::ReadFileBytes(Out(job)); }

private:
  // Queueing and reading derive the path from the same number, so it need not be stored.
  std::string Out(size_t i) const { return fDir.File("out" + std::to_string(i) + ".raw"); }
  pixtest::TTempDir fDir;
  std::string fScript;
  std::vector<std::string> fJobs;
};

} // namespace filtertest
