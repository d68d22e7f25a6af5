/*
 * Plays the caller's side of a file transfer by running rz as a child and ferrying bytes between
 * it and the line. Run polls the descriptors: FromLine strips telnet commands and queues data for
 * rz, FromRz escapes rz's output and queues it for the line, and Flush sends what a queue holds.
 * Depending on the behaviour, FromLine also breaks the transfer off after a set number of bytes. A
 * closed descriptor becomes -1, which poll skips.
 */
#include "zmodem_caller.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace folio::e2e {
namespace {

constexpr uint8_t kIac = 0xFF, kSb = 0xFA, kSe = 0xF0, kWill = 0xFB, kDont = 0xFE;
// IAC NOP, then IAC WILL NAWS: what a client may send at any moment.
constexpr char kClientCommands[] = "\xFF\xF1\xFF\xFB\x1F";
// ZMODEM takes five CAN bytes (18h) in a row as an abort; these are eight.
constexpr char kCancel[] = "\x18\x18\x18\x18\x18\x18\x18\x18";

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

ZmodemCaller::ZmodemCaller(int line, std::filesystem::path folder, Options options)
    : line_(line), folder_(std::move(folder)), options_(options) {
  NonBlocking(line_);
  // Without rz, rz_ has no pid, and Run counts it as done from the start.
  if (options_.behaviour != Behaviour::kNeverAnswer) StartRz();
}

ZmodemCaller::~ZmodemCaller() {
  StopRz();
  CloseLine();
}

void ZmodemCaller::StartRz() {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  SpawnPlan plan(folder_.string());
  plan.Dup(in[0], 0);
  plan.Dup(out[1], 1);
  plan.Open(2, "/dev/null", O_WRONLY);
  rz_ = ChildProcess(plan.Start({"rz", "--quiet"}, {"PATH=/usr/bin:/bin", "LC_ALL=C"}, true));
  // The child has its own copies. If the parent kept out[1], rz_out_ would not reach end of stream
  // when rz exits.
  close(in[0]);
  close(out[1]);
  rz_in_ = in[1];
  rz_out_ = out[0];
  NonBlocking(rz_in_);
  NonBlocking(rz_out_);
}

void ZmodemCaller::StopRz() {
  if (rz_in_ >= 0) close(rz_in_);
  if (rz_out_ >= 0) close(rz_out_);
  rz_in_ = rz_out_ = -1;
  // Does nothing when rz was not started or is already reaped, so StopRz can run again from the
  // destructor.
  rz_.Kill();
}

void ZmodemCaller::CloseLine() {
  if (line_ >= 0) close(line_);
  line_ = -1;
  line_ended_ = true;
}

bool ZmodemCaller::Run(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Reaping waits for the end of rz's output, so rz cannot count as done while its last bytes
    // are unread.
    if (rz_out_ < 0) rz_.Reap(WNOHANG);
    const bool rz_done = rz_.pid() <= 0 || rz_.ended();
    if (line_ended_ && rz_done) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // POLLOUT is asked for only while bytes are queued; an idle writable descriptor would
    // otherwise wake poll at once, over and over.
    pollfd fds[4] = {
        {line_ended_ ? -1 : line_, static_cast<short>(POLLIN | (to_line_.empty() ? 0 : POLLOUT)),
         0},
        {rz_out_, POLLIN, 0},
        {to_rz_.empty() ? -1 : rz_in_, POLLOUT, 0},
        {-1, 0, 0},
    };
    int wait_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    if (rz_out_ < 0) wait_ms = std::min(wait_ms, 20);  // rz's end is looked for by waitpid
    if (poll(fds, 3, wait_ms) < 0 && errno != EINTR) return false;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) FromLine();
    // FromLine may just have closed the line, so line_ is tested again.
    if (line_ >= 0 && (fds[0].revents & POLLOUT)) Flush(line_, to_line_);
    if (fds[1].revents != 0) FromRz();
    if (fds[2].revents != 0) Flush(rz_in_, to_rz_);
  }
}

