// bench-line: runs the door with a caller on a line of bounded speed and measures what the
// caller sees.
//
// Usage: bench-line LINE RATE HOST_DIR PROGRAM [ARG...]
//
// LINE is the caller's line, handed to the door as fd:3:
//   tcp        loopback TCP with the system's buffers
//   tcp-small  loopback TCP, the door's send and the caller's receive buffer kSmallBuffer
//   relay      tcp-small, and everything delayed kRelayDelayMs each way (a 100 ms round
//              trip): the caller's screen shows what it read that much later, and its keys
//              reach the door that much later
//   pty        a pseudo-terminal, the door on its terminal side: a serial-like line
// RATE is the bytes a second the caller reads (0: as fast as it can).
//
// The local console is on a pseudo-terminal of its own, read as fast as it comes. Both
// screens are rendered by libvterm. The door's progress (the database and the entry the
// progress screen shows) is followed on the local screen, which is never more than a frame
// behind the door; the age of the caller's picture is how long ago the local screen first
// reached the progress the caller's screen shows, taken just before each change of the
// caller's screen. Once the caller's screen shows the lightbar (the completion screen with
// the bar at 100%) the caller presses Down and Enter (Exit) and reads to the end.
//
// Prints one line: seconds to the lightbar, seconds to the end, bytes the caller read,
// exit status, the oldest picture the caller saw (ms), peak resident KiB. With
// BENCH_SCREEN_OUT=FILE the caller's last screen (characters and colours) is written to
// FILE, for the comparison with a fast line's; with BENCH_STREAM_OUT=FILE every byte the
// caller read goes to FILE, for the comparison of a fast line's stream. Ends the door after
// BENCH_TIMEOUT seconds (default 900).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen.h"
#include "terminal.h"

namespace {

using folio::e2e::Screen;
using folio::e2e::Terminal;

constexpr int kSmallBuffer = 4096;
constexpr double kRelayDelayMs = 50;
constexpr int kLineFd = 3;
constexpr std::string_view kExitKeys("\x1B[B\r");

enum class Line { kTcp, kTcpSmall, kRelay, kPty };

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench-line: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void SetBuffer(int fd, int option, int bytes) {
  if (setsockopt(fd, SOL_SOCKET, option, &bytes, sizeof bytes) != 0) Fail("setsockopt");
}

// {listening socket, port} on loopback; `small`: the calls it accepts get small buffers.
std::pair<int, int> Listen(bool small) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  if (small) SetBuffer(fd, SO_SNDBUF, kSmallBuffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    Fail("listen");
  }
  return {fd, ntohs(addr.sin_port)};
}

int Connect(int port, bool small) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  if (small) SetBuffer(fd, SO_RCVBUF, kSmallBuffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Fail("connect");
  return fd;
}

// The progress the progress screen shows: databases done, then the entry (-1: none shown),
// or {kDone, 0} once the completion screen is up.
constexpr long kDone = 1L << 40;
std::pair<long, long> Progress(const Screen& screen) {
  if (screen.Contains("Download") && screen.Contains("Exit") &&
      screen.RowText(18).find("100%") != std::string::npos) {
    return {kDone, 0};
  }
  const std::string done = screen.RowText(16).substr(31, 12);
  const std::string entry = screen.RowText(13).substr(25, 12);
  const long areas = std::atol(done.c_str());
  const long index = entry.find(" of ") != std::string::npos ? std::atol(entry.c_str()) : -1;
  return {areas, index};
}

// The local screen's history of progress: when it first showed each step.
class ProgressHistory {
 public:
  void Saw(std::pair<long, long> progress, double at) {
    if (steps_.empty() || progress > steps_.back().first) steps_.push_back({progress, at});
  }
  // When the local screen first reached `progress`, or `now` when it has not yet.
  double FirstReached(std::pair<long, long> progress, double now) const {
    auto it = std::lower_bound(steps_.begin(), steps_.end(), progress,
                               [](const auto& step, const auto& p) { return step.first < p; });
    return it == steps_.end() ? now : it->second;
  }

 private:
  std::vector<std::pair<std::pair<long, long>, double>> steps_;
};

