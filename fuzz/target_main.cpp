// The libFuzzer glue of one target; IEFUZZ_TARGET names its entry (see entry_points.cpp).
#include <cstdio>
#include <cstdlib>

#include "entry_points.h"

namespace {
TIEFuzzEntry gEntry = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  IEFuzzSetUp();
  gEntry = IEFuzzFind(IEFUZZ_TARGET);
  if (!gEntry) {
    std::fprintf(stderr, "unknown fuzz target %s\n", IEFUZZ_TARGET);
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  gEntry(Data, Size);
  return 0;
}
