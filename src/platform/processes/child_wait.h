#ifndef FOLIO_PLATFORM_PROCESSES_CHILD_WAIT_H_
#define FOLIO_PLATFORM_PROCESSES_CHILD_WAIT_H_

#include <signal.h>
#include <sys/types.h>

#include "platform/processes/child_keys.h"

namespace folio {

/// What the wait for a child wakes for besides its end, read from one descriptor: the
/// child's SIGCHLD (a stop), held back for as long as this lives, and the requests to end
/// `held` (already held back by the exchange of dispositions), or none. Made before the
/// child is started, so that none of its signals is missed.
class WaitSignals {
 public:
  explicit WaitSignals(const sigset_t* held);
  ~WaitSignals();
  WaitSignals(const WaitSignals&) = delete;
  WaitSignals& operator=(const WaitSignals&) = delete;
  int fd() const { return fd_; }

 private:
  sigset_t chld_{};
  sigset_t before_{};
  int fd_ = -1;
};

/// Waits for the child `pid` (the leader of its own process group) to end and reaps it;
/// its wait status, or -1 when it cannot be reaped. The first request to end read from
/// `signals` meanwhile is passed on to the child's group and noted in `end_request`; the
/// group gets `grace_ms` to end before it is killed. A stop at the terminal (`terminal`,
/// or -1) stops the door too, and continuing the door continues the child. The sysop's
/// keys that arrive elsewhere (`keys`, or null) are read meanwhile: a Ctrl-C among them
/// interrupts the child's group (SIGINT), as Ctrl-C at the terminal does.
int WaitForChild(pid_t pid, const WaitSignals& signals, int terminal, int grace_ms,
                 int& end_request, ChildKeys* keys = nullptr);

}  // namespace folio

#endif  // FOLIO_PLATFORM_PROCESSES_CHILD_WAIT_H_
