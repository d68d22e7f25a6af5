#include "platform/line/line_port.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/cp437.h"

namespace folio {
namespace {

constexpr int kBlockedPollMs = 100;

}  // namespace

LinePort::LinePort(int fd, IdleGate& gate, const Options& options)
    : device_(fd, options.kind, options.owns_fd, options.out_fd, options.clock),
      telnet_(options.telnet),
      gate_(gate),
      charset_(options.charset),
      utf8_(options.charset == LineCharset::kUtf8),
      cadence_(gate, options.clock),
      queue_(WireFormsFor(utf8_, telnet_)),
      sync_(utf8_, telnet_, queue_.forms()) {}

LinePort::~LinePort() {
  EndRun();
  WriteQueued();
  gate_.Unwatch(device_.fd());
  gate_.RemoveWaitListener(this);
}

void LinePort::Initialise() {
  active_ = true;
  // Input and a hang-up (on a socket also the peer's close) end an idle wait.
  if (!carrier_.connection_lost())
    gate_.Watch(device_.fd(), static_cast<short>(POLLIN | device_.PollEvents()));
  gate_.AddWaitListener(this);
  if (telnet_ && !negotiated_) {
    negotiated_ = true;
    for (char byte : kTelnetNegotiation) Queue(static_cast<uint8_t>(byte));
    if (charset_ == LineCharset::kAuto) ChooseCharset();
  }
  Flush();
}

void LinePort::ChooseCharset() {
  for (char byte : TerminalTypeQuery::kAsk) Queue(static_cast<uint8_t>(byte));
  WriteQueued();
  const auto deadline = std::chrono::steady_clock::now() + TerminalTypeQuery::kWait;
  TerminalTypeQuery query;
  while (carrier_.up()) {
    const TerminalTypeQuery::Step step = query.Next(telnet_filter_);
    if (step == TerminalTypeQuery::Step::kDone) break;
    if (step == TerminalTypeQuery::Step::kSend) {
      for (char byte : TerminalTypeQuery::kRequest) Queue(static_cast<uint8_t>(byte));
      WriteQueued();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd waiter{device_.fd(), static_cast<short>(POLLIN | device_.PollEvents()), 0};
    // Only a request to end cuts the wait short; a stop and continue leaves it as it was.
    if (poll(&waiter, 1, static_cast<int>(left.count()) + 1) < 0 && errno == EINTR &&
        EndRequested()) {
      break;
    }
    ReadAvailable();
    if (rx_end_ == kReceiveBufferSize && rx_begin_ == 0) break;  // no room to read the answer
  }
  if (TerminalTypeQuery::ChoosesUtf8(telnet_filter_)) {
    utf8_ = true;
    queue_.set_forms(WireFormsFor(utf8_, telnet_));
    sync_.SetWire(utf8_, telnet_, queue_.forms());
    TakeUtf8Keys();
  }
}

void LinePort::TakeUtf8Keys() {
  uint8_t* keys = rx_.data() + rx_begin_;
  rx_end_ = rx_begin_ + key_decoder_.Decode(keys, rx_end_ - rx_begin_, keys);
}

void LinePort::Deinitialise() {
  EndRun();
  WriteQueued();
  active_ = false;
  gate_.Unwatch(device_.fd());
  gate_.RemoveWaitListener(this);
}

void LinePort::EndRun() {
  // Whatever the host or the caller's client writes next is in the terminal's own colours,
  // not in the door's last one.
  if (!active_) return;
  for (const char byte : std::string_view("\x1b[0m")) TransmitByte(static_cast<uint8_t>(byte));
}

void LinePort::Transmit(uint8_t byte) { TransmitByte(byte); }

void LinePort::TransmitByte(uint8_t byte) {
  if (!active_ || !carrier_.up() || given_up_) return;
  gate_.Touch();
  QueueByte(byte);
  Tick();
}

size_t LinePort::TransmitBlockAtLength(std::span<const uint8_t> bytes) {
  const size_t size = bytes.size();
  if (sync_.behind() && active_ && carrier_.up() && !given_up_) return TakeBehind(bytes, 2);
  // A block this short holds at most one of the calls due to read the clock.
  if (size >= kCallsPerClockRead / 2 || !active_ || !carrier_.up() || given_up_ ||
      cadence_.GaveTimeAway() || !Fits(size)) {
    return TransmitInRuns(bytes);
  }
  gate_.Touch();
  return TransmitAroundClock(bytes);
}

void LinePort::TransmitStringAtLength(std::span<const uint8_t> bytes) {
  if (sync_.behind() && active_ && carrier_.up() && !given_up_ && !bytes.empty()) {
    TakeBehind(bytes, 1);
    return;
  }
  for (const uint8_t byte : bytes) TransmitByte(byte);
}

size_t LinePort::TransmitAroundClock(std::span<const uint8_t> bytes) {
  const size_t size = bytes.size();
  const auto [first, calls_after, on_transmit] = cadence_.ReadingInBlock(size);
  const TimePoint now = cadence_.Now();
  if (!cadence_.Due(now, !queue_.empty() || first > 0)) {
    // The reading finds nothing to do: the block need not be parted at it.
    Put(bytes);
    cadence_.Read();
    cadence_.Count(calls_after);
    return size;
  }
  Put(bytes.first(first));
  ActOnClock(now);
  if (!carrier_.up()) {
    // A byte whose test found the carrier gone is tested again by the caller, which keeps
    // the time of that test: this one gives its call back.
    if (!on_transmit) cadence_.Count(-1);
    return first;
  }
  if (given_up_) return size;  // dropped, as Transmit drops them
  if (sync_.behind()) {
    Divert(bytes.subspan(first));
  } else {
    Put(bytes.subspan(first));
  }
  cadence_.Count(calls_after);
  return size;
}

size_t LinePort::TransmitInRuns(std::span<const uint8_t> bytes) {
  if (active_ && carrier_.up() && !given_up_) gate_.Touch();
  size_t taken = 0;
  while (taken < bytes.size()) {
    if (sync_.behind() && carrier_.up() && active_ && !given_up_) {
      return taken + TakeBehind(bytes.subspan(taken), 2);
    }
    // Bytes whose two calls each leave the clock unread go as one run, their calls
    // counted at once.
    const int run_limit = (cadence_.calls_left() - 1) / 2;
    if (run_limit > 0 && carrier_.up() && active_ && !given_up_ && !cadence_.GaveTimeAway()) {
      const size_t run = std::min(bytes.size() - taken, static_cast<size_t>(run_limit));
      const size_t queued = QueueRun(bytes.subspan(taken, run));
      cadence_.Count(2 * static_cast<int>(queued));
      taken += queued;
      continue;
    }
    // The byte whose calls are due to look at the clock or the line, as the calls would.
    Tick();  // its carrier test
    if (!carrier_.up()) {
      cadence_.Count(-1);  // the caller tests this byte again, as above
      return taken;
    }
    if (!active_ || given_up_) return bytes.size();  // dropped, as Transmit drops them
    QueueByte(bytes[taken++]);
    Tick();  // its transmit
  }
  return taken;
}

void LinePort::QueueByte(uint8_t byte) {
  if (sync_.behind()) {
    Divert({&byte, 1});
  } else if (utf8_) {
    QueueOnUtf8Line(byte);
  } else if (telnet_ && byte == kTelnetIac) {
    QueueWhole("\xFF\xFF", byte);
  } else {
    Queue(byte);
  }
}

void LinePort::QueueOnUtf8Line(uint8_t byte) {
  // A BBS terminal homes the cursor as it clears the screen (ESC [2J), as ANSI.SYS did; a
  // UTF-8 terminal leaves it where it was, so the line homes it after the clear.
  constexpr std::string_view kClear = "\x1b[2J";
  const bool clears = byte == 'J' && clear_seen_ == kClear.size() - 1;
  if (clears || byte != static_cast<uint8_t>(kClear[clear_seen_])) {
    clear_seen_ = byte == 0x1B ? 1 : 0;
  } else {
    ++clear_seen_;
  }
  if (clears) {
    QueueWhole("J\x1b[H", byte);
  } else if (StaysControlOnUtf8Line(byte)) {
    Queue(byte);
  } else {
    QueueWhole(Cp437ToUtf8(byte), byte);  // a glyph is never FFh: nothing to double
  }
}

size_t LinePort::QueueRun(std::span<const uint8_t> bytes) {
  if (Fits(bytes.size())) {
    Put(bytes);
    return bytes.size();
  }
  if (queue_.forms() != nullptr) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      QueueByte(bytes[i]);
      if (!carrier_.up() || given_up_) return i + 1;
    }
    return bytes.size();
  }
  // Bytes that go as they are: copied in pieces that reach the next look at most.
  size_t queued = 0;
  while (queued < bytes.size()) {
    const size_t piece = std::min(bytes.size() - queued, queue_.RoomToLook());
    const bool at_look = queue_.Append(bytes.data() + queued, piece);
    queued += piece;
    if (at_look) {
      ReachLook();
      if (!carrier_.up() || given_up_ || sync_.behind()) break;
    }
  }
  return queued;
}

