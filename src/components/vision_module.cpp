// pixmora-vision.so: OpenCV's smoothing, denoising and inpainting behind the table of
// components/vision_module.h. Built as a module of its own, loaded with the first call that needs
// them, so OpenCV and what it links (LAPACK, BLAS, TBB, OpenGL, X11) are not loaded with the program.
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

bool Denoise(const uint8_t* Src, size_t SrcStep, uint8_t* Dst, size_t DstStep, int32_t Rows, int32_t Cols,
             int32_t Channels, float H, float HColor, int32_t Template, int32_t Search, std::string* Why) {
  try {
    const int type = CV_8UC(Channels);
    const cv::Mat src(Rows, Cols, type, const_cast<uint8_t*>(Src), SrcStep);
    cv::Mat dst(Rows, Cols, type, Dst, DstStep);
    cv::Mat out;
    if (Channels == 3)
      cv::fastNlMeansDenoisingColored(src, out, H, HColor, Template, Search);
    else
      cv::fastNlMeansDenoising(src, out, H, Template, Search);
    out.copyTo(dst);
    return true;
  } catch (const std::exception& e) {
    *Why = e.what();
    return false;
  }
}

bool Inpaint(uint8_t* Pixels, size_t Step, int32_t Rows, int32_t Cols, int32_t Channels, const uint8_t* Mask,
             size_t MaskStep, double Radius, int32_t Method, std::string* Why) {
  try {
    cv::Mat image(Rows, Cols, CV_8UC(Channels), Pixels, Step);
    const cv::Mat mask(Rows, Cols, CV_8UC1, const_cast<uint8_t*>(Mask), MaskStep);
    cv::Mat out;
    cv::inpaint(image, mask, out, Radius, Method == 1 ? cv::INPAINT_TELEA : cv::INPAINT_NS);
    out.copyTo(image);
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

const TIEVisionModule kTable = {&Smooth, &Threads, &SetThreads, &Denoise, &Inpaint};

} // namespace

IE_BACKEND_MODULE_TABLE(kTable)
