#ifndef FOLIO_PLATFORM_HOST_FILES_HOST_LOG_H_
#define FOLIO_PLATFORM_HOST_FILES_HOST_LOG_H_

#include <string_view>

namespace folio {

/// Where the door reports to the host rather than to the sysop's screen: standard error,
/// unless that is the caller's line (nothing meant for the host may reach the caller).
/// Each report is one line, written with one write so that lines of several nodes sharing
/// a log do not mix.
class HostLog {
 public:
  /// `fd` < 0: reports are dropped.
  explicit HostLog(int fd) : fd_(fd) {}

  bool enabled() const { return fd_ >= 0; }
  /// The log's descriptor, for a report that must arrive whole; -1 when reports are dropped.
  int fd() const { return fd_; }
  /// Writes `text` and a line feed.
  void Line(std::string_view text) const;

 private:
  int fd_;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_HOST_FILES_HOST_LOG_H_
