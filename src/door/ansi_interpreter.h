#ifndef FOLIO_DOOR_ANSI_INTERPRETER_H_
#define FOLIO_DOOR_ANSI_INTERPRETER_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "console/local_console.h"
#include "door/link.h"

namespace folio {

/// Shows on the local console what an ANSI terminal would show for the bytes the door
/// writes: cursor movement, clearing and colour sequences are executed, every other byte
/// is written to the console. The caller's terminal gets the same bytes unchanged from the
/// output engine and interprets them itself. Two instances exist (door output and the
/// status-line writer), each with its own sequence state, bold and reverse flags and saved
/// position, acting on the same console.
class AnsiInterpreter {
 public:
  static constexpr int kParamSlots = 5;
  static constexpr int kParamDigits = 5;
  static constexpr int kHeldMax = 10;
  static constexpr int kMaxParamValue = 32767;  // parameters are 16-bit signed values

  /// `link` receives the cursor position report (ESC [ 6 n); nothing goes out while the
  /// link is closed. Without a link (null) the request is answered to no one.
  AnsiInterpreter(LocalConsole& console, Link* link) : console_(console), link_(link) {}

  /// Processes one byte. A plain byte outside a sequence goes straight to the console.
  void AnsiFeed(uint8_t c) {
    if (state_ == State::kText && c != kEsc && c != kFormFeed && c != kBell) {
      console_.WriteChar(c);
      return;
    }
    FeedSlow(c);
  }

  /// A run of bytes, none of them ESC, form feed or bell: outside a sequence it goes to
  /// the console as one write; inside one it is fed byte by byte.
  void AnsiFeedText(std::string_view run) {
    if (state_ != State::kText) {
      for (char c : run) FeedSlow(static_cast<uint8_t>(c));
      return;
    }
    console_.Write(run);
  }
  /// Outside a sequence: does what feeding the colour sequence of `attr` (ESC "[0", then
  /// its foreground, background, bright and blink parameters, "m") does, without parsing
  /// it. Returns false, doing nothing, inside a sequence. Inline: the entry counter sets
  /// three colours for every entry.
  bool ShowColorSequence(uint8_t attr) {
    if (state_ != State::kText) return false;
    // The sequence starts with a reset, so nothing of the state before it counts; the
    // parameters after it rebuild the attribute exactly, the bright bit as bold.
    reverse_ = false;
    bold_ = (attr & 0x08) != 0;
    console_.set_attr(attr);
    return true;
  }
  /// Outside a sequence: does what feeding ESC "[" y ";" x "H" does, for x and y of 0 or
  /// more. Returns false, doing nothing, inside a sequence or for a negative coordinate.
  /// Inline: the entry counter moves the cursor for every entry.
  bool ShowCursorSequence(int x, int y) {
    if (state_ != State::kText || x < 0 || y < 0 || x > kMaxParamValue || y > kMaxParamValue) {
      return false;
    }
    MoveTo(x, y);
    return true;
  }

  /// Back to Text with empty parameters and nothing held. The bold and reverse flags and
  /// the saved position are kept.
  void AnsiReset();

  /// Called for a form feed or a bell outside a sequence; unset hooks do nothing.
  void set_form_feed_hook(std::function<void()> hook) { form_feed_hook_ = std::move(hook); }
  void set_bell_hook(std::function<void()> hook) { bell_hook_ = std::move(hook); }

  /// True outside a sequence: plain bytes then go straight to the console.
  bool InText() const { return state_ == State::kText; }
  bool bold() const { return bold_; }
  bool reverse() const { return reverse_; }

 private:
  enum class State : uint8_t { kText, kEscape, kBracket, kSemicolon, kNumber };
  static constexpr uint8_t kEsc = 0x1B;
  static constexpr uint8_t kFormFeed = 0x0C;
  static constexpr uint8_t kBell = 0x07;

  void FeedSlow(uint8_t c);
  void FeedSequence(uint8_t c);
  void Flush();
  void Execute(uint8_t final_char);
  void ParseParameters();
  void DefaultFirstParameter(uint8_t final_char);
  /// ESC[nA..D: up, down, right or left by `count`.
  void MoveCursor(uint8_t direction, int count, int x, int y);
  void EraseInDisplay(int mode, int x, int y);
  void EraseInLine(int mode, int x, int y);
  void WriteHeld(bool hooks);
  void MoveTo(int x, int y) {
    // Moves past the top or left edge stop there; past the right or bottom edge the console
    // ignores the move.
    console_.GotoXY(x < 1 ? 1 : x, y < 1 ? 1 : y);
  }
  void ClearRegion(int x1, int y1, int x2, int y2);
  void ClearColumns(int row, int from, int to);
  void SelectRendition(int value);
  void ReportPosition();

  LocalConsole& console_;
  Link* link_;
  std::function<void()> form_feed_hook_;
  std::function<void()> bell_hook_;

  State state_ = State::kText;
  int param_index_ = 1;  // 1..5
  std::array<std::array<uint8_t, kParamDigits>, kParamSlots> param_text_{};
  std::array<uint8_t, kParamSlots> param_len_{};
  std::array<int, kParamSlots> param_value_{};
  std::array<bool, kParamSlots> param_defaulted_{};
  std::array<uint8_t, kHeldMax> held_{};
  int held_len_ = 0;
  bool bold_ = false;
  bool reverse_ = false;
  int saved_x_ = 1;
  int saved_y_ = 1;
};

}  // namespace folio

#endif  // FOLIO_DOOR_ANSI_INTERPRETER_H_
