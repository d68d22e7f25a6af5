#include "relay.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace folio::send {
namespace {

// How much waits in either direction before the relay stops reading from that side: the
// side that cannot write holds the other back, as the line itself would.
constexpr size_t kHeldBytes = 64 * 1024;
constexpr size_t kReadBytes = 16 * 1024;
constexpr uint8_t kIac = 0xFF;
// ZMODEM's abort: CANs, then backspaces to wipe them from a terminal that shows them.
constexpr char kCancel[] = "\x18\x18\x18\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08\x08\x08\x08";

bool Retry(ssize_t n) {
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

}  // namespace

Relay::Relay(const CallerLine& line, SzChild& sz, std::chrono::milliseconds wait,
             std::function<bool()> ending, std::function<bool()> hung_up)
    : line_(line),
      sz_(sz),
      wait_(wait),
      ending_(std::move(ending)),
      hung_up_(std::move(hung_up)),
      writer_(line.out_fd) {}

Relay::End Relay::Run() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  last_move_ = start;
  for (;;) {
    if (ending_()) return End::kSignal;
    if (hung_up_()) return End::kHungUp;
    if (sz_finished_ && to_caller_.empty()) return End::kSzFinished;
    const Clock::time_point deadline = watch_.answered() ? last_move_ + wait_ : start + wait_;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return watch_.answered() ? End::kStalled : End::kNoAnswer;

    const bool one_fd = line_.in_fd == line_.out_fd;
    pollfd fds[5] = {};
    fds[0] = {line_.in_fd, static_cast<short>(to_sz_.size() < kHeldBytes ? POLLIN | POLLRDHUP : 0),
              0};
    const short caller_out = static_cast<short>(to_caller_.empty() ? 0 : POLLOUT);
    if (one_fd) fds[0].events = static_cast<short>(fds[0].events | caller_out);
    fds[1] = {one_fd ? -1 : line_.out_fd, caller_out, 0};
    fds[2] = {sz_finished_ ? -1 : sz_.output(),
              static_cast<short>(to_caller_.size() < kHeldBytes ? POLLIN : 0), 0};
    fds[3] = {sz_input_open_ && !to_sz_.empty() ? sz_.input() : -1, POLLOUT, 0};
    fds[4] = {sz_.errors(), POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    const timespec timeout{static_cast<time_t>(left.count() / 1000),
                           static_cast<long>(left.count() % 1000) * 1'000'000L};
    sigset_t none;
    sigemptyset(&none);
    if (ppoll(fds, 5, &timeout, &none) < 0) {
      if (errno == EINTR) continue;
      return End::kHungUp;
    }
    if (fds[0].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
      if (!ReadCaller()) return End::kHungUp;
    }
    const short out_events = one_fd ? fds[0].revents : fds[1].revents;
    if ((out_events & POLLOUT) || (!one_fd && (out_events & (POLLERR | POLLHUP)))) {
      if (!WriteCaller()) return End::kHungUp;
    }
    if (fds[2].revents != 0) ReadSz();
    if (fds[3].revents != 0) WriteSz();
    if (fds[4].revents != 0) sz_.TakeErrors();
  }
}

bool Relay::ReadCaller() {
  uint8_t buffer[kReadBytes];
  ssize_t n = read(line_.in_fd, buffer, sizeof buffer);
  if (Retry(n)) return true;
  if (n <= 0) return false;  // the end of the connection, a reset, a terminal's EIO
  size_t size = static_cast<size_t>(n);
  if (line_.telnet) size = telnet_.Filter(buffer, size, buffer);
  watch_.Feed(buffer, size);
  if (sz_input_open_) to_sz_.append(reinterpret_cast<const char*>(buffer), size);
  last_move_ = std::chrono::steady_clock::now();
  return true;
}

bool Relay::WriteCaller() {
  ssize_t n =
      writer_.WriteSome(reinterpret_cast<const uint8_t*>(to_caller_.data()), to_caller_.size());
  if (Retry(n)) return true;
  if (n <= 0) return false;  // EPIPE, a reset: the caller has gone
  to_caller_.erase(0, static_cast<size_t>(n));
  last_move_ = std::chrono::steady_clock::now();
  return true;
}

void Relay::ReadSz() {
  char buffer[kReadBytes];
  ssize_t n = read(sz_.output(), buffer, sizeof buffer);
  if (Retry(n)) return;
  if (n <= 0) {
    sz_finished_ = true;
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    to_caller_ += buffer[i];
    // A telnet client would take a lone FFh for the start of a command.
    if (line_.telnet && static_cast<uint8_t>(buffer[i]) == kIac) to_caller_ += buffer[i];
  }
  last_move_ = std::chrono::steady_clock::now();
}

void Relay::WriteSz() {
  ssize_t n = write(sz_.input(), to_sz_.data(), to_sz_.size());
  if (Retry(n)) return;
  if (n <= 0) {
    // sz has stopped reading (it is ending): what the caller sends from now on is dropped.
    sz_input_open_ = false;
    to_sz_.clear();
    return;
  }
  to_sz_.erase(0, static_cast<size_t>(n));
}

void Relay::CancelCaller() {
  to_caller_.clear();
  writer_.WriteSome(reinterpret_cast<const uint8_t*>(kCancel), sizeof kCancel - 1);
}

}  // namespace folio::send
