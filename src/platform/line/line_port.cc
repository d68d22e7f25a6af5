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
      input_(options.telnet, utf8_),
      catch_up_(device_, gate, utf8_, telnet_, queue_.forms()) {}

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
  if (!TerminalTypeQuery::Run(*this)) return;
  utf8_ = true;
  queue_.set_forms(WireFormsFor(utf8_, telnet_));
  catch_up_.SetWire(utf8_, telnet_, queue_.forms());
  input_.DecodeUtf8();
}

void LinePort::Send(std::string_view bytes) {
  for (char byte : bytes) Queue(static_cast<uint8_t>(byte));
  WriteQueued();
}

bool LinePort::Await(int ms) {
  if (!carrier_.up()) return false;
  // Only a request to end cuts the wait short; a stop and continue leaves it as it was.
  if (!device_.WaitForInput(ms) && EndRequested()) return false;
  ReadAvailable();
  return carrier_.up() && !input_.full();
}

void LinePort::Deinitialise() {
  EndRun();
  WriteQueued();
  active_ = false;
  gate_.Unwatch(device_.fd());
  gate_.RemoveWaitListener(this);
}

void LinePort::EndRun() {
  if (!active_) return;
  WriteQueued();  // the caller's picture is then whole
  for (const char byte : catch_up_.EndOfRun()) TransmitByte(static_cast<uint8_t>(byte));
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
  if (catch_up_.behind() && active_ && carrier_.up() && !given_up_) return TakeBehind(bytes, 2);
  // A block this short holds at most one of the calls due to read the clock.
  if (size >= kCallsPerClockRead / 2 || !active_ || !carrier_.up() || given_up_ ||
      cadence_.GaveTimeAway() || !Fits(size)) {
    return TransmitInRuns(bytes);
  }
  gate_.Touch();
  return TransmitAroundClock(bytes);
}

void LinePort::TransmitStringAtLength(std::span<const uint8_t> bytes) {
  if (catch_up_.behind() && active_ && carrier_.up() && !given_up_ && !bytes.empty()) {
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
  if (catch_up_.behind()) {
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
    if (catch_up_.behind() && carrier_.up() && active_ && !given_up_) {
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
  if (catch_up_.behind()) {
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
  if (clear_watch_.EndsClear(byte)) {
    QueueWhole(ClearWatch::kClearEndAndHome, byte);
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
      if (!carrier_.up() || given_up_ || catch_up_.behind()) break;
    }
  }
  return queued;
}

uint8_t LinePort::Receive() {
  WriteQueued(/*may_fall=*/true);
  for (;;) {
    if (input_.empty()) ReadAvailable();
    if (!input_.empty()) {
      gate_.Touch();
      return input_.Take();
    }
    if (device_.modem_lines()) Refresh();
    if (!active_ || !carrier_.up()) return 0;
    device_.WaitForInput(kBlockedPollMs);
  }
}

uint16_t LinePort::Peek() {
  WriteQueued(/*may_fall=*/true);
  if (input_.empty()) ReadAvailable();
  if (input_.empty()) return 0xFFFF;
  gate_.Touch();
  return input_.Front();
}

void LinePort::SetDtr(bool raise) { device_.SetDtr(raise); }

void LinePort::SetFlowControl(uint8_t mask) { device_.SetFlowControl(mask); }

void LinePort::Flush() {
  WriteQueued();
  Refresh();
}

void LinePort::BeforeWait() {
  if (!queue_.empty() || catch_up_.behind()) WriteQueued(/*may_fall=*/true);
}

int LinePort::WaitLimitMs() {
  // Behind, the line wakes no descriptor when it has drained: it is looked at again when
  // the next update may go, and more slowly while only the line's queue is waited for.
  if (catch_up_.behind() && carrier_.up() && !given_up_) {
    return catch_up_.WaitLimitMs();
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
  if (!queue_.empty() || catch_up_.behind()) {
    WriteQueued(/*may_fall=*/true);  // refreshes too
    if (catch_up_.behind()) Refresh();
  } else {
    Refresh();
  }
}

void LinePort::CheckClock() { ActOnClock(cadence_.Now()); }

void LinePort::ActOnClock(TimePoint now) {
  cadence_.Read();
  if (catch_up_.behind()) {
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
    if (catch_up_.behind()) {
      Divert({&door_byte, 1});
      return;
    }
  }
  queue_.Append(wire.data(), wire.size());
}

void LinePort::WriteQueued(bool may_fall) {
  if (catch_up_.behind()) {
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
  // In step, a line that may fall behind takes what its backlog leaves room for; behind,
  // the caller's picture moved on when the bytes were made.
  const bool in_step = !catch_up_.behind();
  size_t taken = 0;
  const WriteResult result =
      device_.WriteBlock(data, size, may_fall, may_fall && in_step, gate_, &taken);
  if (in_step) catch_up_.Sent(data, taken);
  *written += taken;
  return result;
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
  if (input_.ReadFrom(device_)) LoseCarrier();
}

void LinePort::LoseCarrier() {
  carrier_.Lose();
  EmptyBuffer();
  catch_up_.Drop();
  gate_.Unwatch(device_.fd());
}

void LinePort::FallBehind(size_t written) {
  catch_up_.FallBehind(queue_.From(written));
  EmptyBuffer();
  cadence_.Wrote(cadence_.Now());
  Refresh();
}

void LinePort::Divert(std::span<const uint8_t> bytes) {
  if (catch_up_.Take(bytes)) {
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
  const LineCatchUp::Pumped pumped = catch_up_.Pump(now, finish);
  if (pumped.wrote) cadence_.Wrote(now);
  if (pumped.end == LineCatchUp::End::kLineLost) {
    LoseCarrier();
  } else if (pumped.end == LineCatchUp::End::kGivenUp) {
    given_up_ = true;
  } else if (pumped.end == LineCatchUp::End::kInStep) {
    clear_watch_.Reset();  // the door is between sequences
    EmptyBuffer();
  }
}

}  // namespace folio
