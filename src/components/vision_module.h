#pragma once
// The table of pixmora-vision.so, the module that holds OpenCV's imgproc and photo modules
// (platform/rtl/backend_once.h): plain C types across, no exception leaves it.
#include <cstddef>
#include <cstdint>
#include <string>

struct TIEVisionModule {
  static constexpr const char* kFileName = "pixmora-vision.so";
  static constexpr uint32_t kVersion = 3;

  // Smoothing method Method (3 non-local-means denoising, 4 box, 5 Gaussian, 6 median, 7
  // bilateral; effect_engine.h) of strength Strength over the Rows x Cols pixels of Channels (1
  // grey, 3 colour) samples at Src, SrcStep bytes a row, into Dst of the same size, DstStep bytes a
  // row. SampleBytes: 1 (bytes, 0 to 255), 2 (16-bit words, 0 to 65535) or 4 (floats, 0 to 1);
  // the result keeps the samples' depth, and the strengths that are levels of the samples (the
  // denoising's filter strength, the bilateral filter's colour sigma) count in levels of a byte.
  // False, with Why, when OpenCV fails or the depth is another.
  bool (*Smooth)(const void* Src, size_t SrcStep, void* Dst, size_t DstStep, int32_t Rows, int32_t Cols,
                 int32_t Channels, int32_t SampleBytes, int32_t Method, int32_t Strength, std::string* Why);
  // OpenCV's own worker threads: how many, and set them (0 runs its calls on the calling thread).
  int32_t (*Threads)();
  void (*SetThreads)(int32_t Count);
  // Non-local-means denoising with filter strengths H (lightness) and HColor (colour, for 3
  // channels), template window Template and search window Search (odd sizes), Src into Dst as
  // for Smooth.
  bool (*Denoise)(const uint8_t* Src, size_t SrcStep, uint8_t* Dst, size_t DstStep, int32_t Rows, int32_t Cols,
                  int32_t Channels, float H, float HColor, int32_t Template, int32_t Search, std::string* Why);
  // Inpaints in place the samples of Pixels (Rows x Cols, Channels 1 or 3, Step bytes a row) whose
  // Mask byte (MaskStep bytes a row) is not 0, from their surroundings within Radius: Method 1
  // Telea's, any other Navier-Stokes.
  bool (*Inpaint)(uint8_t* Pixels, size_t Step, int32_t Rows, int32_t Cols, int32_t Channels, const uint8_t* Mask,
                  size_t MaskStep, double Radius, int32_t Method, std::string* Why);
};
