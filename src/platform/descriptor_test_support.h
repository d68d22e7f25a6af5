#ifndef FOLIO_PLATFORM_DESCRIPTOR_TEST_SUPPORT_H_
#define FOLIO_PLATFORM_DESCRIPTOR_TEST_SUPPORT_H_

// Test helpers for the peer end of a line: header-only, for the tests alone.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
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

}  // namespace folio

#endif  // FOLIO_PLATFORM_DESCRIPTOR_TEST_SUPPORT_H_
