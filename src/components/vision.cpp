// The vision module behind the library's calls: one back end for everyone who uses OpenCV, its
// calls serialised with OpenCV's own worker threads off (work off the calling thread goes through
// the library's executor only), the expensive filters in bands of rows on the processing workers.
#include "components/vision.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "bitmap/bitmap.h"
#include "components/vision_module.h"
#include "core/thread_pool.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/errors.h"

namespace {

TIEModuleBackEnd<TIEVisionModule> gVision("Vision", "Vision: OpenCV is not available");

// The rows of a bitmap the module takes as it is, packed: ie24RGB (B, G, R) and ie8g in bytes,
// ie48RGB (R, G, B) and ie16g in 16-bit words, ie32f in floats.
struct TSamples {
  int32_t Rows = 0, Cols = 0, Channels = 0, SampleBytes = 1;
  std::vector<uint8_t> Bytes;
  size_t Step() const { return size_t(Cols) * size_t(Channels) * size_t(SampleBytes); }
  uint8_t* Row(int32_t Y) { return Bytes.data() + size_t(Y) * Step(); }
  const uint8_t* Row(int32_t Y) const { return Bytes.data() + size_t(Y) * Step(); }
};

bool TakenAsItIs(TIEPixelFormat Pf, bool AnyDepth) {
  return Pf == ie24RGB || Pf == ie8g || (AnyDepth && (Pf == ie48RGB || Pf == ie16g || Pf == ie32f));
}

TSamples PackRows(TIEBitmap* B) {
  const TIEPixelFormat pf = B->PixelFormat();
  TSamples s{B->Height(), B->Width(), pf == ie24RGB || pf == ie48RGB ? 3 : 1, IEVisionSampleBytes(pf, true), {}};
  s.Bytes.resize(s.Step() * size_t(s.Rows));
  for (int32_t y = 0; y < s.Rows; ++y) std::memcpy(s.Row(y), B->GetScanLine(y), s.Step());
  return s;
}

void UnpackRows(const TSamples& S, TIEBitmap* B) {
  for (int32_t y = 0; y < S.Rows; ++y) std::memcpy(B->GetScanLine(y), S.Row(y), S.Step());
  B->Changed();
}

// Rows Y0..Y1-1 of the result, from the source rows they read (the margin around them, clipped
// to the image, whose own edges the filter mirrors): a band gives the rows the whole image gives.
class TVisionBand : public TIEExecutor {
public:
  TVisionBand(bool InThread, const TSamples& Src, TSamples& Dst, int32_t Y0, int32_t Y1, int32_t Margin,
              const TIEVisionRows& Run)
      : TIEExecutor(InThread), fSrc(Src), fDst(Dst), fY0(Y0), fY1(Y1), fMargin(Margin), fRun(Run) {}
  void Execute() override {
    const int32_t a = std::max(0, fY0 - fMargin), b = std::min(fSrc.Rows, fY1 + fMargin);
    std::vector<uint8_t> out(fSrc.Step() * size_t(b - a));
    fRun(fSrc.Row(a), out.data(), fSrc.Step(), b - a, fSrc.Cols, fSrc.Channels, fSrc.SampleBytes);
    std::memcpy(fDst.Row(fY0), out.data() + size_t(fY0 - a) * fSrc.Step(), size_t(fY1 - fY0) * fSrc.Step());
  }

private:
  const TSamples& fSrc;
  TSamples& fDst;
  const int32_t fY0, fY1, fMargin;
  const TIEVisionRows& fRun;
};

void RunBanded(const TSamples& Src, TSamples& Dst, int32_t Margin, const TIEVisionRows& Run) {
  const int32_t n = Margin > 0 ? std::clamp(ProcessingThreadCount(Src.Cols, Src.Rows), 1, Src.Rows) : 1;
  if (n == 1) return Run(Src.Row(0), Dst.Row(0), Src.Step(), Src.Rows, Src.Cols, Src.Channels, Src.SampleBytes);
  TIEThreadPool pool;
  // Band 0 runs on this thread, added last.
  for (int32_t k = n - 1; k >= 0; --k)
    pool.Add(std::make_unique<TVisionBand>(k != 0, Src, Dst, int32_t(int64_t(Src.Rows) * k / n),
                                           int32_t(int64_t(Src.Rows) * (k + 1) / n), Margin, Run));
  pool.Join();
}

// One call into OpenCV at a time, whatever the call: its thread count is process-wide.
std::mutex gVisionSerial;

// Runs Work with OpenCV's own threads off, one call at a time.
template <class F> void Serially(F&& Work) {
  const std::lock_guard<std::mutex> one(gVisionSerial);
  const TIEVisionModule& vision = IEVisionModule();
  const int32_t threads = vision.Threads();
  vision.SetThreads(0);
  try {
    Work();
  } catch (...) {
    vision.SetThreads(threads);
    throw;
  }
  vision.SetThreads(threads);
}

} // namespace

