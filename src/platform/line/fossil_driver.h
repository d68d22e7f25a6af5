#ifndef FOLIO_PLATFORM_LINE_FOSSIL_DRIVER_H_
#define FOLIO_PLATFORM_LINE_FOSSIL_DRIVER_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace folio {

/// The FOSSIL driver's function table (revision 5), one call per function the door uses.
/// `port` is the 0-based FOSSIL port. The driver owns the buffers: Transmit queues a byte
/// and the driver sends in blocks; Status answers the carrier from the driver's state.
class FossilDriver {
 public:
  virtual ~FossilDriver() = default;

  static constexpr uint16_t kDriverPresent = 0x1954;
  static constexpr uint16_t kNothingWaiting = 0xFFFF;
  static constexpr uint8_t kCarrierDetect = 0x80;

  /// Function 04h: initialise; kDriverPresent when a driver serves the port.
  virtual uint16_t Initialise(uint8_t port) = 0;
  /// Function 05h.
  virtual void Deinitialise(uint8_t port) = 0;
  /// Function 01h: transmit, waiting until the driver has room.
  virtual void Transmit(uint8_t port, uint8_t byte) = 0;
  /// Function 19h, block write, but waiting for room as Transmit does: the bytes as that
  /// many Transmit calls, each after its own carrier test (Status). Stops at the first byte
  /// whose test finds no carrier, without sending it, and returns how many bytes it took;
  /// that byte's test is left to the caller, who asks Status next. Output the driver
  /// drops for another reason (a port not sending any more) counts as taken.
  virtual size_t TransmitBlock(uint8_t port, std::span<const uint8_t> bytes) = 0;
  /// The bytes as that many Transmit calls in a row, with no carrier test between them:
  /// what the kit sends after one test (a line end). A driver may take them at once.
  virtual void TransmitString(uint8_t port, std::span<const uint8_t> bytes) {
    for (const uint8_t byte : bytes) Transmit(port, byte);
  }
  /// Function 02h: receive, waiting until a byte arrives.
  virtual uint8_t Receive(uint8_t port) = 0;
  /// Function 03h: status; bit 7 of the low byte (kCarrierDetect) is DCD.
  virtual uint16_t Status(uint8_t port) = 0;
  /// Function 0Ch: read-ahead; the waiting byte, or kNothingWaiting.
  virtual uint16_t Peek(uint8_t port) = 0;
  /// Function 06h: raise (true) or lower DTR.
  virtual void SetDtr(uint8_t port, bool raise) = 0;
  /// Function 0Fh: flow control mask.
  virtual void SetFlowControl(uint8_t port, uint8_t mask) = 0;
  /// Not a FOSSIL call: sends everything queued (before a child runs, before the end).
  virtual void Flush() = 0;
  /// Not a FOSSIL call: whether the port's line had a caller who has gone (a connection
  /// closed or reset, a terminal hung up), as against a line with nobody on it yet (an
  /// idle line, a serial line without DCD), which may still get one.
  virtual bool CallerGone(uint8_t /*port*/) { return false; }
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_FOSSIL_DRIVER_H_
