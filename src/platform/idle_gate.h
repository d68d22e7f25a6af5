#ifndef FOLIO_PLATFORM_IDLE_GATE_H_
#define FOLIO_PLATFORM_IDLE_GATE_H_

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace folio {

/// Lets the stand-ins give the processor away while the door polls idly, as DOS drivers
/// released their time slice to a multitasker. Every stand-in that does real work (console
/// output, link output, a file read or write) calls Touch(); the console device calls
/// IdlePoll() at every key test. A key test with no Touch() since the previous one is an
/// idle poll: it blocks for a few milliseconds, woken early when a watched descriptor (the
/// local terminal, the caller's connection) becomes readable. A poll with work between it
/// and the previous one never blocks, so the scan's once-per-record key test stays fast.
///
/// The gate also counts the times the program gave time away (an idle poll that waited, a
/// delay), so that a stand-in that keeps time by counting its calls knows when time has
/// passed without any call.
class IdleGate {
 public:
  /// A stand-in that must act before the program gives time away: the link sends what it
  /// has queued, so the caller is not a delay behind the local screen.
  class WaitListener {
   public:
    virtual void BeforeWait() = 0;

   protected:
    ~WaitListener() = default;
  };

  void Touch() { ++activity_; }
  /// The program is about to give time away (a delay): the listeners act, then activity,
  /// and a wait.
  void RecordWait() {
    for (WaitListener* listener : listeners_) listener->BeforeWait();
    Touch();
    ++waits_;
  }
  void AddWaitListener(WaitListener* listener);
  void RemoveWaitListener(WaitListener* listener);
  /// Changes whenever the program has given time away.
  uint64_t waits() const { return waits_; }
  /// Descriptors whose input ends an idle wait early.
  void Watch(int fd);
  void Unwatch(int fd);
  /// Returns true when this poll was idle (and has waited).
  bool IdlePoll();
  const std::vector<int>& watched() const { return fds_; }

  /// Set by the console device: whether something that ends the run waits, tested without
  /// taking it: a Ctrl-Break at the local keyboard or by SIGINT, or the host's request to
  /// end (SIGTERM, SIGHUP). A stand-in that waits long inside one call (the wait for a call
  /// on a listening line, output to a caller who stopped reading) asks it, so that the wait
  /// gives way.
  void SetBreakCheck(std::function<bool()> check) { break_check_ = std::move(check); }
  bool BreakWaiting() const { return break_check_ && break_check_(); }

  static constexpr int kIdleWaitMs = 5;

 private:
  uint64_t activity_ = 0;
  uint64_t seen_ = ~uint64_t{0};
  uint64_t waits_ = 0;
  std::vector<int> fds_;
  std::vector<WaitListener*> listeners_;
  std::function<bool()> break_check_;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_IDLE_GATE_H_
