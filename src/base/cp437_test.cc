/*
 * Checks the table in both directions: sample glyphs, then control codes and duplicates over the
 * whole byte range, then a round trip that decodes each glyph's UTF-8 and looks its code point up
 * again.
 */
#include "base/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace folio {
namespace {

TEST(Cp437Test, GlyphTable) {
  const struct {
    uint8_t ch;
    const char* utf8;
  } cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x03, "\u2665"}, {0x07, "\u2022"}, {0x0A, "\u25D9"},
      {0x0D, "\u266A"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {'A', "A"},       {'~', "~"},
      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9B, "\u00A2"}, {0xB0, "\u2591"}, {0xB3, "\u2502"},
      {0xC9, "\u2554"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUtf8(c.ch), c.utf8) << int{c.ch};
}

TEST(Cp437Test, EveryByteIsOnePrintableGlyph) {
  std::set<std::string> seen;
  for (int b = 0; b < 256; ++b) {
    std::string_view g = Cp437ToUtf8(static_cast<uint8_t>(b));
    ASSERT_FALSE(g.empty()) << b;
    for (char c : g) {
      // Where char is signed, bytes from 80h up would compare as negative without the cast.
      auto u = static_cast<uint8_t>(c);
      EXPECT_TRUE(u >= 0x20 && u != 0x7F) << "byte " << b << " sends a control";
    }
    // No C1 control (U+0080-U+009F, encoded C2 80 to C2 9F) either.
    if (g.size() == 2) {
      EXPECT_FALSE(static_cast<uint8_t>(g[0]) == 0xC2 && static_cast<uint8_t>(g[1]) < 0xA0) << b;
    }
    // Byte 00h shares its blank with 20h, so it stays out of the set.
    if (b != 0x00) {
      EXPECT_TRUE(seen.insert(std::string(g)).second) << "duplicate glyph " << b;
    }
  }
}

TEST(Cp437Test, GlyphsMapBackToTheirBytes) {
  // Starts at 1 because the blank of byte 00h maps back to 20h.
  for (int b = 1; b < 256; ++b) {
    const std::string_view g = Cp437ToUtf8(static_cast<uint8_t>(b));
    char32_t cp = static_cast<uint8_t>(g[0]);
    // Drops the marker bits and joins the rest: C3 87 gives (3 << 6) | 7 = C7h.
    if (g.size() == 2) cp = ((cp & 0x1F) << 6) | (static_cast<uint8_t>(g[1]) & 0x3F);
    if (g.size() == 3) {
      cp = ((cp & 0x0F) << 12) | ((static_cast<uint8_t>(g[1]) & 0x3F) << 6) |
           (static_cast<uint8_t>(g[2]) & 0x3F);
    }
    EXPECT_EQ(Cp437FromUnicode(cp), b);
  }
  EXPECT_EQ(Cp437FromUnicode(U' '), 0x20);
  EXPECT_EQ(Cp437FromUnicode(U'\u20AC'), -1);  // the euro sign is not in code page 437
}

}  // namespace
}  // namespace folio
