#ifndef FOLIO_PLATFORM_LINE_MODE_H_
#define FOLIO_PLATFORM_LINE_MODE_H_

#include <signal.h>
#include <termios.h>

#include <optional>

namespace folio {

/// What the door changes on its line's device for the run, put back at the end: a terminal
/// or serial device goes to raw mode (its speed kept), a serial device keeps hang-up on
/// close off throughout so that DTR stays up for the host, and on the controlling terminal
/// SIGHUP is caught as the line's hang-up instead of ending the program.
class LineMode {
 public:
  /// `raw`: a terminal or serial device; `serial`: a serial device; `may_be_terminal`: not a
  /// socket, so `fd` may be the controlling terminal.
  LineMode(int fd, bool raw, bool serial, bool may_be_terminal);
  ~LineMode() { Restore(); }
  LineMode(const LineMode&) = delete;
  LineMode& operator=(const LineMode&) = delete;

  /// Puts the device's mode and the SIGHUP handling back as they were; once.
  void Restore();
  /// Whether the controlling terminal hung up (SIGHUP) since the line was set up.
  bool HangupSignalled() const;

 private:
  void MakeRaw(bool serial);
  void CatchHangup();

  int fd_;
  std::optional<termios> saved_termios_;
  std::optional<struct sigaction> saved_sighup_;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_MODE_H_
