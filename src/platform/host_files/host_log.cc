#include "platform/host_files/host_log.h"

#include <cerrno>
#include <string>

#include "platform/runtime/descriptors.h"

namespace folio {

void HostLog::Line(std::string_view text) const {
  if (fd_ < 0) return;
  std::string line(text);
  line += '\n';
  // A log whose reader has gone must not end the door with SIGPIPE.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = WriteWithoutSigpipe(fd_, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      break;  // a log that cannot be written is not worth ending the run for
    }
  }
}

}  // namespace folio
