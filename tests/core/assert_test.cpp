// IE_ASSERT: silent when its condition holds, and a failed one names the place and the condition
// before it aborts. A tree built without the checks (NDEBUG, no sanitizer) skips these.
#include <gtest/gtest.h>

#include "core/assert.h"

namespace {

TEST(Assert, APassingCheckEvaluatesItsConditionOnce) {
  if (!IE_CHECKS_ENABLED) GTEST_SKIP() << "checks are compiled away in this tree";
  int calls = 0;
  IE_ASSERT(++calls == 1);
  EXPECT_EQ(calls, 1);
}

TEST(AssertDeathTest, AFailedCheckPrintsFileLineAndConditionAndAborts) {
  if (!IE_CHECKS_ENABLED) GTEST_SKIP() << "checks are compiled away in this tree";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int row = 7, height = 5;
  EXPECT_DEATH(IE_ASSERT(row < height), "assert_test\\.cpp:[0-9]+: check failed: row < height");
}

} // namespace
