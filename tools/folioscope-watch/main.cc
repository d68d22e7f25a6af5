// folioscope-watch SOCKET: the sysop's view of a running door. Attaches to the socket that
// the door's CONSOLE_SOCKET names, once it is sure the socket and the door are the sysop's
// own, draws the door's local console on this terminal and types this terminal's keys at
// the door's local keyboard (Ctrl-C is Ctrl-Break). Ctrl-] detaches; the door goes on
// without a watcher.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "door_socket.h"
#include "platform/console_devices/frame_renderer.h"
#include "platform/console_devices/terminal_guard.h"
#include "version.h"
#include "watch_session.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kConnectError = 1;
// How long the last bytes may wait for a terminal that has stopped taking them.
constexpr int kLastWriteWaitMs = 200;

volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_resized = 0;

void OnStopSignal(int sig) { g_stop_signal = sig; }
void OnResize(int) { g_resized = 1; }

// Without SA_RESTART: a read, write or wait of the session gives way to them at once.
void CatchSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &action, nullptr);
  action.sa_handler = OnResize;
  sigaction(SIGWINCH, &action, nullptr);
}

void Say(const std::string& text) {
  std::string line = "folioscope-watch: " + text + "\r\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

// Writes `bytes` to a terminal that takes them within a short wait, or gives up: the end
// never hangs on a terminal that has stopped.
void WriteBounded(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, kLastWriteWaitMs) <= 0) return;
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// The terminal in raw mode for the session, given back by the guard however the watcher
// ends.
void SetUpTerminal(folio::TerminalGuard& guard) {
  termios saved{};
  termios raw{};
  bool raw_set = false;
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0) {
    raw = saved;
    cfmakeraw(&raw);
    raw_set = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  guard.SetTerminal(STDIN_FILENO, STDOUT_FILENO, raw_set, saved, raw);
}

const char* EndText(folio::watcher::End end) {
  using folio::watcher::End;
  switch (end) {
    case End::kDetached:
      return "detached; the door goes on";
    case End::kDoorEnded:
      return "the door has ended";
    case End::kDoorGone:
      return "the door has ended or let this watcher go";
    case End::kTakenOver:
      return "another watcher has taken over; detached";
    case End::kNotADoor:
      return "what the socket sends is not a door's picture; detached";
    case End::kTerminalGone:
      return "this terminal has gone; detached";
    case End::kSignal:
      return "ended by a signal; detached";
  }
  return "";
}

void Usage(FILE* out) {
  std::fputs(
      "Usage: folioscope-watch SOCKET\n"
      "Shows a running door's local console (the socket its CONSOLE_SOCKET names) on this\n"
      "terminal and types this terminal's keys at it. Ctrl-C is the door's Ctrl-Break;\n"
      "Ctrl-] detaches and leaves the door running. Only a socket owned and served by\n"
      "this user or root is attached to.\n",
      out);
}

int Watch(const std::string& path) {
  std::string error;
  int door = folio::watcher::ConnectToDoor(path, error);
  if (door < 0) {
    Say(path + ": " + error);
    return kConnectError;
  }
  signal(SIGPIPE, SIG_IGN);  // a door that went away shows as an error of the send
  folio::TerminalGuard guard;
  CatchSignals();
  Say("attached to " + path + "; Ctrl-] detaches");
  SetUpTerminal(guard);
  folio::watcher::WatchSession session(door, STDIN_FILENO, STDOUT_FILENO, guard,
                                       {&g_stop_signal, &g_resized});
  const folio::watcher::End end = session.Run();
  close(door);
  // The picture stays; below it, the terminal is the shell's again.
  guard.Restore();
  WriteBounded(STDOUT_FILENO, "\x1b[25;1H\r\n");
  Say(EndText(end));
  return end == folio::watcher::End::kNotADoor ? kConnectError : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    Usage(stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("folioscope-watch %s\n", FOLIO_VERSION);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '\0') {
    Usage(stderr);
    return kUsageError;
  }
  return Watch(argv[1]);
}
