/*
 * Runs a caller's line over one or two descriptors: input and carrier come from poll, read and the
 * modem bits, and output leaves through LineWriter. WriteBlock repeats WriteSome until the block
 * is gone, and WriteSome may first hold a TCP write to what the backlog allows. The constructor
 * settles once how the queue is measured, and Queue, Behind and Drained then rely on that choice.
 * On a TCP line they share backlog_, which each successful Queue refreshes, so a judgement must
 * follow a fresh Queue.
 */
#include "platform/line/line_device.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <thread>

namespace folio {
namespace {

constexpr int kBlockedPollMs = 100;
constexpr uint8_t kFlowXonXoffTransmit = 0x01;
constexpr uint8_t kFlowCtsRts = 0x02;
constexpr uint8_t kFlowXonXoffReceive = 0x08;

// Between two looks at a backlog that is being held; a hold ends after kHoldLooks looks
// even on a clock that does not move.
constexpr auto kHoldLookInterval = std::chrono::microseconds(200);
// Dividing one duration by another gives a plain count: a hold of 2 ms would allow 10 looks, with
// 9 sleeps between them.
constexpr int kHoldLooks = LineBacklog::kHold / kHoldLookInterval;

// The connection's state as LineBacklog reads it, when the system tells the caller's
// window (tcp_info's snd_wnd).
bool ReadBacklog(int fd, LineBacklog::Reading* reading) {
  tcp_info info{};
  socklen_t length = sizeof info;
  // The kernel sets `length` to what it filled in. One that does not know tcpi_snd_wnd returns a
  // shorter structure, and the zero left in that field must not pass for a closed window.
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
      length < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) {
    return false;
  }
  // Sent and not acknowledged: the new bytes sent less those acknowledged.
  const uint64_t sent = info.tcpi_bytes_sent - info.tcpi_bytes_retrans;
  // The subtraction is unsigned, so it is made only when it cannot wrap. With 5000 bytes sent, 200
  // of them again, 4000 acknowledged and 300 not yet sent, `sent` is 4800, `unacked` 800 and the
  // queue 1100.
  const uint64_t unacked = sent > info.tcpi_bytes_acked ? sent - info.tcpi_bytes_acked : 0;
  reading->acked = info.tcpi_bytes_acked;
  reading->queued = static_cast<size_t>(unacked) + info.tcpi_notsent_bytes;
  reading->window = info.tcpi_snd_wnd;
  return true;
}

LineMode::Options ModeFor(LineDevice::Kind kind) {
  using Device = LineMode::Device;
  using Hangup = LineMode::Hangup;
  return {
      .device = kind == LineDevice::Kind::kSerial     ? Device::kSerial
                : kind == LineDevice::Kind::kTerminal ? Device::kTerminal
                                                      : Device::kKept,
      .hangup = kind == LineDevice::Kind::kSocket ? Hangup::kNotWatched : Hangup::kWhenControlling};
}

}  // namespace

// Never answers kSerial: a serial device comes out as kTerminal here, so whoever opens one must
// name that kind itself.
LineDevice::Kind LineDevice::KindOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode)) return Kind::kSocket;
  if (isatty(fd)) return Kind::kTerminal;
  return Kind::kOther;
}

// Members are initialised in the order the class declares them: out_fd_ must come before writer_,
// which is built from it, and mode_ takes the parameter `kind` because kind_ is not set yet.
LineDevice::LineDevice(int fd, Kind kind, bool owns_fd, int out_fd, const LineClock* clock)
    : fd_(fd),
      out_fd_(out_fd >= 0 ? out_fd : fd),
      writer_(out_fd_),
      mode_(fd, ModeFor(kind)),
      kind_(kind),
      owns_fd_(owns_fd),
      clock_(clock) {
  int modem_bits = 0;
  modem_lines_ = kind_ == Kind::kSerial && ioctl(fd_, TIOCMGET, &modem_bits) == 0;
  int queued = 0;
  struct stat output {};
  LineBacklog::Reading reading;
  // Each measure is tried by a real call and the first that answers is kept. A local socket
  // refuses the first two and falls through to TIOCOUTQ with the larger default limit; if none
  // answers, queue_request_ stays 0.
  if (kind_ == Kind::kSocket && ReadBacklog(out_fd_, &reading)) {
    tcp_backlog_ = true;
    backlog_.Look(reading, LineClock::Read(clock_));  // the window as the line starts
  } else if (kind_ == Kind::kSocket && ioctl(out_fd_, SIOCOUTQNSD, &queued) == 0) {
    queue_request_ = SIOCOUTQNSD;
    queue_limit_ = kUnsentQueueLimit;
  } else if (kind_ != Kind::kOther && ioctl(out_fd_, TIOCOUTQ, &queued) == 0) {
    queue_request_ = TIOCOUTQ;
  } else if (fstat(out_fd_, &output) == 0 && S_ISFIFO(output.st_mode) &&
             ioctl(out_fd_, FIONREAD, &queued) == 0) {
    queue_request_ = FIONREAD;
  }
}

