#ifndef FOLIO_TESTS_E2E_LOOPBACK_H_
#define FOLIO_TESTS_E2E_LOOPBACK_H_

// Loopback TCP sockets for the tests: the port is always one the system chose for a socket
// the test holds, so no other test can take it in between.

#include <utility>

namespace folio::e2e {

/// A connected pair of loopback TCP sockets: {the door's end, the caller's end}. The
/// listening socket is bound to port 0 and held until the connection is made, so no other
/// test can take the port in between. `buffer_bytes` > 0 limits the door's end's send
/// buffer and the caller's end's receive buffer (LimitBuffer). Throws when the sockets
/// cannot be made.
std::pair<int, int> LoopbackConnection(int buffer_bytes = 0);

/// A listening loopback socket with one call waiting on it, not yet accepted: {the
/// listening socket, the caller's end}. Throws when the sockets cannot be made.
std::pair<int, int> LoopbackCallWaiting();

/// A listening socket on a loopback port the system chooses: {the socket, its port}.
/// Held open by its owner, so no other test can take the port. Throws on failure.
std::pair<int, int> LoopbackListener();

/// Sets the system's buffer `option` (SO_SNDBUF or SO_RCVBUF) of socket `fd` to `bytes`
/// when > 0, before it is connected (a listening socket passes it to the calls it
/// accepts); throws on failure.
void LimitBuffer(int fd, int option, int bytes);

}  // namespace folio::e2e

#endif  // FOLIO_TESTS_E2E_LOOPBACK_H_
