#include "platform/line/fossil_drivers.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/console_devices/console_time.h"
#include "platform/host_files/host_log.h"
#include "platform/line/line_port.h"
#include "platform/runtime/descriptors.h"

namespace folio {
namespace {

// FOSSIL ports are bytes: FOSSIL_COM1 to FOSSIL_COM256.
constexpr int kPortCount = 256;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

/// O_RDONLY, O_WRONLY or O_RDWR; -1 when `fd` is not open.
int AccessMode(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags < 0 ? -1 : flags & O_ACCMODE;
}

bool Readable(int fd) {
  int mode = AccessMode(fd);
  return mode == O_RDONLY || mode == O_RDWR;
}

bool Writable(int fd) {
  int mode = AccessMode(fd);
  return mode == O_WRONLY || mode == O_RDWR;
}

/// A listening TCP socket for `setting`, or -1 with the reason in `*error`.
int ListenOn(const PortSetting& setting, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const char* host = setting.address.empty() ? nullptr : setting.address.c_str();
  int lookup = getaddrinfo(host, setting.service.c_str(), &hints, &found);
  if (lookup != 0) {
    *error = "cannot resolve " + Quoted(setting.address) + ": " + gai_strerror(lookup);
    return -1;
  }
  int listener = -1;
  int last_errno = 0;
  for (addrinfo* candidate = found; candidate != nullptr && listener < 0;
       candidate = candidate->ai_next) {
    int fd =
        socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
    if (fd < 0) {
      last_errno = errno;
      continue;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 && listen(fd, 1) == 0) {
      listener = fd;
    } else {
      last_errno = errno;
      close(fd);
    }
  }
  freeaddrinfo(found);
  if (listener < 0) {
    *error = "cannot listen on " + Quoted(setting.address + ":" + setting.service) + ": " +
             std::strerror(last_errno);
  }
  return listener;
}

/// The local port `listener` is bound to, or nullopt with the reason in `*error`. A failure
/// that may pass (an interruption, the system short of memory) is tried again a few times.
std::optional<int> BoundPort(int listener, std::string* error) {
  constexpr int kTries = 5;
  constexpr int kPauseMs = 10;
  int last_errno = 0;
  for (int tries = 0; tries < kTries;) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      int port = 0;
      if (address.ss_family == AF_INET) {
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
      } else if (address.ss_family == AF_INET6) {
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
      }
      if (port > 0) return port;
      *error = "the port the system chose cannot be learnt: not a TCP port";
      return std::nullopt;
    }
    last_errno = errno;
    if (last_errno == EINTR) continue;
    if (last_errno != EAGAIN && last_errno != ENOBUFS && last_errno != ENOMEM) break;
    if (++tries < kTries) SleepMs(kPauseMs);
  }
  *error = std::string("the port the system chose cannot be learnt: ") + std::strerror(last_errno);
  return std::nullopt;
}

/// Writes `line` whole to the host's log `fd`, waiting while it cannot take more; false
/// with the reason in `*error` when it fails, or when a request to end gives the wait up.
/// A host that lets the system choose the port learns it from this line alone.
bool WriteWhole(int fd, const std::string& line, IdleGate& gate, std::string* error) {
  std::string_view rest = line;
  for (;;) {
    const ssize_t n = WriteWithoutSigpipe(fd, rest.data(), rest.size());
    int write_errno = 0;
    if (n > 0) {
      rest.remove_prefix(static_cast<size_t>(n));
      if (rest.empty()) return true;
    } else {
      write_errno = n < 0 ? errno : EIO;
    }
    const bool would_block = write_errno == EAGAIN || write_errno == EWOULDBLOCK;
    if (write_errno != 0 && write_errno != EINTR && !would_block) {
      *error = std::string("the port cannot be reported in the host's log: ") +
               std::strerror(write_errno);
      return false;
    }
    if (would_block) {
      pollfd room{fd, POLLOUT, 0};
      gate.RecordWait();  // a console continued after a stop is set up again first
      gate.Wait(&room, 1, IdleGate::kUntilSomethingHappens);
    }
    // A signal may have cut the write short as well as interrupted it.
    if (gate.BreakWaiting()) {
      *error = "the port was not reported: the wait for the host's log was broken off";
      return false;
    }
  }
}

