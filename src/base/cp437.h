#ifndef FOLIO_BASE_CP437_H_
#define FOLIO_BASE_CP437_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace folio {

/// The UTF-8 bytes of one code page 437 glyph (one to three bytes).
struct Cp437Glyph {
  std::array<char, 4> bytes{};
  uint8_t length = 0;
};

/// Every byte's glyph, built once from the one table of code page 437 (cp437.tbl).
extern const std::array<Cp437Glyph, 256> kCp437Glyphs;

/// The UTF-8 form of the glyph of code page 437 byte `ch`. Every byte, the control range
/// and 7Fh included, gives a printable glyph (00h a blank). Inline: renderers call it once
/// per cell or byte.
inline std::string_view Cp437ToUtf8(uint8_t ch) {
  const Cp437Glyph& g = kCp437Glyphs[ch];
  return std::string_view(g.bytes.data(), g.length);
}

/// The code page 437 byte whose glyph is `cp` (20h-7Eh for ASCII), or -1 when code page
/// 437 has no such glyph.
int Cp437FromUnicode(char32_t cp);

}  // namespace folio

#endif  // FOLIO_BASE_CP437_H_
