// Smoothing methods 3 to 7 of the effect engine (non-local-means denoising, box, Gaussian, median,
// bilateral) through OpenCV's photo and imgproc modules. OpenCV's own worker threads stay off
// while they run: work off the GUI thread goes through the library's executor only, which runs
// denoising and the bilateral filter in bands of rows.
#include "components/effect_engine.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "bitmap/bitmap.h"
#include "core/thread_pool.h"
#include "platform/rtl/errors.h"

namespace {

constexpr int32_t kMaxVisionWindow = 1023;

// The rows of an ie24RGB (B, G, R) or ie8g bitmap as a matrix, and back.
cv::Mat ToMat(TIEBitmap* B, int Type) {
  const int32_t w = B->Width(), h = B->Height();
  cv::Mat m(h, w, Type);
  const size_t bytes = size_t(w) * size_t(m.elemSize());
  for (int32_t y = 0; y < h; ++y) std::memcpy(m.ptr(y), B->GetScanLine(y), bytes);
  return m;
}

void FromMat(const cv::Mat& M, TIEBitmap* B) {
  const size_t bytes = size_t(M.cols) * size_t(M.elemSize());
  for (int32_t y = 0; y < M.rows; ++y) std::memcpy(B->GetScanLine(y), M.ptr(y), bytes);
}

void Smooth(const cv::Mat& Src, cv::Mat& Dst, int32_t Method, int32_t S) {
  switch (Method) {
  case 3:
    if (Src.channels() == 3)
      cv::fastNlMeansDenoisingColored(Src, Dst, float(S), float(S), 7, 21);
    else
      cv::fastNlMeansDenoising(Src, Dst, float(S), 7, 21);
    break;
  case 4:
    cv::blur(Src, Dst, cv::Size(S, S), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    break;
  case 5:
    cv::GaussianBlur(Src, Dst, cv::Size(MakeOddSize(S), MakeOddSize(S)), 0, 0, cv::BORDER_REPLICATE);
    break;
  case 6:
    cv::medianBlur(Src, Dst, MakeOddSize(S));
    break;
  case 7:
    cv::bilateralFilter(Src, Dst, 5, 10.0 * S, 10.0 * S);
    break;
  default:
    Dst = Src;
    break;
  }
}

// Rows a result row of the method reads above and below it: denoising's search and template
// half-windows, the bilateral filter's radius; 0 for the methods that run whole.
int32_t BandMargin(int32_t Method) {
  return Method == 3 ? 21 / 2 + 7 / 2 : Method == 7 ? 5 / 2 : 0;
}

// Rows Y0..Y1-1 of the result, from the source rows they read (the margin around them, clipped
// to the image, whose own edges the method mirrors): a band gives the rows the whole image gives.
class TVisionBand : public TIEExecutor {
public:
  TVisionBand(bool InThread, const cv::Mat& Src, cv::Mat& Dst, int32_t Y0, int32_t Y1, int32_t Method,
              int32_t Strength)
      : TIEExecutor(InThread), fSrc(Src), fDst(Dst), fY0(Y0), fY1(Y1), fMethod(Method), fStrength(Strength) {}
  void Execute() override {
    const int32_t m = BandMargin(fMethod);
    const int32_t a = std::max(0, fY0 - m), b = std::min(fSrc.rows, fY1 + m);
    cv::Mat out;
    Smooth(fSrc.rowRange(a, b), out, fMethod, fStrength);
    out.rowRange(fY0 - a, fY1 - a).copyTo(fDst.rowRange(fY0, fY1));
  }

private:
  const cv::Mat& fSrc;
  cv::Mat& fDst;
  const int32_t fY0, fY1, fMethod, fStrength;
};

// The expensive methods in bands on the processing workers, the others whole on this thread.
void RunBanded(const cv::Mat& Src, cv::Mat& Dst, int32_t Method, int32_t Strength) {
  const int32_t n = BandMargin(Method) > 0 ? std::clamp(ProcessingThreadCount(Src.cols, Src.rows), 1, Src.rows) : 1;
  if (n == 1) return Smooth(Src, Dst, Method, Strength);
  Dst.create(Src.rows, Src.cols, Src.type());
  TIEThreadPool pool;
  // Band 0 runs on this thread, added last.
  for (int32_t k = n - 1; k >= 0; --k)
    pool.Add(std::make_unique<TVisionBand>(k != 0, Src, Dst, int32_t(int64_t(Src.rows) * k / n),
                                           int32_t(int64_t(Src.rows) * (k + 1) / n), Method, Strength));
  pool.Join();
}

} // namespace

bool IEVisionSmoothing(TIEBitmap* Bitmap, int32_t Method, int32_t Strength) {
  if (!Bitmap || Bitmap->IsEmpty() || Method < 3 || Method > 7) return false;
  if (Strength < 1) return true; // a zero-sized window changes nothing
  // The dialog offers 1 to 30; a stored effect may hold any number, whose window (and OpenCV's
  // border buffers with it) is bounded here.
  if (Method >= 4 && Method <= 6) Strength = std::min(Strength, kMaxVisionWindow);
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  TIEBitmap* work = Bitmap;
  std::unique_ptr<TIEBitmap> copy;
  if (pf != ie24RGB && pf != ie8g) {
    copy = std::make_unique<TIEBitmap>(Bitmap->Width(), Bitmap->Height(), ie24RGB);
    copy->CopyAndConvertFormat(Bitmap);
    work = copy.get();
  }
  const cv::Mat src = ToMat(work, work->PixelFormat() == ie8g ? CV_8UC1 : CV_8UC3);
  cv::Mat dst;
  {
    static std::mutex serial;
    const std::lock_guard<std::mutex> one(serial);
    const int threads = cv::getNumThreads();
    cv::setNumThreads(0);
    try {
      RunBanded(src, dst, Method, Strength);
    } catch (const cv::Exception& e) {
      cv::setNumThreads(threads);
      throw EIEException(std::string("Smoothing: ") + e.what());
    }
    cv::setNumThreads(threads);
  }
  FromMat(dst, work);
  if (copy) Bitmap->CopyAndConvertFormat(copy.get());
  return true;
}
