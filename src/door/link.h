#ifndef FOLIO_DOOR_LINK_H_
#define FOLIO_DOOR_LINK_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/local_console.h"
#include "platform/line/fossil_driver.h"

namespace folio {

/// The caller's link through the FOSSIL driver. While the link is closed every operation
/// is harmless: the carrier answers true, input answers empty, nothing is sent; this is
/// what makes a local-only run work.
class Link {
 public:
  Link(FossilDriver& driver, LocalConsole& console) : driver_(driver), console_(console) {}
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  /// `port` is 1-based as configured; the FOSSIL port is port - 1 (low 8 bits). Without a
  /// driver the local screen is cleared, "\x07Please load a fossil driver!" is written in
  /// yellow and ProgramEnd(1) is thrown. A second open while open does nothing.
  void FossilOpen(uint16_t port);
  void FossilClose();
  void FossilPutChar(uint8_t byte) {
    if (open_) driver_.Transmit(port_, byte);
  }
  /// Sends the bytes as one block, each after its own carrier test, and returns how many
  /// went: fewer when a byte found the carrier gone (that byte is not sent). All of them
  /// while the link is closed. Inline: the output engine sends most of its bytes so, a few
  /// at a time.
  size_t FossilPutBlock(std::string_view bytes) {
    return open_ ? driver_.TransmitBlock(port_, AsBytes(bytes)) : bytes.size();
  }
  /// The bytes with no carrier test between them: for a text sent after one test.
  void FossilPutString(std::string_view text) {
    if (open_) driver_.TransmitString(port_, AsBytes(text));
  }
  bool FossilInputEmpty();
  uint8_t FossilGetChar();
  /// Inline with FossilPutChar: both run once for every byte sent alone.
  bool FossilCarrier() {
    return !open_ || (driver_.Status(port_) & FossilDriver::kCarrierDetect) != 0;
  }
  void FossilRaiseDTR();
  /// Whether the open link's caller has hung up (see FossilDriver::CallerGone).
  bool FossilCallerGone() { return open_ && driver_.CallerGone(port_); }

  bool is_open() const { return open_; }
  uint8_t fossil_port() const { return port_; }
  FossilDriver& driver() { return driver_; }

 private:
  static std::span<const uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  }

  FossilDriver& driver_;
  LocalConsole& console_;
  bool open_ = false;
  uint8_t port_ = 0;
};

}  // namespace folio

#endif  // FOLIO_DOOR_LINK_H_
