#include "platform/runtime/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace folio {

ClosedStandardDescriptors OccupyClosedStandardDescriptors() {
  ClosedStandardDescriptors closed;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is taken, and the lower ones are open by now: this is `fd`.
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) close(null_fd);
    closed.Add(fd);
  }
  return closed;
}

std::string StandardDescriptorName(int fd) {
  switch (fd) {
    case 0:
      return "standard input";
    case 1:
      return "standard output";
    default:
      return "standard error";
  }
}

}  // namespace folio
