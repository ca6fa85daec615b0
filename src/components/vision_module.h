#pragma once
// The table of pixmora-vision.so, the module that holds OpenCV's imgproc and photo modules
// (platform/rtl/backend_once.h): plain C types across, no exception leaves it.
#include <cstddef>
#include <cstdint>
#include <string>

struct TIEVisionModule {
  static constexpr const char* kFileName = "pixmora-vision.so";
  static constexpr uint32_t kVersion = 1;

  // Smoothing method Method (3 non-local-means denoising, 4 box, 5 Gaussian, 6 median, 7
  // bilateral; effect_engine.h) of strength Strength over the Rows x Cols samples of Channels (1
  // grey, 3 blue, green, red) bytes at Src, SrcStep bytes a row, into Dst of the same size, DstStep
  // bytes a row. False, with Why, when OpenCV fails.
  bool (*Smooth)(const uint8_t* Src, size_t SrcStep, uint8_t* Dst, size_t DstStep, int32_t Rows, int32_t Cols,
                 int32_t Channels, int32_t Method, int32_t Strength, std::string* Why);
  // OpenCV's own worker threads: how many, and set them (0 runs its calls on the calling thread).
  int32_t (*Threads)();
  void (*SetThreads)(int32_t Count);
};
