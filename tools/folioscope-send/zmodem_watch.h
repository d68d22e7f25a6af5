#ifndef FOLIO_TOOLS_FOLIOSCOPE_SEND_ZMODEM_WATCH_H_
#define FOLIO_TOOLS_FOLIOSCOPE_SEND_ZMODEM_WATCH_H_

// What the send needs to know of the caller's side of a ZMODEM transfer, which sz itself
// carries out: whether the caller's terminal has answered the start, and whether the caller
// has cancelled.

#include <cstddef>
#include <cstdint>

namespace folio::send {

class ZmodemWatch {
 public:
  /// Looks at bytes from the caller, telnet commands already taken out.
  void Feed(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) Feed(bytes[i]);
  }
  /// The caller's terminal has sent ZRINIT, a receiver's answer to the start: a hex header
  /// (ZDLE "B01") or a binary one (ZDLE "A" or "C", then type 01h).
  bool answered() const { return answered_; }
  /// The caller has sent five CAN (Ctrl-X) in a row, ZMODEM's abort.
  bool cancelled() const { return cancelled_; }

 private:
  static constexpr uint8_t kCan = 0x18;  // also ZDLE, the header escape
  static constexpr int kCancelRun = 5;

  void Feed(uint8_t byte) {
    window_ = (window_ << 8) | byte;
    const uint32_t last3 = window_ & 0xFFFFFF;
    if (window_ == 0x18423031 || last3 == 0x184101 || last3 == 0x184301) answered_ = true;
    cans_ = byte == kCan ? cans_ + 1 : 0;
    if (cans_ >= kCancelRun) cancelled_ = true;
  }

  uint32_t window_ = 0;  // the last four bytes
  int cans_ = 0;
  bool answered_ = false;
  bool cancelled_ = false;
};

}  // namespace folio::send

#endif  // FOLIO_TOOLS_FOLIOSCOPE_SEND_ZMODEM_WATCH_H_
