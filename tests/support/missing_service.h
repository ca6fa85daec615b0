#pragma once
// A call that needs a service the library was started without: the checked trees stop on the
// failed check, the others raise an internal error naming the service.
#include <gtest/gtest.h>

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
