#include "platform/console_devices/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/console_devices/console_device_test_support.h"
#include "platform/console_devices/frame_renderer.h"

namespace folio {
namespace {

// ---- The backend on a pseudo-terminal ----

class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave_, 0);
  }
  ~Pty() {
    close(slave_);
    close(master_);
  }
  int slave() const { return slave_; }
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  /// Everything the terminal was sent so far (waits briefly for it to arrive).
  std::string Output() {
    std::string out;
    char buffer[4096];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, out.empty() ? 2000 : 50) > 0) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  bool Echoing() {
    termios mode;
    tcgetattr(slave_, &mode);
    return (mode.c_lflag & ECHO) != 0 && (mode.c_lflag & ICANON) != 0;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

using device_test::BreakSoon;
using device_test::DeviceScreen;
using device_test::ReadKeySoon;

constexpr std::string_view kRestored = "\x1b[0m\x1b[?7h\x1b[?25h";

TEST(TerminalConsoleTest, DrawsKeysAndRestoresOnAPty) {
  Pty pty;
  ASSERT_TRUE(pty.Echoing());
  IdleGate gate;
  {
    TerminalConsole device(gate, pty.slave(), pty.slave());
    EXPECT_FALSE(pty.Echoing());
    std::string start = pty.Output();
    EXPECT_NE(start.find("\x1b[?7l"), std::string::npos);
    EXPECT_NE(start.find("\x1b[0;37;40m\x1b[H\x1b[2J"), std::string::npos);
    EXPECT_EQ(start.find("\x1b[?1049h"), std::string::npos);  // normal screen

    DeviceScreen screen(device);
    EXPECT_EQ(screen.at(screen.x(), screen.y()).attr, 0x07);
    device.HideCursor();
    screen.MoveTo(3, 2);
    screen.Write("\xC9\xCD\x01", 0x1F);
    screen.Flush();
    std::string frame = pty.Output();
    EXPECT_EQ(frame, "\x1b[?25l\x1b[2;3H\x1b[0;97;44m\u2554\u2550\u263A");

    pty.Type("\x1b[Bq");
    EXPECT_EQ(ReadKeySoon(device), 0);
    EXPECT_EQ(ReadKeySoon(device), 80);
    EXPECT_EQ(ReadKeySoon(device), 'q');

    pty.Type("\x03");
    bool broke = false;
    for (int i = 0; i < 2000 && !broke; ++i) {
      device.KeyPressed();
      broke = device.TakeBreak();
    }
    EXPECT_TRUE(broke);
    EXPECT_FALSE(device.TakeBreak());

    kill(getpid(), SIGINT);  // caught while the console lives
    EXPECT_TRUE(device.TakeBreak());
    EXPECT_FALSE(device.TakeBreak());

    screen.Write("end", 0x07);
  }
  EXPECT_TRUE(pty.Echoing());
  std::string end = pty.Output();
  EXPECT_NE(end.find("end"), std::string::npos);  // drawn before the modes go back
  EXPECT_TRUE(end.ends_with(kRestored)) << testing::PrintToString(end);
  EXPECT_EQ(end.find('\n'), std::string::npos);
  EXPECT_EQ(end.find("\x1b[2J"), std::string::npos);
}

// Keys from a file or pipe in front of a terminal: once they are used up, a key wait
// must not last for ever.
TEST(TerminalConsoleTest, KeyboardIsGoneAtTheEndOfRedirectedKeys) {
  Pty pty;
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(write(keys[1], "k", 1), 1);
  close(keys[1]);
  IdleGate gate;
  {
    TerminalConsole device(gate, keys[0], pty.slave());
    EXPECT_EQ(ReadKeySoon(device), 'k');
    for (int i = 0; i < 10 && !device.KeyboardGone(); ++i) device.KeyPressed();
    ASSERT_TRUE(device.KeyboardGone());
    EXPECT_FALSE(device.KeyPressed());
  }
  close(keys[0]);
}

// The keys typed before a Ctrl-C wait until the console discards them.
TEST(TerminalConsoleTest, CtrlCAtTheTerminalIsABreakAfterTheKeysBeforeIt) {
  Pty pty;
  IdleGate gate;
  TerminalConsole device(gate, pty.slave(), pty.slave());
  pty.Type("xy\x03");
  ASSERT_TRUE(BreakSoon(device));
  EXPECT_FALSE(device.TakeBreak());
  EXPECT_TRUE(device.KeyPressed());
  device.DiscardKeys();
  EXPECT_FALSE(device.KeyPressed());
}

TEST(TerminalConsoleTest, FatalSignalRestoresTheTerminalAndStillKills) {
  Pty pty;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit no_core {};
    setrlimit(RLIMIT_CORE, &no_core);
    IdleGate gate;
    TerminalConsole device(gate, pty.slave(), pty.slave());
    raise(SIGQUIT);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGQUIT);
  EXPECT_TRUE(pty.Echoing());
  std::string out = pty.Output();
  EXPECT_TRUE(out.ends_with(kRestored)) << testing::PrintToString(out);
}

