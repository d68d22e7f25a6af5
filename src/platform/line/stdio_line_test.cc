// The caller's line on the door's standard input and output, and lines that stop
// draining: which descriptors belong to the caller, the pipe pair, and the end of a run
// while output waits for a caller who no longer reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/console_devices/console_factory.h"
#include "platform/line/fossil_drivers.h"
#include "platform/line/line_port.h"

namespace folio {
namespace {

constexpr uint8_t kCom1 = 0;

EnvironmentLookup Lookup(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

bool HasCarrier(FossilDriver& driver, uint8_t port) {
  return (driver.Status(port) & FossilDriver::kCarrierDetect) != 0;
}

// Runs `body` in a child process and returns what it wrote to the given descriptor; the
// child may rearrange its own standard descriptors freely.
std::string InChild(const std::function<std::string()>& body) {
  int result[2];
  if (pipe(result) != 0) return "pipe failed";
  pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    std::string answer = body();
    ssize_t ignored = write(result[1], answer.data(), answer.size());
    (void)ignored;
    _exit(0);
  }
  close(result[1]);
  std::string answer;
  char buffer[256];
  ssize_t n;
  while ((n = read(result[0], buffer, sizeof buffer)) > 0) answer.append(buffer, n);
  close(result[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return answer;
}

std::string Joined(const std::vector<int>& fds) {
  std::string text;
  for (int fd : fds) text += std::to_string(fd);
  return text;
}

// ---- Which standard descriptors are the caller's ----

struct StandardCase {
  const char* name;
  const char* setting;  // FOSSIL_COM2's value; "%d" becomes the extra descriptor
  enum class Layout { kSocketOnAll, kSocketInOutPipeErr, kPipePair, kPipePairErrOnOut } layout;
  std::string expected;
};

class CallerStandardDescriptorsTest : public testing::TestWithParam<StandardCase> {};

TEST_P(CallerStandardDescriptorsTest, FindsTheCallersDescriptors) {
  const StandardCase& c = GetParam();
  std::string got = InChild([&c] {
    int line[2], in[2], out[2], err[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, line) != 0 || pipe(in) != 0 || pipe(out) != 0 ||
        pipe(err) != 0) {
      return std::string("setup failed");
    }
    using Layout = StandardCase::Layout;
    switch (c.layout) {
      case Layout::kSocketOnAll:
        dup2(line[0], 0), dup2(line[0], 1), dup2(line[0], 2);
        break;
      case Layout::kSocketInOutPipeErr:
        dup2(line[0], 0), dup2(line[0], 1), dup2(err[1], 2);
        break;
      case Layout::kPipePair:
        dup2(in[0], 0), dup2(out[1], 1), dup2(err[1], 2);
        break;
      case Layout::kPipePairErrOnOut:
        dup2(in[0], 0), dup2(out[1], 1), dup2(out[1], 2);
        break;
    }
    int extra = dup(0);  // a second descriptor for the same line
    std::string setting = c.setting;
    if (size_t at = setting.find("%d"); at != std::string::npos) {
      setting.replace(at, 2, std::to_string(extra));
    }
    return Joined(CallerStandardDescriptors(Lookup({{"FOSSIL_COM2", setting}})));
  });
  EXPECT_EQ(got, c.expected) << c.name;
}

using Layout = StandardCase::Layout;
INSTANTIATE_TEST_SUITE_P(
    Lines, CallerStandardDescriptorsTest,
    testing::Values(StandardCase{"inetd", "fd:0", Layout::kSocketOnAll, "012"},
                    StandardCase{"stdio", "stdio,telnet", Layout::kSocketOnAll, "012"},
                    StandardCase{"log", "fd:0", Layout::kSocketInOutPipeErr, "01"},
                    StandardCase{"dup", "fd:%d", Layout::kSocketInOutPipeErr, "01"},
                    StandardCase{"pipes", "fd:0", Layout::kPipePair, "01"},
                    StandardCase{"pipes2", "stdio", Layout::kPipePairErrOnOut, "012"},
                    StandardCase{"other", "idle", Layout::kSocketOnAll, ""},
                    StandardCase{"bad", "fd:x", Layout::kSocketOnAll, ""}),
    [](const testing::TestParamInfo<StandardCase>& info) { return std::string(info.param.name); });

// A terminal named as a device is the caller's when it is the door's own terminal.
TEST(CallerStandardDescriptorsTest, TheDoorsOwnTerminalNamedAsADevice) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string name = ttyname(slave);
  std::string got = InChild([&] {
    dup2(slave, 0), dup2(slave, 1);
    return Joined(CallerStandardDescriptors(Lookup({{"FOSSIL_COM1", name}})));
  });
  EXPECT_EQ(got.substr(0, 2), "01");
  close(master);
  close(slave);
}

// With the caller on standard input and output the console is headless, even on a
// terminal; without, a terminal on standard output is the local screen.
TEST(ConsoleFactoryTest, TheCallersTerminalIsNeverTheLocalConsole) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int flags = fcntl(master, F_GETFL);
  fcntl(master, F_SETFL, flags | O_NONBLOCK);  // the drawn picture is not read
  for (bool callers : {true, false}) {
    std::string got = InChild([&] {
      dup2(slave, 0), dup2(slave, 1);
      IdleGate gate;
      std::vector<int> caller_fds = callers ? std::vector<int>{0, 1} : std::vector<int>{};
      return std::string(MakeConsoleDevice(gate, ProcessEnvironment(), caller_fds)->Shown()
                             ? "shown"
                             : "headless");
    });
    EXPECT_EQ(got, callers ? "headless" : "shown");
  }
  close(master);
  close(slave);
}

// ---- The pipe pair ----

class PipePairTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(keys_), 0);
    ASSERT_EQ(pipe(screen_), 0);
    port_ = std::make_unique<LinePort>(
        keys_[0], gate_,
        LinePort::Options{.kind = LinePort::KindOf(keys_[0]), .out_fd = screen_[1]});
    port_->Initialise();
  }
  void TearDown() override {
    port_.reset();
    for (int fd : {keys_[0], keys_[1], screen_[0], screen_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  bool Carrier() { return (port_->Status() & FossilDriver::kCarrierDetect) != 0; }

  IdleGate gate_;
  int keys_[2] = {-1, -1};    // the caller types into [1]; the door reads [0]
  int screen_[2] = {-1, -1};  // the door writes [1]; the caller reads [0]
  std::unique_ptr<LinePort> port_;
};

TEST_F(PipePairTest, CarriesBytesBothWays) {
  for (char c : std::string("hello")) port_->Transmit(static_cast<uint8_t>(c));
  port_->Flush();
  char got[5] = {};
  ASSERT_EQ(read(screen_[0], got, 5), 5);
  EXPECT_EQ(std::string(got, 5), "hello");
  ASSERT_EQ(write(keys_[1], "k", 1), 1);
  uint16_t waiting = 0xFFFF;
  for (int i = 0; i < 1000 && waiting == 0xFFFF; ++i) waiting = port_->Peek();
  EXPECT_EQ(waiting, 'k');
  EXPECT_EQ(port_->Receive(), 'k');
  EXPECT_TRUE(Carrier());
}

// The caller's side closing its output: the last keys are still read, then no carrier.
TEST_F(PipePairTest, EndOfTheInputIsALostCarrier) {
  ASSERT_EQ(write(keys_[1], "q", 1), 1);
  close(keys_[1]);
  keys_[1] = -1;
  EXPECT_EQ(port_->Peek(), 'q');
  EXPECT_EQ(port_->Receive(), 'q');
  port_->Flush();
  EXPECT_FALSE(Carrier());
}

// Nobody reads the output any more: no carrier, and no SIGPIPE ends the process.
TEST_F(PipePairTest, AReaderGoneIsALostCarrier) {
  close(screen_[0]);
  screen_[0] = -1;
  port_->Flush();
  EXPECT_FALSE(Carrier());
  for (int i = 0; i < 100000; ++i) port_->Transmit('z');
  port_->Flush();
  EXPECT_FALSE(Carrier());
}

// ---- A line that stops draining ----

volatile sig_atomic_t g_end_requested = 0;

enum class LineKind { kSocket, kPipePair, kTerminal };

class StalledLineTest : public testing::TestWithParam<LineKind> {
 protected:
  void SetUp() override {
    switch (GetParam()) {
      case LineKind::kSocket:
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
        in_ = out_ = pair_[0];
        break;
      case LineKind::kPipePair:
        ASSERT_EQ(pipe(keys_), 0);
        ASSERT_EQ(pipe(screen_), 0);
        in_ = keys_[0];
        out_ = screen_[1];
        break;
      case LineKind::kTerminal:
        ASSERT_EQ(openpty(&pair_[1], &pair_[0], nullptr, nullptr, nullptr), 0);
        in_ = out_ = pair_[0];
        break;
    }
    struct sigaction action {};
    action.sa_handler = [](int) { g_end_requested = 1; };
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous_), 0);
    g_end_requested = 0;
    gate_.SetBreakCheck([] { return g_end_requested != 0; });
  }
  void TearDown() override {
    sigaction(SIGALRM, &previous_, nullptr);
    for (int fd : {pair_[0], pair_[1], keys_[0], keys_[1], screen_[0], screen_[1]}) {
      if (fd >= 0) close(fd);
    }
  }

  int pair_[2] = {-1, -1};
  int keys_[2] = {-1, -1};
  int screen_[2] = {-1, -1};
  int in_ = -1;
  int out_ = -1;
  IdleGate gate_;
  struct sigaction previous_ {};
};

