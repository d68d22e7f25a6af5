#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_DEVICE_TEST_SUPPORT_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_DEVICE_TEST_SUPPORT_H_

// Helpers for the tests of the console devices, which are given cells and keys directly,
// as the console above them gives them.

#include <cstdint>
#include <string_view>

#include "platform/console_devices/console_device.h"

namespace folio::device_test {

/// The cells and the cursor a device is shown: takes the device's starting screen, and
/// hands the device every change at once, as the console does.
class DeviceScreen {
 public:
  explicit DeviceScreen(ConsoleDevice& device) : device_(device) {
    device_.InitialScreen(cells_, x_, y_);
  }

  const CellGrid& cells() const { return cells_; }
  const Cell& at(int x, int y) const { return cells_[(y - 1) * kScreenColumns + (x - 1)]; }
  int x() const { return x_; }
  int y() const { return y_; }

  void MoveTo(int x, int y) {
    x_ = x;
    y_ = y;
    device_.Changed(cells_, x_, y_);
  }
  /// Each byte as one cell in `attr` from the cursor on, the cursor after the last (the
  /// text stays inside the screen: row by row, no scrolling).
  void Write(std::string_view text, uint8_t attr) {
    for (char ch : text) {
      cells_[(y_ - 1) * kScreenColumns + (x_ - 1)] = Cell{static_cast<uint8_t>(ch), attr};
      if (++x_ > kScreenColumns && y_ < kScreenRows) {
        x_ = 1;
        ++y_;
      }
    }
    device_.Changed(cells_, x_, y_);
  }
  void Flush() { device_.Flush(); }

 private:
  ConsoleDevice& device_;
  CellGrid cells_{};
  int x_ = 1;
  int y_ = 1;
};

/// A key test that finds a key within a couple of thousand tries (a device reads its input
/// during key tests), then the key; 0xEE when none came.
inline uint8_t ReadKeySoon(ConsoleDevice& device) {
  for (int i = 0; i < 2000 && !device.KeyPressed(); ++i) {
  }
  return device.KeyPressed() ? device.ReadKey() : 0xEE;
}

/// Key tests until a Ctrl-Break is taken, or a hundred thousand of them.
inline bool BreakSoon(ConsoleDevice& device) {
  for (int i = 0; i < 100000; ++i) {
    device.KeyPressed();
    if (device.TakeBreak()) return true;
  }
  return false;
}

}  // namespace folio::device_test

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_DEVICE_TEST_SUPPORT_H_
