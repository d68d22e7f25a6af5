/*
 * Checks the lookup against the real process environment, using a variable of its own that it
 * unsets again.
 */
#include "platform/runtime/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace folio {
namespace {

TEST(EnvironmentTest, ProcessEnvironmentTellsEmptyFromUnset) {
  EnvironmentLookup env = ProcessEnvironment();
  ASSERT_EQ(setenv("FOLIO_ENVIRONMENT_TEST", "C:\\BBS", 1), 0);
  EXPECT_EQ(env("FOLIO_ENVIRONMENT_TEST"), "C:\\BBS");
  // One lookup object serves all three states, as it reads the environment at each call.
  ASSERT_EQ(setenv("FOLIO_ENVIRONMENT_TEST", "", 1), 0);
  EXPECT_EQ(env("FOLIO_ENVIRONMENT_TEST"), "");
  ASSERT_EQ(unsetenv("FOLIO_ENVIRONMENT_TEST"), 0);
  EXPECT_EQ(env("FOLIO_ENVIRONMENT_TEST"), std::nullopt);
}

}  // namespace
}  // namespace folio
