/*
 * Looks up the screen attribute for a colour code character, giving -1 for a character that is no
 * code. StatusLineColor admits a subset of the control-C codes and takes their values from
 * ControlCColor, while PipeColor has a table of its own in which case matters.
 */
#include "door/coded_text.h"

namespace folio {
namespace {

uint8_t FoldUpper(uint8_t ch) { return (ch >= 'a' && ch <= 'z') ? ch - ('a' - 'A') : ch; }

}  // namespace

int PipeColor(uint8_t letter) {
  // The letters in attribute order: b is 01h, ..., W is 0Fh; the background is black.
  static constexpr auto kTable = [] {
    constexpr std::string_view kLetters = "bgcrmywDBGCRMYW";
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (size_t i = 0; i < kLetters.size(); ++i) {
      // The position plus one is the attribute: r at index 3 gives 04h, R at index 11 gives 0Ch.
      table[static_cast<uint8_t>(kLetters[i])] = static_cast<int8_t>(i + 1);
    }
    return table;
  }();
  return kTable[letter];
}

int ControlCColor(uint8_t ch) {
  static constexpr uint8_t kDigits[10] = {0x07, 0x0B, 0x0E, 0x05, 0x1F,
                                          0x02, 0x0C, 0x09, 0x06, 0x03};
  static constexpr uint8_t kLetters[26] = {0x0A, 0x0D, 0x4F, 0x4E, 0x1B, 0x1A, 0x2B, 0x6C, 0x6B,
                                           0x1E, 0x19, 0x17, 0x5F, 0x30, 0x70, 0x71, 0x7F, 0x7C,
                                           0x73, 0x70, 0x0F, 0x40, 0x10, 0x50, 0x2F, 0x3F};
  ch = FoldUpper(ch);
  if (ch == '-') return 0x08;
  if (ch >= '0' && ch <= '9') return kDigits[ch - '0'];
  if (ch >= 'A' && ch <= 'Z') return kLetters[ch - 'A'];
  return -1;
}

int StatusLineColor(uint8_t ch) {
  ch = FoldUpper(ch);
  // G, for example, gives -1 here although ControlCColor knows it; o folds to O and gives 70h.
  const bool in_table =
      ch == '-' || (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || ch == 'O' || ch == 'U';
  return in_table ? ControlCColor(ch) : -1;
}

}  // namespace folio