struct Options {
  Line line;
  double rate;
  char** program;
  double timeout;
  const char* screen_out;
  const char* stream_out;
};

class Run {
 public:
  explicit Run(const Options& options) : options_(options) {
    if (options_.stream_out != nullptr) stream_.open(options_.stream_out, std::ios::binary);
  }

  void Start() {
    int line_fd = -1;  // the door's end
    if (options_.line == Line::kPty) {
      int door_end = -1;
      if (openpty(&caller_fd_, &door_end, nullptr, nullptr, nullptr) != 0) Fail("openpty");
      line_fd = door_end;
    } else {
      const bool small = options_.line != Line::kTcp;
      auto [listener, port] = Listen(small);
      line_fd = listener;
      port_ = port;
      small_ = small;
    }
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    start_ = Now();
    pid_ = forkpty(&local_fd_, nullptr, nullptr, &size);
    if (pid_ < 0) Fail("forkpty");
    if (pid_ == 0) {
      if (line_fd == kLineFd) {
        fcntl(kLineFd, F_SETFD, 0);
      } else {
        dup2(line_fd, kLineFd);
      }
      setenv("TERM", "xterm", 1);
      setenv("FOSSIL_COM1", "fd:3", 1);
      execv(options_.program[0], options_.program);
      _exit(127);
    }
    close(line_fd);
    if (options_.line != Line::kPty) caller_fd_ = Connect(port_, small_);
    fcntl(caller_fd_, F_SETFL, fcntl(caller_fd_, F_GETFL) | O_NONBLOCK);
    fcntl(local_fd_, F_SETFL, fcntl(local_fd_, F_GETFL) | O_NONBLOCK);
  }

  void Watch() {
    while (caller_fd_ >= 0 || !reaped_ || !delayed_.empty()) {
      const double now = Now();
      pollfd fds[2] = {{local_fd_, POLLIN, 0}, {ReadableNow(now) ? caller_fd_ : -1, POLLIN, 0}};
      poll(fds, 2, WaitMs(now));
      if (fds[0].revents != 0) ReadLocal();
      if (caller_fd_ >= 0 && ReadableNow(Now())) ReadCaller();
      DeliverDue(Now());
      if (!reaped_) Reap();
    }
    end_ = Now();
  }

  void Report() const {
    const int code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    std::printf("%.4f %.4f %lld %d %.0f %ld\n", lightbar_at_ - start_, end_ - start_,
                static_cast<long long>(received_), code, oldest_ms_, usage_.ru_maxrss);
    if (options_.screen_out != nullptr) {
      std::ofstream out(options_.screen_out);
      Screen screen = caller_screen_.Snapshot();
      for (int y = 1; y <= 24; ++y) {
        for (int x = 1; x <= 80; ++x) {
          const auto& cell = screen.CellAt(x, y);
          // A blank's foreground cannot be seen.
          const int attr = cell.ch == U' ' ? cell.Attr() & 0xF0 : cell.Attr();
          out << static_cast<int>(cell.cp437) << ':' << attr << ' ';
        }
        out << '\n';
      }
    }
  }

 private:
  // How many bytes the caller may read now at its rate.
  size_t Allowance(double now) const {
    if (options_.rate <= 0) return 1 << 16;
    const double allowed = options_.rate * (now - start_) - static_cast<double>(received_);
    return allowed >= 1 ? std::min<size_t>(static_cast<size_t>(allowed), 1 << 16) : 0;
  }
  bool ReadableNow(double now) const { return caller_fd_ >= 0 && Allowance(now) > 0; }

  int WaitMs(double now) const {
    double wait = 50;
    if (options_.rate > 0 && caller_fd_ >= 0 && Allowance(now) == 0) wait = 1000.0 / options_.rate;
    if (!delayed_.empty()) wait = std::min(wait, (delayed_.front().first - now) * 1000);
    return std::max(1, static_cast<int>(wait));
  }

  void ReadLocal() {
    char buffer[65536];
    const ssize_t n = read(local_fd_, buffer, sizeof buffer);
    if (n <= 0) return;
    local_screen_.Feed({buffer, static_cast<size_t>(n)});
    history_.Saw(Progress(local_screen_.Snapshot()), Now());
  }

