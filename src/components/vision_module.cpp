// pixmora-vision.so: OpenCV's smoothing, denoising and inpainting behind the table of
// components/vision_module.h. Built as a module of its own, loaded with the first call that needs
// them, so OpenCV and what it links (LAPACK, BLAS, TBB, OpenGL, X11) are not loaded with the program.
#include "components/vision_module.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <exception>
#include <vector>

#include "components/effect_engine.h"
#include "platform/rtl/backend_once.h"

namespace {

void Run8(const cv::Mat& Src, cv::Mat& Dst, int32_t Method, int32_t S) {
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

// Src run through Filter on a copy of ShallowDepth (Levels levels of Src for one of the copy) and
// merged back: Src plus what the filter changed in the copy. What the filter left alone keeps
// every level of Src.
template <typename F>
void MergedBack(const cv::Mat& Src, cv::Mat& Dst, int ShallowDepth, double Levels, F&& Filter) {
  cv::Mat shallow, filtered, changed, deep;
  Src.convertTo(shallow, ShallowDepth, 1.0 / Levels);
  Filter(shallow, filtered);
  cv::subtract(filtered, shallow, changed, cv::noArray(), CV_32F);
  Src.convertTo(deep, CV_32F);
  cv::scaleAdd(changed, Levels, deep, deep);
  deep.convertTo(Dst, Src.depth());
}

// 16-bit words and floats (0 to 1): at their own depth where OpenCV takes it, else through a copy
// OpenCV takes, merged back.
void RunDeep(const cv::Mat& Src, cv::Mat& Dst, int32_t Method, int32_t S) {
  const bool words = Src.depth() == CV_16U;
  // One level of a byte in the samples' levels.
  const double byteLevel = words ? 257.0 : 1.0 / 255.0;
  switch (Method) {
  case 3: {
    // Denoising takes words (with the L1 distance), not floats: those go through words.
    auto denoise = [&](const cv::Mat& In, cv::Mat& Out) {
      cv::fastNlMeansDenoising(In, Out, std::vector<float>{float(S * 257.0)}, 7, 21, cv::NORM_L1);
    };
    if (words)
      denoise(Src, Dst);
    else
      MergedBack(Src, Dst, CV_16U, 1.0 / 65535.0, denoise);
    break;
  }
  case 6: {
    const int k = MakeOddSize(S);
    // Windows above 5 are taken on bytes only.
    if (k <= 5)
      cv::medianBlur(Src, Dst, k);
    else
      MergedBack(Src, Dst, CV_8U, byteLevel, [k](const cv::Mat& In, cv::Mat& Out) { cv::medianBlur(In, Out, k); });
    break;
  }
  case 7: {
    // Floats only: words are filtered as floats of the same levels.
    cv::Mat in, out;
    Src.convertTo(in, CV_32F);
    cv::bilateralFilter(in, out, 5, 10.0 * S * byteLevel, 10.0 * S);
    out.convertTo(Dst, Src.depth());
    break;
  }
  default:
    Run8(Src, Dst, Method, S);
    break;
  }
}

bool Smooth(const void* Src, size_t SrcStep, void* Dst, size_t DstStep, int32_t Rows, int32_t Cols, int32_t Channels,
            int32_t SampleBytes, int32_t Method, int32_t Strength, std::string* Why) {
  try {
    const int depth = SampleBytes == 1 ? CV_8U : SampleBytes == 2 ? CV_16U : SampleBytes == 4 ? CV_32F : -1;
    if (depth < 0) {
      *Why = "samples of " + std::to_string(SampleBytes) + " bytes";
      return false;
    }
    const int type = CV_MAKETYPE(depth, Channels);
    // OpenCV reads the source through a non-const matrix; nothing here writes to it.
    const cv::Mat src(Rows, Cols, type, const_cast<void*>(Src), SrcStep);
    cv::Mat dst(Rows, Cols, type, Dst, DstStep);
    cv::Mat out;
    if (depth == CV_8U)
      Run8(src, out, Method, Strength);
    else
      RunDeep(src, out, Method, Strength);
    // A result OpenCV allocated itself (every filter here) is copied into the caller's rows.
    if (out.data != dst.data) out.copyTo(dst);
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
