#ifndef FOLIO_CONSOLE_LOCAL_CONSOLE_H_
#define FOLIO_CONSOLE_LOCAL_CONSOLE_H_

#include <cstdint>
#include <string_view>

#include "console/screen.h"
#include "platform/console_device.h"

namespace folio {

/// The local text console the sysop watches: an 80x25 screen of cells over a
/// ConsoleDevice. Every operation that reads a key or writes to the screen first checks
/// for Ctrl-Break: when one arrived, waiting keys are discarded, "^C" and a line end are
/// written and ProgramEnd(255) is thrown (the exit hooks still run).
class LocalConsole {
 public:
  /// Takes the device's starting screen; the attribute under the cursor, blink cleared,
  /// becomes the current attribute.
  explicit LocalConsole(ConsoleDevice& device);

  uint8_t attr() const { return screen_.attr(); }
  void set_attr(uint8_t attr) { screen_.set_attr(attr); }

  void Clear();
  void ClearEol();
  void GotoXY(int x, int y);  // off-screen positions are ignored
  int WhereX() const { return screen_.cursor_x(); }
  int WhereY() const { return screen_.cursor_y(); }
  /// c < 16: foreground c, blink off; otherwise foreground c mod 16, blink on.
  void SetForeground(int c);
  /// Background c mod 8; the rest kept.
  void SetBackground(int c);
  void Write(std::string_view text);
  void WriteChar(uint8_t ch);
  void WriteLine(std::string_view text);  // Write, then CR LF
  bool KeyPressed();
  uint8_t ReadKey();
  void Delay(int milliseconds);
  void HideCursor();

  const Screen& screen() const { return screen_; }
  ConsoleDevice& device() { return device_; }

 private:
  void CheckBreak();
  void Publish();

  ConsoleDevice& device_;
  Screen screen_;
};

}  // namespace folio

#endif  // FOLIO_CONSOLE_LOCAL_CONSOLE_H_
