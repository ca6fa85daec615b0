// The libFuzzer glue of every target: one executable, pixmora_fuzz, whose links fuzz_<name> name the
// entry they run (see entry_points.cpp); IEFUZZ_TARGET, where defined, names it instead.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "entry_points.h"

namespace {
TIEFuzzEntry gEntry = nullptr;

// The entry a program name stands for: fuzz_png (or /path/fuzz_png) is "png".
std::string TargetOf(const char* Program) {
#ifdef IEFUZZ_TARGET
  (void)Program;
  return IEFUZZ_TARGET;
#else
  std::string name = Program ? Program : "";
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.rfind("fuzz_", 0) == 0) name.erase(0, 5);
  return name;
#endif
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
  IEFuzzSetUp();
  const std::string target = TargetOf(Argc && *Argc > 0 ? (*Argv)[0] : nullptr);
  gEntry = IEFuzzFind(target);
  if (!gEntry) {
    std::fprintf(stderr, "unknown fuzz target '%s': run it through its link fuzz_<name>\n", target.c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  gEntry(Data, Size);
  return 0;
}
