/*
 * Removes telnet commands from a client's byte stream, one byte at a time, and notes its terminal
 * type. Filter passes each byte to Feed, which picks a handler by state_; the handler says whether
 * the byte is kept and sets the next state. SubByte and EndSub collect the name, which counts only
 * after a complete answer.
 */
#include "platform/line/telnet_filter.h"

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
    // written never passes i, so out may be the same buffer as in.
    if (Feed(in[i])) out[written++] = in[i];
  }
  return written;
}

bool TelnetInputFilter::Feed(uint8_t byte) {
  switch (state_) {
    case State::kData:
      return FeedData(byte);
    case State::kIac:
      return FeedCommand(byte);
    case State::kOption:
      FeedOption(byte);
      return false;
    case State::kSub:
      return FeedSub(byte);
    case State::kSubIac:
      return FeedSubIac(byte);
  }
  return false;
}

bool TelnetInputFilter::FeedData(uint8_t byte) {
  if (byte == kTelnetIac) {
    state_ = State::kIac;
    return false;
  }
  // Only the first LF or NUL after a CR is dropped: CR LF LF gives CR LF.
  if (after_cr_ && (byte == 0x00 || byte == kLf)) {
    after_cr_ = false;
    return false;
  }
  after_cr_ = byte == kCr;
  return true;
}

bool TelnetInputFilter::FeedCommand(uint8_t byte) {
  if (byte == kTelnetIac) {  // an escaped FFh: a data byte
    after_cr_ = false;
    state_ = State::kData;
    return true;
  }
  if (byte >= kWill && byte <= kDont) {
    verb_ = byte;
    state_ = State::kOption;
  } else if (byte == kSb) {
    sub_length_ = 0;
    state_ = State::kSub;
  } else {
    state_ = State::kData;  // NOP, GA, AYT, a stray SE...: a command without argument
  }
  return false;
}

void TelnetInputFilter::FeedOption(uint8_t byte) {
  if (byte == kTerminalType && (verb_ == kWill || verb_ == kWont)) {
    offer_ = verb_ == kWill ? TerminalTypeOffer::kWill : TerminalTypeOffer::kWont;
  }
  state_ = State::kData;
}

bool TelnetInputFilter::FeedSub(uint8_t byte) {
  if (byte == kTelnetIac) {
    state_ = State::kSubIac;
  } else if (sub_length_ >= kMaxSubnegotiation) {
    state_ = State::kData;  // given up without its end: no answer, and keys again
    return FeedData(byte);
  } else {
    SubByte(byte);
  }
  return false;
}

bool TelnetInputFilter::FeedSubIac(uint8_t byte) {
  if (byte == kSe) {
    EndSub();
    state_ = State::kData;
    return false;
  }
  if (byte == kTelnetIac) {  // an escaped FFh inside the subnegotiation
    SubByte(byte);
    state_ = State::kSub;
    return false;
  }
  // EndSub is not called on this path, so a name cut short here is not taken as the answer.
  return FeedCommand(byte);  // any other command ends the subnegotiation
}

void TelnetInputFilter::SubByte(uint8_t byte) {
  if (sub_length_ == 0) {
    // The first byte is the option. Once a type is known, later answers no longer match and cannot
    // overwrite it.
    sub_is_type_ = byte == kTerminalType && !has_type_;
  } else if (sub_length_ == 1) {
    sub_is_type_ = sub_is_type_ && byte == kIs;
    // Drops what an earlier broken answer left in type_.
    if (sub_is_type_) type_length_ = 0;
  } else if (sub_is_type_ && type_length_ < kMaxTerminalType) {
    type_[type_length_++] = static_cast<char>(byte);
  }
  ++sub_length_;
}

void TelnetInputFilter::EndSub() {
  // Two bytes mean that both the option and IS came; with fewer, sub_is_type_ may rest on the
  // option alone or be left from an earlier subnegotiation.
  if (sub_is_type_ && sub_length_ >= 2) has_type_ = true;
}

}  // namespace folio
