#ifndef FOLIO_PLATFORM_RUNTIME_IDLE_GATE_H_
#define FOLIO_PLATFORM_RUNTIME_IDLE_GATE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

struct pollfd;

namespace folio {

/// Lets the stand-ins give the processor away while the door polls idly, as DOS drivers
/// released their time slice to a multitasker. Every stand-in that does real work (console
/// output, link output, a file read or write) calls Touch(); the console device calls
/// IdlePoll() at every key test. A key test with no Touch() since the previous one is an
/// idle poll: it blocks until something happens: a watched descriptor (the local keyboard,
/// the caller's connection) has input or a hang-up, a signal that the console or a
/// stand-in takes arrives (Ctrl-Break, the host's request to end, the hang-up of a line
/// that is the controlling terminal), or the next deadline that a stand-in keeps is due
/// (an unfinished escape sequence, a serial line's carrier check). None is periodic by
/// itself, so a door waiting for a key wakes only for a reason. A poll with work between
/// it and the previous one never blocks, so the scan's once-per-record key test stays fast.
///
/// The gate also counts the times the program gave time away (an idle poll that waited, a
/// delay), so that a stand-in that keeps time by counting its calls knows when time has
/// passed without any call.
class IdleGate {
 public:
  /// An idle wait with no deadline lasts until something happens.
  static constexpr int kUntilSomethingHappens = -1;
  /// The bound of a gate made without one: short, so that code that polls a gate with
  /// nothing to wake it (tests of single components) still goes on.
  static constexpr int kIdleWaitMs = 5;
  /// The events of a descriptor with input waiting (POLLIN).
  static constexpr short kInputEvents = 0x001;

  /// A stand-in that must act before the program gives time away: the link sends what it
  /// has queued, the terminal draws its pending frame, so that nothing the program wrote
  /// waits behind a sleep. It may also bound the wait by a deadline of its own.
  class WaitListener {
   public:
    virtual void BeforeWait() = 0;
    /// Milliseconds until this stand-in needs the program back (kUntilSomethingHappens:
    /// no deadline). Asked before every idle wait.
    virtual int WaitLimitMs() { return kUntilSomethingHappens; }
    /// Whether a signal that this stand-in catches itself (a terminal line's hang-up) has
    /// arrived and not been acted on yet. Asked with the console's signals held, as the
    /// console's own check is, so that one arriving just before the wait still ends it.
    virtual bool SignalWaiting() const { return false; }

   protected:
    ~WaitListener() = default;
  };

  /// `longest_wait_ms` bounds every idle wait (kUntilSomethingHappens: no bound, the
  /// program's own gate).
  explicit IdleGate(int longest_wait_ms = kIdleWaitMs) : longest_wait_ms_(longest_wait_ms) {}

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
  /// Descriptors whose `events` (input by default; a hang-up always) end an idle wait.
  void Watch(int fd, short events = kInputEvents);
  void Unwatch(int fd);
  /// The next idle wait lasts at most `ms` milliseconds (the earliest of such limits
  /// holds; each is forgotten after the wait).
  void LimitNextWait(int ms);
  /// Returns true when this poll was idle (and has waited).
  bool IdlePoll();

  /// Blocks until one of `fds` or a watched descriptor is ready, a console signal arrives
  /// or `timeout_ms` passes (kUntilSomethingHappens: no timeout); returns poll's result,
  /// -1 with errno EINTR for a signal. For a stand-in that waits long inside one call
  /// (the wait for a call on a listening line). The watched descriptors' results are not
  /// given back.
  int Wait(pollfd* fds, size_t count, int timeout_ms);

  /// Set by the console device: whether something that ends the run waits, tested without
  /// taking it: a Ctrl-Break at the local keyboard or by SIGINT, or the host's request to
  /// end (SIGTERM, SIGHUP). A stand-in that waits long inside one call (the wait for a call
  /// on a listening line, output to a caller who stopped reading) asks it, so that the wait
  /// gives way.
  void SetBreakCheck(std::function<bool()> check) { break_check_ = std::move(check); }
  bool BreakWaiting() const { return break_check_ && break_check_(); }

  /// Set by the console device: whether a signal that it takes (SIGINT, the host's SIGTERM
  /// or SIGHUP) has arrived and not been taken yet. Cheap, no system call: a long read asks
  /// it between blocks and gives way, and an idle wait asks it with those signals held, so
  /// that one arriving just before the wait still ends it.
  void SetSignalCheck(std::function<bool()> check) { signal_check_ = std::move(check); }
  bool SignalWaiting() const { return signal_check_ && signal_check_(); }

 private:
  struct Watched {
    int fd;
    short events;
  };

  /// The wait of an idle poll: every watched descriptor, the signals, the deadlines.
  void Sleep();

  int longest_wait_ms_;
  int next_limit_ms_ = kUntilSomethingHappens;
  uint64_t activity_ = 0;
  uint64_t seen_ = ~uint64_t{0};
  uint64_t waits_ = 0;
  std::vector<Watched> watched_;
  std::vector<WaitListener*> listeners_;
  std::function<bool()> break_check_;
  std::function<bool()> signal_check_;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_RUNTIME_IDLE_GATE_H_
