#ifndef FOLIO_PLATFORM_LINE_FOSSIL_DRIVERS_H_
#define FOLIO_PLATFORM_LINE_FOSSIL_DRIVERS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/line/caller_charset.h"
#include "platform/line/fossil_driver.h"
#include "platform/line/line_clock.h"
#include "platform/line/port_setting.h"
#include "platform/runtime/environment.h"
#include "platform/runtime/idle_gate.h"
#include "platform/runtime/standard_descriptors.h"

namespace folio {

class PortBackend;
class LinePort;
class HostLog;

/// The descriptors of a `fd:` or `stdio` line: the reading side and the writing side
/// (the same for a socket or a terminal), or nullopt with the reason in `*error`.
/// Standard input opened for reading only, named by `fd:0`, pairs with standard output:
/// the usual pipe each way of a host that runs the door as a filter.
std::optional<std::pair<int, int>> LineDescriptors(const PortSetting& setting, std::string* error);

/// The standard descriptors (0, 1, 2) that carry a caller's line configured in the
/// environment (any FOSSIL_COM<n>): named by `fd:N` or `stdio`, the same open file as one
/// so named (a duplicate), or the terminal that a `/dev/` line names. The local console
/// must neither read nor draw on these, and standard error among them is no place for
/// the host's log. A standard descriptor in `closed` (closed at start, /dev/null since) is
/// nobody's line.
std::vector<int> CallerStandardDescriptors(const EnvironmentLookup& lookup,
                                           ClosedStandardDescriptors closed = {});

/// The FOSSIL driver of this machine: FOSSIL port p is configured by FOSSIL_COM<p+1>.
/// A port whose variable is unset has no driver (Initialise returns 0); so has one whose
/// value cannot be used (bad syntax, a device that does not open, an address that cannot
/// be bound), and then the reason goes to the host's log (`log`; standard error when
/// null). The lines keep their cadence by `clock` (the steady clock when null). A port's
/// line, once set up, is
/// kept for the driver's lifetime: Initialise after Deinitialise takes it up again.
/// Calls naming a port that is not initialised do nothing (Status: no carrier).
class EnvironmentFossilDriver : public FossilDriver {
 public:
  EnvironmentFossilDriver(EnvironmentLookup lookup, IdleGate& gate, HostLog* log = nullptr,
                          const LineClock* clock = nullptr);
  ~EnvironmentFossilDriver() override;
  EnvironmentFossilDriver(const EnvironmentFossilDriver&) = delete;
  EnvironmentFossilDriver& operator=(const EnvironmentFossilDriver&) = delete;

  /// The standard descriptors that were closed at start: a line on one of them (`stdio`,
  /// `fd:0`) is no line, and Initialise reports so.
  void set_closed_standard_descriptors(ClosedStandardDescriptors closed) { closed_std_ = closed; }

  uint16_t Initialise(uint8_t port) override;
  void Deinitialise(uint8_t port) override;
  void Transmit(uint8_t port, uint8_t byte) override;
  size_t TransmitBlock(uint8_t port, std::span<const uint8_t> bytes) override;
  void TransmitString(uint8_t port, std::span<const uint8_t> bytes) override;
  uint8_t Receive(uint8_t port) override;
  uint16_t Status(uint8_t port) override;
  uint16_t Peek(uint8_t port) override;
  void SetDtr(uint8_t port, bool raise) override;
  void SetFlowControl(uint8_t port, uint8_t mask) override;
  void Flush() override;
  bool CallerGone(uint8_t port) override;

 private:
  struct Line {
    std::unique_ptr<PortBackend> backend;
    // The backend when it is a caller's line, called directly: the door sends most of its
    // output a few bytes at a time, and a second dispatch would cost as much as the copy.
    LinePort* caller = nullptr;
    bool initialised = false;
  };

  /// The port's backend when it is initialised, else nullptr.
  PortBackend* Active(uint8_t port) {
    Line& line = lines_[port];
    return line.initialised ? line.backend.get() : nullptr;
  }
  /// The port's line when it is initialised and a caller's line, else nullptr.
  LinePort* ActiveCaller(uint8_t port) {
    Line& line = lines_[port];
    return line.initialised ? line.caller : nullptr;
  }
  /// `line_name` is NAME=VALUE, which the reports about the line begin with.
  std::unique_ptr<PortBackend> Open(const PortSetting& setting, const std::string& line_name,
                                    std::string* error);
  /// The three kinds of line that Open sets up: a serial device, descriptors handed over
  /// by the host, and a TCP port that waits for one call.
  std::unique_ptr<PortBackend> OpenDevice(const PortSetting& setting, std::string* error);
  std::unique_ptr<PortBackend> OpenDescriptor(const PortSetting& setting, std::string* error);
  std::unique_ptr<PortBackend> OpenListener(const PortSetting& setting,
                                            const std::string& line_name, std::string* error);
  /// Writes the port the system chose for `listener` to the host's log, whole; false with
  /// the reason in `*error` when the host cannot learn it.
  bool ReportPort(int listener, const std::string& line_name, std::string* error);
  /// Waits for one call on `listener`, which it closes.
  std::unique_ptr<PortBackend> AcceptCall(const PortSetting& setting, int listener,
                                          std::string* error);
  /// A line for the host's log (standard error without one).
  void Report(const std::string& line) const;

  EnvironmentLookup lookup_;
  IdleGate& gate_;
  HostLog* log_;
  const LineClock* clock_;
  ClosedStandardDescriptors closed_std_;
  // Indexed by port: every driver call finds its line without a search.
  std::array<Line, 256> lines_{};
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_FOSSIL_DRIVERS_H_
