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
#include "door/fatal_window_check.h"
#include "platform/console_devices/fake_console_device.h"
#include "platform/line/fake_fossil_driver.h"
#include "platform/runtime/program_end.h"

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

/// The fatal-error window as `test_support::FatalWindowMismatch` places it: the three
/// lines (as passed, colour codes included) on rows 7 to 9, the exit code on row 13.
inline ::testing::AssertionResult ShowsFatalWindow(const LocalConsole& console,
                                                   std::string_view line1, std::string_view line2,
                                                   std::string_view line3, int code) {
  const std::string_view lines[] = {line1, line2, line3};
  const auto mismatch = test_support::FatalWindowMismatch(
      [&](int row) { return door_test::RowText(console, row); }, lines, code);
  if (!mismatch) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "row " << mismatch->row << ": \"" << mismatch->actual
                                       << "\", expected \"" << mismatch->expected << "\"";
}

}  // namespace folio::run_test

#endif  // FOLIO_RUN_RUN_TEST_SUPPORT_H_
