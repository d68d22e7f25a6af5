#ifndef FOLIO_PLATFORM_LINE_LINE_CATCH_UP_H_
#define FOLIO_PLATFORM_LINE_LINE_CATCH_UP_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/line/caller_charset.h"
#include "platform/line/line_device.h"
#include "platform/line/line_sync.h"
#include "platform/line/transmit_queue.h"
#include "platform/runtime/idle_gate.h"

namespace folio {

/// A line that may fall behind: the caller's picture (LineSync) and the pace at which a
/// line that fell behind is brought up to date. In step, the port's bytes go out as they
/// are and the picture follows them (Sent). Behind, the door's bytes only change the
/// picture (Take), and Pump sends updates: at most one every kUpdateInterval, each once the
/// line's own queue has drained to kUpdateQueueMark, so that each is drawn from the
/// picture as it then stands; the line is back in step once the caller has the picture
/// as it stands and the line has taken everything.
class LineCatchUp {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  static constexpr auto kUpdateInterval = std::chrono::milliseconds(20);
  static constexpr size_t kUpdateQueueMark = 64;
  // Behind, an idle wait ends this soon while an update waits, and this soon while only
  // the line's queue is waited for.
  static constexpr int kBehindWaitMs = 20;
  static constexpr int kCatchUpWaitMs = 100;

  /// `device` and `gate` must outlive it.
  LineCatchUp(LineDevice& device, IdleGate& gate, bool utf8, bool telnet, const WireForms* forms)
      : device_(device), gate_(gate), sync_(utf8, telnet, forms) {}

  bool behind() const { return sync_.behind(); }
  /// The line's character set was chosen.
  void SetWire(bool utf8, bool telnet, const WireForms* forms) {
    sync_.SetWire(utf8, telnet, forms);
  }
  /// In step: the line took these wire bytes.
  void Sent(const uint8_t* wire, size_t size) { sync_.Sent(wire, size); }
  /// The line did not take `rest`, the wire bytes queued after those it took.
  void FallBehind(std::span<const uint8_t> rest) {
    sync_.FallBehind(rest);
    taken_since_look_ = 0;
  }
  /// Behind: the door's bytes; true when as many have come since the last look at the line
  /// as a write of kLookBytes would have looked after, so that a hang-up is still seen
  /// within them.
  bool Take(std::span<const uint8_t> bytes);
  /// The line is gone, or output given up: nothing more is sent.
  void Drop() { sync_.Drop(); }
  /// How long an idle wait may last while behind.
  int WaitLimitMs() const {
    return sync_.has_pending() || sync_.UpdateDue() ? kBehindWaitMs : kCatchUpWaitMs;
  }

  /// What ends a run on the line, once everything has gone out: the colours reset, so
  /// that whatever the host or the caller's client writes next is in the terminal's own,
  /// and the cursor on the row below the caller's picture, where that lands clear of it.
  std::string EndOfRun() const;

  /// How a Pump ended: the line took what it could (kBehind: still behind), the line was
  /// found gone, output was given up at a request to end, or the line is back in step.
  enum class End { kBehind, kLineLost, kGivenUp, kInStep };
  struct Pumped {
    End end;
    bool wrote;  // the line took bytes
  };
  /// Behind: at `now`, sends what is pending and, when due, the next update; with
  /// `finish`, the update now and everything pending, waiting for the line.
  Pumped Pump(TimePoint now, bool finish);

 private:
  LineDevice& device_;
  IdleGate& gate_;
  LineSync sync_;
  size_t taken_since_look_ = 0;  // behind: the door's bytes since the line was looked at
  TimePoint last_update_{};
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_LINE_CATCH_UP_H_
