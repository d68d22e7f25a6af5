#ifndef FOLIO_DOOR_DOOR_TEST_SUPPORT_H_
#define FOLIO_DOOR_DOOR_TEST_SUPPORT_H_

// Helpers shared by the door kit's tests.

#include <cstdint>
#include <span>
#include <string>

#include "console/local_console.h"
#include "platform/line/fake_fossil_driver.h"
#include "platform/line/fossil_driver.h"

namespace folio::door_test {

/// The shared fake driver with a log of the calls in order (I initialise, X deinitialise,
/// S status, T transmit, B a block, followed by a b for each byte it took), to check that
/// every byte to the caller follows a carrier test or goes in a block, which tests each
/// byte itself.
/// The carrier can also be dropped after a number of status calls, for waits that send
/// nothing.
class RecordingFossilDriver : public FakeFossilDriver {
 public:
  uint16_t Initialise(uint8_t port) override {
    calls += 'I';
    return FakeFossilDriver::Initialise(port);
  }
  void Deinitialise(uint8_t port) override {
    calls += 'X';
    FakeFossilDriver::Deinitialise(port);
  }
  void Transmit(uint8_t port, uint8_t byte) override {
    calls += in_block_ ? 'b' : 'T';
    FakeFossilDriver::Transmit(port, byte);
  }
  size_t TransmitBlock(uint8_t port, std::span<const uint8_t> bytes) override {
    calls += 'B';
    in_block_ = true;  // the fake sends a block's bytes through Transmit
    const size_t taken = FakeFossilDriver::TransmitBlock(port, bytes);
    in_block_ = false;
    return taken;
  }
  uint16_t Status(uint8_t port) override {
    calls += 'S';
    if (status_calls_left >= 0 && status_calls_left-- == 0) SetCarrier(port, false);
    return FakeFossilDriver::Status(port);
  }

  std::string calls;
  int status_calls_left = -1;  // >= 0: the carrier drops at that many further status calls

 private:
  bool in_block_ = false;
};

/// Columns `from` to `to` of row y.
inline std::string RowText(const LocalConsole& console, int y, int from = 1, int to = 80) {
  std::string row;
  for (int x = from; x <= to; ++x) row += static_cast<char>(console.screen().at(x, y).ch);
  return row;
}

}  // namespace folio::door_test

#endif  // FOLIO_DOOR_DOOR_TEST_SUPPORT_H_
