#ifndef FOLIO_PLATFORM_LINE_CALLER_SCREEN_H_
#define FOLIO_PLATFORM_LINE_CALLER_SCREEN_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/console_devices/frame_renderer.h"

namespace folio {

/// The colour state of a caller's terminal: what the text it is sent next is drawn in.
struct CallerPen {
  uint8_t foreground = 7;  // 0-7, in the PC's order
  uint8_t background = 0;  // 0-7, in the PC's order
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  friend bool operator==(const CallerPen&, const CallerPen&) = default;

  /// The PC attribute of a cell drawn with this pen.
  uint8_t Attr() const;
  /// The pen that the door's colour sequence for `attr` leaves (reset, colours, bright as
  /// bold, blink).
  static CallerPen ForAttr(uint8_t attr);
};

/// What an ANSI terminal of 80 x 25 shows for the code page 437 bytes a caller is sent:
/// the cells, the cursor, the pen and the saved cursor. It keeps the meaning a BBS terminal
/// gives the door's sequences, as the local console shows them: a byte drawn in column 80
/// moves the cursor to the next line (scrolling below row 25), ESC [ 2 J also homes the
/// cursor, cursor moves stop at the edges, every control but NUL, BEL, BS, TAB, LF, FF, CR
/// and ESC is a glyph. Sequences the door never sends to a caller are taken and ignored.
/// Pure; a sequence may be split across calls.
class CallerScreen {
 public:
  CallerScreen() : frame_(BlankFrame()) {}

  void Feed(const uint8_t* bytes, size_t size);
  /// Outside a sequence: the next byte is read afresh.
  bool InGround() const { return state_ == State::kGround; }

  const TerminalFrame& frame() const { return frame_; }
  const CallerPen& pen() const { return pen_; }
  int saved_x() const { return saved_x_; }
  int saved_y() const { return saved_y_; }

  /// The same picture, cursor, pen and saved cursor.
  bool SameAs(const CallerScreen& other) const;

 private:
  enum class State : uint8_t { kGround, kEscape, kSequence };
  static constexpr int kMaxParams = 16;
  static constexpr int kMaxParamValue = 32767;

  void Control(uint8_t byte);
  /// After an ESC at `at`: a sequence that ends before `end`, acted on and passed over;
  /// false, with nothing done, for any other.
  bool WholeSequence(const uint8_t*& at, const uint8_t* end);
  void LineFeed();
  void Sequence(uint8_t byte);
  void Execute(uint8_t final_byte);
  void Rendition();
  void EraseDisplay(int mode);
  void EraseLine(int mode);
  void Blank(int from, int to);  // cell indexes, `to` excluded
  int Param(int index, int fallback) const;
  void MoveTo(int x, int y);

  TerminalFrame frame_;
  CallerPen pen_;
  uint8_t attr_ = 0x07;  // pen_.Attr(), kept for every byte drawn
  int saved_x_ = 1;
  int saved_y_ = 1;
  State state_ = State::kGround;
  bool private_marker_ = false;
  int param_count_ = 0;
  std::array<int, kMaxParams> params_{};
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_CALLER_SCREEN_H_
