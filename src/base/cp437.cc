/*
 * Builds the UTF-8 form of all 256 glyphs at compile time, so going from byte to glyph is one
 * array read, while the way back searches the same code points.
 */
#include "base/cp437.h"

namespace folio {
namespace {

constexpr char32_t kCp437[256] = {
#include "base/cp437.tbl"
};

constexpr bool AllPrintable() {
  for (char32_t cp : kCp437) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
  }
  return true;
}
static_assert(AllPrintable(), "every code page 437 byte must show as a printable glyph");

// Three bytes are the longest form, so `cp` must stay below 10000h: 2302h gives E2 8C 82.
constexpr Cp437Glyph EncodeUtf8(char32_t cp) {
  Cp437Glyph g;
  if (cp < 0x80) {
    g.bytes[0] = static_cast<char>(cp);
    g.length = 1;
  } else if (cp < 0x800) {
    g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 2;
  } else {
    g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 3;
  }
  return g;
}

constexpr std::array<Cp437Glyph, 256> MakeGlyphs() {
  std::array<Cp437Glyph, 256> glyphs{};
  for (int i = 0; i < 256; ++i) glyphs[i] = EncodeUtf8(kCp437[i]);
  return glyphs;
}

}  // namespace

constexpr std::array<Cp437Glyph, 256> kCp437Glyphs = MakeGlyphs();

int Cp437FromUnicode(char32_t cp) {
  // Must come before the search, which would stop at byte 00h, also a blank, for U+0020.
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  for (int i = 0; i < 256; ++i) {
    if (kCp437[i] == cp) return i;
  }
  return -1;
}

}  // namespace folio