/// Waits for one call on `listener`, which it closes; -1 with the reason on failure. The
/// wait sleeps until a call comes, a key is typed at the local keyboard or a signal
/// arrives. Only a request to end (SIGINT, the host's SIGTERM or SIGHUP, a Ctrl-Break
/// typed at the local keyboard) gives up the wait; the console then ends the run for it.
/// Any other signal (a stop and continue, a resize) leaves the door waiting.
int AcceptOne(int listener, IdleGate& gate, std::string* error) {
  fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
  int connection = -1;
  int accept_errno = 0;
  for (;;) {
    // A console continued after a stop sets itself up again and repaints before the
    // wait, instead of waking it at once for ever.
    gate.RecordWait();
    pollfd call{listener, POLLIN, 0};
    const int ready = gate.Wait(&call, 1, IdleGate::kUntilSomethingHappens);
    const int wait_errno = errno;
    // Also takes in what was typed, so that the keyboard stops waking the wait.
    if (gate.BreakWaiting()) {
      accept_errno = EINTR;
      break;
    }
    if (ready < 0 && wait_errno != EINTR && wait_errno != EAGAIN) {
      accept_errno = wait_errno;
      break;
    }
    if (ready <= 0 || !(call.revents & POLLIN)) continue;
    connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) break;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR) {
      accept_errno = errno;
      break;
    }
  }
  close(listener);
  if (connection < 0) {
    *error = std::string("no call accepted: ") + std::strerror(accept_errno);
    return -1;
  }
  int on = 1;  // output is already sent in blocks; small interactive writes go at once
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return connection;
}

}  // namespace

std::optional<std::pair<int, int>> LineDescriptors(const PortSetting& setting, std::string* error) {
  const int in = setting.fd;
  if (setting.out_fd >= 0) {
    if (!Readable(in) || !Writable(setting.out_fd)) {
      *error = "standard input and output are not open for reading and writing";
      return std::nullopt;
    }
    bool one_line = AccessMode(in) == O_RDWR && SameOpenFile(in, setting.out_fd);
    return std::pair{in, one_line ? in : setting.out_fd};
  }
  int mode = AccessMode(in);
  if (mode < 0) {
    *error = "descriptor " + std::to_string(in) + " is not open";
    return std::nullopt;
  }
  if (mode == O_RDWR) return std::pair{in, in};
  if (in == STDIN_FILENO && mode == O_RDONLY && Writable(STDOUT_FILENO)) {
    return std::pair{in, STDOUT_FILENO};
  }
  *error = "descriptor " + std::to_string(in) + " is not open for reading and writing";
  return std::nullopt;
}

bool Listening(int fd) {
  int listening = 0;
  socklen_t length = sizeof listening;
  return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
}

std::vector<int> CallerStandardDescriptors(const EnvironmentLookup& lookup,
                                           ClosedStandardDescriptors closed) {
  std::vector<int> line_fds;
  std::vector<std::string> devices;
  for (int n = 1; n <= kPortCount; ++n) {
    std::optional<std::string> value = lookup("FOSSIL_COM" + std::to_string(n));
    if (!value) continue;
    std::string error;
    std::optional<PortSetting> setting = PortSetting::Parse(*value, &error);
    if (!setting) continue;
    if (setting->kind == PortSetting::Kind::kDevice) devices.push_back(setting->path);
    if (setting->kind != PortSetting::Kind::kDescriptor) continue;
    if (auto fds = LineDescriptors(*setting, &error)) {
      line_fds.push_back(fds->first);
      line_fds.push_back(fds->second);
    }
  }
  std::vector<int> caller;
  for (int std_fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (AccessMode(std_fd) < 0 || closed.Has(std_fd)) continue;
    bool ours = false;
    for (int fd : line_fds) ours = ours || fd == std_fd || SameOpenFile(fd, std_fd);
    struct stat std_file {};
    if (!ours && isatty(std_fd) && fstat(std_fd, &std_file) == 0) {
      for (const std::string& path : devices) {
        struct stat device {};
        ours = ours || (stat(path.c_str(), &device) == 0 && S_ISCHR(device.st_mode) &&
                        device.st_rdev == std_file.st_rdev);
      }
    }
    if (ours) caller.push_back(std_fd);
  }
  return caller;
}

