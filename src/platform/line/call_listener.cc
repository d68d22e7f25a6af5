/*
 * Opens a TCP port, reads back its number, reports a line to the host's log and waits for a single
 * call. The descriptor from ListenOn goes on to AcceptOne, which closes it, so BoundPort has to be
 * asked before the accept. WriteWhole and AcceptOne sleep through an IdleGate, which can break
 * either wait off. A failure comes back in the return value, with its reason in *error.
 */
#include "platform/line/call_listener.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console_devices/console_time.h"
#include "platform/runtime/descriptors.h"

namespace folio {
namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

int ListenOn(const PortSetting& setting, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  // With AI_PASSIVE a null host resolves to the wildcard address, so an empty setting listens on
  // every interface.
  const char* host = setting.address.empty() ? nullptr : setting.address.c_str();
  int lookup = getaddrinfo(host, setting.service.c_str(), &hints, &found);
  if (lookup != 0) {
    *error = "cannot resolve " + Quoted(setting.address) + ": " + gai_strerror(lookup);
    return -1;
  }
  int listener = -1;
  int last_errno = 0;
  // The first address that binds and listens ends the loop; a later one is tried just after a
  // failure. If none works, the reason reported is that of the last one tried.
  for (addrinfo* candidate = found; candidate != nullptr && listener < 0;
       candidate = candidate->ai_next) {
    int fd =
        socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
    if (fd < 0) {
      last_errno = errno;
      continue;
    }
    int on = 1;
    // Lets the port be bound again while connections of an earlier run linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 && listen(fd, 1) == 0) {
      listener = fd;
    } else {
      // Saved before close and freeaddrinfo, which may change errno.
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

std::optional<int> BoundPort(int listener, std::string* error) {
  constexpr int kTries = 5;
  constexpr int kPauseMs = 10;
  int last_errno = 0;
  // EINTR is retried without counting as a try. A shortage counts, with a pause between tries:
  // five tries make four pauses of 10 ms.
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
      // Zero means an address that is neither IPv4 nor IPv6, or a socket that has no port yet.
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

bool WriteWhole(int fd, const std::string& line, IdleGate& gate, std::string* error) {
  std::string_view rest = line;
  for (;;) {
    const ssize_t n = WriteWithoutSigpipe(fd, rest.data(), rest.size());
    int write_errno = 0;
    if (n > 0) {
      rest.remove_prefix(static_cast<size_t>(n));
      if (rest.empty()) return true;
    } else {
      // A write that takes nothing is treated as an I/O error, so the loop cannot spin on it.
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

int AcceptOne(int listener, IdleGate& gate, std::string* error) {
  // A call that poll reports may be gone by the time of the accept. A blocking accept would then
  // sleep outside the gate, which could not break it off.
  fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
  int connection = -1;
  int accept_errno = 0;
  for (;;) {
    // A console continued after a stop sets itself up again and repaints before the
    // wait, instead of waking it at once for ever.
    gate.RecordWait();
    pollfd call{listener, POLLIN, 0};
    const int ready = gate.Wait(&call, 1, IdleGate::kUntilSomethingHappens);
    // Taken at once, because BreakWaiting may change errno before it is looked at.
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
    // These mean that the call went away or the accept was interrupted, so the wait starts again.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR) {
      accept_errno = errno;
      break;
    }
  }
  // Closed on success too, as one call is all that is taken. The reason for a failure is already
  // held in accept_errno.
  close(listener);
  if (connection < 0) {
    *error = std::string("no call accepted: ") + std::strerror(accept_errno);
    return -1;
  }
  int on = 1;  // output is already sent in blocks; small interactive writes go at once
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return connection;
}

bool Listening(int fd) {
  int listening = 0;
  socklen_t length = sizeof listening;
  return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
}

}  // namespace folio
