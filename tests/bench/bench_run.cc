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
// With BENCH_CAPTURE=FILE, every byte the caller or the terminal received is also written
// to FILE, for a byte-for-byte comparison of two builds.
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_run_options.h"

namespace {

using bench_run::Mode;
using bench_run::Options;
using bench_run::ParseCommandLine;
using bench_run::ReadSettings;

constexpr std::string_view kLocalKeys("\0P\r", 3);
constexpr std::string_view kTerminalKeys("\x1B[B\r");
constexpr const char* kCatalogueName = "MASTER.1";
constexpr int kLineFd = 3;

// What the program is given before it starts: the caller's listening socket, the key pipe.
struct Lines {
  int listener = -1;
  int port = 0;
  int key_pipe[2] = {-1, -1};
};

// The started program and its ends of the lines.
struct Child {
  pid_t pid = -1;
  int key_fd = -1;     // where the keys go
  int output_fd = -1;  // what is read until it ends
};

// What the run came to: the figures of the output line.
struct Outcome {
  double seconds = 0;
  rusage usage{};
  int status = 0;
  int64_t received = 0;
  long wakeups = -1;
  bool keys_sent = false;
};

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

// An inotify descriptor that reports the files of the host directory closed after writing.
int WatchClosedFiles() {
  int inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0 || inotify_add_watch(inotify_fd, ".", IN_CLOSE_WRITE) < 0) Fail("inotify");
  return inotify_fd;
}

Lines OpenLines(Mode mode) {
  Lines lines;
  if (mode == Mode::kCaller) std::tie(lines.listener, lines.port) = LoopbackListener();
  if (mode == Mode::kHeadless && pipe2(lines.key_pipe, O_CLOEXEC) != 0) Fail("pipe");
  return lines;
}

// The program on a new pseudo-terminal of 80 x 25; `terminal_fd` gets its master side.
pid_t StartOnPty(char** program, int* terminal_fd) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  pid_t pid = forkpty(terminal_fd, nullptr, nullptr, &size);
  if (pid == 0) {
    if (std::getenv("TERM") == nullptr) setenv("TERM", "xterm", 1);
    ExecProgram(program);
  }
  return pid;
}

// The program with stdout on /dev/null, stdin on the key pipe or /dev/null and, for a
// caller, the listening socket as fd 3.
pid_t StartRedirected(const Options& options, const Lines& lines) {
  pid_t pid = fork();
  if (pid == 0) {
    if (options.mode == Mode::kHeadless) {
      dup2(lines.key_pipe[0], STDIN_FILENO);
    } else {
      RedirectNull(STDIN_FILENO, O_RDONLY);
    }
    RedirectNull(STDOUT_FILENO, O_WRONLY);
    if (options.mode == Mode::kCaller) {
      // dup2 onto itself would keep close-on-exec.
      if (lines.listener == kLineFd) {
        fcntl(kLineFd, F_SETFD, 0);
      } else {
        dup2(lines.listener, kLineFd);
      }
      setenv("FOSSIL_COM1", options.utf8 ? "fd:3,utf8" : "fd:3", 1);
    }
    ExecProgram(options.program);
  }
  return pid;
}

// Starts the program and takes this side's ends of its lines; a caller calls it at once.
Child Start(const Options& options, const Lines& lines) {
  Child child;
  if (options.mode == Mode::kPty) {
    child.pid = StartOnPty(options.program, &child.output_fd);
    child.key_fd = child.output_fd;
  } else {
    child.pid = StartRedirected(options, lines);
  }
  if (child.pid < 0) Fail("fork");
  if (options.mode == Mode::kHeadless) {
    close(lines.key_pipe[0]);
    child.key_fd = lines.key_pipe[1];
  } else if (options.mode == Mode::kCaller) {
    close(lines.listener);  // the door holds it now
    child.output_fd = ConnectCaller(lines.port);
    child.key_fd = child.output_fd;
  }
  return child;
}

