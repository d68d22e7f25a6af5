#ifndef FOLIO_PLATFORM_TERMINAL_CONSOLE_H_
#define FOLIO_PLATFORM_TERMINAL_CONSOLE_H_

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/console_device.h"
#include "platform/idle_gate.h"

namespace folio {

/// The UTF-8 form of the glyph of code page 437 byte `ch`. Every byte, the control range
/// and 7Fh included, gives a printable glyph (00h a blank).
std::string_view Cp437ToUtf8(uint8_t ch);

/// What the terminal shows: the cells, where the cursor is and whether it is hidden.
struct TerminalFrame {
  CellGrid cells{};
  int cursor_x = 1;
  int cursor_y = 1;
  bool cursor_hidden = false;
};

/// The SGR sequence that selects PC attribute `attr` (16 foreground colours, 8 background
/// colours, blink), starting from a reset so it does not depend on earlier renditions.
std::string SgrFor(uint8_t attr);

/// The escape string that turns a terminal showing `last` into one showing `current`:
/// only changed cells are drawn, and the terminal cursor ends at current's cursor. Expects
/// autowrap off and the terminal cursor at last's cursor; assumes nothing of the rendition.
std::string Render(const TerminalFrame& last, const TerminalFrame& current);

/// Turns the bytes a terminal sends into the console's key codes. Cursor keys, Home, End,
/// Page Up/Down, Insert, Delete and F1-F12 become 0 and the PC scan code; other escape
/// sequences are swallowed; 03h is Ctrl-Break, not a key. With `utf8` (input from a
/// terminal), multi-byte characters become their code page 437 byte (dropped when it has
/// none) and 00h (Ctrl-@) becomes 0 and scan code 3; otherwise bytes other than 03h and
/// the escape sequences pass through as they are. An escape that
/// is not followed by the rest of a sequence within kEscapeTimeoutMs is the Escape key.
class KeyDecoder {
 public:
  static constexpr int kEscapeTimeoutMs = 30;

  explicit KeyDecoder(bool utf8) : utf8_(utf8) {}

  /// Decodes one byte that arrived at `now_ms`; keys go to the back of `keys`.
  void Feed(uint8_t byte, int64_t now_ms, std::deque<uint8_t>& keys);
  /// Gives up on an unfinished sequence begun kEscapeTimeoutMs or more before `now_ms`
  /// (always, when `now_ms` is negative): its bytes become keys.
  void Expire(int64_t now_ms, std::deque<uint8_t>& keys);
  bool pending() const { return state_ != State::kGround; }
  /// True once for every 03h decoded since the last call.
  bool TakeBreak();
  /// Whether an 03h was decoded and not yet taken.
  bool break_waiting() const { return breaks_ > 0; }
  void Reset();

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFunction, kUtf8 };

  void Dispatch(uint8_t final_byte, std::deque<uint8_t>& keys);
  void Finish();

  bool utf8_;
  State state_ = State::kGround;
  std::string sequence_;  // bytes of the unfinished sequence, for Expire
  int64_t started_ms_ = 0;
  int utf8_left_ = 0;
  char32_t utf8_code_ = 0;
  int breaks_ = 0;
};

/// Keys from one input descriptor (the terminal, or a pipe or file in place of the
/// keyboard): read without blocking, decoded, queued. At the end of the input no key ever
/// comes again, and the descriptor stops waking idle waits.
class KeyReader {
 public:
  /// `fd` < 0: no keyboard at all.
  KeyReader(IdleGate& gate, int fd, bool utf8);
  ~KeyReader();
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  /// Reads whatever input waits. With `force` false, reads at most about once a
  /// millisecond, so that a key test in a busy loop stays cheap.
  void Poll(bool force);
  bool HasKey() const { return !keys_.empty(); }
  uint8_t PopKey();
  /// Reads what waits and drops every key.
  void Discard();
  bool TakeBreak() { return decoder_.TakeBreak(); }
  /// Reads what waits and tells whether a Ctrl-Break is among it, taking nothing.
  bool BreakWaiting() {
    Poll(true);
    return decoder_.break_waiting();
  }
  bool at_end() const { return fd_ < 0; }

