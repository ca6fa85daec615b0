// pixmora-vision.so: OpenCV's smoothing filters behind the table of components/vision_module.h.
// Built as a module of its own, loaded with the first smoothing that needs them, so OpenCV and
// what it links (LAPACK, BLAS, TBB, OpenGL, X11) are not loaded with the program.
#include "components/vision_module.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <exception>

#include "components/effect_engine.h"
#include "platform/rtl/backend_once.h"

namespace {

void Run(const cv::Mat& Src, cv::Mat& Dst, int32_t Method, int32_t S) {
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
    Src.copyTo(Dst);
    break;
  }
}

bool Smooth(const uint8_t* Src, size_t SrcStep, uint8_t* Dst, size_t DstStep, int32_t Rows, int32_t Cols,
            int32_t Channels, int32_t Method, int32_t Strength, std::string* Why) {
  try {
    const int type = CV_8UC(Channels);
    // OpenCV reads the source through a non-const matrix; nothing here writes to it.
    const cv::Mat src(Rows, Cols, type, const_cast<uint8_t*>(Src), SrcStep);
    cv::Mat dst(Rows, Cols, type, Dst, DstStep);
    cv::Mat out;
    Run(src, out, Method, Strength);
    // A result OpenCV allocated itself (every filter here) is copied into the caller's rows.
    if (out.data != Dst) out.copyTo(dst);
    return true;
  } catch (const std::exception& e) {
    *Why = e.what();
    return false;
  }
}

int32_t Threads() {
  return cv::getNumThreads();
}

void SetThreads(int32_t Count) {
  cv::setNumThreads(Count);
}

const TIEVisionModule kTable = {&Smooth, &Threads, &SetThreads};

} // namespace

IE_BACKEND_MODULE_TABLE(kTable)
