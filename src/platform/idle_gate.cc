/*
 * Makes a key test block briefly when nothing has touched the gate since the previous one, and
 * keeps the lists, free of duplicates, of descriptors that cut the wait short and of listeners
 * that RecordWait calls.
 */
#include "platform/idle_gate.h"

#include <poll.h>

#include <algorithm>

namespace folio {

void IdleGate::Watch(int fd) {
  if (std::find(fds_.begin(), fds_.end(), fd) == fds_.end()) fds_.push_back(fd);
}

void IdleGate::Unwatch(int fd) {
  fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
}

void IdleGate::AddWaitListener(WaitListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void IdleGate::RemoveWaitListener(WaitListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

bool IdleGate::IdlePoll() {
  // seen_ starts at all ones and activity_ at 0, so the first poll returns at once.
  if (activity_ != seen_) {
    seen_ = activity_;
    return false;
  }
  std::vector<pollfd> pfds;
  pfds.reserve(fds_.size());
  for (int fd : fds_) pfds.push_back({fd, POLLIN, 0});
  poll(pfds.data(), pfds.size(), kIdleWaitMs);
  ++waits_;
  return true;
}

}  // namespace folio
