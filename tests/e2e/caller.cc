/*
 * Plays the remote user of the door over a loopback TCP connection. Connect or Adopt supplies the
 * socket; Pump then drains it into the byte record and the terminal emulator, through the telnet
 * filter if set, and sends back the emulator's replies. SendBytes calls Pump when the line is
 * full, so the two can nest. They share fd_, where -1 means no line: Pump and Hangup both set it,
 * so it must be checked again after any pump.
 */
#include "caller.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include "loopback.h"

namespace folio::e2e {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

Caller::~Caller() {
  if (fd_ >= 0) close(fd_);
}

bool Caller::Connect(std::chrono::milliseconds timeout, std::vector<PumpSource*> also,
                     const std::function<bool()>& give_up) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // A new socket for each attempt, because one whose connect failed cannot be relied on for
    // another. The buffer limit goes on before connect, as the TCP window is negotiated in the
    // handshake.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    LimitBuffer(fd, SO_RCVBUF, receive_buffer_);
    sockaddr_in address = Loopback(port_);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      fd_ = fd;
      break;
    }
    close(fd);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Checked after a failed dial, so even a zero timeout gets one attempt.
    if (left.count() <= 0 || (give_up && give_up())) return false;
    // Not listening yet: keep the door's output flowing while we redial shortly.
    WaitUntil(
        also, [] { return false; }, std::min(left, std::chrono::milliseconds(20)));
  }
  Adopt(fd_);
  return true;
}

// Takes ownership of the descriptor. It must be non-blocking, since Pump reads until EAGAIN and
// would otherwise hang on a quiet line. The closing Pump also applies a drop condition that was
// set before the line existed.
void Caller::Adopt(int fd) {
  fd_ = fd;
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Pump();
}

void Caller::DropAfter(size_t bytes, Drop how) {
  drop_after_ = bytes;
  drop_how_ = how;
  if (fd_ >= 0 && received_.size() >= drop_after_) Hangup(how);
}

void Caller::DropWhen(std::function<bool(const Screen&)> seen, Drop how) {
  drop_when_ = std::move(seen);
  drop_how_ = how;
  if (fd_ >= 0 && drop_when_(terminal_.Snapshot())) Hangup(how);
}

void Caller::DropNow(Drop how) {
  if (fd_ >= 0) Hangup(how);
}

void Caller::Hangup(Drop how) {
  if (how == Drop::kReset) {
    // Linger on with zero seconds makes close send a reset and discard unsent data.
    linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  close(fd_);
  fd_ = -1;
  dropped_ = true;
}

bool Caller::SendBytes(std::string_view bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!bytes.empty()) {
    if (fd_ < 0) return false;
    ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < deadline) {
      Pump();  // the door may be waiting for us to read before it reads
      // Built after Pump, which may have closed the line; the loop then ends with false at its
      // top.
      pollfd fd{fd_, POLLOUT, 0};
      if (fd_ >= 0) poll(&fd, 1, 20);
    } else {
      return false;
    }
  }
  return true;
}

// The state is a member because a command may be split between two reads. FF FB 01 41 shows only
// 41, while FF FF shows a single FF.
std::string Caller::StripTelnet(std::string_view bytes) {
  constexpr uint8_t kIac = 0xFF, kSb = 0xFA, kSe = 0xF0, kWill = 0xFB, kDont = 0xFE;
  std::string shown;
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    switch (telnet_state_) {
      case TelnetState::kData:
        if (byte == kIac) {
          telnet_state_ = TelnetState::kIac;
        } else {
          shown += c;
        }
        break;
      case TelnetState::kIac:
        if (byte == kIac) shown += c;
        // FB to FE are followed by one option byte and FA opens a block that runs to FF F0; other
        // commands end here.
        telnet_state_ = byte >= kWill && byte <= kDont ? TelnetState::kOption
                        : byte == kSb                  ? TelnetState::kSub
                                                       : TelnetState::kData;
        break;
      case TelnetState::kOption:
        telnet_state_ = TelnetState::kData;
        break;
      case TelnetState::kSub:
        if (byte == kIac) telnet_state_ = TelnetState::kSubIac;
        break;
      case TelnetState::kSubIac:
        telnet_state_ = byte == kSe ? TelnetState::kData : TelnetState::kSub;
        break;
    }
  }
  return shown;
}

void Caller::Pump() {
  char buffer[8192];
  while (fd_ >= 0) {
    // Tested before reading, so `want` is never 0: a zero-length recv returns 0, which would pass
    // for end of stream. With a limit of 10000 and 8192 received, the next read asks for at most
    // 1808.
    if (received_.size() >= drop_after_) {
      Hangup(drop_how_);
      return;
    }
    size_t want = std::min(sizeof buffer, drop_after_ - received_.size());
    ssize_t n = recv(fd_, buffer, want, 0);
    if (n > 0) {
      std::string_view chunk(buffer, static_cast<size_t>(n));
      received_.append(chunk);
      terminal_.Feed(telnet_ ? StripTelnet(chunk) : std::string(chunk));
      if (drop_when_ && drop_when_(terminal_.Snapshot())) {
        Hangup(drop_how_);
        return;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    // End of stream or a reset: the door has hung up.
    peer_closed_ = true;
    close(fd_);
    fd_ = -1;
  }
  std::string replies = terminal_.TakeReplies();
  if (!replies.empty() && fd_ >= 0) SendBytes(replies);
}

}  // namespace folio::e2e
