#pragma once
// The main of the benchmarks that drive the program's windows: offscreen Qt, the imaging library
// started, the benchmarks run, then Cleanup (windows before the application, scratch folders).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <functional>

#include "library/init.h"

namespace pixbench {

inline int RunProgramBenchmarks(int argc, char** argv, const std::function<void()>& Cleanup = {}) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TIEImagingLibraryScope imaging;
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (Cleanup) Cleanup();
  return 0;
}

// The main of the benchmarks that need only an offscreen Qt application (no imaging library start).
inline int RunQtBenchmarks(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

} // namespace pixbench
