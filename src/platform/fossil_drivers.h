#ifndef FOLIO_PLATFORM_FOSSIL_DRIVERS_H_
#define FOLIO_PLATFORM_FOSSIL_DRIVERS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/caller_charset.h"
#include "platform/environment.h"
#include "platform/fossil_driver.h"
#include "platform/idle_gate.h"

namespace folio {

/// A port's configuration, the value of FOSSIL_COM<n>:
///   idle                   driver loaded, never a carrier
///   /dev/...               a serial device
///   fd:N[,telnet]          an inherited connected socket or terminal; fd:0 opened for
///                          reading only is the pair of standard input and output; a
///                          listening TCP socket: one call awaited on it, as for listen:
///   stdio[,telnet]         the caller on standard input and output: one descriptor
///                          when both are the same connection, else a pair (a pipe each way)
///   listen:ADDR:PORT[,telnet]
///                          one incoming TCP connection, awaited at initialise; ADDR may
///                          be a name, an address, [an IPv6 address] or empty for any;
///                          PORT 0 takes a free port, reported in the host's log
/// Options follow in any order: `telnet` (fd: and listen:); `utf8` (a device, fd: or
/// listen:), the caller's line carries UTF-8; `auto` (a telnet line), the client's terminal
/// type chooses between UTF-8 and code page 437.
struct PortSetting {
  enum class Kind { kIdle, kDevice, kDescriptor, kListen };
  Kind kind = Kind::kIdle;
  std::string path;     // kDevice
  int fd = -1;          // kDescriptor: the line, or its reading side
  int out_fd = -1;      // kDescriptor: the writing side when it is another descriptor
  std::string address;  // kListen
  std::string service;  // kListen
  bool telnet = false;
  LineCharset charset = LineCharset::kCp437;

  /// Parses a value; nullopt with the reason in `*error` when it cannot be used.
  static std::optional<PortSetting> Parse(std::string_view value, std::string* error);
};

class PortBackend;
class HostLog;

/// The standard descriptors (0, 1, 2) that carry a caller's line configured in the
/// environment (any FOSSIL_COM<n>): named by `fd:N` or `stdio`, the same open file as one
/// so named (a duplicate), or the terminal that a `/dev/` line names. The local console
/// must neither read nor draw on these, and standard error among them is no place for
/// the host's log.
std::vector<int> CallerStandardDescriptors(const EnvironmentLookup& lookup);

/// The FOSSIL driver of this machine: FOSSIL port p is configured by FOSSIL_COM<p+1>.
/// A port whose variable is unset has no driver (Initialise returns 0); so has one whose
/// value cannot be used (bad syntax, a device that does not open, an address that cannot
/// be bound), and then the reason goes to the host's log (`log`; standard error when
/// null). A port's line, once set up, is
/// kept for the driver's lifetime: Initialise after Deinitialise takes it up again.
/// Calls naming a port that is not initialised do nothing (Status: no carrier).
class EnvironmentFossilDriver : public FossilDriver {
 public:
  EnvironmentFossilDriver(EnvironmentLookup lookup, IdleGate& gate, HostLog* log = nullptr);
  ~EnvironmentFossilDriver() override;
  EnvironmentFossilDriver(const EnvironmentFossilDriver&) = delete;
  EnvironmentFossilDriver& operator=(const EnvironmentFossilDriver&) = delete;

  uint16_t Initialise(uint8_t port) override;
  void Deinitialise(uint8_t port) override;
  void Transmit(uint8_t port, uint8_t byte) override;
  size_t TransmitBlock(uint8_t port, std::span<const uint8_t> bytes) override;
  uint8_t Receive(uint8_t port) override;
  uint16_t Status(uint8_t port) override;
  uint16_t Peek(uint8_t port) override;
  void SetDtr(uint8_t port, bool raise) override;
  void SetFlowControl(uint8_t port, uint8_t mask) override;
  void Flush() override;

 private:
  struct Line {
    std::unique_ptr<PortBackend> backend;
    bool initialised = false;
  };

  /// The port's backend when it is initialised, else nullptr.
  PortBackend* Active(uint8_t port) {
    Line& line = lines_[port];
    return line.initialised ? line.backend.get() : nullptr;
  }
  /// `line_name` is NAME=VALUE, which the reports about the line begin with.
  std::unique_ptr<PortBackend> Open(const PortSetting& setting, const std::string& line_name,
                                    std::string* error);
  /// Waits for one call on `listener`, which it closes.
  std::unique_ptr<PortBackend> AcceptCall(const PortSetting& setting, int listener,
                                          std::string* error);
  /// A line for the host's log (standard error without one).
  void Report(const std::string& line) const;

  EnvironmentLookup lookup_;
  IdleGate& gate_;
  HostLog* log_;
  // Indexed by port: every driver call finds its line without a search.
  std::array<Line, 256> lines_{};
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_FOSSIL_DRIVERS_H_
