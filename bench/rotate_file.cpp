// A whole process of ours for bench/rotate_process.sh: load a JPEG, rotate it, save it as JPEG,
// as `vips rotate` / `vips rot` do from the command line.
//
//   rotate_file IN OUT ANGLE [bilinear|nearest|bicubic] [THREADS] [QUALITY]
//   rotate_file --make OUT WIDTH HEIGHT   (the banded test picture of the benchmarks, quality 90)
//
// ANGLE a whole multiple of 90 is an exact turn (what `vips rot` does); any other angle goes through
// the interpolating engine. THREADS is the thread-pool limit (default 4); QUALITY defaults to 75,
// the vips command line's.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "library/init.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "processing/rotate.h"

int main(int argc, char** argv) {
  InitializeImagingLibrary();
  if (argc >= 5 && std::string(argv[1]) == "--make") {
    TVevozAdIO io;
    io.IEBitmap()->Assign(pixbench::MakeBandedImage(std::atoi(argv[3]), std::atoi(argv[4])).get());
    io.Params()->SetJPEG_Quality(90);
    io.SaveToFile(argv[2]);
    return io.Aborting() ? 1 : 0;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: rotate_file IN OUT ANGLE [bilinear|nearest|bicubic] [THREADS] [QUALITY]\n");
    return 2;
  }
  const double angle = std::atof(argv[3]);
  const std::string mode = argc > 4 ? argv[4] : "bilinear";
  const int32_t threads = argc > 5 ? std::atoi(argv[5]) : 4;
  const int32_t quality = argc > 6 ? std::atoi(argv[6]) : 75;
  IEGlobalSettings()->SetImageProcMaxThreads(threads);
  IEGlobalSettings()->SetDefaultCoresCount(threads);
  TVevozAdIO io;
  if (!io.LoadFromFile(argv[1])) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  TIEBitmap* b = io.IEBitmap();
  b->SetMinFileSize(INT64_MAX);
  const bool exact = angle == double(int64_t(angle)) && int64_t(angle) % 90 == 0;
  if (exact || mode == "nearest")
    _IERotateNearestAny(b, clBlack, nullptr, {}, angle);
  else
    _IERotateInterpolated(b, clBlack, mode == "bicubic" ? ierBicubic : ierBilinear, nullptr, {}, angle);
  io.Params()->SetJPEG_Quality(quality);
  io.SaveToFile(argv[2]);
  return io.Aborting() ? 1 : 0;
}
