#include "platform/console_devices/terminal_console.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace folio {

TerminalConsole::TerminalConsole(IdleGate& gate, int in_fd, int out_fd)
    : gate_(gate), in_fd_(in_fd), out_fd_(out_fd), keyboard_(gate, in_fd, isatty(in_fd) == 1) {
  last_ = pacer_.current();

  struct termios saved {};
  struct termios raw {};
  bool raw_set = false;
  if (isatty(in_fd_) && tcgetattr(in_fd_, &saved) == 0) {
    raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | INPCK);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw_set = tcsetattr(in_fd_, TCSANOW, &raw) == 0;
  }
  guard_.SetTerminal(in_fd_, out_fd_, raw_set, saved, raw);

  // The screen cleared to the blank light grey on black that the console's model starts
  // from.
  WriteAll(ScreenStart(/*show_cursor=*/false));
  gate_.AddWaitListener(this);
  // A door continued after a stop repaints at once, also when the continue came just
  // before an idle wait would have gone to sleep.
  gate_.SetSignalCheck([this] { return keyboard_.SignalWaiting() || guard_.ContinuedWaiting(); });
}

void TerminalConsole::LendTerminal(bool lent) { guard_.Lend(lent); }

TerminalConsole::~TerminalConsole() {
  gate_.RemoveWaitListener(this);
  Flush();
  WriteAll(BelowPicture(last_));
  guard_.Restore();
}

void TerminalConsole::ResumeIfContinued() {
  if (!guard_.TakeContinued()) return;
  // Whatever ran on the terminal meanwhile may have changed it: all of it again.
  last_ = pacer_.current();
  WriteAll(Repaint(last_));
}

void TerminalConsole::InitialScreen(CellGrid& cells, int& cursor_x, int& cursor_y) {
  cells = last_.cells;
  cursor_x = last_.cursor_x;
  cursor_y = last_.cursor_y;
}

void TerminalConsole::Changed(const CellGrid& cells, int cursor_x, int cursor_y) {
  gate_.Touch();
  if (pacer_.Changed(cells, cursor_x, cursor_y)) Flush();
}

void TerminalConsole::Flush() {
  pacer_.Sync();
  ResumeIfContinued();
  if (!pacer_.Pending()) return;
  WriteAll(pacer_.TakeFrame(last_));
  last_ = pacer_.current();
}

void TerminalConsole::HideCursor() { pacer_.HideCursor(); }

void TerminalConsole::Beep() { pacer_.Beep(); }

bool TerminalConsole::KeyPressed() {
  // A busy loop that tests for a key between writes gets a frame every interval, not one
  // per test; a program that waits gets everything drawn after its first idle test.
  if (pacer_.Due()) Flush();
  ResumeIfContinued();
  return keyboard_.KeyPressed();  // an idle wait draws what is pending before it sleeps
}

uint8_t TerminalConsole::ReadKey() {
  while (!KeyPressed()) {
  }
  return keyboard_.PopKey();
}

void TerminalConsole::Delay(int milliseconds) {
  Flush();
  gate_.RecordWait();  // time given away: the next key test is not idle
  SleepMs(milliseconds);
}

void TerminalConsole::WriteAll(std::string_view bytes) {
  while (!bytes.empty() && !broken_) {
    ssize_t n = write(out_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{out_fd_, POLLOUT, 0};
      poll(&p, 1, 100);
    } else if (!(n < 0 && errno == EINTR)) {
      broken_ = true;
    }
  }
  gate_.Touch();
}

}  // namespace folio
