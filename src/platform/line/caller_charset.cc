/*
 * Translates between the door's code page 437 bytes and what a caller's line carries. Outgoing
 * bytes go through one of two 256-entry tables, built once at start-up and handed out by
 * WireFormsFor as shared pointers that nobody frees. Incoming UTF-8 is folded into keys by a
 * decoder that keeps a half-read character between calls, so each line needs a decoder of its own.
 */
#include "platform/line/caller_charset.h"

#include <algorithm>
#include <cstring>

#include "base/cp437.h"
#include "platform/line/telnet_filter.h"

namespace folio {
namespace {

constexpr std::string_view kCp437TerminalTypes[] = {
    "ansi",   "ansi-bbs", "ansi.sys", "ansisys",  "pcansi",    "pc-ansi", "scoansi", "ibmpc",
    "ibmpc3", "cp437",    "cterm",    "syncterm", "netrunner", "qodem",   "mtelnet",
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// The key for a whole character.
uint8_t KeyFor(char32_t code) {
  int byte = Cp437FromUnicode(code);
  // A result below 80h is refused too, so an overlong form cannot act as a control or a letter: E0
  // 81 81 decodes to 41h and gives kForeignKey.
  return byte >= 0x80 ? static_cast<uint8_t>(byte) : kForeignKey;
}

WireForms MakeWireForms(bool utf8, bool telnet) {
  WireForms wire{};
  for (int byte = 0; byte < 256; ++byte) {
    WireForms::Form& form = wire.forms[byte];
    const uint8_t door_byte = static_cast<uint8_t>(byte);
    if (utf8 && !StaysControlOnUtf8Line(door_byte)) {
      const std::string_view glyph = Cp437ToUtf8(door_byte);
      std::memcpy(form.bytes.data(), glyph.data(), glyph.size());
      form.size = static_cast<uint8_t>(glyph.size());
    } else {
      form.bytes[0] = door_byte;
      form.size = 1;
      if (telnet && door_byte == kTelnetIac) form.bytes[form.size++] = door_byte;
    }
    wire.changed[byte] = form.size != 1 || form.bytes[0] != door_byte;
  }
  return wire;
}

const WireForms kUtf8Wire = MakeWireForms(true, false);
const WireForms kTelnetWire = MakeWireForms(false, true);

}  // namespace

uint8_t* WireForms::Put(const uint8_t* in, size_t size, uint8_t* out) const {
  if (Changes(in, size)) return Translate(in, size, out);
  if (size > 0) std::memcpy(out, in, size);
  return out + size;
}

uint8_t* WireForms::Translate(const uint8_t* in, size_t size, uint8_t* out) const {
  for (const uint8_t* end = in + size; in != end; ++in) {
    const Form& form = forms[*in];
    // All four bytes are copied whatever the size, and the next form overwrites the surplus. So
    // even the last byte needs four bytes of room, and out must not overlap in.
    std::memcpy(out, form.bytes.data(), kMostWireBytesPerByte);
    out += form.size;
  }
  return out;
}

const WireForms* WireFormsFor(bool utf8, bool telnet) {
  if (utf8) return &kUtf8Wire;  // no glyph is FFh: telnet changes nothing more
  return telnet ? &kTelnetWire : nullptr;
}

bool ClearWatch::EndsClear(uint8_t byte) {
  constexpr std::string_view kClear = "\x1b[2J";
  const bool ends = byte == 'J' && seen_ == kClear.size() - 1;
  if (ends || byte != static_cast<uint8_t>(kClear[seen_])) {
    // An ESC that breaks a match may begin the next one: ESC ESC [ 2 J still ends a clear. seen_
    // never passes 3, so it stays a valid index into kClear.
    seen_ = byte == 0x1B ? 1 : 0;
  } else {
    ++seen_;
  }
  return ends;
}

size_t Utf8KeyDecoder::Decode(const uint8_t* in, size_t size, uint8_t* out) {
  size_t written = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = in[i];
    if (left_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        code_ = (code_ << 6) | (byte & 0x3F);
        if (--left_ == 0) out[written++] = KeyFor(code_);
        continue;
      }
      left_ = 0;  // a broken character is dropped; this byte counts on its own
    }
    if (byte >= 0xC2 && byte <= 0xF4) {
      left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
      // The mask keeps the lead byte's payload: C3h leaves 3 with one byte to come, and A9h then
      // makes 3 * 64 + 29h = E9h, e with acute.
      code_ = byte & (0x3F >> left_);
    } else {
      out[written++] = byte;
    }
  }
  return written;
}

bool IsCp437TerminalType(std::string_view type) {
  return std::any_of(std::begin(kCp437TerminalTypes), std::end(kCp437TerminalTypes),
                     [type](std::string_view known) {
                       // Sizes are compared first, because std::equal reads as many characters of
                       // type as known has. Only type is lowered, so the table's entries must be
                       // lower case.
                       return known.size() == type.size() &&
                              std::equal(known.begin(), known.end(), type.begin(),
                                         [](char a, char b) { return a == Lower(b); });
                     });
}

}  // namespace folio