// SIGTERM is kept as the host's request to end, for the console to act on; the terminal
// comes back as the device goes.
TEST(TerminalConsoleTest, SigtermIsARequestToEndAndTheTerminalComesBack) {
  Pty pty;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    {
      IdleGate gate;
      TerminalConsole device(gate, pty.slave(), pty.slave());
      raise(SIGTERM);
      code = device.TakeEndRequest() == SIGTERM && device.TakeEndRequest() == 0 ? 43 : 1;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 43);
  EXPECT_TRUE(pty.Echoing());
  std::string out = pty.Output();
  EXPECT_TRUE(out.ends_with(kRestored)) << testing::PrintToString(out);
}

// Signals whose default ends the process: the terminal comes back first, then the signal
// has its usual effect, exit status included.
TEST(TerminalConsoleTest, EverySignalThatEndsTheProcessRestoresTheTerminalFirst) {
  for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPIPE, SIGSYS,
                  SIGTRAP, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(sig));
    Pty pty;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct rlimit no_core {};
      setrlimit(RLIMIT_CORE, &no_core);
      IdleGate gate;
      TerminalConsole device(gate, pty.slave(), pty.slave());
      DeviceScreen screen(device);
      device.HideCursor();
      screen.Write("picture", 0x07);
      screen.Flush();
      raise(sig);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, sig);
    EXPECT_TRUE(pty.Echoing());
    std::string out = pty.Output();
    EXPECT_NE(out.find("picture"), std::string::npos);
    EXPECT_TRUE(out.ends_with(kRestored)) << testing::PrintToString(out);
  }
}

TEST(TerminalConsoleTest, ASignalIgnoredAtStartStaysIgnored) {
  Pty pty;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGUSR1, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    IdleGate gate;
    TerminalConsole device(gate, pty.slave(), pty.slave());
    raise(SIGUSR1);
    raise(SIGPIPE);
    _exit(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

// Ctrl-Z: the terminal is given back while the program is stopped, and set up again with
// the whole picture once it is continued.
TEST(TerminalConsoleTest, AStopGivesTheTerminalBackAndContinuingRepaints) {
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(sig));
    Pty pty;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A group of its own, with its parent outside it: not an orphaned group, whose stop
      // signals the system would discard.
      setpgid(0, 0);
      int code = 1;
      {
        IdleGate gate;
        TerminalConsole device(gate, pty.slave(), pty.slave());
        DeviceScreen screen(device);
        screen.MoveTo(5, 3);
        screen.Write("picture", 0x07);
        screen.Flush();
        raise(sig);
        // Continued: the next key test sets the terminal up again; a key ends the run.
        while (!device.KeyPressed()) {
        }
        if (device.ReadKey() == 'q') code = 0;
      }
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(WSTOPSIG(status), sig);
    EXPECT_TRUE(pty.Echoing());
    EXPECT_TRUE(pty.Output().ends_with(kRestored));

    kill(child, SIGCONT);
    std::string repaint = pty.Output();
    EXPECT_TRUE(repaint.starts_with(ScreenStart(/*show_cursor=*/true)))
        << testing::PrintToString(repaint);
    EXPECT_NE(repaint.find("\x1b[3;5H\x1b[0;37;40mpicture"), std::string::npos)
        << testing::PrintToString(repaint);
    EXPECT_FALSE(pty.Echoing());
    pty.Type("q");
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(pty.Echoing());
  }
}

}  // namespace
}  // namespace folio
