#ifndef FOLIO_TESTS_E2E_PUMP_H_
#define FOLIO_TESTS_E2E_PUMP_H_

#include <chrono>
#include <functional>
#include <vector>

namespace folio::e2e {

/// Something the harness reads from while it waits: the door's terminal or the caller's
/// connection.
class PumpSource {
 public:
  virtual ~PumpSource() = default;
  /// The descriptor to wait on, or -1 when there is none any more.
  virtual int PollFd() const = 0;
  /// Reads whatever has arrived, without blocking.
  virtual void Pump() = 0;
};

/// Pumps `sources` until `done()` is true (checked after every pump, and at least every
/// 20 ms) or `timeout` has passed. Returns whether `done()` became true. Never sleeps
/// longer than the remaining time.
bool WaitUntil(const std::vector<PumpSource*>& sources, const std::function<bool()>& done,
               std::chrono::milliseconds timeout);

}  // namespace folio::e2e

#endif  // FOLIO_TESTS_E2E_PUMP_H_
