/*
 * Translates between code page 437 bytes and Unicode. One table of 256 code points drives both
 * directions: the UTF-8 forms are encoded from it at compile time, so that lookup is a single
 * index, while the reverse searches the table itself.
 */
#include "platform/cp437.h"

#include <array>

namespace folio {

namespace {

constexpr char32_t kCp437[256] = {
#include "platform/cp437.tbl"
};

constexpr bool AllPrintable() {
  for (char32_t cp : kCp437) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
  }
  return true;
}
static_assert(AllPrintable(), "every code page 437 byte must show as a printable glyph");

struct Utf8Glyph {
  std::array<char, 4> bytes{};
  uint8_t length = 0;
};

constexpr Utf8Glyph EncodeUtf8(char32_t cp) {
  Utf8Glyph g;
  if (cp < 0x80) {
    g.bytes[0] = static_cast<char>(cp);
    g.length = 1;
  } else if (cp < 0x800) {
    g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 2;
  } else {
    // Three bytes reach no further than U+FFFF. U+2588, for example, becomes E2 96 88.
    g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 3;
  }
  return g;
}

constexpr std::array<Utf8Glyph, 256> MakeGlyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (int i = 0; i < 256; ++i) glyphs[i] = EncodeUtf8(kCp437[i]);
  return glyphs;
}

constexpr std::array<Utf8Glyph, 256> kGlyphs = MakeGlyphs();

}  // namespace

int Cp437FromUnicode(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  for (int i = 0; i < 256; ++i) {
    if (kCp437[i] == cp) return i;
  }
  return -1;
}

std::string_view Cp437ToUtf8(uint8_t ch) {
  const Utf8Glyph& g = kGlyphs[ch];
  // The view points into a static table, so it stays valid for the whole run.
  return std::string_view(g.bytes.data(), g.length);
}

}  // namespace folio