const TIEVisionModule& IEVisionModule() {
  return gVision.Table();
}

bool IEVisionAvailable() {
  try {
    gVision.Ensure();
    return true;
  } catch (const EIENotAvailable&) {
    return false;
  }
}

int32_t IEVisionSampleBytes(int32_t PixelFormat, bool AnyDepth) {
  if (!AnyDepth) return 1;
  return PixelFormat == ie48RGB || PixelFormat == ie16g ? 2 : PixelFormat == ie32f ? 4 : 1;
}

void IEVisionFilter(TIEBitmap* Bitmap, int32_t Margin, const TIEVisionRows& Run, bool AnyDepth) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  IEVisionModule();
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  TIEBitmap* work = Bitmap;
  std::unique_ptr<TIEBitmap> copy;
  if (!TakenAsItIs(pf, AnyDepth)) {
    copy = std::make_unique<TIEBitmap>(Bitmap->Width(), Bitmap->Height(), ie24RGB);
    copy->CopyAndConvertFormat(Bitmap);
    work = copy.get();
  }
  const TSamples src = PackRows(work);
  TSamples dst{src.Rows, src.Cols, src.Channels, src.SampleBytes, std::vector<uint8_t>(src.Bytes.size())};
  Serially([&] { RunBanded(src, dst, Margin, Run); });
  UnpackRows(dst, work);
  if (copy) Bitmap->CopyAndConvertFormat(copy.get());
}

void IEVisionDenoise(TIEBitmap* Bitmap, float Strength) {
  const TIEVisionModule& vision = IEVisionModule();
  constexpr int32_t kTemplate = 7, kSearch = 21;
  IEVisionFilter(Bitmap, kSearch / 2 + kTemplate / 2,
                 [&](const uint8_t* Src, uint8_t* Dst, size_t Step, int32_t Rows, int32_t Cols, int32_t Channels,
                     int32_t) {
                   std::string why;
                   if (!vision.Denoise(Src, Step, Dst, Step, Rows, Cols, Channels, Strength, Strength, kTemplate,
                                       kSearch, &why))
                     throw EIEException("Denoising: " + why);
                 });
}

void IEVisionInpaint(TIEBitmap* Bitmap, const std::vector<uint8_t>& Mask, double Radius, int32_t Method) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie24RGB && pf != ie8g) throw EIEException("Inpainting: the picture must be 24-bit colour or grey");
  if (Mask.size() != size_t(Bitmap->Width()) * size_t(Bitmap->Height()))
    throw EIEException("Inpainting: the mask does not fit the picture");
  const TIEVisionModule& vision = IEVisionModule();
  TSamples pixels = PackRows(Bitmap);
  Serially([&] {
    std::string why;
    if (!vision.Inpaint(pixels.Bytes.data(), pixels.Step(), pixels.Rows, pixels.Cols, pixels.Channels, Mask.data(),
                        size_t(pixels.Cols), Radius, Method, &why))
      throw EIEException("Inpainting: " + why);
  });
  UnpackRows(pixels, Bitmap);
}
