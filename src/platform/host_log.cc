#include "platform/host_log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace folio {

void HostLog::Line(std::string_view text) const {
  if (fd_ < 0) return;
  std::string line(text);
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = write(fd_, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      return;  // a log that cannot be written is not worth ending the run for
    }
  }
}

}  // namespace folio