EnvironmentFossilDriver::EnvironmentFossilDriver(EnvironmentLookup lookup, IdleGate& gate,
                                                 HostLog* log, const LineClock* clock)
    : lookup_(std::move(lookup)), gate_(gate), log_(log), clock_(clock) {}

EnvironmentFossilDriver::~EnvironmentFossilDriver() = default;

uint16_t EnvironmentFossilDriver::Initialise(uint8_t port) {
  Line& line = lines_[port];
  if (!line.backend) {
    std::string name = "FOSSIL_COM" + std::to_string(port + 1);
    std::optional<std::string> value = lookup_(name);
    if (!value) return 0;
    std::string error;
    std::optional<PortSetting> setting = PortSetting::Parse(*value, &error);
    std::unique_ptr<PortBackend> backend;
    const std::string line_name = name + "=" + *value;
    if (setting) backend = Open(*setting, line_name, &error);
    if (!backend) {
      Report(line_name + ": " + error);
      return 0;
    }
    line.backend = std::move(backend);
    line.caller = line.backend->caller_line();
  }
  line.backend->Initialise();
  line.initialised = true;
  return kDriverPresent;
}

void EnvironmentFossilDriver::Report(const std::string& line) const {
  if (log_ != nullptr) {
    log_->Line(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

std::unique_ptr<PortBackend> EnvironmentFossilDriver::Open(const PortSetting& setting,
                                                           const std::string& line_name,
                                                           std::string* error) {
  switch (setting.kind) {
    case PortSetting::Kind::kIdle:
      return std::make_unique<IdlePort>();
    case PortSetting::Kind::kDevice:
      return OpenDevice(setting, error);
    case PortSetting::Kind::kDescriptor:
      return OpenDescriptor(setting, error);
    case PortSetting::Kind::kListen:
      return OpenListener(setting, line_name, error);
  }
  return nullptr;
}

std::unique_ptr<PortBackend> EnvironmentFossilDriver::OpenDevice(const PortSetting& setting,
                                                                 std::string* error) {
  int fd = open(setting.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  if (!isatty(fd)) {
    close(fd);
    *error = "not a serial device";
    return nullptr;
  }
  return std::make_unique<LinePort>(fd, gate_,
                                    LinePort::Options{.kind = LinePort::Kind::kSerial,
                                                      .owns_fd = true,
                                                      .charset = setting.charset,
                                                      .clock = clock_});
}

std::unique_ptr<PortBackend> EnvironmentFossilDriver::OpenDescriptor(const PortSetting& setting,
                                                                     std::string* error) {
  // A host (or inetd in wait mode) may hand over its listening socket: the door then
  // takes the one call on it, as for listen:.
  if (setting.out_fd < 0 && Listening(setting.fd)) return AcceptCall(setting, setting.fd, error);
  std::optional<std::pair<int, int>> fds = LineDescriptors(setting, error);
  if (!fds) return nullptr;
  auto [in, out] = *fds;
  // What stands there now is the null device the door put in the closed one's place.
  for (int fd : {setting.fd, setting.out_fd, in, out}) {
    if (closed_std_.Has(fd)) {
      *error = StandardDescriptorName(fd) + " was closed when the door started";
      return nullptr;
    }
  }
  // The programs the door runs (the archiver) must not hold the caller's line. The
  // standard descriptors stay as they are: a child expects to find them open.
  for (int fd : {in, out}) {
    if (fd > STDERR_FILENO) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  return std::make_unique<LinePort>(in, gate_,
                                    LinePort::Options{.kind = LinePort::KindOf(in),
                                                      .telnet = setting.telnet,
                                                      .charset = setting.charset,
                                                      .out_fd = out,
                                                      .clock = clock_});
}

std::unique_ptr<PortBackend> EnvironmentFossilDriver::OpenListener(const PortSetting& setting,
                                                                   const std::string& line_name,
                                                                   std::string* error) {
  int listener = ListenOn(setting, error);
  if (listener < 0) return nullptr;
  // Port 0 lets the system choose: the host learns which from its log.
  if (setting.service == "0" && !ReportPort(listener, line_name, error)) {
    close(listener);
    return nullptr;
  }
  return AcceptCall(setting, listener, error);
}

bool EnvironmentFossilDriver::ReportPort(int listener, const std::string& line_name,
                                         std::string* error) {
  const std::optional<int> port = BoundPort(listener, error);
  if (!port) return false;
  const std::string line = line_name + ": waiting for a call on port " + std::to_string(*port);
  const int fd = log_ != nullptr ? log_->fd() : STDERR_FILENO;
  if (fd < 0) {
    *error = "the port cannot be reported: the host's log is the caller's line";
    return false;
  }
  return WriteWhole(fd, line + "\n", gate_, error);
}

std::unique_ptr<PortBackend> EnvironmentFossilDriver::AcceptCall(const PortSetting& setting,
                                                                 int listener, std::string* error) {
  int connection = AcceptOne(listener, gate_, error);
  if (connection < 0) return nullptr;
  return std::make_unique<LinePort>(connection, gate_,
                                    LinePort::Options{.kind = LinePort::Kind::kSocket,
                                                      .owns_fd = true,
                                                      .telnet = setting.telnet,
                                                      .charset = setting.charset,
                                                      .clock = clock_});
}

void EnvironmentFossilDriver::Deinitialise(uint8_t port) {
  if (PortBackend* line = Active(port)) {
    line->Deinitialise();
    lines_[port].initialised = false;
  }
}

void EnvironmentFossilDriver::Transmit(uint8_t port, uint8_t byte) {
  if (LinePort* caller = ActiveCaller(port)) {
    caller->Transmit(byte);
  } else if (PortBackend* line = Active(port)) {
    line->Transmit(byte);
  }
}

size_t EnvironmentFossilDriver::TransmitBlock(uint8_t port, std::span<const uint8_t> bytes) {
  if (LinePort* caller = ActiveCaller(port)) return caller->TransmitBlock(bytes);
  PortBackend* line = Active(port);
  return line ? line->TransmitBlock(bytes) : 0;  // no carrier on a port not initialised
}

void EnvironmentFossilDriver::TransmitString(uint8_t port, std::span<const uint8_t> bytes) {
  if (LinePort* caller = ActiveCaller(port)) {
    caller->TransmitString(bytes);
  } else if (PortBackend* line = Active(port)) {
    line->TransmitString(bytes);
  }
}

uint8_t EnvironmentFossilDriver::Receive(uint8_t port) {
  PortBackend* line = Active(port);
  return line ? line->Receive() : 0;
}

uint16_t EnvironmentFossilDriver::Status(uint8_t port) {
  if (LinePort* caller = ActiveCaller(port)) return caller->Status();
  PortBackend* line = Active(port);
  return line ? line->Status() : kStatusAlwaysSet;
}

uint16_t EnvironmentFossilDriver::Peek(uint8_t port) {
  PortBackend* line = Active(port);
  return line ? line->Peek() : kNothingWaiting;
}

void EnvironmentFossilDriver::SetDtr(uint8_t port, bool raise) {
  if (PortBackend* line = Active(port)) line->SetDtr(raise);
}

void EnvironmentFossilDriver::SetFlowControl(uint8_t port, uint8_t mask) {
  if (PortBackend* line = Active(port)) line->SetFlowControl(mask);
}

bool EnvironmentFossilDriver::CallerGone(uint8_t port) {
  PortBackend* line = Active(port);
  return line != nullptr && line->CallerGone();
}

void EnvironmentFossilDriver::Flush() {
  for (Line& line : lines_) {
    if (line.initialised) line.backend->Flush();
  }
}

}  // namespace folio
