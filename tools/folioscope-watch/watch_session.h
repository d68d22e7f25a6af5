#ifndef FOLIO_TOOLS_FOLIOSCOPE_WATCH_WATCH_SESSION_H_
#define FOLIO_TOOLS_FOLIOSCOPE_WATCH_WATCH_SESSION_H_

#include <signal.h>

#include <string>

#include "platform/console_devices/frame_renderer.h"
#include "platform/console_devices/terminal_guard.h"
#include "platform/console_devices/watch_protocol.h"

namespace folio::watcher {

/// How a session ended.
enum class End {
  kDetached,      // the sysop typed Ctrl-]
  kDoorEnded,     // the door said it has ended
  kDoorGone,      // the connection ended without a word: the door ended or let us go
  kTakenOver,     // another watcher has taken over
  kNotADoor,      // what came is not a door's picture
  kTerminalGone,  // this terminal went away
  kSignal,        // SIGTERM, SIGHUP, SIGINT or SIGQUIT
};

/// The signal handlers' flags that a session heeds.
struct SessionSignals {
  const volatile sig_atomic_t* stop;  // non-zero: end now
  volatile sig_atomic_t* resized;     // set on SIGWINCH, cleared by the session
};

/// One attachment of this terminal to a door: says kHello, then draws the door's picture
/// with the frame renderer (text, colours, cursor moves and erases only; never a byte of
/// the door's as it came) and sends the terminal's keys to the door, until one side ends.
/// Nothing blocks the session for long: the door's picture is read whenever it comes and
/// only the latest frame is drawn once the terminal has taken the last one, so a terminal
/// that is slow gets the present, not a backlog; keys wait (a bounded amount, then in the
/// terminal) while the door takes none; every wait gives way to the signals. A resize, and
/// a continue after a stop, repaint the whole picture.
class WatchSession {
 public:
  static constexpr size_t kMaxWaitingKeys = 4096;

  /// `door` is connected and non-blocking; keys come from `in`, the picture goes to `out`.
  WatchSession(int door, int in, int out, TerminalGuard& guard, SessionSignals signals);
  End Run();

 private:
  /// What the terminal is to show next, once it has taken what it was given.
  void Compose();
  /// Reads what the door sent; at the end of the connection, door_ended_.
  void ReadDoor();
  void SendKeys();
  bool WriteTerminal();
  bool ReadKeys();

  int door_;
  int in_;
  int out_;
  TerminalGuard& guard_;
  SessionSignals signals_;
  watch::PictureReader reader_;
  TerminalFrame shown_;   // what the terminal shows once `pending_` is written
  bool started_ = false;  // the terminal has been cleared for the picture
  bool repaint_ = false;  // the terminal may have lost the picture: all of it again
  std::string pending_;   // bytes for the terminal
  size_t written_ = 0;    // of them
  std::string keys_;      // bytes for the door, kHello first
  bool door_ended_ = false;
  bool detach_ = false;
};

}  // namespace folio::watcher

#endif  // FOLIO_TOOLS_FOLIOSCOPE_WATCH_WATCH_SESSION_H_
