#ifndef FOLIO_TESTS_E2E_SCREEN_H_
#define FOLIO_TESTS_E2E_SCREEN_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace folio::e2e {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

/// The Unicode glyph of a code page 437 byte. Bytes 01h-1Fh and 7Fh give their pictures
/// (smileys, arrows, house), 00h a blank.
char32_t Cp437ToUnicode(uint8_t byte);
/// The code page 437 byte whose glyph is `ch`, or nothing. Accepts the usual alternative
/// glyphs (U+03B2 for E1h, U+2208 for EEh, U+03D5 for EDh, U+2126 for EAh).
std::optional<uint8_t> UnicodeToCp437(char32_t ch);
/// Appends the UTF-8 form of `ch`.
void AppendUtf8(std::string& out, char32_t ch);
/// Code page 437 bytes shown as UTF-8, every byte through its glyph (controls too).
std::string Cp437ToUtf8(std::string_view bytes);

/// One cell as a viewer sees it. Colours are colour indexes in PC order (0 black, 1 blue,
/// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8-15 their bright forms), the
/// order of the door's attribute bytes, so `Attr()` compares directly with them. They are
/// the colours shown: bold on a dark foreground counts as its bright form (as on a PC
/// ANSI terminal), reverse video is already applied, and the terminal's default colours
/// are light grey on black.
struct Cell {
  char32_t ch = U' ';   ///< the character shown; a never-written cell is a blank
  uint8_t cp437 = ' ';  ///< the code page 437 byte of that glyph; '?' when it has none
  uint8_t fg = 7;
  uint8_t bg = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;

  /// PC attribute byte: fg in bits 0-3, background (low three bits) in 4-6, blink in 7.
  uint8_t Attr() const;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Position {
  int x = 0;  ///< column, 1-based
  int y = 0;  ///< row, 1-based
  friend bool operator==(const Position&, const Position&) = default;
};

/// A snapshot of an 80x25 terminal screen. All coordinates are 1-based.
class Screen {
 public:
  const Cell& CellAt(int x, int y) const;
  Cell& CellAt(int x, int y);
  /// Row y as 80 code page 437 bytes (trailing blanks kept).
  std::string RowText(int y) const;
  /// Row y as UTF-8 with trailing blanks removed.
  std::string RowUtf8(int y) const;
  /// First position where the code page 437 text `text` stands within one row.
  std::optional<Position> Find(std::string_view text) const;
  bool Contains(std::string_view text) const { return Find(text).has_value(); }
  /// The whole screen as numbered UTF-8 rows with the cursor, for failure messages; with
  /// `colours`, a second block shows each cell's attribute byte in hex.
  std::string Dump(bool colours = false) const;

  Position cursor{1, 1};
  bool cursor_visible = true;
  bool altscreen = false;  ///< the terminal's alternate screen is showing

 private:
  std::array<Cell, kColumns * kRows> cells_{};
};

/// Describes how `actual` differs from `expected` in rows `first_row` to `last_row`:
/// characters, colours and blink. A blank's foreground is not compared (it cannot be
/// seen). Empty when the rows look the same.
std::string ScreenDifferences(const Screen& expected, const Screen& actual, int first_row = 1,
                              int last_row = 24);

}  // namespace folio::e2e

#endif  // FOLIO_TESTS_E2E_SCREEN_H_