// The run watched until the program has ended and its output with it: the catalogue's
// close lets the keys go (after the idle measurement, when one is asked for), the output is
// read as fast as it comes, the program is ended once the timeout has passed.
class Watch {
 public:
  Watch(const Options& options, Child child, int inotify_fd, double start)
      : options_(options),
        child_(child),
        inotify_fd_(inotify_fd),
        start_(start),
        keys_(options.mode == Mode::kHeadless ? kLocalKeys : kTerminalKeys),
        // The child's end wakes the loop through a pidfd; without one it is looked for every
        // millisecond.
        pid_fd_(static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0))),
        capture_fd_(options.capture == nullptr
                        ? -1
                        : open(options.capture, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (options.capture != nullptr && capture_fd_ < 0) Fail(options.capture);
    outcome_.keys_sent = options.mode == Mode::kPlain;
  }

  Outcome Run() {
    while (!reaped_ || child_.output_fd >= 0) {
      pollfd fds[3] = {{inotify_fd_, POLLIN, 0},
                       {child_.output_fd, POLLIN, 0},
                       {reaped_ ? -1 : pid_fd_, POLLIN, 0}};
      poll(fds, 3, pid_fd_ >= 0 ? 50 : 1);
      NoteCatalogueClosed(fds[0].revents);
      SendKeysWhenDue();
      ReadOutput(fds[1].revents);
      if (!reaped_) ReapOrEnd();
    }
    outcome_.seconds = Now() - start_;
    if (child_.key_fd >= 0 && options_.mode == Mode::kHeadless) close(child_.key_fd);
    return outcome_;
  }

 private:
  // Every event is read, or the next poll would return at once.
  void NoteCatalogueClosed(short revents) {
    if ((revents & POLLIN) && CatalogueClosed(inotify_fd_) && closed_at_ < 0) closed_at_ = Now();
  }

  void SendKeysWhenDue() {
    if (outcome_.keys_sent || closed_at_ < 0) return;
    const double since = Now() - closed_at_;
    if (options_.idle_seconds <= 0) {
      SendKeys();
    } else if (idle_start_ < 0 && since >= options_.settle_seconds) {
      idle_start_ = ContextSwitches(child_.pid);
    } else if (idle_start_ >= 0 && since >= options_.settle_seconds + options_.idle_seconds) {
      long now = ContextSwitches(child_.pid);
      outcome_.wakeups = now >= 0 ? now - idle_start_ : -1;
      SendKeys();
    }
  }

  void SendKeys() {
    WriteAll(child_.key_fd, keys_);
    outcome_.keys_sent = true;
  }

  void ReadOutput(short revents) {
    if (child_.output_fd < 0 || !(revents & (POLLIN | POLLHUP | POLLERR))) return;
    ssize_t n = read(child_.output_fd, buffer_.data(), buffer_.size());
    if (n > 0) {
      Received(n);
    } else if (n == 0 || errno != EINTR) {
      // The caller's line was hung up, or the pseudo-terminal's last user has gone.
      if (reaped_ || options_.mode == Mode::kCaller) CloseOutput();
    }
  }

  void ReapOrEnd() {
    pid_t done = wait4(child_.pid, &outcome_.status, WNOHANG, &outcome_.usage);
    if (done == child_.pid) {
      reaped_ = true;
      if (options_.mode == Mode::kPty) DrainPty();
    } else if (Now() - start_ > options_.timeout) {
      kill(child_.pid, SIGKILL);
    }
  }

  // Takes what the pseudo-terminal still buffers, then stops reading it.
  void DrainPty() {
    int flags = fcntl(child_.output_fd, F_GETFL);
    fcntl(child_.output_fd, F_SETFL, flags | O_NONBLOCK);
    ssize_t n;
    while ((n = read(child_.output_fd, buffer_.data(), buffer_.size())) > 0) Received(n);
    CloseOutput();
  }

  void Received(ssize_t n) {
    outcome_.received += n;
    if (capture_fd_ >= 0) WriteAll(capture_fd_, {buffer_.data(), static_cast<size_t>(n)});
  }

  void CloseOutput() {
    close(child_.output_fd);
    child_.output_fd = -1;
  }

  const Options& options_;
  Child child_;
  const int inotify_fd_;
  const double start_;
  const std::string_view keys_;
  const int pid_fd_;
  const int capture_fd_;
  std::vector<char> buffer_ = std::vector<char>(1 << 16);
  bool reaped_ = false;
  // The idle measurement: when the catalogue closed, and the count at the start.
  double closed_at_ = -1.0;
  long idle_start_ = -1;
  Outcome outcome_;
};

void PrintOutcome(const Outcome& outcome) {
  const int status = outcome.status;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.4f %ld %lld %d %ld\n", outcome.seconds, outcome.usage.ru_maxrss,
              static_cast<long long>(outcome.received), code, outcome.wakeups);
  if (!outcome.keys_sent) std::fprintf(stderr, "bench-run: the catalogue was never closed\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options = ParseCommandLine(argc, argv);
  if (!options) return 2;
  if (chdir(options->host_dir) != 0) Fail(std::string("cd ") + options->host_dir);
  ReadSettings(*options);
  signal(SIGPIPE, SIG_IGN);

  const int inotify_fd = WatchClosedFiles();
  const Lines lines = OpenLines(options->mode);
  const double start = Now();
  const Child child = Start(*options, lines);
  PrintOutcome(Watch(*options, child, inotify_fd, start).Run());
  return 0;
}
