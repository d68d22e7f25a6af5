#ifndef FOLIO_PLATFORM_LINE_FAKE_FOSSIL_DRIVER_H_
#define FOLIO_PLATFORM_LINE_FAKE_FOSSIL_DRIVER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/line/fossil_driver.h"

namespace folio {

/// A FOSSIL driver for tests: records what the door sends, serves scripted caller input,
/// and drops the carrier when told to.
///
/// Every port has a driver unless `set_present(false)`, and starts with the carrier up.
/// While the carrier is up each transmitted byte is appended to `sent`; once it is down,
/// transmitted bytes are counted in `dropped` and not recorded. `DropCarrierAfter(port, k)`
/// lets k more bytes through: the k-th byte is recorded and the carrier drops with it
/// (k = 0 drops it at once). A block (TransmitBlock) goes through Transmit byte by byte
/// and stops at the first byte that finds the carrier down, which it leaves unsent, so a
/// drop after k bytes stops a block there. Receive with no input waiting returns 0 instead
/// of blocking.
/// Status is kCarrierDetect (when up) plus bit 3, which a real driver always sets.
class FakeFossilDriver : public FossilDriver {
 public:
  struct Port {
    std::string sent;
    std::deque<uint8_t> input;
    bool carrier = true;
    std::optional<size_t> drop_after;  // bytes still let through before the drop
    size_t dropped = 0;
    bool initialised = false;
    bool dtr = false;
    uint8_t flow_control = 0;
    int initialise_calls = 0;
    int deinitialise_calls = 0;
    int dtr_calls = 0;
    int flow_control_calls = 0;
    int transmit_calls = 0;
    int block_calls = 0;
    int receive_calls = 0;
    int status_calls = 0;
    int peek_calls = 0;
  };

  uint16_t Initialise(uint8_t port) override;
  void Deinitialise(uint8_t port) override;
  void Transmit(uint8_t port, uint8_t byte) override;
  size_t TransmitBlock(uint8_t port, std::span<const uint8_t> bytes) override;
  uint8_t Receive(uint8_t port) override;
  uint16_t Status(uint8_t port) override;
  uint16_t Peek(uint8_t port) override;
  void SetDtr(uint8_t port, bool raise) override;
  void SetFlowControl(uint8_t port, uint8_t mask) override;
  void Flush() override {
    ++total_calls_;
    ++flush_calls_;
  }

  /// Without a driver every Initialise returns 0.
  void set_present(bool present) { present_ = present; }
  void AddInput(uint8_t port, std::string_view bytes);
  void SetCarrier(uint8_t port, bool carrier);
  void DropCarrierAfter(uint8_t port, size_t bytes);

  /// The port's record, created on first use.
  Port& port(uint8_t port) { return ports_[port]; }
  const std::string& sent(uint8_t port) { return ports_[port].sent; }
  /// Calls of any function on any port, Flush included.
  int total_calls() const { return total_calls_; }
  int flush_calls() const { return flush_calls_; }

 private:
  Port& Call(uint8_t port);

  bool present_ = true;
  std::map<uint8_t, Port> ports_;
  int total_calls_ = 0;
  int flush_calls_ = 0;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_FAKE_FOSSIL_DRIVER_H_