// The caller never reads: output fills the line and waits. A request to end the run
// (here a signal whose handler the gate's check reports) gives the wait up for good; the
// carrier stays, and nothing written later waits again. Without that this test would not
// end. The host's descriptor is left as it was (not switched to non-blocking).
TEST_P(StalledLineTest, ARequestToEndGivesTheWaitUp) {
  const int flags_before = fcntl(out_, F_GETFL);
  {
    LinePort port(in_, gate_, {.kind = LinePort::KindOf(in_), .out_fd = out_ == in_ ? -1 : out_});
    port.Initialise();
    itimerval timer{};
    timer.it_value.tv_usec = 200 * 1000;  // once the line's buffers are full
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
    const size_t limit = size_t{64} << 20;  // far beyond what any of these lines buffers
    for (size_t sent = 0; sent < limit; ++sent) port.Transmit('x');
    port.Flush();
    EXPECT_EQ(g_end_requested, 1);
    EXPECT_NE(port.Status() & FossilDriver::kCarrierDetect, 0);
  }
  EXPECT_EQ(fcntl(out_, F_GETFL), flags_before);
}

// A request that waits already when the line fills is not waited past either.
TEST_P(StalledLineTest, ARequestBeforeTheLineFillsIsSeenToo) {
  LinePort port(in_, gate_, {.kind = LinePort::KindOf(in_), .out_fd = out_ == in_ ? -1 : out_});
  port.Initialise();
  g_end_requested = 1;
  for (size_t sent = 0; sent < (size_t{64} << 20); ++sent) port.Transmit('x');
  port.Flush();
  EXPECT_NE(port.Status() & FossilDriver::kCarrierDetect, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, StalledLineTest,
                         testing::Values(LineKind::kSocket, LineKind::kPipePair,
                                         LineKind::kTerminal),
                         [](const testing::TestParamInfo<LineKind>& info) {
                           switch (info.param) {
                             case LineKind::kSocket:
                               return std::string("Socket");
                             case LineKind::kPipePair:
                               return std::string("PipePair");
                             case LineKind::kTerminal:
                               return std::string("Terminal");
                           }
                           return std::string();
                         });

// Through the driver: `fd:0` on a pipe opened for reading pairs with standard output.
TEST(StandardLineTest, FdZeroOnAPipePairsWithStandardOutput) {
  std::string got = InChild([] {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return std::string("setup failed");
    dup2(in[0], 0), dup2(out[1], 1);
    close(out[1]);
    IdleGate gate;
    std::string answer;
    for (const char* setting : {"fd:0", "stdio"}) {
      {
        EnvironmentFossilDriver driver(Lookup({{"FOSSIL_COM1", setting}}), gate);
        if (driver.Initialise(kCom1) != FossilDriver::kDriverPresent) return std::string("none");
        for (char c : std::string("ab")) driver.Transmit(kCom1, static_cast<uint8_t>(c));
        driver.Flush();
        char seen[2] = {};
        if (read(out[0], seen, 2) != 2) return std::string("nothing written");
        answer += std::string(seen, 2);
        answer += HasCarrier(driver, kCom1) ? "+" : "-";
      }
      // The driver's end resets the caller's colours and puts the cursor below the picture.
      char reset[10] = {};
      if (read(out[0], reset, 10) != 10 || std::string(reset, 10) != "\x1B[0m\x1B[2;1H") {
        return std::string("no reset");
      }
    }
    close(in[1]);  // the caller hangs up
    EnvironmentFossilDriver driver(Lookup({{"FOSSIL_COM1", "stdio"}}), gate);
    driver.Initialise(kCom1);
    driver.Flush();
    answer += HasCarrier(driver, kCom1) ? "+" : "-";
    return answer;
  });
  EXPECT_EQ(got, "ab+ab+-");
}

}  // namespace
}  // namespace folio