 private:
  void EndOfInput();

  IdleGate& gate_;
  int fd_;
  KeyDecoder decoder_;
  std::deque<uint8_t> keys_;
  int64_t last_read_ms_ = -1000;
};

/// Ctrl-Break by signal: while one of these lives, SIGINT (Ctrl-C with the terminal in
/// normal mode, or kill -INT) is caught and counted instead of ending the process.
class BreakSignal {
 public:
  BreakSignal();
  ~BreakSignal();
  BreakSignal(const BreakSignal&) = delete;
  BreakSignal& operator=(const BreakSignal&) = delete;
  /// True once when SIGINT arrived since the last call.
  bool Take();
  /// Whether a SIGINT waits to be taken.
  bool Pending() const;

 private:
  struct sigaction previous_ {};
};

/// The host's request to end the program: while one of these lives, SIGTERM and SIGHUP are
/// caught and kept instead of ending the process, so that the program can end through its
/// normal path (exit hooks, terminal restored) at its next console operation. A signal that
/// was ignored when this was made stays ignored (a door started under nohup). A SIGHUP that
/// is the hang-up of a caller on the controlling terminal is the FOSSIL driver's, which
/// puts its own handler over this one while its port is open.
class TerminationSignal {
 public:
  TerminationSignal();
  ~TerminationSignal();
  TerminationSignal(const TerminationSignal&) = delete;
  TerminationSignal& operator=(const TerminationSignal&) = delete;
  /// The signal that arrived since the last call (the first of several), once; else 0.
  int Take();
  /// Whether such a signal waits to be taken.
  bool Pending() const;

 private:
  struct sigaction previous_term_ {};
  struct sigaction previous_hup_ {};
};

/// Milliseconds of a monotonic clock, cheap enough to read at every console write.
int64_t CoarseNowMs();

/// Sleeps `milliseconds` of real time, signals or not.
void SleepMs(int milliseconds);

/// The local console on the controlling terminal. The terminal's input is put in raw mode
/// (no echo, no line editing, Ctrl-C as the byte 03h); the picture is drawn on the normal
/// screen, not the alternate one, by difference against the last frame drawn, in one write
/// per frame, with autowrap off so that the bottom-right cell never scrolls. Frames go out
/// at least every kFrameIntervalMs while output flows, when a key test finds the program
/// idle (waiting for a key), before a delay, at Flush and at the end.
///
/// The real terminal's cells cannot be read back, so the console starts from a blank
/// light-grey-on-black screen with the cursor at (1,1), and the terminal is cleared to
/// exactly that at start. At the end (destructor, or a fatal signal: SIGSEGV, SIGABRT,
/// SIGBUS, SIGFPE, SIGILL, SIGQUIT) the terminal's modes are restored and the cursor shown
/// again at its place in the picture; the picture stays, nothing is scrolled or erased.
/// SIGTERM and SIGHUP are not fatal here: they are kept (TerminationSignal) and given to
/// the console by TakeTermination. Only one may exist at a time.
class TerminalConsole : public ConsoleDevice {
 public:
  static constexpr int kFrameIntervalMs = 10;

  /// Keys come from `in_fd` (raw mode when it is a terminal), the picture goes to `out_fd`.
  /// Watches `in_fd` on the gate.
  TerminalConsole(IdleGate& gate, int in_fd, int out_fd);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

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
  /// True once the key source has ended (keys redirected from a file or pipe that is used
  /// up, or a terminal that has gone) and no key waits.
  bool KeyboardGone() override;
  void LendTerminal(bool lent) override;

 private:
  void WriteAll(std::string_view bytes);

  IdleGate& gate_;
  int in_fd_;
  int out_fd_;
  KeyReader keys_;
  BreakSignal break_signal_;
  TerminationSignal termination_signal_;
  TerminalFrame last_;
  TerminalFrame current_;
  const CellGrid* source_ = nullptr;
  bool dirty_ = false;
  int beeps_ = 0;
  int64_t last_frame_ms_ = 0;
  bool broken_ = false;  // the terminal went away; drawing stops
  struct termios raw_mode_ {};
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_TERMINAL_CONSOLE_H_
