/*
 * Plays a console for tests from queues and a virtual clock. Scripted input goes either straight
 * into the key queue or into a schedule, from which Release moves what has fallen due; between
 * them, KeyPressed and Delay advance the clock and poll count that decide this. On the output side
 * Changed only keeps a pointer to the caller's cells, so the screen helpers read them live until
 * Flush takes a copy, and the grid must stay alive until then.
 */
#include "platform/console_devices/fake_console_device.h"

#include <algorithm>

namespace folio {

FakeConsoleDevice::FakeConsoleDevice() { FillInitialScreen(0x07); }

void FakeConsoleDevice::SetInitialScreen(const CellGrid& cells, int cursor_x, int cursor_y) {
  initial_ = cells;
  cells_ = cells;
  initial_x_ = cursor_x_ = cursor_x;
  initial_y_ = cursor_y_ = cursor_y;
}

void FakeConsoleDevice::FillInitialScreen(uint8_t attr) {
  CellGrid cells;
  cells.fill(Cell{' ', attr});
  SetInitialScreen(cells, 1, 1);
}

void FakeConsoleDevice::PushKeys(std::string_view bytes) {
  keys_.insert(keys_.end(), bytes.begin(), bytes.end());
}

void FakeConsoleDevice::PushExtendedKey(uint8_t scan_code) {
  keys_.push_back(0);
  keys_.push_back(scan_code);
}

void FakeConsoleDevice::PushKeysAt(int64_t time_ms, std::string_view bytes) {
  scheduled_.push_back({time_ms, -1, std::string(bytes), false});
  Release();
}

void FakeConsoleDevice::PushKeysAfterPolls(int polls, std::string_view bytes) {
  // KeyPressed counts before it releases, so after 4 tests a value of 1 is due at count 5, the
  // very next one.
  scheduled_.push_back({-1, key_polls_ + polls, std::string(bytes), false});
}

void FakeConsoleDevice::InjectBreakAt(int64_t time_ms) {
  scheduled_.push_back({time_ms, -1, {}, true});
  Release();
}

void FakeConsoleDevice::InjectBreakAfterPolls(int polls) {
  scheduled_.push_back({-1, key_polls_ + polls, {}, true});
}

void FakeConsoleDevice::InjectTerminationAfterPolls(int polls, int sig) {
  scheduled_.push_back({-1, key_polls_ + polls, {}, false, sig});
}

std::string FakeConsoleDevice::RowText(int y) const { return TextAt(1, y, kScreenColumns); }

std::string FakeConsoleDevice::TrimmedRow(int y) const {
  std::string row = RowText(y);
  // In an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased.
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

std::string FakeConsoleDevice::TextAt(int x, int y, int length) const {
  std::string text;
  for (int i = 0; i < length && x + i <= kScreenColumns; ++i) {
    text += static_cast<char>(CharAt(x + i, y));
  }
  return text;
}

std::string FakeConsoleDevice::ScreenText() const {
  std::string text;
  for (int y = 1; y <= kScreenRows; ++y) text += TrimmedRow(y) + "\n";
  return text;
}

void FakeConsoleDevice::InitialScreen(CellGrid& cells, int& cursor_x, int& cursor_y) {
  cells = initial_;
  cursor_x = initial_x_;
  cursor_y = initial_y_;
}

void FakeConsoleDevice::Changed(const CellGrid& cells, int cursor_x, int cursor_y) {
  source_ = &cells;
  cursor_x_ = cursor_x;
  cursor_y_ = cursor_y;
  ++changed_count_;
  changed_since_poll_ = true;
}

void FakeConsoleDevice::Flush() {
  if (source_ != nullptr) cells_ = *source_;
  source_ = nullptr;
}

bool FakeConsoleDevice::KeyPressed() {
  ++key_polls_;
  Release();
  if (!keys_.empty()) {
    idle_polls_in_a_row_ = 0;
    changed_since_poll_ = false;
    return true;
  }
  if (!changed_since_poll_) {
    now_ms_ += kIdlePollMs;
    // The increment is reached only while nothing is scheduled and no break or signal waits. With
    // a limit of 3, the fourth such poll in a row throws.
    if (scheduled_.empty() && breaks_ == 0 && termination_ == 0 &&
        ++idle_polls_in_a_row_ > idle_poll_limit_) {
      throw OutOfKeys();
    }
    // The clock has just moved: keys set for 5 ms are found by the idle test that starts at 0.
    Release();
  } else {
    idle_polls_in_a_row_ = 0;
  }
  changed_since_poll_ = false;
  return !keys_.empty();
}

uint8_t FakeConsoleDevice::ReadKey() {
  while (keys_.empty()) KeyPressed();
  uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void FakeConsoleDevice::DiscardKeys() {
  // Scheduled keys are untouched and still arrive later.
  keys_.clear();
  ++discard_count_;
}

void FakeConsoleDevice::Delay(int milliseconds) {
  if (milliseconds > 0) {
    now_ms_ += milliseconds;
    total_delay_ms_ += milliseconds;
  }
  delays_.push_back(milliseconds);
  changed_since_poll_ = true;  // the delay gave the time away: the next key test is not idle
  Release();
  if (on_delay_) on_delay_(milliseconds);
}

bool FakeConsoleDevice::TakeBreak() {
  if (breaks_ == 0) return false;
  --breaks_;
  return true;
}

int FakeConsoleDevice::TakeTermination() {
  int sig = termination_;
  termination_ = 0;
  return sig;
}

void FakeConsoleDevice::Release() {
  auto due = [this](const Scheduled& s) {
    return (s.at_ms >= 0 && now_ms_ >= s.at_ms) || (s.at_poll >= 0 && key_polls_ >= s.at_poll);
  };
  for (const Scheduled& s : scheduled_) {
    if (!due(s)) continue;
    if (s.termination != 0) {
      // The first signal is kept; another that falls due while it waits is dropped.
      if (termination_ == 0) termination_ = s.termination;
    } else if (s.is_break) {
      ++breaks_;
    } else {
      // Entries due together are delivered in the order they were scheduled, not by their times.
      keys_.insert(keys_.end(), s.keys.begin(), s.keys.end());
    }
  }
  // Clock and poll count have not changed since the loop, so this drops exactly the entries just
  // handled.
  scheduled_.erase(std::remove_if(scheduled_.begin(), scheduled_.end(), due), scheduled_.end());
}

}  // namespace folio
