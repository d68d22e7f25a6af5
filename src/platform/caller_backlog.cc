/*
 * Asks the kernel afresh on each estimate and remembers only the largest window between calls; a
 * failed query counts as 0.
 */
#include "platform/caller_backlog.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>

namespace folio {

CallerBacklog::CallerBacklog(int fd) : fd_(fd) {
  uint32_t window = 0;
  available_ = ReadWindow(&window);
  largest_window_ = window;
}

bool CallerBacklog::ReadWindow(uint32_t* window) const {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
  // A kernel without the field gives a shorter structure.
  if (size < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) return false;
  *window = info.tcpi_snd_wnd;
  return true;
}

size_t CallerBacklog::Estimate() {
  if (!available_) return 0;
  uint32_t window = 0;
  int queued = 0;
  if (!ReadWindow(&window) || ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  // Raised before the subtraction, so the unsigned difference cannot wrap: a window grown from
  // 64000 to 65000 adds 0, and a later one of 60000 adds 5000.
  largest_window_ = std::max(largest_window_, window);
  return static_cast<size_t>(queued) + (largest_window_ - window);
}

}  // namespace folio
