#ifndef FOLIO_PLATFORM_LINE_TELNET_FILTER_H_
#define FOLIO_PLATFORM_LINE_TELNET_FILTER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace folio {

/// What the server says first on a telnet connection: it will echo and suppress go-ahead,
/// and both directions are binary (IAC WILL ECHO, IAC WILL SGA, IAC WILL BINARY,
/// IAC DO BINARY).
inline constexpr std::string_view kTelnetNegotiation{
    "\xFF\xFB\x01"
    "\xFF\xFB\x03"
    "\xFF\xFB\x00"
    "\xFF\xFD\x00",
    12};

inline constexpr uint8_t kTelnetIac = 0xFF;

/// The server asks for the client's terminal type (IAC DO TERMINAL-TYPE), and, once the
/// client has agreed, for its name (IAC SB TERMINAL-TYPE SEND IAC SE), RFC 1091.
inline constexpr std::string_view kTelnetDoTerminalType{"\xFF\xFD\x18", 3};
inline constexpr std::string_view kTelnetSendTerminalType{"\xFF\xFA\x18\x01\xFF\xF0", 6};

/// Turns the bytes a telnet client sends into the caller's keys: option negotiation
/// (IAC WILL/WONT/DO/DONT x), subnegotiation (IAC SB ... IAC SE) and every other command are
/// removed, IAC IAC gives one FFh, and CR NUL and CR LF give CR (commands in between do not count).
/// Pure; the state carries over between calls, so a command may be split across reads. A malformed
/// subnegotiation (IAC followed by anything but SE or IAC) ends it there, and one that goes on
/// past kMaxSubnegotiation bytes without its IAC SE ends at that bound, its next byte a key
/// again: a broken or hostile client cannot make the filter swallow the rest of the session.
///
/// On the way it notes what the client says of its terminal type: whether it will or will not
/// tell it, and the name in its first complete IS answer (never part of the keys).
class TelnetInputFilter {
 public:
  enum class TerminalTypeOffer { kNone, kWill, kWont };
  /// The longest terminal type kept; RFC 1091 allows 40 characters.
  static constexpr size_t kMaxTerminalType = 40;
  /// The longest subnegotiation taken (after IAC SB, an escaped FFh counting once); the
  /// door asks only for the terminal type, whose answer is far shorter.
  static constexpr size_t kMaxSubnegotiation = 256;

  /// Filters `size` bytes from `in` into `out` (which may be `in`; output never outgrows
  /// input) and returns the number of bytes written.
  size_t Filter(const uint8_t* in, size_t size, uint8_t* out);

  /// The client's last WILL or WONT TERMINAL-TYPE.
  TerminalTypeOffer terminal_type_offer() const { return offer_; }
  /// The terminal type once an answer has come (a longer name is cut), else empty.
  std::string_view terminal_type() const {
    return has_type_ ? std::string_view(type_.data(), type_length_) : std::string_view();
  }
  bool has_terminal_type() const { return has_type_; }

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };
  // Each takes one byte in its state; true when the byte is data for the door.
  bool Feed(uint8_t byte);
  bool FeedData(uint8_t byte);
  bool FeedCommand(uint8_t byte);
  void FeedOption(uint8_t byte);
  bool FeedSub(uint8_t byte);
  bool FeedSubIac(uint8_t byte);
  void SubByte(uint8_t byte);
  void EndSub();

  State state_ = State::kData;
  bool after_cr_ = false;  // commands between CR and its LF or NUL do not separate them
  uint8_t verb_ = 0;       // WILL, WONT, DO or DONT of the option being read
  size_t sub_length_ = 0;  // bytes of the current subnegotiation so far
  bool sub_is_type_ = false;
  TerminalTypeOffer offer_ = TerminalTypeOffer::kNone;
  bool has_type_ = false;
  std::array<char, kMaxTerminalType> type_{};
  size_t type_length_ = 0;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_TELNET_FILTER_H_