uint8_t LinePort::Receive() {
  WriteQueued(/*may_fall=*/true);
  for (;;) {
    if (rx_begin_ == rx_end_) ReadAvailable();
    if (rx_begin_ != rx_end_) {
      gate_.Touch();
      return rx_[rx_begin_++];
    }
    if (device_.modem_lines()) Refresh();
    if (!active_ || !carrier_.up()) return 0;
    pollfd waiter{device_.fd(), static_cast<short>(POLLIN | device_.PollEvents()), 0};
    poll(&waiter, 1, kBlockedPollMs);
  }
}

uint16_t LinePort::Peek() {
  WriteQueued(/*may_fall=*/true);
  if (rx_begin_ == rx_end_) ReadAvailable();
  if (rx_begin_ == rx_end_) return 0xFFFF;
  gate_.Touch();
  return rx_[rx_begin_];
}

void LinePort::SetDtr(bool raise) { device_.SetDtr(raise); }

void LinePort::SetFlowControl(uint8_t mask) { device_.SetFlowControl(mask); }

void LinePort::Flush() {
  WriteQueued();
  Refresh();
}

void LinePort::BeforeWait() {
  if (!queue_.empty() || sync_.behind()) WriteQueued(/*may_fall=*/true);
}

int LinePort::WaitLimitMs() {
  // Behind, the line wakes no descriptor when it has drained: it is looked at again when
  // the next update may go, and more slowly while only the line's queue is waited for.
  if (sync_.behind() && carrier_.up() && !given_up_) {
    return sync_.has_pending() || sync_.UpdateDue() ? kBehindWaitMs : kCatchUpWaitMs;
  }
  // DCD changes wake no descriptor: a serial line's carrier is looked at as often as
  // before the wait slept.
  return device_.modem_lines() ? IdleGate::kIdleWaitMs : IdleGate::kUntilSomethingHappens;
}

