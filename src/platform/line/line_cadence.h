#ifndef FOLIO_PLATFORM_LINE_LINE_CADENCE_H_
#define FOLIO_PLATFORM_LINE_LINE_CADENCE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/line/line_clock.h"
#include "platform/runtime/idle_gate.h"

namespace folio {

/// The time keeping of a caller's line. The door calls the driver once per byte it sends
/// (a carrier test, a transmit), so the line keeps time by counting calls: it reads the
/// clock at every kCallsPerReading-th call, and a reading writes what is queued when the
/// last write is kInterval old, or looks at the line when the last look is. After the
/// program has given time away (the gate's waits) the next call acts at once. A block or
/// string keeps the time of the calls it stands for.
class LineCadence {
 public:
  using TimePoint = LineClock::TimePoint;

  static constexpr auto kInterval = std::chrono::milliseconds(4);
  static constexpr int kCallsPerReading = 32;

  /// `clock` null: the steady clock.
  LineCadence(const IdleGate& gate, const LineClock* clock)
      : gate_(gate), clock_(clock), seen_waits_(gate.waits()) {
    last_write_ = last_look_ = Now();
  }

  TimePoint Now() const { return LineClock::Read(clock_); }

  /// What one call finds due.
  enum class Step { kNothing, kAfterWait, kReading };
  Step Call() {
    if (GaveTimeAway()) return Step::kAfterWait;
    return --calls_left_ <= 0 ? Step::kReading : Step::kNothing;
  }
  /// Whether the program gave time away since the count started again.
  bool GaveTimeAway() const { return gate_.waits() != seen_waits_; }
  /// The calls left until the one due to read the clock, that one included.
  int calls_left() const { return calls_left_; }
  /// `calls` calls that hold none due to read the clock (a negative count gives calls back).
  void Count(int calls) { calls_left_ -= calls; }
  /// A reading was made: the count starts again from it.
  void Read() { calls_left_ = kCallsPerReading; }
  /// As Read, after time was given away.
  void ReadAfterWait() {
    seen_waits_ = gate_.waits();
    Read();
  }

  /// Whether a reading at `now` writes (with output queued: `queued`) or looks.
  bool WriteDue(TimePoint now) const { return now - last_write_ >= kInterval; }
  bool LookDue(TimePoint now) const { return now - last_look_ >= kInterval; }
  bool Due(TimePoint now, bool queued) const { return (queued && WriteDue(now)) || LookDue(now); }
  void Wrote(TimePoint now) { last_write_ = now; }
  void Looked(TimePoint now) { last_look_ = now; }
  TimePoint last_write() const { return last_write_; }

  /// Where the call due to read the clock falls in a block of bytes that holds it, each
  /// byte a carrier test and a transmit: `first` bytes are queued before the reading,
  /// `calls_after` calls of the block follow it. `on_transmit`: the due call is the
  /// transmit of the last of `first`, else the carrier test of the byte after them.
  struct BlockReading {
    size_t first;
    int calls_after;
    bool on_transmit;
  };
  BlockReading ReadingInBlock(size_t size) const {
    const size_t before = static_cast<size_t>(calls_left_ - 1) / 2;
    const bool on_transmit = calls_left_ % 2 == 0;
    const size_t first = before + (on_transmit ? 1 : 0);
    return {first, 2 * static_cast<int>(size - first) - (on_transmit ? 0 : 1), on_transmit};
  }

 private:
  const IdleGate& gate_;
  const LineClock* clock_;
  uint64_t seen_waits_;
  int calls_left_ = 1;
  TimePoint last_write_{};
  TimePoint last_look_{};
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_LINE_CADENCE_H_
