#ifndef FOLIO_PLATFORM_LINE_WIRE_READER_H_
#define FOLIO_PLATFORM_LINE_WIRE_READER_H_

#include <cstddef>
#include <cstdint>

namespace folio {

/// What a caller's terminal makes of the bytes on its line's wire: the code page 437 bytes
/// the door sent, with telnet's commands taken out (FFh FFh is one FFh) and, on a UTF-8
/// line, each glyph turned back into its byte. Pure; a command or a glyph may be split
/// across calls.
class WireReader {
 public:
  WireReader(bool utf8, bool telnet) : utf8_(utf8), telnet_(telnet) {}

  /// Whether the wire carries the door's bytes as they are.
  bool Plain() const { return !utf8_ && !telnet_; }
  /// Reads `size` wire bytes from `in` into `out` (room for `size` bytes) and returns how
  /// many bytes of the door's they stood for.
  size_t Read(const uint8_t* in, size_t size, uint8_t* out);
  /// Outside a telnet command and a glyph.
  bool InGround() const { return telnet_state_ == TelnetState::kData && left_ == 0; }

 private:
  enum class TelnetState : uint8_t {
    kData,
    kCommand,
    kOption,
    kSubnegotiation,
    kSubnegotiationIac
  };

  /// A byte of data after telnet's layer: on a UTF-8 line part of a glyph. Returns whether
  /// it completed a byte of the door's, which is then in `*out`.
  bool Data(uint8_t byte, uint8_t* out);
  bool Telnet(uint8_t byte, uint8_t* out);

  bool utf8_;
  bool telnet_;
  TelnetState telnet_state_ = TelnetState::kData;
  char32_t code_ = 0;
  int left_ = 0;  // continuation bytes of a glyph still to come
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_WIRE_READER_H_
