#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_FAKE_CONSOLE_DEVICE_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_FAKE_CONSOLE_DEVICE_H_

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_devices/console_device.h"

namespace folio {

/// A console device for tests: it records what the console shows (cells, cursor, beeps,
/// the hidden cursor), serves scripted keys and runs on a virtual clock, so no test ever
/// sleeps or depends on the speed of the machine.
///
/// Time passes only through Delay and through idle key tests: a KeyPressed that finds no
/// key and has seen no Changed or Delay since the previous key test counts as an idle poll
/// and moves the clock on by kIdlePollMs, as the real devices wait a few milliseconds there.
/// Scripted keys and breaks can be held back until a virtual time or a number of key tests.
class FakeConsoleDevice : public ConsoleDevice {
 public:
  /// Thrown when the program keeps waiting for a key that the test never scripted.
  class OutOfKeys : public std::exception {
   public:
    const char* what() const noexcept override { return "fake console: waiting for a key"; }
  };

  static constexpr int kIdlePollMs = 5;

  FakeConsoleDevice();

  // Setting up.
  /// The starting screen and cursor handed to the console. Default: blank, attribute 07h,
  /// cursor at (1,1).
  void SetInitialScreen(const CellGrid& cells, int cursor_x, int cursor_y);
  /// Fills the starting screen with blanks in `attr`.
  void FillInitialScreen(uint8_t attr);
  /// Queues key bytes, available at once.
  void PushKeys(std::string_view bytes);
  void PushKey(uint8_t key) { PushKeys(std::string(1, static_cast<char>(key))); }
  /// Queues an extended key: 0, then `scan_code`.
  void PushExtendedKey(uint8_t scan_code);
  /// Keys that become available once the virtual clock reaches `time_ms`.
  void PushKeysAt(int64_t time_ms, std::string_view bytes);
  /// Keys that become available at the `polls`-th KeyPressed from now (1 = the next one).
  void PushKeysAfterPolls(int polls, std::string_view bytes);
  /// A Ctrl-Break now, at a virtual time, or at the `polls`-th KeyPressed from now.
  void InjectBreak() { ++breaks_; }
  void InjectBreakAt(int64_t time_ms);
  void InjectBreakAfterPolls(int polls);
  /// A request to end by signal `sig` (SIGTERM 15, SIGHUP 1) now, or at the `polls`-th
  /// KeyPressed from now.
  void InjectTermination(int sig) { termination_ = sig; }
  void InjectTerminationAfterPolls(int polls, int sig);
  /// How many idle key tests in a row with nothing scripted before OutOfKeys is thrown.
  void set_idle_poll_limit(int limit) { idle_poll_limit_ = limit; }
  /// Called at every Delay after the clock has moved on (e.g. to look at the screen).
  void set_on_delay(std::function<void(int)> on_delay) { on_delay_ = std::move(on_delay); }

  // What the console did.
  const CellGrid& cells() const { return source_ != nullptr ? *source_ : cells_; }
  const Cell& CellAt(int x, int y) const { return cells()[(y - 1) * kScreenColumns + (x - 1)]; }
  uint8_t CharAt(int x, int y) const { return CellAt(x, y).ch; }
  uint8_t AttrAt(int x, int y) const { return CellAt(x, y).attr; }
  /// The 80 bytes of row y.
  std::string RowText(int y) const;
  /// Row y without trailing blanks.
  std::string TrimmedRow(int y) const;
  /// `length` bytes of row y from column x.
  std::string TextAt(int x, int y, int length) const;
  /// Every row, trailing blanks removed, joined with '\n' (handy in failure messages).
  std::string ScreenText() const;
  int cursor_x() const { return cursor_x_; }
  int cursor_y() const { return cursor_y_; }
  int beeps() const { return beeps_; }
  bool cursor_hidden() const { return cursor_hidden_; }
  int changed_count() const { return changed_count_; }
  int discard_count() const { return discard_count_; }
  int key_polls() const { return key_polls_; }
  int64_t now_ms() const { return now_ms_; }
  int64_t total_delay_ms() const { return total_delay_ms_; }
  const std::vector<int>& delays() const { return delays_; }
  /// Keys still queued (scheduled ones not yet released are not counted).
  size_t pending_keys() const { return keys_.size(); }

  // ConsoleDevice.
  void InitialScreen(CellGrid& cells, int& cursor_x, int& cursor_y) override;
  void Changed(const CellGrid& cells, int cursor_x, int cursor_y) override;
  void Flush() override;
  void HideCursor() override { cursor_hidden_ = true; }
  void Beep() override { ++beeps_; }
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  void DiscardKeys() override;
  void Delay(int milliseconds) override;
  bool TakeBreak() override;
  int TakeTermination() override;
  void LendTerminal(bool lent) override { terminal_lent_ = lent; }
  bool terminal_lent() const { return terminal_lent_; }
  bool KeyboardGone() override { return keyboard_gone_ && keys_.empty() && scheduled_.empty(); }
  /// From now on, once the queued keys are used up, no key can come any more.
  void SetKeyboardGone() { keyboard_gone_ = true; }

 private:
  struct Scheduled {
    int64_t at_ms;  // -1: not timed
    int at_poll;    // -1: not counted in polls
    std::string keys;
    bool is_break;
    int termination = 0;  // a signal number: a request to end, not keys
  };

  void Release();

  CellGrid cells_{};
  CellGrid initial_{};
  int initial_x_ = 1;
  int initial_y_ = 1;
  const CellGrid* source_ = nullptr;
  int cursor_x_ = 1;
  int cursor_y_ = 1;
  int beeps_ = 0;
  bool cursor_hidden_ = false;
  int changed_count_ = 0;
  int discard_count_ = 0;
  bool changed_since_poll_ = true;

  std::deque<uint8_t> keys_;
  std::vector<Scheduled> scheduled_;
  int breaks_ = 0;
  int termination_ = 0;
  bool keyboard_gone_ = false;
  bool terminal_lent_ = false;
  int key_polls_ = 0;
  int idle_polls_in_a_row_ = 0;
  int idle_poll_limit_ = 100000;

  int64_t now_ms_ = 0;
  int64_t total_delay_ms_ = 0;
  std::vector<int> delays_;
  std::function<void(int)> on_delay_;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_FAKE_CONSOLE_DEVICE_H_