bool LinePort::SignalWaiting() const {
  // Until the next refresh takes it, a hang-up signal that came after the last one must
  // not let the wait sleep: nothing else wakes it on a terminal that stays open.
  return carrier_.HangupWaiting(device_);
}

void LinePort::AfterWait() {
  cadence_.ReadAfterWait();
  if (!queue_.empty() || sync_.behind()) {
    WriteQueued(/*may_fall=*/true);  // refreshes too
    if (sync_.behind()) Refresh();
  } else {
    Refresh();
  }
}

void LinePort::CheckClock() { ActOnClock(cadence_.Now()); }

void LinePort::ActOnClock(TimePoint now) {
  cadence_.Read();
  if (sync_.behind()) {
    if (cadence_.LookDue(now)) {
      Refresh();
      Pump(/*finish=*/false);
    }
  } else if (!queue_.empty() && cadence_.WriteDue(now)) {
    WriteQueued(/*may_fall=*/true);
  } else if (cadence_.LookDue(now)) {
    Refresh();
  }
}

void LinePort::Queue(uint8_t byte) {
  if (queue_.Push(byte)) ReachLook();
}

void LinePort::QueueWhole(std::string_view wire, uint8_t door_byte) {
  // The look comes before a form that would reach it, so that a line that falls behind
  // there never has half of one queued.
  if (queue_.Reaches(wire.size())) {
    ReachLook();
    if (sync_.behind()) {
      Divert({&door_byte, 1});
      return;
    }
  }
  queue_.Append(wire.data(), wire.size());
}

void LinePort::WriteQueued(bool may_fall) {
  if (sync_.behind()) {
    Pump(/*finish=*/!may_fall);
    return;
  }
  if (queue_.empty()) return;
  WriteResult result = WriteResult::kGivenUp;
  size_t written = 0;
  if (!given_up_) {
    if (!carrier_.up()) {
      result = WriteResult::kLineLost;
    } else if (may_fall && device_.Behind()) {
      result = WriteResult::kBehind;
    } else {
      result = WriteBlock(queue_.data(), queue_.size(), may_fall, &written);
    }
  }
  if (result == WriteResult::kBehind) {
    FallBehind(written);
    return;
  }
  EmptyBuffer();
  if (result == WriteResult::kLineLost) LoseCarrier();
  if (result == WriteResult::kGivenUp) given_up_ = true;
  cadence_.Wrote(cadence_.Now());
  Refresh();
}

LinePort::WriteResult LinePort::WriteBlock(const uint8_t* data, size_t size, bool may_fall,
                                           size_t* written) {
  while (size > 0) {
    // In step, a line that may fall behind takes what its backlog leaves room for.
    const ssize_t taken = device_.WriteSome(data, size, may_fall && !sync_.behind());
    if (taken > 0) {
      // Behind, the caller's picture moved on when the bytes were made.
      if (!sync_.behind()) sync_.Sent(data, static_cast<size_t>(taken));
      data += taken;
      size -= static_cast<size_t>(taken);
      *written += static_cast<size_t>(taken);
      continue;
    }
    int error = taken < 0 ? errno : 0;
    if (error != EINTR && error != EAGAIN && error != EWOULDBLOCK) return WriteResult::kLineLost;
    if (device_.HangupSignalled()) return WriteResult::kLineLost;
    if (EndRequested()) return WriteResult::kGivenUp;
    if (error != EINTR) {
      if (may_fall) return WriteResult::kBehind;
      const LineDevice::Wait waited = device_.WaitForRoom(gate_);
      if (waited == LineDevice::Wait::kLost) return WriteResult::kLineLost;
      if (waited == LineDevice::Wait::kGivenUp) return WriteResult::kGivenUp;
    }
  }
  return WriteResult::kWritten;
}

