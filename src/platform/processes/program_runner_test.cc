/*
 * Exercises HostProgramRunner with real children: shell scripts written to a fresh directory, most
 * of which report what they saw in files there. Script writes a child, Run executes it and Slurp
 * reads the report back. Dispositions and the signal mask belong to the whole test process, so a
 * test that changes them first sets up a guard object that puts the dispositions back. Its runner
 * is made after that, because the constructor records what is in force at that moment.
 */
#include "platform/processes/program_runner.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <utility>
#include <vector>

namespace folio {
namespace {

namespace fs = std::filesystem;

class ProgramRunnerTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "runner.XXXXXX").string();
    // mkdtemp writes the chosen name into `pattern` itself, so dir_ is taken from it afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Script(const std::string& name, const std::string& body, bool executable = true) {
    std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of the statement; a script still open for writing
    // could not be executed.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
    return path;
  }
  // A missing file reads as an empty string, so a child that wrote no report shows up as a failed
  // comparison.
  std::string Slurp(const std::string& name) {
    std::ostringstream text;
    text << std::ifstream(dir_ / name).rdbuf();
    return text.str();
  }

  fs::path dir_;
};

// The empty path returns before anything is forked; the other cases come from errno values. A
// plain file used as a directory gives ENOTDIR, so 3; a file without execute permission and a
// directory both give EACCES, so 5; an executable file of no known format gives ENOEXEC, so 11.
TEST_F(ProgramRunnerTest, ErrorsOfStartingAProgram) {
  std::string plain = Script("plain", "exit 0", /*executable=*/false);
  std::string garbage = (dir_ / "garbage").string();
  std::ofstream(garbage) << "\x01\x02 not a program";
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
  for (const Case& c : cases) {
    EXPECT_EQ(runner.Run(c.path, "x"), c.result) << c.path;
    EXPECT_FALSE(runner.last_status()) << c.path;
  }
}

// The child writes its argument count and first argument. Double spaces and `>` arrive unchanged
// because no shell splits the tail, and an empty tail gives a count of 0. Exit status 3 appears
// only in last_status; Run still gives 0.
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
  for (const Case& c : cases) {
    EXPECT_EQ(runner.Run(child, c.tail), 0);
    EXPECT_EQ(Slurp("seen"), c.seen);
    ASSERT_TRUE(runner.last_status());
    EXPECT_TRUE(WIFEXITED(*runner.last_status()));
    EXPECT_EQ(WEXITSTATUS(*runner.last_status()), 3);
  }
}

void OwnHandler(int) {}

// The dispositions of `signals` as they are now, put back when this goes (also when a
// test ends early), so that no test leaves its handlers to the next.
class KeptDispositions {
 public:
  // Reads the dispositions at construction, so it has to be declared before the test's own signal
  // calls.
  explicit KeptDispositions(std::initializer_list<int> signals) {
    for (int sig : signals) {
      struct sigaction now {};
      sigaction(sig, nullptr, &now);
      kept_.emplace_back(sig, now);
    }
  }
  ~KeptDispositions() {
    for (const auto& [sig, action] : kept_) sigaction(sig, &action, nullptr);
  }
  KeptDispositions(const KeptDispositions&) = delete;
  KeptDispositions& operator=(const KeptDispositions&) = delete;

 private:
  std::vector<std::pair<int, struct sigaction>> kept_;
};

bool Ignored(const std::string& status_line, int signal) {
  // "SigIgn:\t0000000000001002": a hexadecimal mask, bit n-1 for signal n.
  unsigned long long mask =
      std::stoull(status_line.substr(status_line.find('\t') + 1), nullptr, 16);
  // For the mask 0x1002, signal 2 shifts it by 1 to 0x801, whose lowest bit is set: ignored.
  // Signal 3 shifts it by 2 to 0x400: not ignored.
  return (mask >> (signal - 1)) & 1;
}

