#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_WATCH_CONSOLE_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_WATCH_CONSOLE_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/console_devices/console_device.h"
#include "platform/console_devices/console_signals.h"
#include "platform/console_devices/console_socket.h"
#include "platform/console_devices/frame_pacer.h"
#include "platform/console_devices/frame_renderer.h"
#include "platform/console_devices/key_reader.h"
#include "platform/console_devices/terminal_guard.h"
#include "platform/processes/child_keys.h"
#include "platform/runtime/idle_gate.h"

namespace folio {

/// The sysop's view: the local console on a socket that a watcher attaches to from any
/// terminal and detaches from while the program runs. An attached watcher gets the
/// picture itself (cells and cursor, watch_protocol.h), never terminal bytes, and draws it
/// with its own renderer as the terminal console would; its keys are the local keyboard,
/// 03h being Ctrl-Break. A connection is a watcher once it has said kHello (a probe that
/// only looks whether the socket is in use is not); one watcher at a time: a new one takes
/// over from the one before, which is told so.
///
/// Nothing ever waits for the sysop: frames are sent without blocking, and a watcher whose
/// socket cannot take a whole frame (it stopped reading) is let go, as is one that hangs
/// up; the console then goes on headless (cells kept, no keys: a key wait with no caller
/// takes what the prompt offers) until the next attach, which sends everything. While a
/// child program runs, the wait for it reads the watcher's keys (KeysWhileLent): Ctrl-C
/// interrupts the child, the other keys wait for the program. Like the headless console,
/// SIGINT is Ctrl-Break and SIGTERM and SIGHUP are the host's request to end, and what
/// ends the run goes to the host's log (Shown() is false): a watcher may come and go, the
/// log is the host's. The socket is removed at the end, and by any signal that ends the
/// program (TerminalGuard).
class WatchConsole : public ConsoleDevice, public ChildKeys, private IdleGate::WaitListener {
 public:
  static constexpr int kFrameIntervalMs = FramePacer::kFrameIntervalMs;
  /// Connections that have not said kHello yet are kept up to this number, the newest.
  static constexpr size_t kMaxNewcomers = 4;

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
  bool Shown() const override { return false; }
  ChildKeys* KeysWhileLent() override { return this; }

  int KeysFd() const override;
  bool TakeChildInterrupt() override;

  bool attached() const { return watcher_fd_ >= 0; }

 private:
  /// A connection that has not said kHello yet, and how much of it has arrived.
  struct Newcomer {
    int fd;
    size_t said;
  };

  /// The pending frame goes out before the program sleeps in an idle wait.
  void BeforeWait() override { Flush(); }
  /// Takes connections that wait at the socket and the greetings of newcomers (at most
  /// about once a millisecond unless `force`), and lets go of a watcher whose keys have
  /// ended.
  void CheckWatchers(bool force);
  void AcceptNewcomers();
  /// Reads what a newcomer said; true when it is done with (a watcher now, or dropped).
  bool Greet(Newcomer& newcomer);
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
  std::vector<Newcomer> newcomers_;
  int watcher_fd_ = -1;
  std::unique_ptr<KeyReader> keys_;
  FramePacer pacer_;     // the picture
  TerminalFrame shown_;  // what the attached watcher has been sent
  int64_t last_check_ms_ = -1000;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_WATCH_CONSOLE_H_
