#ifndef FOLIO_RUN_RUN_TEST_SUPPORT_H_
#define FOLIO_RUN_RUN_TEST_SUPPORT_H_

// Helpers shared by the run control's tests: a door kit over fakes, and a check of the
// fatal-error window as the local console shows it once the program has ended.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "console/local_console.h"
#include "door/door_kit.h"
#include "door/door_test_support.h"
#include "platform/fake_console_device.h"
#include "platform/fake_fossil_driver.h"
#include "platform/program_end.h"

namespace folio::run_test {

/// A door kit over a fake console and a fake FOSSIL driver (link closed).
struct FakeKit {
  FakeKit() = default;
  /// The console starts with `initial` on the screen.
  explicit FakeKit(const CellGrid& initial) : device(DeviceShowing(initial)) {}

  static FakeConsoleDevice DeviceShowing(const CellGrid& initial) {
    FakeConsoleDevice device;
    device.SetInitialScreen(initial, 1, 1);
    return device;
  }

  FakeConsoleDevice device;
  LocalConsole console{device};
  FakeFossilDriver driver;
  DoorKit kit{console, driver};
};

/// Runs `body`; the exit code when it ended the program, nothing when it returned.
template <typename Body>
std::optional<int> EndCode(Body&& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end.code();
  }
  return std::nullopt;
}

/// `text` as it shows on the screen: pipe colour codes take no room.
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

/// The three lines (as passed, colour codes included) stand where the fatal-error window
/// centres them on rows 7 to 9; an empty line leaves its row of the box blank. Row 13 shows
/// the exit code.
inline ::testing::AssertionResult ShowsFatalWindow(const LocalConsole& console,
                                                   std::string_view line1, std::string_view line2,
                                                   std::string_view line3, int code) {
  const std::string_view lines[] = {line1, line2, line3};
  for (int i = 0; i < 3; ++i) {
    const int row = 7 + i;
    const std::string shown = Visible(lines[i]);
    std::string actual;
    std::string expected;
    if (shown.empty()) {
      actual = door_test::RowText(console, row, 3, 78);
      expected = std::string(76, ' ');
    } else {
      const int x = 41 - static_cast<int>(lines[i].size()) / 2;
      actual = door_test::RowText(console, row, x, x + static_cast<int>(shown.size()) - 1);
      expected = shown;
    }
    if (actual != expected) {
      return ::testing::AssertionFailure()
             << "row " << row << ": \"" << actual << "\", expected \"" << expected << "\"";
    }
  }
  const std::string code_line = "Error/Exit Code \xFE " + std::to_string(code);
  const int x = 41 - static_cast<int>(code_line.size()) / 2;
  const std::string actual =
      door_test::RowText(console, 13, x, x + static_cast<int>(code_line.size()) - 1);
  if (actual != code_line) {
    return ::testing::AssertionFailure() << "row 13: \"" << actual << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace folio::run_test

#endif  // FOLIO_RUN_RUN_TEST_SUPPORT_H_
