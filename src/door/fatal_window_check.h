#ifndef FOLIO_DOOR_FATAL_WINDOW_CHECK_H_
#define FOLIO_DOOR_FATAL_WINDOW_CHECK_H_

// For tests of the fatal-error window, whatever screen they read it from (the fake console
// in-process, or the terminal emulator of an end-to-end run): where its three lines and its
// exit code stand.

#include <optional>
#include <string>
#include <string_view>

namespace folio::test_support {

/// `text` as the screen shows it: pipe colour codes take no room.
inline std::string Visible(std::string_view text) {
  constexpr std::string_view kLetters = "bgcrmywDBGCRMYW";
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '|' && i + 1 < text.size() && kLetters.find(text[i + 1]) != kLetters.npos) {
      ++i;
    } else {
      shown += text[i];
    }
  }
  return shown;
}

/// A row of the window that does not show what it should.
struct WindowMismatch {
  int row;
  std::string actual;    ///< the cells where the text belongs
  std::string expected;  ///< the text
};

/// Checks the window on a screen whose row y (1 to 25) `row_text(y)` gives as 80 code
/// page 437 cells: the three lines (as passed, colour codes included, which count in the
/// centring) centred on rows 7 to 9, an empty line leaving its row of the box blank, and
/// the exit code on row 13. The first row that differs, or nothing.
template <typename RowText>
std::optional<WindowMismatch> FatalWindowMismatch(const RowText& row_text,
                                                  const std::string_view (&lines)[3], int code) {
  for (int i = 0; i < 3; ++i) {
    const int row = 7 + i;
    const std::string shown = Visible(lines[i]);
    const std::string text = row_text(row);
    WindowMismatch found{row, text.substr(2, 76), std::string(76, ' ')};
    if (!shown.empty()) {
      const size_t x = 41 - lines[i].size() / 2;
      found.actual = text.substr(x - 1, shown.size());
      found.expected = shown;
    }
    if (found.actual != found.expected) return found;
  }
  const std::string code_line = "Error/Exit Code \xFE " + std::to_string(code);
  const std::string actual = row_text(13).substr(41 - code_line.size() / 2 - 1, code_line.size());
  if (actual != code_line) return WindowMismatch{13, actual, code_line};
  return std::nullopt;
}

}  // namespace folio::test_support

#endif  // FOLIO_DOOR_FATAL_WINDOW_CHECK_H_
