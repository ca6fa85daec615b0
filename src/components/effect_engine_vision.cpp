// Smoothing methods 3 to 7 of the effect engine (non-local-means denoising, box, Gaussian, median,
// bilateral) through OpenCV's photo and imgproc modules, which live in the module pixmora-vision.so
// (components/vision_module.h), loaded with the first such smoothing. 16-bit and float images are
// smoothed at their own depth (the module takes their samples as they are). OpenCV's own worker
// threads stay off while they run: work off the GUI thread goes through the library's executor
// only, which runs denoising and the bilateral filter in bands of rows.
#include "components/effect_engine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vision_module.h"
#include "core/thread_pool.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/errors.h"

namespace {

constexpr int32_t kMaxVisionWindow = 1023;

TIEModuleBackEnd<TIEVisionModule> gVision("Vision", "Smoothing: OpenCV is not available");

const TIEVisionModule& Vision() {
  return gVision.Table();
}

// The rows of a bitmap the module takes as it is, packed: ie24RGB (B, G, R) and ie8g in bytes,
// ie48RGB (R, G, B) and ie16g in 16-bit words, ie32f in floats.
struct TSamples {
  int32_t Rows = 0, Cols = 0, Channels = 0, SampleBytes = 1;
  std::vector<uint8_t> Bytes;
  size_t Step() const { return size_t(Cols) * size_t(Channels) * size_t(SampleBytes); }
  uint8_t* Row(int32_t Y) { return Bytes.data() + size_t(Y) * Step(); }
  const uint8_t* Row(int32_t Y) const { return Bytes.data() + size_t(Y) * Step(); }
};

// Formats the module smooths as they are; others go through a 24-bit copy.
bool TakenAsItIs(TIEPixelFormat pf) {
  return pf == ie24RGB || pf == ie8g || pf == ie48RGB || pf == ie16g || pf == ie32f;
}

TSamples PackRows(TIEBitmap* B) {
  const TIEPixelFormat pf = B->PixelFormat();
  const int32_t channels = pf == ie24RGB || pf == ie48RGB ? 3 : 1;
  const int32_t sampleBytes = pf == ie48RGB || pf == ie16g ? 2 : pf == ie32f ? 4 : 1;
  TSamples s{B->Height(), B->Width(), channels, sampleBytes, {}};
  s.Bytes.resize(s.Step() * size_t(s.Rows));
  for (int32_t y = 0; y < s.Rows; ++y) std::memcpy(s.Row(y), B->GetScanLine(y), s.Step());
  return s;
}

void UnpackRows(const TSamples& S, TIEBitmap* B) {
  for (int32_t y = 0; y < S.Rows; ++y) std::memcpy(B->GetScanLine(y), S.Row(y), S.Step());
}

// Rows Y0..Y1-1 of Src smoothed into the same rows of Dst.
void Smooth(const TSamples& Src, int32_t Y0, int32_t Y1, uint8_t* Dst, int32_t Method, int32_t Strength) {
  std::string why;
  if (!Vision().Smooth(Src.Row(Y0), Src.Step(), Dst, Src.Step(), Y1 - Y0, Src.Cols, Src.Channels, Src.SampleBytes,
                       Method, Strength, &why))
    throw EIEException("Smoothing: " + why);
}

// Rows a result row of the method reads above and below it: denoising's search and template
// half-windows, the bilateral filter's radius; 0 for the methods that run whole. The bilateral
// filter of words and floats scales its colour table to the range of the samples it is given, so
// a band would not give the rows the whole image gives: it runs whole.
int32_t BandMargin(int32_t Method, int32_t SampleBytes) {
  return Method == 3 ? 21 / 2 + 7 / 2 : Method == 7 && SampleBytes == 1 ? 5 / 2 : 0;
}

// Rows Y0..Y1-1 of the result, from the source rows they read (the margin around them, clipped
// to the image, whose own edges the method mirrors): a band gives the rows the whole image gives.
class TVisionBand : public TIEExecutor {
public:
  TVisionBand(bool InThread, const TSamples& Src, TSamples& Dst, int32_t Y0, int32_t Y1, int32_t Method,
              int32_t Strength)
      : TIEExecutor(InThread), fSrc(Src), fDst(Dst), fY0(Y0), fY1(Y1), fMethod(Method), fStrength(Strength) {}
  void Execute() override {
    const int32_t m = BandMargin(fMethod, fSrc.SampleBytes);
    const int32_t a = std::max(0, fY0 - m), b = std::min(fSrc.Rows, fY1 + m);
    std::vector<uint8_t> out(fSrc.Step() * size_t(b - a));
    Smooth(fSrc, a, b, out.data(), fMethod, fStrength);
    std::memcpy(fDst.Row(fY0), out.data() + size_t(fY0 - a) * fSrc.Step(), size_t(fY1 - fY0) * fSrc.Step());
  }

private:
  const TSamples& fSrc;
  TSamples& fDst;
  const int32_t fY0, fY1, fMethod, fStrength;
};

// The expensive methods in bands on the processing workers, the others whole on this thread.
void RunBanded(const TSamples& Src, TSamples& Dst, int32_t Method, int32_t Strength) {
  const int32_t n = BandMargin(Method, Src.SampleBytes) > 0 ? std::clamp(ProcessingThreadCount(Src.Cols, Src.Rows), 1, Src.Rows) : 1;
  if (n == 1) return Smooth(Src, 0, Src.Rows, Dst.Row(0), Method, Strength);
  TIEThreadPool pool;
  // Band 0 runs on this thread, added last.
  for (int32_t k = n - 1; k >= 0; --k)
    pool.Add(std::make_unique<TVisionBand>(k != 0, Src, Dst, int32_t(int64_t(Src.Rows) * k / n),
                                           int32_t(int64_t(Src.Rows) * (k + 1) / n), Method, Strength));
  pool.Join();
}

} // namespace

bool IEVisionSmoothing(TIEBitmap* Bitmap, int32_t Method, int32_t Strength) {
  if (!Bitmap || Bitmap->IsEmpty() || Method < 3 || Method > 7) return false;
  if (Strength < 1) return true; // a zero-sized window changes nothing
  // The dialog offers 1 to 30; a stored effect may hold any number, whose window (and OpenCV's
  // border buffers with it) is bounded here.
  if (Method >= 4 && Method <= 6) Strength = std::min(Strength, kMaxVisionWindow);
  const TIEVisionModule& vision = Vision();
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  TIEBitmap* work = Bitmap;
  std::unique_ptr<TIEBitmap> copy;
  if (!TakenAsItIs(pf)) {
    copy = std::make_unique<TIEBitmap>(Bitmap->Width(), Bitmap->Height(), ie24RGB);
    copy->CopyAndConvertFormat(Bitmap);
    work = copy.get();
  }
  const TSamples src = PackRows(work);
  TSamples dst{src.Rows, src.Cols, src.Channels, src.SampleBytes, std::vector<uint8_t>(src.Bytes.size())};
  {
    static std::mutex serial;
    const std::lock_guard<std::mutex> one(serial);
    const int32_t threads = vision.Threads();
    vision.SetThreads(0);
    try {
      RunBanded(src, dst, Method, Strength);
    } catch (...) {
      vision.SetThreads(threads);
      throw;
    }
    vision.SetThreads(threads);
  }
  UnpackRows(dst, work);
  if (copy) Bitmap->CopyAndConvertFormat(copy.get());
  return true;
}
