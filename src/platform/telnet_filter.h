#ifndef FOLIO_PLATFORM_TELNET_FILTER_H_
#define FOLIO_PLATFORM_TELNET_FILTER_H_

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

/// Turns the bytes a telnet client sends into the caller's keys: option negotiation
/// (IAC WILL/WONT/DO/DONT x), subnegotiation (IAC SB ... IAC SE) and every other command are
/// removed, IAC IAC gives one FFh, and CR NUL and CR LF give CR (commands in between do not count).
/// Pure; the state carries over between calls, so a command may be split across reads. A malformed
/// subnegotiation (IAC followed by anything but SE or IAC) ends it there, so a broken client cannot
/// make the filter swallow the rest of the session.
class TelnetInputFilter {
 public:
  /// Filters `size` bytes from `in` into `out` (which may be `in`; output never outgrows
  /// input) and returns the number of bytes written.
  size_t Filter(const uint8_t* in, size_t size, uint8_t* out);

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };
  State state_ = State::kData;
  bool after_cr_ = false;  // commands between CR and its LF or NUL do not separate them
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_TELNET_FILTER_H_