LineDevice::~LineDevice() {
  mode_.Restore();
  writer_.Close();
  if (owns_fd_) close(fd_);
}

// Poll reports POLLHUP, POLLERR and POLLNVAL unasked; POLLRDHUP has to be requested.
short LineDevice::PollEvents() const { return kind_ == Kind::kSocket ? POLLRDHUP : 0; }

bool LineDevice::HungUp(short revents) const {
  return (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0;
}

LineDevice::Wait LineDevice::WaitForRoom(const IdleGate& gate) const {
  for (;;) {
    pollfd waiter{out_fd_, static_cast<short>(POLLOUT | PollEvents()), 0};
    // The timeout bounds how long a dropped DCD or a closed input goes unseen, as neither wakes a
    // poll on the output. An interrupted poll returns -1, passes through the checks below and
    // waits again.
    int ready = poll(&waiter, 1, kBlockedPollMs);
    if (mode_.HangupSignalled()) return Wait::kLost;
    // A caller who stopped reading must not hold up the end of the run: a signal that
    // interrupts the wait, or one that came just before it, is looked at here.
    if (gate.BreakWaiting()) return Wait::kGivenUp;
    if (ready > 0) {
      if (HungUp(waiter.revents)) return Wait::kLost;
      if (waiter.revents & POLLOUT) return Wait::kRoom;
    } else if (ready == 0 && modem_lines_) {
      int bits = 0;
      if (ioctl(fd_, TIOCMGET, &bits) != 0 || !(bits & TIOCM_CAR)) return Wait::kLost;
    }
    if (out_fd_ != fd_) {
      // A pair: the caller hanging up shows on the input.
      pollfd input{fd_, 0, 0};
      if (poll(&input, 1, 0) > 0 && HungUp(input.revents)) return Wait::kLost;
    }
  }
}

bool LineDevice::WaitForInput(int ms) const {
  pollfd waiter{fd_, static_cast<short>(POLLIN | PollEvents()), 0};
  // A timeout and any failure other than EINTR also give true.
  return !(poll(&waiter, 1, ms) < 0 && errno == EINTR);
}

LineDevice::State LineDevice::Look() const {
  // Whether output has room is asked in the same poll when one descriptor carries both ways.
  const bool one_descriptor = out_fd_ == fd_;
  pollfd probe{fd_, static_cast<short>(PollEvents() | (one_descriptor ? POLLOUT : 0)), 0};
  const bool ready = poll(&probe, 1, 0) > 0;
  if ((ready && HungUp(probe.revents)) || mode_.HangupSignalled()) return State::kLost;
  bool room = ready && (probe.revents & POLLOUT) != 0;
  if (!one_descriptor) {
    // A pair: the output's reader may have gone while the input stays open.
    pollfd output{out_fd_, POLLOUT, 0};
    const bool output_ready = poll(&output, 1, 0) > 0;
    if (output_ready && HungUp(output.revents)) return State::kLost;
    room = output_ready && (output.revents & POLLOUT) != 0;
  }
  // DCD is judged after the hang-up tests and before room, so a line without carrier is never
  // reported as ready or busy.
  if (modem_lines_) {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return State::kLost;
    if (!(bits & TIOCM_CAR)) return State::kNoCarrier;
  }
  return room ? State::kReady : State::kBusy;
}

LineDevice::Input LineDevice::ReadWaiting(uint8_t* into, size_t room) const {
  Input input;
  pollfd probe{fd_, static_cast<short>(POLLIN | PollEvents()), 0};
  if (poll(&probe, 1, 0) <= 0) return input;
  // With no room the read is skipped, since a read of 0 bytes returns 0 and would pass for the end
  // of the stream.
  if ((probe.revents & POLLIN) && room > 0) {
    const ssize_t got = read(fd_, into, room);
    if (got > 0) {
      input.size = static_cast<size_t>(got);
    } else if (got == 0 ? !modem_lines_ : (errno != EAGAIN && errno != EINTR)) {
      input.lost = true;  // end of stream, a reset, or EIO from a hung-up terminal
      return input;
    }
  }
  input.lost = HungUp(probe.revents);  // after reading: the last keys are kept
  return input;
}

ssize_t LineDevice::WriteSome(const uint8_t* data, size_t size, bool bounded) {
  if (!bounded || !tcp_backlog_) return Write(data, size);
  // Behind may sleep through a hold, so it is asked only once a fresh Queue has reached the limit.
  if (Queue() >= backlog_.Limit() && Behind()) {
    errno = EAGAIN;  // as a full line says it
    return -1;
  }
  const size_t room = backlog_.Limit() - std::min(backlog_.backlog(), backlog_.Limit());
  // With a limit of 8000 and a backlog of 6000, a 5000-byte write is cut to 2000. At or over the
  // limit but not Behind, one byte still goes. `size` must be at least 1, or the clamp's bounds
  // cross.
  return Write(data, std::clamp<size_t>(room, 1, size));
}

// Adds to `*written` without clearing it, so the caller starts it at 0; the count holds for every
// result, including a lost line.
LineDevice::BlockWrite LineDevice::WriteBlock(const uint8_t* data, size_t size, bool may_fall,
                                              bool bounded, const IdleGate& gate, size_t* written) {
  while (size > 0) {
    const ssize_t taken = WriteSome(data, size, bounded);
    if (taken > 0) {
      data += taken;
      size -= static_cast<size_t>(taken);
      *written += static_cast<size_t>(taken);
      continue;
    }
    // Taken at once, before another call can change errno. A write that took 0 bytes gives error
    // 0, which counts as a lost line.
    int error = taken < 0 ? errno : 0;
    if (error != EINTR && error != EAGAIN && error != EWOULDBLOCK) return BlockWrite::kLineLost;
    if (HangupSignalled()) return BlockWrite::kLineLost;
    if (gate.BreakWaiting()) return BlockWrite::kGivenUp;
    if (error != EINTR) {
      if (may_fall) return BlockWrite::kBehind;
      const Wait waited = WaitForRoom(gate);
      if (waited == Wait::kLost) return BlockWrite::kLineLost;
      if (waited == Wait::kGivenUp) return BlockWrite::kGivenUp;
    }
  }
  return BlockWrite::kWritten;
}

// Unbounded and bounded writes both end here, so the backlog learns the time of every write that
// took bytes.
ssize_t LineDevice::Write(const uint8_t* data, size_t size) {
  const ssize_t taken = writer_.WriteSome(data, size);
  if (taken > 0 && tcp_backlog_) backlog_.Wrote(LineClock::Read(clock_));
  return taken;
}

bool LineDevice::Drained(size_t mark) {
  // With a mark of 64, a queue of 64 bytes is drained and one of 65 is not, unless a TCP line has
  // gone quiet.
  return Queue() <= mark || (tcp_backlog_ && backlog_.Quiet(LineClock::Read(clock_)));
}

bool LineDevice::Behind() {
  if (!tcp_backlog_) return Queue() > queue_limit_;
  for (int look = 1;; ++look) {
    // Called for its effect: it gives backlog_ the fresh reading that Judge then rules on.
    Queue();
    const LineBacklog::Verdict verdict = backlog_.Judge(LineClock::Read(clock_));
    if (verdict != LineBacklog::Verdict::kLookAgain) {
      return verdict == LineBacklog::Verdict::kBehind;
    }
    // A line still undecided after the last look counts as behind.
    if (look >= kHoldLooks) {
      backlog_.EndHold();
      return true;
    }
    std::this_thread::sleep_for(kHoldLookInterval);
  }
}

// 0 means either an empty queue or one that could not be measured, so a failed reading never makes
// a line look full.
size_t LineDevice::Queue() {
  if (tcp_backlog_) {
    LineBacklog::Reading reading;
    if (!ReadBacklog(out_fd_, &reading)) return 0;
    return backlog_.Look(reading, LineClock::Read(clock_));
  }
  int queued = 0;
  if (queue_request_ == 0 || ioctl(out_fd_, queue_request_, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

void LineDevice::SetDtr(bool raise) {
  if (kind_ != Kind::kSerial) return;
  int bits = TIOCM_DTR;
  // These requests set or clear just the bits given, leaving RTS as it is.
  ioctl(fd_, raise ? TIOCMBIS : TIOCMBIC, &bits);
}

void LineDevice::SetFlowControl(uint8_t mask) {
  if (kind_ != Kind::kSerial) return;
  termios mode{};
  if (tcgetattr(fd_, &mode) != 0) return;
  // All three settings are cleared first, so `mask` replaces the earlier choice: 0x09 turns on
  // XON/XOFF both ways and CTS/RTS off, and 0 turns everything off. The rest of the mode, raw
  // settings included, is written back as read.
  mode.c_iflag &= ~(IXON | IXOFF);
  mode.c_cflag &= ~CRTSCTS;
  if (mask & kFlowXonXoffTransmit) mode.c_iflag |= IXON;
  if (mask & kFlowXonXoffReceive) mode.c_iflag |= IXOFF;
  if (mask & kFlowCtsRts) mode.c_cflag |= CRTSCTS;
  tcsetattr(fd_, TCSANOW, &mode);
}

}  // namespace folio
