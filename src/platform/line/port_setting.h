#ifndef FOLIO_PLATFORM_LINE_PORT_SETTING_H_
#define FOLIO_PLATFORM_LINE_PORT_SETTING_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/line/caller_charset.h"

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

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_PORT_SETTING_H_
