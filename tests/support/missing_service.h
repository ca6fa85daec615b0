#pragma once
// A call that needs a service the library was started without: the checked trees stop on the
// failed check, the others raise an internal error naming the service. A dialog only the program
// provides is no such service: without it the call raises EIENotAvailable naming the dialog.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/assert.h"
#include "platform/rtl/errors.h"

#if IE_CHECKS_ENABLED
#define PIXTEST_EXPECT_MISSING_SERVICE(Statement, Name)                                                      \
  do {                                                                                                       \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                                          \
    EXPECT_DEATH(Statement, std::string("check failed: service ") + (Name) + " provided at start-up");       \
  } while (0)
#else
#define PIXTEST_EXPECT_MISSING_SERVICE(Statement, Name)                                                      \
  do {                                                                                                       \
    try {                                                                                                    \
      Statement;                                                                                             \
      ADD_FAILURE() << "no error";                                                                           \
    } catch (const EIEException& E) {                                                                        \
      EXPECT_EQ(std::string(E.what()),                                                                       \
                std::string("Internal error: service ") + (Name) + " was not provided at start-up");         \
    }                                                                                                        \
  } while (0)
#endif

namespace pixtest {

// Call raises EIENotAvailable saying that Dialog ("The effects dialog") is not available and naming
// the Member of Record (the component services unless said otherwise) that provides it.
inline void ExpectProgramDialogMissing(const std::function<void()>& Call, const std::string& Dialog,
                                       const std::string& Member,
                                       const std::string& Record = "the component services") {
  try {
    Call();
    ADD_FAILURE() << "no error";
  } catch (const EIENotAvailable& E) {
    EXPECT_EQ(std::string(E.what()),
              Dialog + " is not available: the program provides none (" + Member + " of " + Record + ")");
  }
}

} // namespace pixtest
