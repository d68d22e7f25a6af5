#ifndef FOLIO_PLATFORM_CALLER_BACKLOG_H_
#define FOLIO_PLATFORM_CALLER_BACKLOG_H_

#include <cstddef>
#include <cstdint>

namespace folio {

/// What a caller on a TCP connection has not read yet, as far as the door's end can tell:
/// the bytes not yet acknowledged or not yet sent (SIOCOUTQ), and the bytes that hold the
/// caller's receive buffer, which show as the window its side advertises shrinking from
/// the largest it has advertised (TCP_INFO). The window lags what the caller holds (it is
/// only advertised when segments are acknowledged, and grows while the connection is
/// young), so the figure is a lower bound.
class CallerBacklog {
 public:
  /// `fd`: the door's end of the connection. Takes the window the caller advertises now,
  /// before the door has sent anything, as the first largest.
  explicit CallerBacklog(int fd);

  /// Whether `fd` is a TCP connection whose window can be read (else Estimate is 0).
  bool available() const { return available_; }
  /// The bytes the caller has not read yet, by the estimate above.
  size_t Estimate();

 private:
  bool ReadWindow(uint32_t* window) const;

  int fd_;
  bool available_ = false;
  uint32_t largest_window_ = 0;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_CALLER_BACKLOG_H_
