#ifndef FOLIO_PLATFORM_LINE_CALL_LISTENER_H_
#define FOLIO_PLATFORM_LINE_CALL_LISTENER_H_

#include <optional>
#include <string>

#include "platform/line/port_setting.h"
#include "platform/runtime/idle_gate.h"

// The one call of a `listen:` line, or of a listening socket the host hands over.
namespace folio {

/// A listening TCP socket for `setting`, or -1 with the reason in `*error`.
int ListenOn(const PortSetting& setting, std::string* error);

/// The local port `listener` is bound to, or nullopt with the reason in `*error`. A failure
/// that may pass (an interruption, the system short of memory) is tried again a few times.
std::optional<int> BoundPort(int listener, std::string* error);

/// Writes `line` whole to the host's log `fd`, waiting while it cannot take more; false
/// with the reason in `*error` when it fails, or when a request to end gives the wait up.
/// A host that lets the system choose the port learns it from this line alone.
bool WriteWhole(int fd, const std::string& line, IdleGate& gate, std::string* error);

/// Waits for one call on `listener`, which it closes; -1 with the reason on failure. The
/// wait sleeps until a call comes, a key is typed at the local keyboard or a signal
/// arrives. Only a request to end (SIGINT, the host's SIGTERM or SIGHUP, a Ctrl-Break
/// typed at the local keyboard) gives up the wait; the console then ends the run for it.
/// Any other signal (a stop and continue, a resize) leaves the door waiting.
int AcceptOne(int listener, IdleGate& gate, std::string* error);

/// Whether `fd` is a socket that listens for calls (rather than a connected line).
bool Listening(int fd);

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_CALL_LISTENER_H_
