#ifndef FOLIO_PLATFORM_LINE_LINE_DEVICE_H_
#define FOLIO_PLATFORM_LINE_LINE_DEVICE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/line/line_backlog.h"
#include "platform/line/line_clock.h"
#include "platform/line/line_mode.h"
#include "platform/line/line_writer.h"
#include "platform/runtime/idle_gate.h"

namespace folio {

/// The descriptors a caller's line runs on, and what they tell of it: one descriptor (a
/// serial device, a connected socket, a terminal) or two (input and output, a pipe each
/// way). It owns the device's mode (raw while the line is used, put back at the end), the
/// output's own descriptor that does not block (LineWriter), and the line's measures:
/// the carrier as the descriptors show it, whether output has room, and the bytes in the
/// line's own queue.
///
/// Carrier: on a serial device DCD (a device without modem lines, such as a
/// pseudo-terminal standing in for one, counts as a terminal); on a socket the connection
/// (the peer's close is POLLRDHUP, a reset POLLERR); on a terminal POLLHUP, EIO, or SIGHUP
/// when it is the controlling terminal; on a pair the end of the input (end of file,
/// POLLHUP) or an output nobody reads any more (POLLERR).
class LineDevice {
 public:
  enum class Kind { kSerial, kSocket, kTerminal, kOther };
  /// What a look at the line finds: the line up and its output able to take bytes now
  /// (ready) or not (busy), the connection lost, or no DCD.
  enum class State { kReady, kBusy, kLost, kNoCarrier };
  /// How a wait for room ends: room, the line lost, or a request to end the program.
  enum class Wait { kRoom, kLost, kGivenUp };
  /// What a read of the waiting input brought: `size` bytes, and whether the line was
  /// found gone with them (the bytes read before count).
  struct Input {
    size_t size = 0;
    bool lost = false;
  };

  /// Takes `fd` as it is; `owns_fd` closes it at destruction. A terminal or serial device
  /// is switched to raw mode here (speed kept) and restored at destruction; a serial
  /// device keeps hang-up on close off throughout, so that DTR stays up for the host.
  /// `out_fd` >= 0: output goes there instead of to `fd` (never closed here). `clock`
  /// (null: the steady clock) keeps the time of a TCP line's backlog.
  LineDevice(int fd, Kind kind, bool owns_fd, int out_fd, const LineClock* clock = nullptr);
  /// The device's mode goes back, and the own writer closes, before the line itself.
  ~LineDevice();
  LineDevice(const LineDevice&) = delete;
  LineDevice& operator=(const LineDevice&) = delete;

  /// What a descriptor is, for choosing Kind.
  static Kind KindOf(int fd);

  int fd() const { return fd_; }
  Kind kind() const { return kind_; }
  /// DCD can be read.
  bool modem_lines() const { return modem_lines_; }
  /// The events besides input that show the line gone (a socket's peer closing).
  short PollEvents() const;
  /// Whether poll's `revents` show the line gone.
  bool HungUp(short revents) const;
  bool HangupSignalled() const { return mode_.HangupSignalled(); }

  /// Writes what the output takes now, without waiting (LineWriter::WriteSome). With
  /// `bounded`, a TCP line takes no more than its backlog leaves room for, and none (-1,
  /// EAGAIN, as a full line) once it is Behind.
  ssize_t WriteSome(const uint8_t* data, size_t size, bool bounded = false);
  /// Waits in poll until the output has room; a request to end (the gate's break check)
  /// gives the wait up, also one that came just before it.
  Wait WaitForRoom(const IdleGate& gate) const;
  /// How a write of a whole block ends: every byte taken, the line lost, output given up
  /// at a request to end, or (a line that may fall behind) stopped where it would wait.
  enum class BlockWrite { kWritten, kLineLost, kGivenUp, kBehind };
  /// Writes the `size` bytes at `data`: waiting for room (WaitForRoom) as a full line is
  /// waited for, or with `may_fall` stopping where it would wait (kBehind, WriteSome
  /// bounded as `bounded` says); `*written` counts what the line took.
  BlockWrite WriteBlock(const uint8_t* data, size_t size, bool may_fall, bool bounded,
                        const IdleGate& gate, size_t* written);
  /// Looks at the line, changing nothing.
  State Look() const;
  /// Waits in poll at most `ms` for input (or the line's end); false when a signal cut
  /// the wait short.
  bool WaitForInput(int ms) const;
  /// Reads at most `room` bytes of what is waiting, without waiting.
  Input ReadWaiting(uint8_t* into, size_t room) const;

  /// The bytes in the line's own queue (a TCP socket's not yet sent, a local socket's or a
  /// terminal's not yet read or transmitted, a pipe's not yet read), or 0 when the line
  /// cannot say. On a TCP line whose connection tells the caller's window, the bytes the
  /// caller has not read yet, as LineBacklog estimates them.
  size_t Queue();
  /// Beyond this much in its Queue the line is behind (a TCP line: as its backlog was
  /// last judged).
  size_t queue_limit() const { return tcp_backlog_ ? backlog_.Limit() : queue_limit_; }
  /// Whether the line is behind: its Queue beyond queue_limit. A TCP line whose caller's
  /// drain rate is not known yet is looked at again for a few milliseconds first
  /// (LineBacklog).
  bool Behind();
  /// Whether the line's Queue holds at most `mark` bytes; on a TCP line also once no
  /// bytes have gone for a while (LineBacklog::Quiet), as only new bytes bring news of
  /// what the caller read.
  bool Drained(size_t mark);

  void SetDtr(bool raise);
  void SetFlowControl(uint8_t mask);

  // Beyond this many bytes in the line's own queue the line is behind: a TCP socket's bytes
  // not yet sent where the connection does not tell its caller's window (the caller's own
  // receive buffer, out of sight, holds more), or the bytes a local socket, a terminal or
  // a pipe holds, which a reader that keeps up can leave there for a moment while the door
  // writes several looks at once.
  static constexpr size_t kUnsentQueueLimit = 8192;
  static constexpr size_t kUnreadQueueLimit = 65536;

 private:
  ssize_t Write(const uint8_t* data, size_t size);

  int fd_;
  int out_fd_;         // where output goes: fd_, or the second descriptor of a pair
  LineWriter writer_;  // writes to out_fd_
  LineMode mode_;
  Kind kind_;
  bool owns_fd_;
  bool modem_lines_ = false;
  unsigned long queue_request_ = 0;  // the ioctl that tells the line's queue; 0: none
  size_t queue_limit_ = kUnreadQueueLimit;
  const LineClock* clock_;
  bool tcp_backlog_ = false;  // the queue is the caller's backlog, from the connection's state
  LineBacklog backlog_;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_LINE_DEVICE_H_
