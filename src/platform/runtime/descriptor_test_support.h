#ifndef FOLIO_PLATFORM_RUNTIME_DESCRIPTOR_TEST_SUPPORT_H_
#define FOLIO_PLATFORM_RUNTIME_DESCRIPTOR_TEST_SUPPORT_H_

// Test helpers for the peer end of a line: header-only, for the tests alone.

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>

namespace folio {

/// Reads exactly `size` bytes from `fd`, or what came before a 10 s silence or the end:
/// bounded, so that a fault cannot hang the run.
inline std::string ReadExactly(int fd, size_t size) {
  std::string got;
  while (got.size() < size) {
    pollfd waiter{fd, POLLIN, 0};
    if (poll(&waiter, 1, 10000) <= 0) break;
    char buffer[8192];
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, size - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

/// Whether the thread `tid` of this process sleeps in a wait (state S), so that a signal
/// sent to it now interrupts that wait.
inline bool ThreadSleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t end_of_name = line.rfind(')');
  return end_of_name != std::string::npos && line.compare(end_of_name, 3, ") S") == 0;
}

}  // namespace folio

#endif  // FOLIO_PLATFORM_RUNTIME_DESCRIPTOR_TEST_SUPPORT_H_
