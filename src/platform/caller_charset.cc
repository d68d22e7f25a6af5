/*
 * Turns a caller's UTF-8 key bytes into code page 437 keys, and matches terminal type names
 * against a fixed list. The decoder keeps left_ and code_ between calls, so a character may be
 * split across two reads.
 */
#include "platform/caller_charset.h"

#include <algorithm>

#include "platform/cp437.h"

namespace folio {
namespace {

// Entries must be lower case, as only the caller's name is lowered for the comparison.
constexpr std::string_view kCp437TerminalTypes[] = {
    "ansi",   "ansi-bbs", "ansi.sys", "ansisys",  "pcansi",    "pc-ansi", "scoansi", "ibmpc",
    "ibmpc3", "cp437",    "cterm",    "syncterm", "netrunner", "qodem",   "mtelnet",
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// The key for a whole character.
uint8_t KeyFor(char32_t code) {
  int byte = Cp437FromUnicode(code);
  return byte >= 0x80 ? static_cast<uint8_t>(byte) : kForeignKey;
}

}  // namespace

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
      // Keeps the lead byte's payload bits. For C3 A9, left_ is 1 and code_ is 3; the next byte
      // makes it (3 << 6) | 0x29 = 0xE9.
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
                       // The sizes must match first, as std::equal reads known.size() characters
                       // of `type`.
                       return known.size() == type.size() &&
                              std::equal(known.begin(), known.end(), type.begin(),
                                         [](char a, char b) { return a == Lower(b); });
                     });
}

}  // namespace folio