// The script reads both masks from /proc: $PPID is the door, $$ the child's own shell. SIGPIPE
// must be ignored in the child although the door has since reset it, because the runner recorded
// it as ignored when it was made.
TEST_F(ProgramRunnerTest, ChildGetsTheStartupDispositionsWhileTheDoorIgnoresBreaks) {
  const KeptDispositions kept({SIGINT, SIGQUIT, SIGPIPE});

  // At program start SIGINT is at its default and SIGPIPE ignored (as a host may leave it).
  signal(SIGINT, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  auto runner = std::make_unique<HostProgramRunner>();
  // Then the door installs its own break handler and takes SIGPIPE back.
  signal(SIGINT, OwnHandler);
  signal(SIGPIPE, SIG_DFL);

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

  runner.reset();
}

// The runner is made while both signals are at their default, so an exchange that treated them
// like the others would show SIG_DFL here. The handlers are read during the exchange and compared
// after it.
TEST_F(ProgramRunnerTest, DoorKeepsItsOwnTerminationHandlersWhileAChildRuns) {
  const KeptDispositions kept({SIGTERM, SIGHUP});
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  auto runner = std::make_unique<HostProgramRunner>();
  signal(SIGTERM, OwnHandler);
  signal(SIGHUP, OwnHandler);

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
}

int g_door_terminations = 0;
void CountTermination(int) { ++g_door_terminations; }

// The door's own SIGTERM and SIGHUP handlers for a test, put back afterwards.
class TerminationHandlers {
 public:
  // Declared before the runner in each test, so it is destroyed after it: the runner's destructor
  // may still exchange dispositions, and the earlier ones must be put back last.
  TerminationHandlers() {
    struct sigaction action {};
    action.sa_handler = CountTermination;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &term_);
    sigaction(SIGHUP, &action, &hup_);
    g_door_terminations = 0;
  }
  ~TerminationHandlers() {
    sigaction(SIGTERM, &term_, nullptr);
    sigaction(SIGHUP, &hup_, nullptr);
  }

 private:
  struct sigaction term_ {};
  struct sigaction hup_ {};
};

// With a null new set sigprocmask changes nothing and only reports the current mask.
bool Blocked(int sig) {
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, sig) == 1;
}

// The child asks for the end itself (as the host would, with kill), so the request comes
// while the door waits for the child.
TEST_F(ProgramRunnerTest, ARequestToEndIsPassedOnToTheChildAndWhatItStarted) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TerminationHandlers handlers;
    HostProgramRunner runner;
    // The child records its background sleep, signals the door and then waits. A trapped signal
    // interrupts the shell's `wait` at once, so the trap writes `ended` as soon as the request is
    // passed on, not after 30 seconds.
    std::string child = Script("child",
                               "d=$(dirname \"$0\")\n"
                               "trap 'echo ended > \"$d/ended\"; exit 0' TERM HUP\n"
                               "sleep 30 &\n"
                               "echo $! > \"$d/grandchild\"\n"
                               "kill -" +
                                   std::to_string(sig) +
                                   " $PPID\n"
                                   "wait");
    runner.ExchangeSignals();
    EXPECT_EQ(runner.Run(child, ""), 0);
    EXPECT_EQ(runner.end_request(), sig);
    runner.ExchangeSignals();
    EXPECT_EQ(Slurp("ended"), "ended\n") << "the child had the signal";
    EXPECT_EQ(g_door_terminations, 0) << "the request is the runner's, not the handler's";
    EXPECT_FALSE(Blocked(sig));
    // The grandchild was sent SIGKILL; it ends within moments (its pidfd becomes readable),
    // not after its 30 seconds.
    int grandchild = static_cast<int>(syscall(SYS_pidfd_open, std::stoi(Slurp("grandchild")), 0));
    if (grandchild >= 0) {
      pollfd gone{grandchild, POLLIN, 0};
      EXPECT_EQ(poll(&gone, 1, 10'000), 1) << "what the child started lives on";
      close(grandchild);
    }
    // Both rounds share the directory: a file left from SIGTERM would let the SIGHUP round pass
    // without its trap having run.
    fs::remove(dir_ / "ended");
  }
}

TEST_F(ProgramRunnerTest, AChildThatStaysAfterTheRequestIsKilledAfterTheGrace) {
  TerminationHandlers handlers;
  HostProgramRunner runner;
  // An ignored signal stays ignored across exec, so the sleep does not end on SIGTERM either.
  // Because of `exec` the sleep is the child itself, and the wait status shows directly how it was
  // killed.
  std::string child = Script("child",
                             "trap '' TERM\n"
                             "kill -TERM $PPID\n"
                             "exec sleep 30");
  runner.ExchangeSignals();
  EXPECT_EQ(runner.Run(child, ""), 0);
  runner.ExchangeSignals();
  EXPECT_EQ(runner.end_request(), SIGTERM);
  ASSERT_TRUE(runner.last_status());
  EXPECT_TRUE(WIFSIGNALED(*runner.last_status()));
  EXPECT_EQ(WTERMSIG(*runner.last_status()), SIGKILL);
}

