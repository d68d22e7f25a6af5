#ifndef FOLIO_PLATFORM_LINE_LINE_MODE_H_
#define FOLIO_PLATFORM_LINE_LINE_MODE_H_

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
  /// What the device is, as far as its mode goes.
  enum class Device {
    kKept,      ///< no terminal mode to change (a socket, a pipe)
    kTerminal,  ///< a terminal: raw for the run
    kSerial,    ///< a serial device: raw for the run, no hang-up on close
  };
  /// Whether SIGHUP can be the line's hang-up.
  enum class Hangup {
    kNotWatched,       ///< a socket: never the controlling terminal
    kWhenControlling,  ///< caught while `fd` is the controlling terminal
  };
  struct Options {
    Device device = Device::kKept;
    Hangup hangup = Hangup::kNotWatched;
  };

  LineMode(int fd, const Options& options);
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

#endif  // FOLIO_PLATFORM_LINE_LINE_MODE_H_
