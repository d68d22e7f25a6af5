/*
 * Alternates between draining the sources, testing a condition and a short poll, all on the
 * calling thread.
 */
#include "pump.h"

#include <poll.h>

#include <algorithm>

namespace folio::e2e {

bool WaitUntil(const std::vector<PumpSource*>& sources, const std::function<bool()>& done,
               std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Pumping comes first, so done() sees the newest data, even with a timeout of 0.
    for (PumpSource* source : sources) source->Pump();
    if (done()) return true;
    auto now = Clock::now();
    if (now >= deadline) return false;
    // Bounded slices: some conditions (a process ending, a file appearing) wake no
    // descriptor.
    auto slice = std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(20));
    std::vector<pollfd> fds;
    for (PumpSource* source : sources) {
      if (source->PollFd() >= 0) fds.push_back(pollfd{source->PollFd(), POLLIN, 0});
    }
    // Rounded up: 0.4 ms left gives 1, where 0 would make the loop spin.
    int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
    poll(fds.data(), fds.size(), ms);
  }
}

}  // namespace folio::e2e
