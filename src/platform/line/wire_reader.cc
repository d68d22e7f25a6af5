/*
 * Turns wire bytes back into the door's bytes one at a time, through telnet's layer first where
 * the line has one, then through UTF-8 decoding. Both layers keep their progress in members, so a
 * command or glyph cut off at the end of one Read goes on in the next.
 */
#include "platform/line/wire_reader.h"

#include "base/cp437.h"

namespace folio {
namespace {

constexpr uint8_t kIac = 0xFF;
constexpr uint8_t kSubnegotiationBegin = 0xFA;
constexpr uint8_t kSubnegotiationEnd = 0xF0;
constexpr uint8_t kFirstOptionCommand = 0xFB;  // WILL, WONT, DO and DONT take an option

}  // namespace

size_t WireReader::Read(const uint8_t* in, size_t size, uint8_t* out) {
  uint8_t* next = out;
  for (size_t i = 0; i < size; ++i) {
    const bool done = telnet_ ? Telnet(in[i], next) : Data(in[i], next);
    if (done) ++next;
  }
  return static_cast<size_t>(next - out);
}

bool WireReader::Telnet(uint8_t byte, uint8_t* out) {
  switch (telnet_state_) {
    case TelnetState::kData:
      if (byte == kIac) {
        telnet_state_ = TelnetState::kCommand;
        return false;
      }
      return Data(byte, out);
    case TelnetState::kCommand:
      if (byte == kIac) {
        telnet_state_ = TelnetState::kData;
        return Data(byte, out);
      }
      // FBh to FEh wait for one option byte, FAh skips to the subnegotiation's end, and a command
      // such as NOP (F1h) is complete here.
      telnet_state_ = byte >= kFirstOptionCommand    ? TelnetState::kOption
                      : byte == kSubnegotiationBegin ? TelnetState::kSubnegotiation
                                                     : TelnetState::kData;
      return false;
    case TelnetState::kOption:
      telnet_state_ = TelnetState::kData;
      return false;
    case TelnetState::kSubnegotiation:
      if (byte == kIac) telnet_state_ = TelnetState::kSubnegotiationIac;
      return false;
    case TelnetState::kSubnegotiationIac:
      // FFh FFh inside a subnegotiation is escaped data, so only FFh F0h ends it.
      telnet_state_ =
          byte == kSubnegotiationEnd ? TelnetState::kData : TelnetState::kSubnegotiation;
      return false;
  }
  return false;
}

bool WireReader::Data(uint8_t byte, uint8_t* out) {
  if (!utf8_ || byte < 0x80) {
    // An ASCII byte drops a glyph left unfinished.
    left_ = 0;
    *out = byte;
    return true;
  }
  if (byte < 0xC0) {
    if (left_ == 0) return false;  // a stray continuation: the line never carries one
    code_ = code_ << 6 | (byte & 0x3F);
    if (--left_ > 0) return false;
    const int glyph = Cp437FromUnicode(code_);
    *out = glyph >= 0 ? static_cast<uint8_t>(glyph) : '?';
    return true;
  }
  left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
  // Keeps the lead byte's payload bits. E2h 96h 88h: left_ 2 and code_ 2, then 96h, then 2588h,
  // the full block, which comes out as DBh.
  code_ = byte & (0x3F >> left_);
  return false;
}

}  // namespace folio
