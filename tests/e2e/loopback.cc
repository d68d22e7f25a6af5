/*
 * Makes the loopback TCP sockets on which a test's caller and program meet. Both pair functions
 * start from LoopbackListener, which lets the system pick the port, and then Dial that port; one
 * leaves the call waiting in the queue, the other accepts it and closes the listener. Descriptors
 * are returned as plain ints that the receiver must close.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace folio::e2e {

std::pair<int, int> LoopbackListener() {
  // Close-on-exec keeps the socket out of programs the tests start, unless it is handed over
  // deliberately.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in `address` is still 0, which asks the system for a free one; getsockname then
  // writes the chosen port back into `address`.
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) close(listener);
    throw std::runtime_error("cannot listen on loopback");
  }
  return {listener, ntohs(address.sin_port)};
}

namespace {

// Dials `port` on loopback from a socket whose receive buffer is limited to `buffer_bytes`
// (> 0); the caller's end, or -1.
int Dial(int port, int buffer_bytes) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int caller_end = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Before the connection: a window once offered must not shrink under the sender.
  if (caller_end >= 0) LimitBuffer(caller_end, SO_RCVBUF, buffer_bytes);
  // connect returns once the system has queued the call, without an accept, so one thread can play
  // both ends.
  if (caller_end >= 0 &&
      connect(caller_end, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(caller_end);
    caller_end = -1;
  }
  return caller_end;
}

}  // namespace

std::pair<int, int> LoopbackCallWaiting() {
  auto [listener, port] = LoopbackListener();
  const int caller_end = Dial(port, 0);
  if (caller_end < 0) {
    close(listener);
    throw std::runtime_error("cannot connect on loopback");
  }
  return {listener, caller_end};
}

std::pair<int, int> LoopbackConnection(int buffer_bytes) {
  auto [listener, port] = LoopbackListener();
  LimitBuffer(listener, SO_SNDBUF, buffer_bytes);
  const int caller_end = Dial(port, buffer_bytes);
  if (caller_end < 0) {
    close(listener);
    throw std::runtime_error("cannot connect on loopback");
  }
  // Does not wait, as the call is already queued. The flag is given again because an accepted
  // socket does not take close-on-exec from its listener.
  int door_end = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  if (door_end < 0) {
    close(caller_end);
    throw std::runtime_error("cannot accept on loopback");
  }
  return {door_end, caller_end};
}

void LimitBuffer(int fd, int option, int bytes) {
  if (bytes <= 0) return;
  if (setsockopt(fd, SOL_SOCKET, option, &bytes, sizeof bytes) != 0) {
    throw std::runtime_error("cannot set a socket's buffer size");
  }
}

}  // namespace folio::e2e
