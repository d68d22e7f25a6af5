/*
 * Turns the FOSSIL_COM<n> settings into working lines and passes each driver call on to the line
 * of its port. Initialise reads and parses the setting, Open picks the way to set it up, and the
 * resulting backend is stored in lines_, where the other calls find it through Active or
 * ActiveCaller. Those calls reach a backend only between Initialise and Deinitialise. The free
 * functions above the class work out which descriptors a setting means, both for opening a line
 * and for telling which standard descriptors belong to a caller.
 */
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
#include "platform/line/call_listener.h"
#include "platform/line/line_port.h"
#include "platform/runtime/descriptors.h"

namespace folio {
namespace {

// FOSSIL ports are bytes: FOSSIL_COM1 to FOSSIL_COM256.
constexpr int kPortCount = 256;

/// O_RDONLY, O_WRONLY or O_RDWR; -1 when `fd` is not open.
int AccessMode(int fd) {
  // F_GETFL also returns status flags such as O_NONBLOCK, so the mode has to be masked out before
  // it can be compared.
  int flags = fcntl(fd, F_GETFL);
  return flags < 0 ? -1 : flags & O_ACCMODE;
}

// A descriptor that is not open has mode -1, which matches neither case, so it counts as neither
// readable here nor writable below.
bool Readable(int fd) {
  int mode = AccessMode(fd);
  return mode == O_RDONLY || mode == O_RDWR;
}

bool Writable(int fd) {
  int mode = AccessMode(fd);
  return mode == O_WRONLY || mode == O_RDWR;
}

}  // namespace

std::optional<std::pair<int, int>> LineDescriptors(const PortSetting& setting, std::string* error) {
  const int in = setting.fd;
  if (setting.out_fd >= 0) {
    if (!Readable(in) || !Writable(setting.out_fd)) {
      *error = "standard input and output are not open for reading and writing";
      return std::nullopt;
    }
    // When both descriptors are one open file in read-write mode, the pair collapses to `in`
    // twice, the same form that a single read-write descriptor gets below. Two separate pipes keep
    // their own descriptors.
    bool one_line = AccessMode(in) == O_RDWR && SameOpenFile(in, setting.out_fd);
    return std::pair{in, one_line ? in : setting.out_fd};
  }
  int mode = AccessMode(in);
  if (mode < 0) {
    *error = "descriptor " + std::to_string(in) + " is not open";
    return std::nullopt;
  }
  if (mode == O_RDWR) return std::pair{in, in};
  // Only descriptor 0 gets this pairing: a read-only descriptor 5 falls through to the error even
  // if standard output is writable.
  if (in == STDIN_FILENO && mode == O_RDONLY && Writable(STDOUT_FILENO)) {
    return std::pair{in, STDOUT_FILENO};
  }
  *error = "descriptor " + std::to_string(in) + " is not open for reading and writing";
  return std::nullopt;
}

// Works in two passes: the first gathers the descriptors and device paths that the settings name,
// the second tests 0, 1 and 2 against them. No device is opened and no call is accepted, so this
// can run before any Initialise.
std::vector<int> CallerStandardDescriptors(const EnvironmentLookup& lookup,
                                           ClosedStandardDescriptors closed) {
  std::vector<int> line_fds;
  std::vector<std::string> devices;
  for (int n = 1; n <= kPortCount; ++n) {
    std::optional<std::string> value = lookup("FOSSIL_COM" + std::to_string(n));
    if (!value) continue;
    std::string error;
    std::optional<PortSetting> setting = PortSetting::Parse(*value, &error);
    // A setting that does not parse is passed over without a report; Initialise reports it when
    // the port is asked for.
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
    // Equal numbers are not enough: with a line on descriptor 5 that duplicates standard input, 0
    // carries the caller as well.
    for (int fd : line_fds) ours = ours || fd == std_fd || SameOpenFile(fd, std_fd);
    struct stat std_file {};
    if (!ours && isatty(std_fd) && fstat(std_fd, &std_file) == 0) {
      for (const std::string& path : devices) {
        struct stat device {};
        // Device numbers are compared rather than paths, because one terminal can be reached under
        // several names. A path that cannot be examined simply does not match.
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

// Defined here because the header only declares PortBackend, and destroying the unique_ptr in each
// Line needs the complete type.
EnvironmentFossilDriver::~EnvironmentFossilDriver() = default;

// A port that fails leaves its backend empty, so the next Initialise looks the variable up and
// tries again. Once a backend exists the setting is not read any more, and only the backend's own
// Initialise runs.
uint16_t EnvironmentFossilDriver::Initialise(uint8_t port) {
  Line& line = lines_[port];
  if (!line.backend) {
    // The sum is computed as int, so port 255 gives FOSSIL_COM256 and does not wrap to 0.
    std::string name = "FOSSIL_COM" + std::to_string(port + 1);
    std::optional<std::string> value = lookup_(name);
    if (!value) return 0;
    std::string error;
    std::optional<PortSetting> setting = PortSetting::Parse(*value, &error);
    std::unique_ptr<PortBackend> backend;
    const std::string line_name = name + "=" + *value;
    // When parsing failed, Open is skipped and `error` still holds the parser's reason for the
    // report below.
    if (setting) backend = Open(*setting, line_name, &error);
    if (!backend) {
      Report(line_name + ": " + error);
      return 0;
    }
    line.backend = std::move(backend);
    // This pointer does not own anything. It stays valid because the backend is not replaced once
    // it is stored.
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
  // O_NOCTTY keeps the serial line from becoming the door's controlling terminal, O_NONBLOCK keeps
  // open from waiting for a carrier, and O_CLOEXEC keeps the line out of the programs the door
  // runs.
  int fd = open(setting.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  if (!isatty(fd)) {
    // No LinePort owns the descriptor yet, so it must be closed here by hand.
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
  // The closed check below needs this result as well as the setting: `fd:0` names only descriptor
  // 0, yet the pair may write to descriptor 1, and that one may have been closed at start.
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

// The order matters: the socket listens first, then a port chosen by the system is reported, and
// only then does the wait begin. Reporting after AcceptCall would leave the host waiting for a
// number that comes only once somebody has called.
std::unique_ptr<PortBackend> EnvironmentFossilDriver::OpenListener(const PortSetting& setting,
                                                                   const std::string& line_name,
                                                                   std::string* error) {
  int listener = ListenOn(setting, error);
  if (listener < 0) return nullptr;
  // Port 0 lets the system choose: the host learns which from its log.
  if (setting.service == "0" && !ReportPort(listener, line_name, error)) {
    // AcceptCall would otherwise close the listener, but this path never reaches it.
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
  // With nowhere to write the number nobody could learn where to call, so the line fails here
  // instead of waiting.
  if (fd < 0) {
    *error = "the port cannot be reported: the host's log is the caller's line";
    return false;
  }
  return WriteWhole(fd, line + "\n", gate_, error);
}

std::unique_ptr<PortBackend> EnvironmentFossilDriver::AcceptCall(const PortSetting& setting,
                                                                 int listener, std::string* error) {
  // A negative result leaves the port without a driver, and Initialise reports the reason. On
  // success the LinePort owns the connection, unlike a line made from descriptors the host handed
  // over.
  int connection = AcceptOne(listener, gate_, error);
  if (connection < 0) return nullptr;
  return std::make_unique<LinePort>(connection, gate_,
                                    LinePort::Options{.kind = LinePort::Kind::kSocket,
                                                      .owns_fd = true,
                                                      .telnet = setting.telnet,
                                                      .charset = setting.charset,
                                                      .clock = clock_});
}

// Only the flag is cleared; the backend stays in lines_ for a later Initialise. A second call in a
// row finds no active line and does nothing.
void EnvironmentFossilDriver::Deinitialise(uint8_t port) {
  if (PortBackend* line = Active(port)) {
    line->Deinitialise();
    lines_[port].initialised = false;
  }
}

// The direct pointer is tried first. A backend that is no caller's line leaves it null and is
// reached through the virtual call instead.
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
  // A port that is not initialised answers with the constant bits alone, so a carrier test on it
  // fails.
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
  // A port that is not initialised answers false: nobody has been on it, which differs from a
  // caller who left.
  return line != nullptr && line->CallerGone();
}

void EnvironmentFossilDriver::Flush() {
  for (Line& line : lines_) {
    // The flag is set only after a backend is stored, so testing it also guards against a null
    // backend. A line that was deinitialised is skipped even though its backend still exists.
    if (line.initialised) line.backend->Flush();
  }
}

}  // namespace folio
