/*
 * Runs each incoming byte through a state machine that passes data on and swallows telnet
 * commands. The state lives in members, so a call may end at any byte. Subnegotiation bytes go to
 * SubByte, which collects a terminal type by position, and EndSub accepts it only once the closing
 * SE arrives.
 */
#include "platform/telnet_filter.h"

namespace folio {
namespace {

constexpr uint8_t kSe = 0xF0;
constexpr uint8_t kSb = 0xFA;
constexpr uint8_t kWill = 0xFB;
constexpr uint8_t kWont = 0xFC;
constexpr uint8_t kDont = 0xFE;
constexpr uint8_t kTerminalType = 0x18;
constexpr uint8_t kIs = 0x00;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

}  // namespace

size_t TelnetInputFilter::Filter(const uint8_t* in, size_t size, uint8_t* out) {
  size_t written = 0;
  for (size_t i = 0; i < size; ++i) {
    uint8_t byte = in[i];
    switch (state_) {
      case State::kData:
        if (byte == kTelnetIac) {
          state_ = State::kIac;
        } else if (after_cr_ && (byte == 0x00 || byte == kLf)) {
          // Cleared so that only one byte is dropped after a CR: CR LF LF gives CR LF.
          after_cr_ = false;
        } else {
          out[written++] = byte;
          after_cr_ = byte == kCr;
        }
        break;
      case State::kSubIac:
        if (byte == kSe) {
          EndSub();
          state_ = State::kData;
          break;
        }
        if (byte == kTelnetIac) {  // an escaped FFh inside the subnegotiation
          SubByte(byte);
          state_ = State::kSub;
          break;
        }
        // The subnegotiation is broken off without EndSub, so a half-collected type is not
        // accepted, and this byte is handled as a command.
        [[fallthrough]];
      case State::kIac:
        if (byte == kTelnetIac) {
          out[written++] = byte;
          after_cr_ = false;
          state_ = State::kData;
        } else if (byte >= kWill && byte <= kDont) {
          verb_ = byte;
          state_ = State::kOption;
        } else if (byte == kSb) {
          sub_length_ = 0;
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, GA, AYT, a stray SE...: a command without argument
        }
        break;
      case State::kOption:
        if (byte == kTerminalType && (verb_ == kWill || verb_ == kWont)) {
          offer_ = verb_ == kWill ? TerminalTypeOffer::kWill : TerminalTypeOffer::kWont;
        }
        // The option byte is used up whatever its value, so an FFh here does not start a new
        // command.
        state_ = State::kData;
        break;
      case State::kSub:
        if (byte == kTelnetIac) {
          state_ = State::kSubIac;
        } else {
          SubByte(byte);
        }
        break;
    }
  }
  return written;
}

void TelnetInputFilter::SubByte(uint8_t byte) {
  if (sub_length_ == 0) {
    // Once a type has been accepted, has_type_ keeps later ones from replacing it.
    sub_is_type_ = byte == kTerminalType && !has_type_;
  } else if (sub_length_ == 1) {
    sub_is_type_ = sub_is_type_ && byte == kIs;
    // Drops what a broken-off attempt may have left in the buffer.
    if (sub_is_type_) type_length_ = 0;
  } else if (sub_is_type_ && type_length_ < kMaxTerminalType) {
    type_[type_length_++] = static_cast<char>(byte);
  }
  ++sub_length_;
}

void TelnetInputFilter::EndSub() {
  // The option and IS bytes are enough, so an empty name also counts as received.
  if (sub_is_type_ && sub_length_ >= 2) has_type_ = true;
}

}  // namespace folio
