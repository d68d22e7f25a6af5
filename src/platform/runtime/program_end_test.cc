/*
 * Checks the code and message of thrown I/O errors, and that exit hooks run in reverse order of
 * registration and are used up by one run.
 */
#include "platform/runtime/program_end.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace folio {
namespace {

TEST(ProgramEndTest, IoErrorCodes) {
  struct Case {
    int errno_value;
    bool writing;
    int code;
  } cases[] = {{0, false, 100}, {0, true, 101}, {ENOSPC, true, ENOSPC}, {EACCES, false, EACCES}};
  for (const Case& c : cases) {
    try {
      ThrowIoError(c.errno_value, c.writing, "MASTER.1");
      FAIL() << "did not throw";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_TRUE(e.run_hooks());
      EXPECT_NE(e.message().find("MASTER.1"), std::string::npos);
      // rfind limited to position 0 matches only at the start, so this tests the prefix.
      EXPECT_EQ(e.message().rfind("Run-time error " + std::to_string(c.code), 0), 0u);
    }
  }
}

TEST(ProgramEndTest, HooksRunHeadFirstAndOnce) {
  ExitHooks hooks;
  std::string order;
  hooks.PushFront([&] { order += "b"; });
  hooks.PushFront([&] { order += "a"; });
  hooks.Run();
  // The first run emptied the chain, so this one must add nothing.
  hooks.Run();
  EXPECT_EQ(order, "ab");
}

}  // namespace
}  // namespace folio
