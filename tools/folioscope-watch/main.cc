// folioscope-watch SOCKET: the sysop's view of a running door. Attaches to the socket that
// the door's CONSOLE_SOCKET names, shows the door's local console on this terminal and
// types this terminal's keys at the door's local keyboard (Ctrl-C is Ctrl-Break). Ctrl-]
// detaches; the door goes on without a watcher.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/frame_renderer.h"
#include "version.h"

namespace {

constexpr char kDetachKey = 0x1D;  // Ctrl-]
constexpr int kUsageError = 2;
constexpr int kConnectError = 1;

volatile sig_atomic_t g_stop_signal = 0;

void OnStopSignal(int sig) { g_stop_signal = sig; }

void CatchEndSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a door that went away shows as an error of the write
}

void Say(const std::string& text) {
  std::string line = "folioscope-watch: " + text + "\r\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int Connect(const char* path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) {
    error = "path too long for a socket";
    return -1;
  }
  std::strcpy(address.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = errno == ECONNREFUSED ? "no door is running there" : std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

/// The terminal in raw mode while the view is attached; given back as it was.
class RawTerminal {
 public:
  RawTerminal() {
    termios mode;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &mode) != 0) return;
    saved_ = mode;
    cfmakeraw(&mode);
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
  ~RawTerminal() {
    if (saved_) tcsetattr(STDIN_FILENO, TCSANOW, &*saved_);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  std::optional<termios> saved_;
};

enum class End { kDetached, kDoorGone, kTerminalGone, kSignal };

// Keys from the terminal go to the door, the door's picture to the terminal, until one side
// ends or the sysop detaches.
End Relay(int door) {
  char buffer[8192];
  for (;;) {
    if (g_stop_signal != 0) return End::kSignal;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {door, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return End::kTerminalGone;
    }
    if (fds[1].revents != 0) {
      ssize_t n = read(door, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return End::kDoorGone;
      if (!WriteAll(STDOUT_FILENO, std::string_view(buffer, static_cast<size_t>(n)))) {
        return End::kTerminalGone;
      }
    }
    if (fds[0].revents != 0) {
      ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return End::kTerminalGone;
      std::string_view keys(buffer, static_cast<size_t>(n));
      size_t detach = keys.find(kDetachKey);
      if (!WriteAll(door, keys.substr(0, detach))) return End::kDoorGone;
      if (detach != std::string_view::npos) return End::kDetached;
    }
  }
}

const char* EndText(End end) {
  switch (end) {
    case End::kDetached:
      return "detached; the door goes on";
    case End::kDoorGone:
      return "the door has ended or let this watcher go";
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
      "Ctrl-] detaches and leaves the door running.\n",
      out);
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
  std::string error;
  int door = Connect(argv[1], error);
  if (door < 0) {
    Say(std::string(argv[1]) + ": " + error);
    return kConnectError;
  }
  CatchEndSignals();
  Say(std::string("attached to ") + argv[1] + "; Ctrl-] detaches");
  End end;
  {
    RawTerminal raw;
    end = Relay(door);
    close(door);
    // The picture stays; below it, the terminal is the shell's again.
    WriteAll(STDOUT_FILENO, std::string(folio::kScreenEnd) + "\x1b[25;1H\r\n");
  }
  Say(EndText(end));
  return 0;
}
