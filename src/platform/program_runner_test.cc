/*
 * Runs HostProgramRunner against real children, shell scripts that the fixture writes into a fresh
 * temporary directory and that leave what they saw in files beside themselves. Run returns only
 * after the child has ended, so a test can read those files right away. Signal dispositions belong
 * to the whole test process, so the signal tests save them first and put them back last.
 */
#include "platform/program_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace folio {
namespace {

namespace fs = std::filesystem;

class ProgramRunnerTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "runner.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Script(const std::string& name, const std::string& body, bool executable = true) {
    std::string path = (dir_ / name).string();
    // The temporary stream is closed at the end of this statement; a script still open for writing
    // could not be executed (ETXTBSY).
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
    return path;
  }
  std::string Slurp(const std::string& name) {
    std::ostringstream text;
    text << std::ifstream(dir_ / name).rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(ProgramRunnerTest, ErrorsOfStartingAProgram) {
  std::string plain = Script("plain", "exit 0", /*executable=*/false);
  std::string garbage = (dir_ / "garbage").string();
  std::ofstream(garbage) << "\x01\x02 not a program";
  // Executable, so that execv gets past the permission check and fails on the contents with
  // ENOEXEC.
  fs::permissions(garbage, fs::perms::owner_all);
  struct Case {
    std::string path;
    int result;
  } cases[] = {{"", kDosFileNotFound},
               {(dir_ / "missing").string(), kDosFileNotFound},
               {plain + "/below", kDosPathNotFound},
               {plain, kDosAccessDenied},
               {dir_.string(), kDosAccessDenied},
               {garbage, kDosBadFormat}};
  HostProgramRunner runner;
  // The empty path returns before the fork; the others fail in execv, whose errno comes back
  // through a pipe. Neither way leaves a last status.
  for (const Case& c : cases) {
    EXPECT_EQ(runner.Run(c.path, "x"), c.result) << c.path;
    EXPECT_FALSE(runner.last_status()) << c.path;
  }
}

TEST_F(ProgramRunnerTest, HandsTheTailOverAsOneArgumentAndIgnoresTheExitStatus) {
  std::string child =
      Script("child", "printf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/seen\"; exit 3");
  HostProgramRunner runner;
  struct Case {
    std::string tail;
    std::string seen;
  } cases[] = {{"/C PKZIP -a X.ZIP  MASTER.1 > NULL", "1|/C PKZIP -a X.ZIP  MASTER.1 > NULL"},
               {" leading and trailing ", "1| leading and trailing "},
               {"", "0|"}};
  // An empty tail gives the child no argument at all, so $# is 0 and the script writes "0|".
  for (const Case& c : cases) {
    EXPECT_EQ(runner.Run(child, c.tail), 0);
    EXPECT_EQ(Slurp("seen"), c.seen);
    ASSERT_TRUE(runner.last_status());
    EXPECT_TRUE(WIFEXITED(*runner.last_status()));
    EXPECT_EQ(WEXITSTATUS(*runner.last_status()), 3);
  }
}

void OwnHandler(int) {}

bool Ignored(const std::string& status_line, int signal) {
  // "SigIgn:\t0000000000001002": a hexadecimal mask, bit n-1 for signal n.
  unsigned long long mask =
      std::stoull(status_line.substr(status_line.find('\t') + 1), nullptr, 16);
  // With the mask 0x1002, signal 2 (SIGINT) shifts by 1 and signal 13 (SIGPIPE) by 12, both giving
  // 1; signal 3 (SIGQUIT) shifts by 2 and gives 0.
  return (mask >> (signal - 1)) & 1;
}

TEST_F(ProgramRunnerTest, ChildGetsTheStartupDispositionsWhileTheDoorIgnoresBreaks) {
  struct sigaction before_int {
  }, before_quit{}, before_pipe{};
  sigaction(SIGINT, nullptr, &before_int);
  sigaction(SIGQUIT, nullptr, &before_quit);
  sigaction(SIGPIPE, nullptr, &before_pipe);

  // At program start SIGINT is at its default and SIGPIPE ignored (as a host may leave it).
  signal(SIGINT, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  // The constructor records SIGINT as default and SIGPIPE as ignored; made after the next two
  // calls, it would record the door's settings instead.
  auto runner = std::make_unique<HostProgramRunner>();
  // Then the door installs its own break handler and takes SIGPIPE back.
  signal(SIGINT, OwnHandler);
  signal(SIGPIPE, SIG_DFL);

  // $PPID is this test process, since Run forks the child directly, and $$ is the child's own
  // shell.
  std::string child = Script("child",
                             "d=$(dirname \"$0\")\n"
                             "grep SigIgn /proc/$PPID/status > \"$d/door\"\n"
                             "grep SigIgn /proc/$$/status > \"$d/child\"");
  runner->ExchangeSignals();
  EXPECT_EQ(runner->Run(child, ""), 0);
  runner->ExchangeSignals();

  std::string door = Slurp("door");
  std::string own = Slurp("child");
  ASSERT_FALSE(door.empty());
  ASSERT_FALSE(own.empty());
  EXPECT_TRUE(Ignored(door, SIGINT));
  EXPECT_TRUE(Ignored(door, SIGQUIT));
  EXPECT_FALSE(Ignored(own, SIGINT));
  EXPECT_FALSE(Ignored(own, SIGQUIT));
  EXPECT_TRUE(Ignored(own, SIGPIPE));

  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &OwnHandler);
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);

  // The runner goes before the restoring: its destructor switches back an exchange still open,
  // which would overwrite dispositions restored earlier.
  runner.reset();
  sigaction(SIGINT, &before_int, nullptr);
  sigaction(SIGQUIT, &before_quit, nullptr);
  sigaction(SIGPIPE, &before_pipe, nullptr);
}

TEST_F(ProgramRunnerTest, DoorKeepsItsOwnTerminationHandlersWhileAChildRuns) {
  struct sigaction before_term {
  }, before_hup{};
  sigaction(SIGTERM, nullptr, &before_term);
  sigaction(SIGHUP, nullptr, &before_hup);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  auto runner = std::make_unique<HostProgramRunner>();
  signal(SIGTERM, OwnHandler);
  signal(SIGHUP, OwnHandler);

  // No child is started here: the dispositions are read between the two exchanges, where a runner
  // that installed the startup set would show SIG_DFL.
  runner->ExchangeSignals();
  struct sigaction term {
  }, hup{};
  sigaction(SIGTERM, nullptr, &term);
  sigaction(SIGHUP, nullptr, &hup);
  runner->ExchangeSignals();
  EXPECT_EQ(term.sa_handler, &OwnHandler);
  EXPECT_EQ(hup.sa_handler, &OwnHandler);
  sigaction(SIGTERM, nullptr, &term);
  EXPECT_EQ(term.sa_handler, &OwnHandler);

  runner.reset();
  sigaction(SIGTERM, &before_term, nullptr);
  sigaction(SIGHUP, &before_hup, nullptr);
}

}  // namespace
}  // namespace folio
