#ifndef FOLIO_TOOLS_FOLIOSCOPE_SEND_CALLER_LINE_H_
#define FOLIO_TOOLS_FOLIOSCOPE_SEND_CALLER_LINE_H_

// The caller's line after the door: the connection that the door's FOSSIL_COM<n> names.

#include <cstdint>
#include <string>

#include "platform/runtime/environment.h"
#include "platform/runtime/standard_descriptors.h"
#include "send_status.h"

namespace folio::send {

struct CallerLine {
  int in_fd = -1;   ///< read from the caller
  int out_fd = -1;  ///< written to the caller (the same as in_fd on a socket or terminal)
  bool telnet = false;
  std::string setting;  ///< NAME=VALUE, for the messages
};

/// The line of the channel whose CHANNELS.CFG record names `channel_port`, as the door's
/// driver finds it: FOSSIL_COM<port> (the port as the door hands it to its FOSSIL driver).
/// A connection on standard input and output (`stdio`) or an inherited one (`fd:N`),
/// `telnet` kept, `utf8` and `auto` of no account (the transfer is binary). False with
/// `*failure` (kCannotSend) for any other setting: an unset one, `idle`, a serial device,
/// or a `listen:` line or listening socket, whose one call ended with the door; a line on
/// a standard descriptor that was `closed` at start (the null device stands there now).
bool FindCallerLine(const EnvironmentLookup& env, uint16_t channel_port,
                    ClosedStandardDescriptors closed, CallerLine* line, Failure* failure);

}  // namespace folio::send

#endif  // FOLIO_TOOLS_FOLIOSCOPE_SEND_CALLER_LINE_H_
