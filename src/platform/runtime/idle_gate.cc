#include "platform/runtime/idle_gate.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>

namespace folio {

static_assert(IdleGate::kInputEvents == POLLIN);

namespace {

// The earlier of two limits, either of which may be kUntilSomethingHappens.
int Earlier(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

void IdleGate::Watch(int fd, short events) {
  for (Watched& watched : watched_) {
    if (watched.fd == fd) {
      watched.events = events;
      return;
    }
  }
  watched_.push_back({fd, events});
}

void IdleGate::Unwatch(int fd) {
  std::erase_if(watched_, [fd](const Watched& watched) { return watched.fd == fd; });
}

void IdleGate::AddWaitListener(WaitListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void IdleGate::RemoveWaitListener(WaitListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void IdleGate::LimitNextWait(int ms) { next_limit_ms_ = Earlier(next_limit_ms_, std::max(ms, 0)); }

bool IdleGate::IdlePoll() {
  if (activity_ != seen_) {
    seen_ = activity_;
    next_limit_ms_ = kUntilSomethingHappens;
    return false;
  }
  Sleep();
  // What the listeners sent before the wait is not new work for the next poll.
  seen_ = activity_;
  ++waits_;
  return true;
}

void IdleGate::Sleep() {
  int limit = next_limit_ms_;
  next_limit_ms_ = kUntilSomethingHappens;
  for (WaitListener* listener : listeners_) {
    listener->BeforeWait();
    limit = Earlier(limit, listener->WaitLimitMs());
  }
  Wait(nullptr, 0, limit);
}

int IdleGate::Wait(pollfd* fds, size_t count, int timeout_ms) {
  std::vector<pollfd> all(fds, fds + count);
  for (const Watched& watched : watched_) all.push_back({watched.fd, watched.events, 0});
  timeout_ms = Earlier(timeout_ms, longest_wait_ms_);

  // The console's signals are held from the test to the wait, and ppoll lets them in
  // atomically: one that arrives in between cannot be missed and leave the wait asleep.
  // The stop signals and SIGCONT too: a stop in between would otherwise be continued
  // into a wait that sleeps past the repaint.
  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigaddset(&held, sig);
  }
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &held, &previous);
  int ready;
  if (SignalWaiting() || std::any_of(listeners_.begin(), listeners_.end(),
                                     [](const WaitListener* l) { return l->SignalWaiting(); })) {
    ready = -1;
    errno = EINTR;
  } else {
    timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    ready = ppoll(all.data(), all.size(), timeout_ms < 0 ? nullptr : &timeout, &previous);
  }
  int saved_errno = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  for (size_t i = 0; i < count; ++i) fds[i].revents = all[i].revents;
  errno = saved_errno;
  return ready;
}

}  // namespace folio
