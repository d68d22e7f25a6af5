/*
 * Holds a text screen of character cells and turns it into text for searching, reading and
 * comparing. Each cell has a code page 437 byte and a Unicode character: RowText and Find use the
 * byte, while RowUtf8, Dump and ScreenDifferences show the character. Columns and rows count from
 * 1, and cell access goes through CellAt, which checks the range. Tables convert between the code
 * page and Unicode in both directions.
 */
#include "screen.h"

#include <cstdio>
#include <map>
#include <stdexcept>

namespace folio::e2e {
namespace {

// Glyphs of code page 437, byte 00h first.
constexpr char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Built on first use by inverting kCp437, then adding lookalike characters that map to an existing
// byte. These extras work one way: beta gives E1h, but E1h gives the sharp s.
const std::map<char32_t, uint8_t>& ReverseTable() {
  static const std::map<char32_t, uint8_t> table = [] {
    std::map<char32_t, uint8_t> t;
    for (int b = 0; b < 256; ++b) t[kCp437[b]] = static_cast<uint8_t>(b);
    t[U' '] = ' ';     // a blank is a space, not a NUL
    t[0x03B2] = 0xE1;  // beta, often shown for the sharp s
    t[0x2208] = 0xEE;  // element-of, for the epsilon
    t[0x03D5] = 0xED;  // the phi symbol
    t[0x2126] = 0xEA;  // the ohm sign
    return t;
  }();
  return table;
}

void CheckXY(int x, int y) {
  if (x < 1 || x > kColumns || y < 1 || y > kRows) {
    throw std::out_of_range("cell (" + std::to_string(x) + "," + std::to_string(y) + ")");
  }
}

bool IsBlank(const Cell& c) { return c.ch == U' ' || c.ch == 0xA0; }

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) { return kCp437[byte]; }

// Gives nullopt for a character with neither a glyph in the table nor a listed lookalike.
std::optional<uint8_t> UnicodeToCp437(char32_t ch) {
  const auto& table = ReverseTable();
  auto it = table.find(ch);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Writes one to four bytes by the size of ch. U+2588 takes the three-byte branch and becomes E2 96
// 88.
void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

// Packs a text-mode attribute byte: foreground in bits 0 to 3, background in bits 4 to 6, blink in
// bit 7. Foreground 15 on background 1 with blink gives 9Fh.
uint8_t Cell::Attr() const {
  return static_cast<uint8_t>((fg & 0x0F) | ((bg & 0x07) << 4) | (blink ? 0x80 : 0));
}

const Cell& Screen::CellAt(int x, int y) const {
  CheckXY(x, y);
  // Cells lie row by row, so (1,2) is at index kColumns.
  return cells_[(y - 1) * kColumns + (x - 1)];
}

Cell& Screen::CellAt(int x, int y) {
  CheckXY(x, y);
  return cells_[(y - 1) * kColumns + (x - 1)];
}

// One byte per cell with trailing blanks kept, so an index in the string is always the column
// minus 1. Find depends on this.
std::string Screen::RowText(int y) const {
  std::string row;
  for (int x = 1; x <= kColumns; ++x) row += static_cast<char>(CellAt(x, y).cp437);
  return row;
}

// Drops trailing spaces, so a blank row gives an empty string. A character here may take several
// bytes, so string positions are not columns.
std::string Screen::RowUtf8(int y) const {
  int last = kColumns;
  while (last >= 1 && CellAt(last, y).ch == U' ') --last;
  std::string row;
  for (int x = 1; x <= last; ++x) AppendUtf8(row, CellAt(x, y).ch);
  return row;
}

// Returns the topmost match, and the leftmost within that row. The text must be in code page 437
// bytes and lie within one row.
std::optional<Position> Screen::Find(std::string_view text) const {
  for (int y = 1; y <= kRows; ++y) {
    auto at = RowText(y).find(text);
    if (at != std::string::npos) return Position{static_cast<int>(at) + 1, y};
  }
  return std::nullopt;
}

std::string Screen::Dump(bool colours) const {
  std::string out;
  char line[64];
  std::snprintf(line, sizeof line, "cursor (%d,%d)%s%s\n", cursor.x, cursor.y,
                cursor_visible ? "" : " hidden", altscreen ? " altscreen" : "");
  out += line;
  for (int y = 1; y <= kRows; ++y) {
    std::snprintf(line, sizeof line, "%2d|", y);
    out += line + RowUtf8(y) + "\n";
  }
  if (colours) {
    for (int y = 1; y <= kRows; ++y) {
      std::snprintf(line, sizeof line, "%2d|", y);
      out += line;
      for (int x = 1; x <= kColumns; ++x) {
        // Two hex digits per cell, so column x starts 2 * (x - 1) characters after the bar.
        std::snprintf(line, sizeof line, "%02X", CellAt(x, y).Attr());
        out += line;
      }
      out += "\n";
    }
  }
  return out;
}

// Both row bounds are included and must lie on the screen, or CellAt throws. An empty result means
// the rows match, which callers can test for.
std::string ScreenDifferences(const Screen& expected, const Screen& actual, int first_row,
                              int last_row) {
  std::string out;
  int shown = 0;
  for (int y = first_row; y <= last_row; ++y) {
    bool row_differs = false;
    for (int x = 1; x <= kColumns; ++x) {
      const Cell& e = expected.CellAt(x, y);
      const Cell& a = actual.CellAt(x, y);
      // A blank shows no foreground, so two blanks differ only by background or blink, and a space
      // equals a no-break space.
      bool same = (IsBlank(e) && IsBlank(a)) ? e.bg == a.bg && e.blink == a.blink
                                             : e.ch == a.ch && e.Attr() == a.Attr();
      if (same) continue;
      row_differs = true;
      // Counting goes on past the limit, and row_differs is already set, so later rows are still
      // printed. With 23 differing cells, 20 are listed and the last line reports 3 more.
      if (++shown > 20) continue;
      std::string e_ch, a_ch;
      AppendUtf8(e_ch, e.ch);
      AppendUtf8(a_ch, a.ch);
      char line[96];
      std::snprintf(line, sizeof line, "(%d,%d): expected '%s' %02X, got '%s' %02X\n", x, y,
                    e_ch.c_str(), e.Attr(), a_ch.c_str(), a.Attr());
      out += line;
    }
    if (row_differs) {
      out += "  expected row " + std::to_string(y) + ": " + expected.RowUtf8(y) + "\n";
      out += "  actual row   " + std::to_string(y) + ": " + actual.RowUtf8(y) + "\n";
    }
  }
  if (shown > 20) out += "... " + std::to_string(shown - 20) + " more cells differ\n";
  return out;
}

}  // namespace folio::e2e
