// bench-run: runs one program in a host directory the way a benchmark needs it and prints
// its wall time and peak memory.
//
// Usage: bench-run MODE HOST_DIR PROGRAM [ARG...]
//
// Modes:
//   plain     stdin /dev/null, stdout /dev/null.
//   headless  stdout /dev/null, stdin a pipe: once the program has closed MASTER.1 after
//             writing it (the catalogue is done, the completion screen follows), the pipe
//             gets the local keys Down and Enter (00h 50h, CR), which choose Exit.
//   pty       stdin and stdout on a pseudo-terminal of 80 x 25 whose output is read as fast
//             as it comes; Down (ESC [ B) and Enter are typed after MASTER.1 is closed.
//   caller    stdin /dev/null, stdout /dev/null; FOSSIL_COM1=fd:3, a socket listening on
//             a loopback port the system chose, and a caller that connects, reads everything until
//             the door hangs up, and sends ESC [ B and CR after MASTER.1 is closed.
//   caller-utf8  as caller, with the line set to UTF-8 (fd:3,utf8): the door's bytes
//             turned into UTF-8 on their way to the caller.
//
// Keys go early enough to be read by the completion screen and late enough not to stop
// the scan, which ends at the first local key it sees.
//
// With BENCH_IDLE_SECONDS=N, the keys wait: once the catalogue is closed the door is given
// BENCH_SETTLE_MS (default 1000) to reach the lightbar, then left there N seconds, and the
// context switches it made meanwhile (voluntary and involuntary, from /proc/PID/status)
// are its wake-ups.
//
// Prints one line: seconds, peak resident KiB, bytes received, exit status, wake-ups (-1
// when not measured). Ends the program (SIGKILL to its pid) after BENCH_TIMEOUT seconds
// (default 900).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kLocalKeys("\0P\r", 3);
constexpr std::string_view kTerminalKeys("\x1B[B\r");
constexpr const char* kCatalogueName = "MASTER.1";

enum class Mode { kPlain, kHeadless, kPty, kCaller };

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench-run: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The caller's line, listened for here and handed to the door as fd:3: the port is held
// from the start, so nothing else can take it. {the listening socket, its port}.
std::pair<int, int> LoopbackListener() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    Fail("listen");
  }
  return {fd, ntohs(addr.sin_port)};
}

// Calls the door: the call waits on the listener until the door takes it.
int ConnectCaller(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    Fail("connect");
  }
  return fd;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the program has gone; its status tells the rest
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// True when the inotify events name the catalogue closed after writing.
bool CatalogueClosed(int inotify_fd) {
  alignas(inotify_event) char buffer[4096];
  bool closed = false;
  for (;;) {
    ssize_t n = read(inotify_fd, buffer, sizeof(buffer));
    if (n <= 0) return closed;
    for (ssize_t at = 0; at < n;) {
      auto* event = reinterpret_cast<inotify_event*>(buffer + at);
      if (event->len > 0 && strcasecmp(event->name, kCatalogueName) == 0) closed = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Voluntary plus involuntary context switches of `pid` so far, or -1.
long ContextSwitches(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* status = std::fopen(path.c_str(), "r");
  if (status == nullptr) return -1;
  long total = 0;
  int found = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    long n = 0;
    if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1 ||
        std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1) {
      total += n;
      ++found;
    }
  }
  std::fclose(status);
  return found == 2 ? total : -1;
}

void RedirectNull(int target, int flags) {
  int fd = open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0 || dup2(fd, target) < 0) _exit(127);
}

