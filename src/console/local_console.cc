#include "console/local_console.h"

#include <string>

#include "platform/runtime/program_end.h"

namespace folio {
namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr int kBreakExitCode = 255;
// A request to end by signal n exits with 128 + n (143 for SIGTERM, 129 for SIGHUP), as a
// shell reports a program that signal ended.
constexpr int kTerminationExitBase = 128;
constexpr uint8_t kBlink = 0x80;
constexpr uint8_t kBackgroundBits = 0x70;

}  // namespace

LocalConsole::LocalConsole(ConsoleDevice& device) : device_(device) {
  int x = 1;
  int y = 1;
  device_.InitialScreen(screen_.mutable_cells(), x, y);
  screen_.GotoXY(x, y);
  screen_.set_attr(screen_.at(screen_.cursor_x(), screen_.cursor_y()).attr & ~kBlink);
}

LocalConsole::~LocalConsole() {
  // The last frame is drawn as the console goes; a destructor must not throw, so one that
  // cannot be drawn (no memory left for it, at the end of a run that ran out) leaves the
  // picture as last drawn instead of aborting the door.
  try {
    device_.Flush();
  } catch (...) {  // NOLINT(bugprone-empty-catch)
  }
}

void LocalConsole::Clear() {
  screen_.Clear();
  Publish();
}

void LocalConsole::ClearEol() {
  screen_.ClearEol();
  Publish();
}

void LocalConsole::SetForeground(int c) {
  auto colour = static_cast<uint8_t>(c);
  uint8_t background = screen_.attr() & kBackgroundBits;
  if (colour < 16) {
    screen_.set_attr(background | colour);
  } else {
    screen_.set_attr(kBlink | background | (colour & 0x0F));
  }
}

void LocalConsole::SetBackground(int c) {
  auto colour = static_cast<uint8_t>(c);
  screen_.set_attr((screen_.attr() & ~kBackgroundBits) | ((colour & 0x07) << 4));
}

void LocalConsole::WriteChar(uint8_t ch) {
  CheckBreak();
  Put(ch);
  Publish();
}

void LocalConsole::WriteLine(std::string_view text) {
  CheckBreak();
  PutText(text);
  Put('\r');
  Put('\n');
  Publish();
}

bool LocalConsole::KeyPressed() {
  CheckBreak();
  bool waiting = device_.KeyPressed();
  CheckBreak();  // a Ctrl-C typed at the terminal shows up during the key test
  return waiting;
}

uint8_t LocalConsole::ReadKey() {
  // The wait is a loop of key tests (the device blocks briefly in an idle one), so that a
  // Ctrl-Break during the wait ends the program at once.
  while (!KeyPressed()) {
    if (device_.KeyboardGone()) return kCarriageReturn;
  }
  return device_.ReadKey();
}

bool LocalConsole::KeyboardGone() { return device_.KeyboardGone(); }

void LocalConsole::Delay(int milliseconds) {
  if (milliseconds <= 0) return;
  device_.Delay(milliseconds);
}

void LocalConsole::HideCursor() { device_.HideCursor(); }

void LocalConsole::EndRun(int sig) {
  if (sig != 0) {
    // Asked to end: at once, with nothing written, the picture left as it is.
    throw ProgramEnd(kTerminationExitBase + sig, true, EndBySignalReason(sig));
  }
  device_.DiscardKeys();
  for (char ch : std::string_view("^C\r\n")) Put(static_cast<uint8_t>(ch));
  Publish();
  throw ProgramEnd(kBreakExitCode, true, "Ctrl-Break");
}

void LocalConsole::Put(uint8_t ch) {
  if (screen_.Put(ch)) device_.Beep();
}

}  // namespace folio