void ZmodemCaller::FromLine() {
  char buffer[16384];
  ssize_t n = recv(line_, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // recv works only on sockets; a line of another kind is read with read.
  if (n < 0 && errno == ENOTSOCK) n = read(line_, buffer, sizeof buffer);
  if (n <= 0) {
    CloseLine();
    if (rz_in_ >= 0) close(rz_in_);  // rz sees the line's end
    rz_in_ = -1;
    return;
  }
  std::string data;
  for (ssize_t i = 0; i < n; ++i) {
    const auto byte = static_cast<uint8_t>(buffer[i]);
    if (!options_.telnet) {
      data += buffer[i];
      continue;
    }
    // The state outlives the call, so a command split between two reads is still removed. FF FD 1F
    // passes through kIac and kOption back to kData and adds nothing, while FF FF adds a single
    // FF.
    switch (telnet_) {
      case Telnet::kData:
        if (byte == kIac) {
          telnet_ = Telnet::kIac;
        } else {
          data += buffer[i];
        }
        break;
      case Telnet::kIac:
        if (byte == kIac) data += buffer[i];
        // FB to FE are followed by an option byte; a command such as NOP (F1) is complete here.
        telnet_ = byte >= kWill && byte <= kDont ? Telnet::kOption
                  : byte == kSb                  ? Telnet::kSub
                                                 : Telnet::kData;
        break;
      case Telnet::kOption:
        telnet_ = Telnet::kData;
        break;
      case Telnet::kSub:
        if (byte == kIac) telnet_ = Telnet::kSubIac;
        break;
      case Telnet::kSubIac:
        telnet_ = byte == kSe ? Telnet::kData : Telnet::kSub;
        break;
    }
  }
  received_ += data;
  if (rz_in_ >= 0) to_rz_ += data;
  // Counts data after telnet removal, summed over all reads: with after_bytes 1000 and two reads
  // of 600, the second one acts, at 1200.
  if (acted_ || options_.behaviour == Behaviour::kReceive ||
      options_.behaviour == Behaviour::kNeverAnswer || received_.size() < options_.after_bytes) {
    return;
  }
  acted_ = true;
  StopRz();
  if (options_.behaviour == Behaviour::kCancel) {
    // Only queued: Run sends it after any rz output still waiting, then goes on until the line
    // ends.
    to_line_ += kCancel;
  } else {
    CloseLine();
  }
}

void ZmodemCaller::FromRz() {
  char buffer[16384];
  ssize_t n = read(rz_out_, buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    close(rz_out_);
    rz_out_ = -1;
    return;
  }
  if (!options_.telnet) {
    to_line_.append(buffer, static_cast<size_t>(n));
    return;
  }
  // Each FF is doubled within its own turn, so the inserted commands cannot split a pair. With n =
  // 1, n / 2 is 0 and they precede the only byte.
  for (ssize_t i = 0; i < n; ++i) {
    // In the middle of each block, inside a header: a command the sender must not see.
    if (i == n / 2) to_line_ += kClientCommands;
    to_line_ += buffer[i];
    if (static_cast<uint8_t>(buffer[i]) == kIac) to_line_ += buffer[i];
  }
}

void ZmodemCaller::Flush(int fd, std::string& pending) {
  ssize_t n = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
  if (n < 0 && errno == ENOTSOCK) {
    // A pipe to an rz that has gone: EPIPE, and no SIGPIPE left pending for the test.
    sigset_t pipe_only, old;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    // SIGPIPE must stay blocked until sigtimedwait has taken it; restoring the mask while it is
    // pending would deliver it to the test.
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    n = write(fd, pending.data(), pending.size());
    const int saved = errno;
    timespec zero{};
    if (n < 0 && saved == EPIPE) sigtimedwait(&pipe_only, nullptr, &zero);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
  }
  // A partial write leaves the rest queued for the next POLLOUT.
  if (n > 0) pending.erase(0, static_cast<size_t>(n));
  // After a lasting error the queue is dropped, so Run stops asking to write it.
  if (n < 0 && errno != EAGAIN && errno != EINTR) pending.clear();
}

}  // namespace folio::e2e
