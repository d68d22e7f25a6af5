/*
 * Runs the log against real pipes: one whose reader collects the exact bytes, and one whose reader
 * is gone, tried in a child process so that a fatal signal shows in its wait status.
 */
#include "platform/host_files/host_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace folio {
namespace {

TEST(HostLogTest, WritesWholeLinesAndNothingWithoutALog) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  HostLog(ends[1]).Line("folioscope: exit code 5: User Dropped Carrier");
  HostLog none(-1);
  EXPECT_FALSE(none.enabled());
  none.Line("dropped");
  close(ends[1]);
  char buffer[128];
  ssize_t n = read(ends[0], buffer, sizeof buffer);
  // A failed read returns -1, which must not become a string length.
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "folioscope: exit code 5: User Dropped Carrier\n");
  close(ends[0]);
}

// Nobody reads the log any more: the write fails quietly, and no SIGPIPE ends the process.
TEST(HostLogTest, ALogWithoutAReaderDoesNotEndTheProcess) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An ignored SIGPIPE would be inherited across fork and hide the failure tested for.
    signal(SIGPIPE, SIG_DFL);
    int ends[2];
    if (pipe(ends) != 0) _exit(2);
    close(ends[0]);
    HostLog(ends[1]).Line("lost");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace
}  // namespace folio
