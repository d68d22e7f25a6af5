#ifndef FOLIO_PLATFORM_LINE_LINE_BACKLOG_H_
#define FOLIO_PLATFORM_LINE_LINE_BACKLOG_H_

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace folio {

/// How far a TCP caller is behind what the door sent it, as the sender can tell: the bytes
/// not yet sent or acknowledged, and those acknowledged but still in the caller's receive
/// buffer, which show as the window the caller advertises shrinking below the widest it
/// has offered. The window is a coarse view (it moves in steps of the window scale, and the
/// caller announces bytes read only with its next acknowledgement), so the estimate is
/// judged against time rather than bytes: the line is behind once what waits is more than
/// kBound of what the caller has been seen to read in a second, never below kFloor and
/// never above kCeiling.
/// While no drain rate is known yet, a backlog over the floor is looked at again for up to
/// kHold before the line is called behind, so that a fast reader's moment of lag is not
/// taken for a slow line. Time comes with each look, so tests hold it.
class LineBacklog {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  /// What the connection shows: bytes acknowledged since it began, bytes sent and not yet
  /// acknowledged together with those not yet sent, and the caller's advertised window.
  struct Reading {
    uint64_t acked = 0;
    size_t queued = 0;
    size_t window = 0;
  };
  enum class Verdict { kKeepsUp, kLookAgain, kBehind };

  static constexpr auto kBound = std::chrono::milliseconds(100);
  static constexpr size_t kFloor = 2048;
  // However fast the caller seems to read, no more than this waits for it: a receive
  // buffer that grows as it fills widens the window as reading would, so that a slow reader
  // can look fast while the buffer grows.
  static constexpr size_t kCeiling = 32768;
  static constexpr auto kHold = std::chrono::milliseconds(5);
  // A drain rate is measured over at least this long, and forgotten after kRateMemory
  // without a new measure.
  static constexpr auto kRateSpan = std::chrono::milliseconds(1);
  static constexpr auto kRateMemory = std::chrono::seconds(1);

  /// Takes a reading made at `now`; returns the bytes the caller has yet to read.
  size_t Look(const Reading& reading, TimePoint now);
  /// The estimate of the last Look.
  size_t backlog() const { return backlog_; }
  /// Beyond this backlog the line is behind (as of the last Look).
  size_t Limit() const;
  /// What the last Look at `now` means for the door: go on, look again soon (holding),
  /// or behind.
  Verdict Judge(TimePoint now);
  /// The hold is over without a verdict of the clock's (one that stands still): behind.
  void EndHold() { holding_ = false; }
  /// A write went out at `now`.
  void Wrote(TimePoint now) { last_write_ = now; }
  /// Whether kBound has passed since the last write: the caller announces what it read
  /// only as it acknowledges new bytes, so a backlog this old may be gone without a sign,
  /// and the next bytes sent are what tells.
  bool Quiet(TimePoint now) const { return now - last_write_ >= kBound; }
  /// Bytes per second the caller has been seen to read while it had bytes waiting; 0:
  /// not known.
  double rate() const { return rate_; }

 private:
  size_t widest_ = 0;       // the widest window the caller has advertised
  size_t backlog_ = 0;      // bytes the caller has yet to read, as of the last look
  uint64_t consumed_ = 0;   // bytes the caller has read, as of the last look
  TimePoint span_start_{};  // the look from which the next rate is measured
  uint64_t span_consumed_ = 0;
  bool busy_ = false;    // whether the caller had bytes to read at span_start_
  double rate_ = 0;      // bytes a second; 0: none known
  TimePoint rate_at_{};  // when rate_ was measured
  TimePoint last_write_{};
  bool holding_ = false;
  TimePoint hold_since_{};
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_LINE_BACKLOG_H_
