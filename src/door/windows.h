#ifndef FOLIO_DOOR_WINDOWS_H_
#define FOLIO_DOOR_WINDOWS_H_

#include <cstdint>
#include <string_view>

#include "console/local_console.h"
#include "door/carrier_watch.h"
#include "door/door_output.h"
#include "door/link.h"

namespace folio {

/// Framed boxes with a colour gradient and a drop shadow, texts that fade in through four
/// colours, and the animated fatal-error window. Everything is placed with the local
/// cursor, so it is meant to be drawn while the link is closed; colours still go through
/// DoorWrite as pipe codes.
class Windows {
 public:
  Windows(LocalConsole& console, Link& link, DoorOutput& output, CarrierWatch& carrier)
      : console_(console), link_(link), output_(output), carrier_(carrier) {}

  /// Top-left corner at (x, y); the inside is width + 9 columns by height rows. Schemes
  /// 1-8. With width 4 or more and shadow on, the box spans columns x to x + width + 11
  /// and rows y to y + height + 2.
  void DrawBox(int x, int y, int width, int height, int scheme, bool shadow);
  /// Writes the text at (x, y) four times, dimmest colour of the scheme first, waiting
  /// `delay` milliseconds after each.
  void FadeInText(int x, int y, std::string_view text, int delay, int scheme);
  /// Sends a one-line notice to the caller, closes the link, draws the window locally and
  /// throws ProgramEnd with the exit code (taken as a byte).
  [[noreturn]] void FatalErrorWindow(std::string_view line1, std::string_view line2,
                                     std::string_view line3, int exit_code, int delay);

 private:
  void WriteEdgeRun(int width, const char* letters, char edge, const int (&divisors)[3]);
  void WriteRepeated(char ch, int count);
  void GrowBox(int y, int height, int scheme);

  LocalConsole& console_;
  Link& link_;
  DoorOutput& output_;
  CarrierWatch& carrier_;
};

}  // namespace folio

#endif  // FOLIO_DOOR_WINDOWS_H_