TEST_F(ProgramRunnerTest, WithoutARequestTheChildRunsToItsEndAndNothingIsHeldBack) {
  TerminationHandlers handlers;
  HostProgramRunner runner;
  runner.ExchangeSignals();
  EXPECT_TRUE(Blocked(SIGTERM)) << "held back for the runner while the child runs";
  EXPECT_EQ(runner.Run(Script("child", "exit 4"), ""), 0);
  EXPECT_EQ(runner.end_request(), 0);
  // A request between runs is the door's own once the dispositions are back.
  raise(SIGTERM);
  EXPECT_EQ(g_door_terminations, 0);
  // The raised SIGTERM is still pending because it is blocked. Unblocking delivers it before the
  // call returns, so the count is already 1 at the next check.
  runner.ExchangeSignals();
  EXPECT_EQ(g_door_terminations, 1);
  EXPECT_FALSE(Blocked(SIGTERM));
}

TEST_F(ProgramRunnerTest, TheChildsErrorsGoToTheErrorOutputNeverThroughALink) {
  HostProgramRunner runner;
  std::string child = Script("child", "echo out; echo oops >&2");
  std::string null_file = (dir_ / "NULL").string();
  std::ofstream(null_file) << "before\n";
  runner.set_error_output(null_file);
  EXPECT_EQ(runner.Run(child, ""), 0);
  // Only standard error is redirected: the child's `out` must not appear in the file.
  EXPECT_EQ(Slurp("NULL"), "before\noops\n") << "appended";

  fs::remove(null_file);
  std::ofstream(dir_ / "USERFILE.DAT") << "records";
  fs::create_symlink(dir_ / "USERFILE.DAT", null_file);
  // The name is now a link, so opening it with O_NOFOLLOW fails. The run goes on with the door's
  // standard error, and the link's target keeps its contents.
  EXPECT_EQ(runner.Run(child, ""), 0);
  EXPECT_EQ(Slurp("USERFILE.DAT"), "records");
}

TEST_F(ProgramRunnerTest, TheCallersStandardDescriptorsAreTheNullDeviceInTheChild) {
  // Standard input is made a pipe for the test, standing in for the caller's line.
  int line[2];
  ASSERT_EQ(pipe(line), 0);
  const int saved_in = dup(STDIN_FILENO);
  dup2(line[0], STDIN_FILENO);
  HostProgramRunner runner;
  std::string report = (dir_ / "fds").string();
  std::string child = Script("child", "readlink /proc/$$/fd/0 /proc/$$/fd/2 > " + report);
  runner.set_caller_descriptors({0, 2, 7});
  EXPECT_EQ(runner.Run(child, ""), 0);
  // Read before the second run, whose redirection overwrites the report.
  std::string with_caller = Slurp("fds");
  runner.set_caller_descriptors({});
  EXPECT_EQ(runner.Run(child, ""), 0);
  std::string without = Slurp("fds");
  dup2(saved_in, STDIN_FILENO);
  close(saved_in);
  close(line[0]);
  close(line[1]);
  EXPECT_EQ(with_caller, "/dev/null\n/dev/null\n");
  // Tests for a prefix, since the link text of a pipe ends in a number that varies. The second
  // line, standard error, depends on how the tests were started and is not checked.
  EXPECT_EQ(without.rfind("pipe:", 0), 0u) << without;
}

int g_door_stops = 0;
void CountStop(int) { ++g_door_stops; }

TEST_F(ProgramRunnerTest, AChildStoppedAtTheTerminalStopsTheDoorAndGoesOnWithIt) {
  // The door's stop is counted by a handler here instead of stopping the test.
  const KeptDispositions kept({SIGTSTP});
  struct sigaction count {};
  count.sa_handler = CountStop;
  sigemptyset(&count.sa_mask);
  sigaction(SIGTSTP, &count, nullptr);
  g_door_stops = 0;
  {
    // Made after CountStop is installed: during a run the door has the SIGTSTP disposition
    // recorded here, and the default one would stop the test process itself.
    HostProgramRunner runner;
    std::string child = Script("child",
                               "kill -TSTP $$\n"
                               "echo resumed > \"$(dirname \"$0\")/after\"");
    runner.ExchangeSignals();
    // The handler returns instead of stopping the process, so the runner goes straight on to
    // continue the child and Run comes back with its normal end.
    EXPECT_EQ(runner.Run(child, ""), 0);
    runner.ExchangeSignals();
    EXPECT_EQ(g_door_stops, 1);
    EXPECT_EQ(Slurp("after"), "resumed\n") << "the child was continued";
    ASSERT_TRUE(runner.last_status());
    EXPECT_TRUE(WIFEXITED(*runner.last_status()));
  }
}

}  // namespace
}  // namespace folio
