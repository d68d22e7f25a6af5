#ifndef FOLIO_CONSOLE_LOCAL_CONSOLE_H_
#define FOLIO_CONSOLE_LOCAL_CONSOLE_H_

#include <cstdint>
#include <string_view>

#include "console/screen.h"
#include "platform/console_devices/console_device.h"

namespace folio {

/// The local text console the sysop watches: an 80x25 screen of cells over a
/// ConsoleDevice. Every operation that reads or tests a key or writes text first checks
/// for Ctrl-Break: when one arrived, waiting keys are discarded, "^C" and a line end are
/// written and ProgramEnd(255) is thrown (the exit hooks still run). A request from the
/// host to end (SIGTERM, SIGHUP) is checked at the same points, before a Ctrl-Break: nothing
/// is written and ProgramEnd(128 + the signal) is thrown: 143 for SIGTERM, 129 for SIGHUP.
class LocalConsole {
 public:
  /// Takes the device's starting screen; the attribute under the cursor, blink cleared,
  /// becomes the current attribute.
  explicit LocalConsole(ConsoleDevice& device);
  /// Draws what is pending and lets the device go of the cells.
  ~LocalConsole();
  LocalConsole(const LocalConsole&) = delete;
  LocalConsole& operator=(const LocalConsole&) = delete;

  uint8_t attr() const { return screen_.attr(); }
  void set_attr(uint8_t attr) { screen_.set_attr(attr); }

  /// All cells blank in the current attribute; cursor to (1,1).
  void Clear();
  /// Blanks from the cursor to column 80; the cursor stays.
  void ClearEol();
  /// Off-screen positions are ignored. Inline: the progress counters move the cursor for
  /// every entry.
  void GotoXY(int x, int y) {
    screen_.GotoXY(x, y);
    Publish();
  }
  int WhereX() const { return screen_.cursor_x(); }
  int WhereY() const { return screen_.cursor_y(); }
  /// c < 16: foreground c, blink off; otherwise foreground c mod 16, blink on. The
  /// background is kept. Only the low byte of c counts.
  void SetForeground(int c);
  /// Background c mod 8; the rest kept.
  void SetBackground(int c);
  /// Each byte at the cursor in the current attribute; 07h beeps, 08h, 0Dh and 0Ah move
  /// the cursor; wraps after column 80 and scrolls below row 25. Inline: the first write of
  /// every text the door writes.
  void Write(std::string_view text) {
    CheckBreak();
    PutText(text);
    Publish();
  }
  void WriteChar(uint8_t ch);
  void WriteLine(std::string_view text);  // Write, then CR LF
  /// Write and WriteLine("") with no Ctrl-Break test of their own, for the output engine's
  /// later writes of a text whose first write has tested (the bound a Batch keeps). Each
  /// is published at once, so other use of the console may come between them.
  void WriteTested(std::string_view text) {
    PutText(text);
    Publish();
  }
  void EndLineTested() {
    screen_.EndLine();
    Publish();
  }

  /// Writes made in a row, for the output engine: as Write and WriteLine("") would make
  /// them, but with one Ctrl-Break test, before the first, and the screen published once,
  /// when the batch ends. Nothing else may use the console while a batch is open.
  class Batch {
   public:
    explicit Batch(LocalConsole& console) : console_(console) {}
    ~Batch() {
      if (written_) console_.Publish();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    void set_attr(uint8_t attr) { console_.screen_.set_attr(attr); }
    void Write(std::string_view text) {
      Begin();
      console_.PutText(text);
    }
    void EndLine() {
      Begin();
      console_.screen_.EndLine();
    }

   private:
    void Begin() {
      if (written_) return;
      console_.CheckBreak();
      written_ = true;
    }

    LocalConsole& console_;
    bool written_ = false;
  };

  /// True while a key waits (also the second byte of an extended key); consumes nothing.
  bool KeyPressed();
  /// Waits for a key and returns one byte; an extended key gives 0, then its scan code.
  /// When no key can ever come (the keyboard is gone), gives a carriage return, the key
  /// that takes what a prompt offers first, instead of waiting forever.
  uint8_t ReadKey();
  /// True when no key can ever come from the local keyboard any more.
  bool KeyboardGone();
  /// Returns after `milliseconds`; at once for 0 or less.
  void Delay(int milliseconds);
  /// Hides the cursor for the rest of the run.
  void HideCursor();
  /// Draws whatever is pending now (before a child program takes over the terminal).
  void Flush() { device_.Flush(); }
  /// The terminal is lent to a child program while it runs (see ConsoleDevice).
  void LendTerminal(bool lent) { device_.LendTerminal(lent); }

  const Screen& screen() const { return screen_; }
  ConsoleDevice& device() { return device_; }

 private:
  /// Inline: every text the door writes makes one, and it nearly always finds nothing.
  void CheckBreak() {
    const int request = device_.TakeEndRequest();
    if (request != 0) [[unlikely]]
      EndRun(request == ConsoleDevice::kCtrlBreak ? 0 : request);
  }
  /// Ends the run for the host's signal `sig`, or for a Ctrl-Break when `sig` is 0.
  [[noreturn]] void EndRun(int sig);
  void Put(uint8_t ch);
  void PutText(std::string_view text) {
    for (int bells = screen_.PutText(text); bells > 0; --bells) device_.Beep();
  }
  void Publish() { device_.Changed(screen_.cells(), screen_.cursor_x(), screen_.cursor_y()); }

  ConsoleDevice& device_;
  Screen screen_;
};

}  // namespace folio

#endif  // FOLIO_CONSOLE_LOCAL_CONSOLE_H_
