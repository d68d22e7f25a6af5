#ifndef FOLIO_CONSOLE_CONSOLE_TEST_SUPPORT_H_
#define FOLIO_CONSOLE_CONSOLE_TEST_SUPPORT_H_

// Helpers shared by the tests of code that writes to the local console.

#include <cstddef>
#include <vector>

#include "platform/console_devices/console_device.h"
#include "platform/console_devices/fake_console_device.h"

namespace folio::console_test {

/// A fake console device that keeps what the console showed at every publish (cells and
/// cursor) and marks every Ctrl-Break test in between, so that two ways of writing the same
/// thing can be compared step by step.
class RecordingConsoleDevice : public FakeConsoleDevice {
 public:
  struct Event {
    bool break_test = false;  // else a publish
    CellGrid cells{};
    int x = 0;
    int y = 0;
    friend bool operator==(const Event&, const Event&) = default;
  };

  void Changed(const CellGrid& cells, int cursor_x, int cursor_y) override {
    FakeConsoleDevice::Changed(cells, cursor_x, cursor_y);
    events.push_back({false, cells, cursor_x, cursor_y});
  }
  bool TakeBreak() override {
    events.push_back({true, {}, 0, 0});
    return FakeConsoleDevice::TakeBreak();
  }

  std::vector<Event> events;
};

/// The index of the first event where `a` and `b` differ (the shorter one's size when one
/// is the other's start); -1 when they are the same.
inline long FirstDifference(const std::vector<RecordingConsoleDevice::Event>& a,
                            const std::vector<RecordingConsoleDevice::Event>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (!(a[i] == b[i])) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(a.size() < b.size() ? a.size() : b.size());
}

}  // namespace folio::console_test

#endif  // FOLIO_CONSOLE_CONSOLE_TEST_SUPPORT_H_