[[noreturn]] void ExecProgram(char** argv) {
  execv(argv[0], argv);
  std::fprintf(stderr, "bench-run: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: bench-run plain|headless|pty|caller|caller-utf8 HOST_DIR PROGRAM "
                 "[ARG...]\n");
    return 2;
  }
  const std::string_view mode_name = argv[1];
  Mode mode;
  if (mode_name == "plain") {
    mode = Mode::kPlain;
  } else if (mode_name == "headless") {
    mode = Mode::kHeadless;
  } else if (mode_name == "pty") {
    mode = Mode::kPty;
  } else if (mode_name == "caller" || mode_name == "caller-utf8") {
    mode = Mode::kCaller;
  } else {
    std::fprintf(stderr, "bench-run: unknown mode %s\n", argv[1]);
    return 2;
  }
  if (chdir(argv[2]) != 0) Fail(std::string("cd ") + argv[2]);
  char** program = argv + 3;
  const char* timeout_text = std::getenv("BENCH_TIMEOUT");
  const double timeout = timeout_text ? std::atof(timeout_text) : 900.0;
  const char* idle_text = std::getenv("BENCH_IDLE_SECONDS");
  const double idle_seconds = idle_text ? std::atof(idle_text) : 0.0;
  const char* settle_text = std::getenv("BENCH_SETTLE_MS");
  const double settle_seconds = (settle_text ? std::atof(settle_text) : 1000.0) / 1000.0;
  signal(SIGPIPE, SIG_IGN);

  int inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0 || inotify_add_watch(inotify_fd, ".", IN_CLOSE_WRITE) < 0) Fail("inotify");

  constexpr int kLineFd = 3;
  auto [listener, port] = mode == Mode::kCaller ? LoopbackListener() : std::pair{-1, 0};
  const std::string line_options = mode_name == "caller-utf8" ? ",utf8" : "";
  int key_fd = -1;     // where the keys go
  int output_fd = -1;  // what is read until it ends
  int key_pipe[2] = {-1, -1};
  if (mode == Mode::kHeadless && pipe2(key_pipe, O_CLOEXEC) != 0) Fail("pipe");

  const double start = Now();
  pid_t child;
  if (mode == Mode::kPty) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    child = forkpty(&output_fd, nullptr, nullptr, &size);
    if (child == 0) {
      if (std::getenv("TERM") == nullptr) setenv("TERM", "xterm", 1);
      ExecProgram(program);
    }
    key_fd = output_fd;
  } else {
    child = fork();
    if (child == 0) {
      if (mode == Mode::kHeadless) {
        dup2(key_pipe[0], STDIN_FILENO);
      } else {
        RedirectNull(STDIN_FILENO, O_RDONLY);
      }
      RedirectNull(STDOUT_FILENO, O_WRONLY);
      if (mode == Mode::kCaller) {
        // dup2 onto itself would keep close-on-exec.
        if (listener == kLineFd) {
          fcntl(kLineFd, F_SETFD, 0);
        } else {
          dup2(listener, kLineFd);
        }
        setenv("FOSSIL_COM1", ("fd:3" + line_options).c_str(), 1);
      }
      ExecProgram(program);
    }
  }
  if (child < 0) Fail("fork");
  if (mode == Mode::kHeadless) {
    close(key_pipe[0]);
    key_fd = key_pipe[1];
  } else if (mode == Mode::kCaller) {
    close(listener);  // the door holds it now
    output_fd = ConnectCaller(port);
    key_fd = output_fd;
  }

  const std::string_view keys = mode == Mode::kHeadless ? kLocalKeys : kTerminalKeys;
  bool keys_sent = mode == Mode::kPlain;
  // The idle measurement: when the catalogue closed, and the count at the start.
  double closed_at = -1.0;
  long idle_start = -1;
  long wakeups = -1;
  int64_t received = 0;
  int status = 0;
  rusage usage{};
  bool reaped = false;
  static char buffer[1 << 16];
  // The child's end wakes the loop through a pidfd; without one it is looked for every
  // millisecond.
  const int pid_fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  while (!reaped || output_fd >= 0) {
    pollfd fds[3] = {
        {inotify_fd, POLLIN, 0}, {output_fd, POLLIN, 0}, {reaped ? -1 : pid_fd, POLLIN, 0}};
    poll(fds, 3, pid_fd >= 0 ? 50 : 1);
    // Every event is read, or the next poll would return at once.
    if ((fds[0].revents & POLLIN) && CatalogueClosed(inotify_fd) && closed_at < 0) {
      closed_at = Now();
    }
    if (!keys_sent && closed_at >= 0) {
      const double since = Now() - closed_at;
      if (idle_seconds <= 0) {
        WriteAll(key_fd, keys);
        keys_sent = true;
      } else if (idle_start < 0 && since >= settle_seconds) {
        idle_start = ContextSwitches(child);
      } else if (idle_start >= 0 && since >= settle_seconds + idle_seconds) {
        long now = ContextSwitches(child);
        wakeups = now >= 0 ? now - idle_start : -1;
        WriteAll(key_fd, keys);
        keys_sent = true;
      }
    }
    if (output_fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = read(output_fd, buffer, sizeof(buffer));
      if (n > 0) {
        received += n;
      } else if (n == 0 || errno != EINTR) {
        // The caller's line was hung up, or the pseudo-terminal's last user has gone.
        if (reaped || mode == Mode::kCaller) {
          close(output_fd);
          output_fd = -1;
        }
      }
    }
    if (!reaped) {
      pid_t done = wait4(child, &status, WNOHANG, &usage);
      if (done == child) {
        reaped = true;
        if (mode == Mode::kPty) {
          // Take what is still buffered, then stop.
          int flags = fcntl(output_fd, F_GETFL);
          fcntl(output_fd, F_SETFL, flags | O_NONBLOCK);
          ssize_t n;
          while ((n = read(output_fd, buffer, sizeof(buffer))) > 0) received += n;
          close(output_fd);
          output_fd = -1;
        }
      } else if (Now() - start > timeout) {
        kill(child, SIGKILL);
      }
    }
  }
  const double seconds = Now() - start;
  if (key_fd >= 0 && mode == Mode::kHeadless) close(key_fd);

  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.4f %ld %lld %d %ld\n", seconds, usage.ru_maxrss, static_cast<long long>(received),
              code, wakeups);
  if (!keys_sent) std::fprintf(stderr, "bench-run: the catalogue was never closed\n");
  return 0;
}
