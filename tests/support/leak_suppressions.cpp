// What the leak check leaves out in a test executable (a process has one such list): the outside
// libraries' leaks of fuzz/lsan.supp, which the fuzz entries are built with too, and those of the
// test folder's own lsan.supp. Made into one string by CMakeLists.txt (lsan_suppressions.h), so a
// whole executable run as one process sees what its one-suite runs see.
#include "lsan_suppressions.h"

extern "C" const char* __lsan_default_suppressions() {
  return kIELsanSuppressions;
}
