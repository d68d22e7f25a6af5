#ifndef FOLIO_PLATFORM_WATCH_CONSOLE_H_
#define FOLIO_PLATFORM_WATCH_CONSOLE_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/console_device.h"
#include "platform/console_signals.h"
#include "platform/console_socket.h"
#include "platform/frame_pacer.h"
#include "platform/frame_renderer.h"
#include "platform/idle_gate.h"
#include "platform/key_reader.h"
#include "platform/terminal_guard.h"

namespace folio {

/// The sysop's view: the local console on a socket that a watcher attaches to from any
/// terminal and detaches from while the program runs. An attached watcher's terminal shows
/// the picture exactly as the terminal console would draw it (the same frames, by
/// difference, after a full repaint on attach), and its keys are the local keyboard, 03h
/// being Ctrl-Break. One watcher at a time: a new one takes over from the one before.
///
/// Nothing ever waits for the sysop: frames are sent without blocking, and a watcher whose
/// socket cannot take a whole frame (it stopped reading) is let go, as is one that hangs
/// up; the console then goes on headless (cells kept, no keys: a key wait with no caller
/// takes what the prompt offers) until the next attach, which repaints everything. Like
/// the headless console, SIGINT is Ctrl-Break and SIGTERM and SIGHUP are the host's
/// request to end. The socket is removed at the end, and by any signal that ends the
/// program (TerminalGuard).
class WatchConsole : public ConsoleDevice, private IdleGate::WaitListener {
 public:
  static constexpr int kFrameIntervalMs = FramePacer::kFrameIntervalMs;

  /// Watches the socket, and an attached watcher, on the gate.
  WatchConsole(IdleGate& gate, std::unique_ptr<ConsoleSocket> socket);
  ~WatchConsole() override;
  WatchConsole(const WatchConsole&) = delete;
  WatchConsole& operator=(const WatchConsole&) = delete;

  void InitialScreen(CellGrid& cells, int& cursor_x, int& cursor_y) override;
  void Changed(const CellGrid& cells, int cursor_x, int cursor_y) override;
  void Flush() override;
  void HideCursor() override;
  void Beep() override;
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  void DiscardKeys() override;
  void Delay(int milliseconds) override;
  bool TakeBreak() override;
  int TakeTermination() override { return termination_signal_.Take(); }
  /// True while no watcher is attached (or its keys have ended) and no key waits.
  bool KeyboardGone() override;
  /// While a child program has the screen, what the watcher types is not the program's:
  /// it is dropped when the screen comes back.
  void LendTerminal(bool lent) override;

  bool attached() const { return watcher_fd_ >= 0; }

 private:
  /// The pending frame goes out before the program sleeps in an idle wait.
  void BeforeWait() override { Flush(); }
  /// Takes a watcher that waits at the socket (at most about once a millisecond unless
  /// `force`), and lets go of one whose keys have ended.
  void CheckWatchers(bool force);
  void Attach(int fd);
  void Detach();
  /// Sends all of `bytes` at once or lets the watcher go.
  void Send(std::string_view bytes);
  void PollKeys(bool force);

  IdleGate& gate_;
  std::unique_ptr<ConsoleSocket> socket_;
  TerminalGuard guard_;
  BreakSignal break_signal_;
  TerminationSignal termination_signal_;
  int watcher_fd_ = -1;
  std::unique_ptr<KeyReader> keys_;
  FramePacer pacer_;     // the picture
  TerminalFrame shown_;  // what the attached watcher's terminal shows
  int64_t last_check_ms_ = -1000;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_WATCH_CONSOLE_H_