bool LinePort::EndRequested() const { return gate_.BreakWaiting(); }

void LinePort::ReachLook() {
  // Only a socket, whose system buffer is large, takes a whole buffer at once. Any other
  // line, and a socket that cannot take the bytes now, is written to at each look, as when
  // each kLookBytes were written: a line that drains slowly keeps the door waiting
  // kLookBytes at a time, with its keys looked at between two waits as often as before.
  if (device_.kind() == Kind::kSocket && queue_.CanLookLater() &&
      device_.Look() == LineDevice::State::kReady) {
    cadence_.Looked(cadence_.Now());
    queue_.LookLater();
    return;
  }
  WriteQueued(/*may_fall=*/true);  // refreshes, and so acts on what the look found
}

void LinePort::Refresh() {
  cadence_.Looked(cadence_.Now());
  if (carrier_.connection_lost()) return;
  const LineCarrier::Look look = carrier_.LookAt(device_);
  if (look == LineCarrier::Look::kLost) {
    LoseCarrier();
  } else if (look == LineCarrier::Look::kDown) {
    EmptyBuffer();
  }
}

void LinePort::ReadAvailable() {
  if (carrier_.connection_lost()) return;
  if (rx_begin_ == rx_end_) rx_begin_ = rx_end_ = 0;
  uint8_t* target = rx_.data() + rx_end_;
  const LineDevice::Input input = device_.ReadWaiting(target, kReceiveBufferSize - rx_end_);
  size_t kept = input.size;
  if (telnet_) kept = telnet_filter_.Filter(target, kept, target);
  if (utf8_) kept = key_decoder_.Decode(target, kept, target);
  rx_end_ += kept;
  if (input.lost) LoseCarrier();
}

void LinePort::LoseCarrier() {
  carrier_.Lose();
  EmptyBuffer();
  sync_.Drop();
  gate_.Unwatch(device_.fd());
}

void LinePort::FallBehind(size_t written) {
  sync_.FallBehind(queue_.From(written));
  EmptyBuffer();
  taken_since_look_ = 0;
  cadence_.Wrote(cadence_.Now());
  Refresh();
}

void LinePort::Divert(std::span<const uint8_t> bytes) {
  sync_.Take(bytes.data(), bytes.size());
  taken_since_look_ += bytes.size();
  if (taken_since_look_ >= kLookBytes) {
    // As often as a write of each kLookBytes would have looked, so that a hang-up is
    // still seen within them.
    taken_since_look_ = 0;
    Refresh();
    Pump(/*finish=*/false);
  }
}

size_t LinePort::TakeBehind(std::span<const uint8_t> bytes, int calls_per_byte) {
  gate_.Touch();
  Divert(bytes);
  cadence_.Count(calls_per_byte * static_cast<int>(bytes.size()));
  if (cadence_.GaveTimeAway()) {
    AfterWait();
  } else if (cadence_.calls_left() <= 0) {
    CheckClock();
  }
  return bytes.size();
}

void LinePort::Pump(bool finish) {
  if (!active_ || !carrier_.up() || given_up_) return;
  const TimePoint now = cadence_.Now();
  if (!sync_.has_pending() && sync_.UpdateDue() &&
      (finish || (now - last_update_ >= kUpdateInterval && device_.Drained(kUpdateQueueMark)))) {
    sync_.Update();
    last_update_ = now;
  }
  if (sync_.has_pending()) {
    size_t written = 0;
    const std::span<const uint8_t> pending = sync_.pending();
    const WriteResult result = WriteBlock(pending.data(), pending.size(), !finish, &written);
    sync_.Written(written);
    if (written > 0) {
      gate_.Touch();
      cadence_.Wrote(now);
    }
    if (result == WriteResult::kLineLost) {
      LoseCarrier();
      return;
    }
    if (result == WriteResult::kGivenUp) {
      given_up_ = true;
      sync_.Drop();
      return;
    }
    if (result == WriteResult::kBehind) return;
  }
  // Back in step once the caller's terminal will show the picture as it stands and the
  // line has taken everything on (at the end, at once).
  if (sync_.InStep() && (finish || device_.Queue() == 0)) {
    sync_.CatchUp();
    clear_seen_ = 0;  // the door is between sequences
    EmptyBuffer();
  }
}

}  // namespace folio
