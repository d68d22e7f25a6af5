#ifndef FOLIO_PLATFORM_LINE_LINE_PORT_H_
#define FOLIO_PLATFORM_LINE_LINE_PORT_H_

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "base/cp437.h"
#include "platform/line/caller_charset.h"
#include "platform/line/fossil_driver.h"
#include "platform/line/line_cadence.h"
#include "platform/line/line_carrier.h"
#include "platform/line/line_catch_up.h"
#include "platform/line/line_clock.h"
#include "platform/line/line_device.h"
#include "platform/line/line_input.h"
#include "platform/line/telnet_filter.h"
#include "platform/line/terminal_type_query.h"
#include "platform/line/transmit_queue.h"
#include "platform/runtime/idle_gate.h"

namespace folio {

class LinePort;

/// One FOSSIL port's backend: the driver calls for a port that has been set up.
class PortBackend {
 public:
  virtual ~PortBackend() = default;
  /// Function 04h on a port that already has its backend (the first one included).
  virtual void Initialise() = 0;
  virtual void Deinitialise() = 0;
  virtual void Transmit(uint8_t byte) = 0;
  /// FossilDriver::TransmitBlock for this port.
  virtual size_t TransmitBlock(std::span<const uint8_t> bytes) = 0;
  /// FossilDriver::TransmitString for this port.
  virtual void TransmitString(std::span<const uint8_t> bytes) {
    for (const uint8_t byte : bytes) Transmit(byte);
  }
  virtual uint8_t Receive() = 0;
  virtual uint16_t Status() = 0;
  virtual uint16_t Peek() = 0;
  virtual void SetDtr(bool raise) = 0;
  virtual void SetFlowControl(uint8_t mask) = 0;
  virtual void Flush() = 0;
  /// The port as a caller's line, so that the driver calls it directly; null for any other.
  virtual LinePort* caller_line() { return nullptr; }
  /// FossilDriver::CallerGone for this port.
  virtual bool CallerGone() const { return false; }
};

/// Status bits, low byte: AL bit 3 is always set; high byte: AH bit 0 input waiting,
/// bit 5 room for output, bit 6 output buffer empty.
inline constexpr uint16_t kStatusAlwaysSet = 0x0008;
inline constexpr uint16_t kStatusInputWaiting = 0x0100;
inline constexpr uint16_t kStatusOutputRoom = 0x2000;
inline constexpr uint16_t kStatusOutputEmpty = 0x4000;

/// A line with nobody on it: the driver is loaded, the carrier never comes.
class IdlePort : public PortBackend {
 public:
  void Initialise() override {}
  void Deinitialise() override {}
  void Transmit(uint8_t) override {}
  size_t TransmitBlock(std::span<const uint8_t>) override { return 0; }
  uint8_t Receive() override { return 0; }
  uint16_t Status() override { return kStatusAlwaysSet | kStatusOutputRoom | kStatusOutputEmpty; }
  uint16_t Peek() override { return 0xFFFF; }
  void SetDtr(bool) override {}
  void SetFlowControl(uint8_t) override {}
  void Flush() override {}
};

/// A port over a file descriptor: a serial device, a connected socket or a terminal; or
/// over two, one read and one written (the caller on standard input and output as a pipe
/// each way).
///
/// Output is queued and written in blocks: when the buffer is full (the write blocks while
/// the peer holds the line, which is flow control), before any read, before a delay, on
/// Flush, at Deinitialise, and whenever a call finds the last write a few milliseconds old. The
/// carrier is the driver's state, refreshed by a non-blocking poll every few milliseconds,
/// at every write and after every kLookBytes queued, so a hang-up shows within milliseconds
/// and never after more than kLookBytes of output. Only a socket that can take more at
/// once queues past a look; any other line, and a look that finds the line changed, writes
/// what is queued, as a write of each kLookBytes would have: a line that drains slowly is
/// waited for as often as before. Once the carrier is gone, output is dropped.
///
/// Transmit and Status are called once per byte, so they keep time cheaply: they read the
/// clock every kCallsPerClockRead calls (a few microseconds of output), and after the
/// program has given time away (the gate's waits) they send and refresh at once. A block
/// (TransmitBlock) keeps the time of the calls it stands for, a carrier test and a transmit
/// for every byte: it reads the clock, writes and refreshes after the same bytes as they
/// would, and stops at the same byte when the carrier is found gone.
///
/// A read-ahead that finds a byte waiting, and a receive, are activity for the gate: the
/// door is taking input, so its next key test must not wait while the line's own buffer
/// still holds keys that no descriptor will announce again.
///
/// Carrier: as the line's LineDevice shows it. A lost connection never comes back; DCD may.
///
/// Writing never blocks in the system: the line is written through a descriptor of its
/// own that does not block (LineWriter) (a socket is sent to without waiting), and a full line is
/// waited for in poll, where a signal that asks the program to end (the gate's break check: a
/// Ctrl-Break or the host's request) gives the wait up. Output is then dropped for the rest
/// of the run, the carrier stays as it was, and the console ends the run at its next call.
///
/// A line that falls behind never holds the door up: once it cannot take the next bytes
/// without waiting (a write would wait, or LineDevice::Behind: on TCP, the caller's unread
/// bytes, as LineBacklog estimates them; a write in step takes no more than they leave room
/// for), what was not taken and all the door writes after it go to the line's LineCatchUp
/// instead, which sends the caller the picture as it now stands, drawn by difference from
/// what the caller's terminal shows, until the line is back in step. The end of the run, a
/// child's run (Flush) and Deinitialise send the last picture whole, waiting for the line as
/// a full line is waited for.
///
/// Character set: on a UTF-8 line every byte the door sends is turned into its glyph's UTF-8
/// form (StaysControlOnUtf8Line names the bytes that stay), and what the caller types is
/// decoded into one key per character (LineInput). The translation comes before the
/// telnet layer, so telnet commands and FFh doubling are untouched; the buffer, the flow
/// control and the carrier refresh count the bytes that go on the wire. On a telnet line set
/// to `kAuto`, the first Initialise asks the client for its terminal type and waits for the
/// answer at most kTerminalTypeWait: a name that IsCp437TerminalType does not know makes the
/// line UTF-8; no answer, a refusal or a known name keeps code page 437. Keys typed meanwhile
/// are kept.
class LinePort final : public PortBackend,
                       private IdleGate::WaitListener,
                       private TerminalTypeQuery::Line {
 public:
  using Kind = LineDevice::Kind;

  /// How the port takes its line.
  struct Options {
    Kind kind = Kind::kOther;
    /// Whether the port closes `fd` at its end.
    bool owns_fd = false;
    /// Whether the line speaks telnet: commands taken out of the input, FFh doubled.
    bool telnet = false;
    LineCharset charset = LineCharset::kCp437;
    /// Where output goes when it is not `fd` (never closed here); -1: to `fd`.
    int out_fd = -1;
    /// The time the writes and looks at the line are kept by (it must outlive the port);
    /// null: the steady clock.
    const LineClock* clock = nullptr;
  };

  /// The line's descriptors as LineDevice takes them.
  LinePort(int fd, IdleGate& gate, const Options& options);
  ~LinePort() override;
  LinePort(const LinePort&) = delete;
  LinePort& operator=(const LinePort&) = delete;

  void Initialise() override;
  void Deinitialise() override;
  void Transmit(uint8_t byte) override;
  /// Inline: the door sends most of its output so, a few bytes at a time, and most blocks
  /// hold no call due to read the clock and cannot reach the next look at the line: they
  /// are only queued.
  size_t TransmitBlock(std::span<const uint8_t> bytes) override {
    const size_t size = bytes.size();
    const int calls = 2 * static_cast<int>(size);  // a carrier test and a transmit each
    if (size >= kCallsPerClockRead / 2 || calls >= cadence_.calls_left() || !Queuing() ||
        !Fits(size)) {
      return TransmitBlockAtLength(bytes);
    }
    gate_.Touch();
    Put(bytes);
    cadence_.Count(calls);
    return size;
  }
  /// Inline as TransmitBlock, one call for each byte.
  void TransmitString(std::span<const uint8_t> bytes) override {
    const size_t size = bytes.size();
    const int calls = static_cast<int>(size);
    if (size == 0 || size >= kCallsPerClockRead || calls >= cadence_.calls_left() || !Queuing() ||
        !Fits(size)) {
      TransmitStringAtLength(bytes);
      return;
    }
    gate_.Touch();
    Put(bytes);
    cadence_.Count(calls);
  }
  uint8_t Receive() override;
  /// Inline: the door tests the carrier before every byte it sends alone.
  uint16_t Status() override {
    Tick();
    uint16_t status = kStatusAlwaysSet;
    if (carrier_.up()) status |= FossilDriver::kCarrierDetect;
    if (!input_.empty()) status |= kStatusInputWaiting;
    if (!queue_.full()) status |= kStatusOutputRoom;
    if (queue_.empty()) status |= kStatusOutputEmpty;
    return status;
  }
  uint16_t Peek() override;
  void SetDtr(bool raise) override;
  void SetFlowControl(uint8_t mask) override;
  void Flush() override;
  LinePort* caller_line() override { return this; }
  /// A lost connection never comes back; a serial line whose DCD is low has lost nothing.
  bool CallerGone() const override { return carrier_.connection_lost(); }

  static constexpr size_t kTransmitBufferSize = TransmitQueue::kSize;
  static constexpr size_t kLookBytes = TransmitQueue::kLookBytes;
  static constexpr size_t kReceiveBufferSize = LineInput::kSize;
  static constexpr auto kRefreshInterval = LineCadence::kInterval;
  static constexpr int kCallsPerClockRead = LineCadence::kCallsPerReading;
  static constexpr auto kTerminalTypeWait = TerminalTypeQuery::kWait;
  static constexpr auto kUpdateInterval = LineCatchUp::kUpdateInterval;

  /// Whether the line carries UTF-8 (for `kAuto`, decided at the first Initialise).
  bool utf8() const { return utf8_; }

  /// What a descriptor is, for choosing Kind.
  static Kind KindOf(int fd) { return LineDevice::KindOf(fd); }

 private:
  using TimePoint = LineCadence::TimePoint;
  // kBehind: the line took part of the bytes and cannot take the rest now.
  using WriteResult = LineDevice::BlockWrite;

  /// The time keeping of every Transmit and Status; inline, as it runs once per byte.
  void Tick() {
    const LineCadence::Step step = cadence_.Call();
    if (step == LineCadence::Step::kAfterWait) {
      AfterWait();
    } else if (step == LineCadence::Step::kReading) {
      CheckClock();
    }
  }
  /// Whether a block or string that holds no call due to read the clock and fits is
  /// only queued: the line is in step, and no time was given away since the last call.
  bool Queuing() const {
    return active_ && carrier_.up() && !given_up_ && !catch_up_.behind() &&
           !cadence_.GaveTimeAway();
  }
  /// TransmitBlock and TransmitString of what is not only queued.
  size_t TransmitBlockAtLength(std::span<const uint8_t> bytes);
  void TransmitStringAtLength(std::span<const uint8_t> bytes);
  void TransmitByte(uint8_t byte);
  void BeforeWait() override;
  int WaitLimitMs() override;
  bool SignalWaiting() const override;
  void AfterWait();
  void CheckClock();
  /// What a clock reading at `now` makes the line do: a write when output has waited long
  /// enough, else a refresh when the last is old enough.
  void ActOnClock(TimePoint now);
  void Queue(uint8_t byte);
  /// Queues the wire form of one byte of the door's, of more than one wire byte, whole.
  void QueueWhole(std::string_view wire, uint8_t door_byte);
  /// TransmitBlock of a short block that holds a call due to read the clock.
  size_t TransmitAroundClock(std::span<const uint8_t> bytes);
  /// TransmitBlock of any block: in runs between the calls due to look at the clock.
  size_t TransmitInRuns(std::span<const uint8_t> bytes);
  /// Whether `size` bytes from the door cannot reach the next look at the line (and so
  /// cannot fill the buffer).
  bool Fits(size_t size) const { return queue_.Fits(size); }
  /// Queues bytes that Fits, as Transmit would queue them one by one: on a UTF-8 line
  /// glyphs, on a telnet line FFh doubled.
  void Put(std::span<const uint8_t> bytes) {
    clear_watch_.Reset();
    queue_.Put(bytes);
  }
  /// A byte as Transmit queues it: its glyph on a UTF-8 line, FFh doubled on telnet.
  void QueueByte(uint8_t byte);
  /// QueueByte on a UTF-8 line: the glyph, or the control; a clear also homes the cursor.
  void QueueOnUtf8Line(uint8_t byte);
  /// The end of the run on the line (Deinitialise, or the port's end while initialised):
  /// the caller's colours are reset and the cursor goes below the picture.
  void EndRun();
  /// Queues the bytes, stopping after one whose write lost the line or gave output up;
  /// returns how many it queued.
  size_t QueueRun(std::span<const uint8_t> bytes);
  void ChooseCharset();
  void Send(std::string_view bytes) override;
  bool Await(int ms) override;
  const TelnetInputFilter& filter() const override { return input_.telnet_filter(); }
  /// Writes what is queued, waiting for a full line; with `may_fall`, a line that cannot
  /// take it all now falls behind instead. Behind, pumps the caller's updates (Pump; with
  /// no `may_fall`, the last picture whole).
  void WriteQueued(bool may_fall = false);
  /// The queued bytes from `written` on were not taken: the line falls behind.
  void FallBehind(size_t written);
  /// Behind: sends what is pending and, when due, the next update (`finish`: the update
  /// now and everything pending, waiting for the line); back in step when all is sent.
  void Pump(bool finish);
  /// Behind: the door's bytes go to the caller's picture, the line looked at as often as
  /// when they were queued.
  void Divert(std::span<const uint8_t> bytes);
  /// Behind: a block or string of the door's, counted as `calls_per_byte` calls a byte.
  size_t TakeBehind(std::span<const uint8_t> bytes, int calls_per_byte);
  /// At the queue's look: writes a full buffer, else looks at the line. What is queued is written
  /// there when the line's output cannot take it now, and before a change found is acted
  /// on, as when each kLookBytes were written.
  void ReachLook();
  /// After the queued bytes are written or dropped: the next look is kLookBytes on.
  void EmptyBuffer() { queue_.Clear(); }
  /// Writes the bytes, waiting for a full line, or with `may_fall` stopping where it would
  /// wait (kBehind); `*written` counts what the line took.
  WriteResult WriteBlock(const uint8_t* data, size_t size, bool may_fall, size_t* written);
  bool EndRequested() const;
  void Refresh();
  void ReadAvailable();
  void LoseCarrier();

  LineDevice device_;
  bool given_up_ = false;  // a request to end came while output waited: output is dropped
  bool telnet_;
  IdleGate& gate_;
  LineCharset charset_;
  bool utf8_;
  bool active_ = false;
  bool negotiated_ = false;
  LineCarrier carrier_;
  LineCadence cadence_;
  TransmitQueue queue_;
  LineInput input_;
  LineCatchUp catch_up_;
  ClearWatch clear_watch_;  // on a UTF-8 line, the bytes queued one by one
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_LINE_PORT_H_
