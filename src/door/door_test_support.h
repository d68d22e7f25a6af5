#ifndef FOLIO_DOOR_DOOR_TEST_SUPPORT_H_
#define FOLIO_DOOR_DOOR_TEST_SUPPORT_H_

// Test doubles and helpers shared by the door kit's tests.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/local_console.h"
#include "platform/console_device.h"
#include "platform/fossil_driver.h"

namespace folio::door_test {

/// A console device with a blank start screen, scripted keys and a virtual clock.
class TestConsoleDevice : public ConsoleDevice {
 public:
  void InitialScreen(CellGrid& cells, int& x, int& y) override {
    cells.fill(Cell{});
    x = 1;
    y = 1;
  }
  void Changed(const CellGrid&, int, int) override {}
  void HideCursor() override { cursor_hidden = true; }
  void Beep() override { ++beeps; }
  bool KeyPressed() override { return !keys.empty(); }
  uint8_t ReadKey() override {
    uint8_t k = keys.front();
    keys.pop_front();
    return k;
  }
  void DiscardKeys() override { keys.clear(); }
  void Delay(int ms) override {
    delays.push_back(ms);
    now_ms += ms;
  }
  bool TakeBreak() override { return false; }

  std::deque<uint8_t> keys;
  std::vector<int> delays;
  long now_ms = 0;
  bool cursor_hidden = false;
  int beeps = 0;
};

/// A FOSSIL driver that records what it is asked; the carrier can be set to drop after a
/// number of status calls.
class TestFossilDriver : public FossilDriver {
 public:
  uint16_t Initialise(uint8_t) override {
    calls += 'I';
    return kDriverPresent;
  }
  void Deinitialise(uint8_t) override { calls += 'X'; }
  void Transmit(uint8_t, uint8_t byte) override {
    calls += 'T';
    sent += static_cast<char>(byte);
  }
  uint8_t Receive(uint8_t) override {
    uint8_t b = input.front();
    input.pop_front();
    return b;
  }
  uint16_t Status(uint8_t) override {
    calls += 'S';
    if (status_calls_left >= 0 && status_calls_left-- == 0) carrier = false;
    return carrier ? kCarrierDetect : 0;
  }
  uint16_t Peek(uint8_t) override { return input.empty() ? kNothingWaiting : input.front(); }
  void SetDtr(uint8_t, bool) override {}
  void SetFlowControl(uint8_t, uint8_t) override {}
  void Flush() override {}

  bool carrier = true;
  int status_calls_left = -1;  // >= 0: the carrier drops at that many further status calls
  std::string sent;
  std::string calls;
  std::deque<uint8_t> input;
};

inline std::string RowText(const LocalConsole& console, int y, int from = 1, int to = 80) {
  std::string row;
  for (int x = from; x <= to; ++x) row += static_cast<char>(console.screen().at(x, y).ch);
  return row;
}

}  // namespace folio::door_test

#endif  // FOLIO_DOOR_DOOR_TEST_SUPPORT_H_