  void ReadCaller() {
    static char buffer[1 << 16];
    const size_t allowed = Allowance(Now());
    const ssize_t n = read(caller_fd_, buffer, allowed);
    if (n > 0) {
      received_ += n;
      if (stream_.is_open()) stream_.write(buffer, n);
      const double delay = options_.line == Line::kRelay ? kRelayDelayMs / 1000 : 0;
      delayed_.push_back({Now() + delay, std::string(buffer, static_cast<size_t>(n))});
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      close(caller_fd_);
      caller_fd_ = -1;
    }
  }

  // What the caller read reaches its screen (after the relay's delay), and its keys the
  // line.
  void DeliverDue(double now) {
    while (!delayed_.empty() && delayed_.front().first <= now) {
      caller_screen_.Feed(delayed_.front().second);
      delayed_.pop_front();
      Shown(now);
    }
    if (keys_at_ > 0 && now >= keys_at_ && caller_fd_ >= 0) {
      keys_at_ = -1;
      if (write(caller_fd_, kExitKeys.data(), kExitKeys.size()) < 0) Fail("keys");
    }
  }

  void Shown(double now) {
    if (lightbar_at_ > 0) return;
    const auto progress = Progress(caller_screen_.Snapshot());
    if (progress == shown_) return;
    // The picture until now was as old as the progress it showed.
    if (shown_.first >= 0) {
      oldest_ms_ = std::max(oldest_ms_, (now - history_.FirstReached(shown_, now)) * 1000);
    }
    shown_ = progress;
    if (progress.first == kDone) {
      lightbar_at_ = now;
      keys_at_ = now + (options_.line == Line::kRelay ? kRelayDelayMs / 1000 : 0);
    }
  }

  void Reap() {
    if (wait4(pid_, &status_, WNOHANG, &usage_) == pid_) {
      reaped_ = true;
      // The local console's last bytes, then its end.
      ReadLocal();
      close(local_fd_);
      local_fd_ = -1;
    } else if (Now() - start_ > options_.timeout) {
      kill(pid_, SIGKILL);
    }
  }

  const Options& options_;
  int port_ = 0;
  bool small_ = false;
  int caller_fd_ = -1;
  int local_fd_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  rusage usage_{};
  double start_ = 0;
  double end_ = 0;
  double lightbar_at_ = -1;
  double keys_at_ = -1;
  long long received_ = 0;
  double oldest_ms_ = 0;
  std::pair<long, long> shown_{-1, -1};
  std::deque<std::pair<double, std::string>> delayed_;
  std::ofstream stream_;  // every byte the caller read, with BENCH_STREAM_OUT
  Terminal local_screen_{Terminal::Input::kUtf8};
  Terminal caller_screen_{Terminal::Input::kCp437Ansi};
  ProgressHistory history_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: bench-line tcp|tcp-small|relay|pty RATE HOST_DIR PROGRAM [ARG...]\n");
    return 2;
  }
  const std::string_view name = argv[1];
  Options options{};
  if (name == "tcp") {
    options.line = Line::kTcp;
  } else if (name == "tcp-small") {
    options.line = Line::kTcpSmall;
  } else if (name == "relay") {
    options.line = Line::kRelay;
  } else if (name == "pty") {
    options.line = Line::kPty;
  } else {
    std::fprintf(stderr, "bench-line: unknown line %s\n", argv[1]);
    return 2;
  }
  options.rate = std::atof(argv[2]);
  if (chdir(argv[3]) != 0) Fail(std::string("cd ") + argv[3]);
  options.program = argv + 4;
  const char* timeout = std::getenv("BENCH_TIMEOUT");
  options.timeout = timeout != nullptr ? std::atof(timeout) : 900.0;
  options.screen_out = std::getenv("BENCH_SCREEN_OUT");
  options.stream_out = std::getenv("BENCH_STREAM_OUT");
  signal(SIGPIPE, SIG_IGN);
  Run run(options);
  run.Start();
  run.Watch();
  run.Report();
  return 0;
}
