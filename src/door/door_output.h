#ifndef FOLIO_DOOR_DOOR_OUTPUT_H_
#define FOLIO_DOOR_DOOR_OUTPUT_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/screen_size.h"
#include "console/local_console.h"
#include "door/ansi_interpreter.h"
#include "door/carrier_watch.h"
#include "door/coded_text.h"
#include "door/link.h"
#include "door/repeated_line.h"

namespace folio {

/// Longest text the output engine takes; longer texts are cut to this length, as the
/// door's fixed-length strings would be.
inline constexpr size_t kMaxDoorText = CodedText::kMaxLength;

/// The ANSI colour sequence for a colour attribute, in the fixed order reset, foreground,
/// background, bright, blink: 07h gives ESC "[0m", 4Eh gives ESC "[0;33;41;1m". All 256
/// are made once, at compile time.
struct SgrSequence {
  std::array<char, 20> bytes{};
  size_t size = 0;
  std::string_view view() const { return {bytes.data(), size}; }
};
const SgrSequence& MakeSgrSequence(uint8_t attr);

/// Room for a cursor sequence: ESC "[" and two numbers of at most six characters each.
using CursorChars = std::array<char, 16>;

/// The output engine: shows texts on the local console (through the door's ANSI
/// interpreter) and, while the carrier is up, sends the same bytes to the caller. Pipe
/// codes (`|` + one of bgcrmywDBGCRMYW) and control-C codes (03h + one of -, 0-9, A-Z,
/// folded to upper case) become ANSI colour sequences on both sides. Every byte to the
/// caller is preceded by one carrier test, and the local side always comes first.
class DoorOutput {
 public:
  DoorOutput(LocalConsole& console, Link& link, AnsiInterpreter& door_ansi,
             AnsiInterpreter& local_ansi, CarrierWatch& carrier)
      : console_(console),
        link_(link),
        door_ansi_(door_ansi),
        local_ansi_(local_ansi),
        carrier_(carrier) {}

  /// No line end is added. A carriage return ends the local line with WriteLine("") and
  /// sends CR LF to the caller; an unknown pipe code drops only the pipe, an unknown
  /// control-C code drops both bytes, a trailing prefix is dropped.
  void DoorWrite(std::string_view text);
  /// The text plus CR; a 255-character text loses the CR.
  void DoorWriteLn(std::string_view text);
  /// A coded text taken apart beforehand, for a text shown very often (a counter for every
  /// entry): the same as DoorWrite of the text whose pieces these are.
  void DoorWritePieces(std::span<const CodedPiece> pieces);
  /// One byte to both sides, no code interpretation.
  void DoorWriteChar(uint8_t ch);
  /// Sets the local attribute and writes its ANSI sequence through DoorWrite.
  void DoorSetColor(uint8_t attr);
  /// Writes ESC "[" y ";" x "H" through DoorWrite; the local cursor follows through the
  /// interpreter. Inline: the progress counters move the cursor for every entry.
  void DoorGotoXY(int x, int y) {
    const bool on_screen = x >= 1 && x <= kScreenColumns && y >= 1 && y <= kScreenRows;
    if (!link_.is_open() && door_ansi_.InText() && on_screen) {
      // All that the interpreter would make of the sequence: the console's cursor moves.
      console_.GotoXY(x, y);
    } else {
      MoveBothSides(x, y);
    }
  }
  /// Writes `line` at its place as DoorGotoXY and DoorWritePieces of its whole pieces
  /// would, but leaves its tail out where that changes nothing on either screen or the
  /// line: no caller gets the bytes, and the local screen already shows the tail's cells
  /// after the head, inside the row (as the line written before left them). Inline: a
  /// counter writes one for every entry.
  void DoorWriteRepeated(const RepeatedLine& line) {
    DoorGotoXY(line.x(), line.y());
    DoorWritePieces(TailShown(line) ? line.without_tail() : line.whole());
  }
  /// Whether, with the cursor at `line`'s place, writing its tail would change nothing:
  /// DoorWriteRepeated leaves it out then.
  bool TailShown(const RepeatedLine& line) const {
    if (link_.is_open() || !door_ansi_.InText() || !line.tail_can_be_left_out()) return false;
    // From the cursor, which is not at the line's place when the move there went into a
    // sequence begun before it.
    const size_t tail_column = static_cast<size_t>(console_.WhereX()) + line.head_cells();
    const std::span<const Cell> tail = line.tail_cells();
    // Ending before the last column: a tail that reached it would wrap the cursor.
    if (tail_column - 1 + tail.size() >= kScreenColumns) return false;
    return console_.screen().Shows(static_cast<int>(tail_column), console_.WhereY(), tail);
  }
  /// Local only.
  void HideCursor();
  /// Local only, through the second interpreter; `|` and 03h both take the 19-entry
  /// status-line table (-, 0-9, A-F, O, U), case folded. Nothing reaches the caller.
  void LocalWrite(std::string_view text);

 private:
  /// DoorWrite of the text, followed by one CR when `append_cr` (read without copying).
  void WriteCoded(std::string_view text, bool append_cr);
  /// Every piece from `pieces` (a CodedText or a list: Next gives each, then null) to both
  /// sides.
  template <typename Pieces>
  void WritePieces(Pieces& pieces);
  /// What a piece asks of both sides.
  void WritePiece(const CodedPiece& piece);
  /// With no line open: shows pieces on the console in one batch, up to and including the
  /// first that the interpreter acts on.
  template <typename Pieces>
  void ShowLocalOnly(Pieces& pieces);
  /// With a line open and no sequence begun: each piece shown, then sent, in a loop over
  /// the array, up to the first control piece. Returns how many pieces it wrote; the rest
  /// go piece by piece.
  size_t WriteWithLine(std::span<const CodedPiece> pieces);
  /// Bytes with no meaning to the engine or the interpreter, to both sides.
  void WritePlain(std::string_view run);
  /// The local side of a plain run and of a line end. Only a text's first write tests for
  /// Ctrl-Break, as a local-only text does: the writes of a text follow one another at once.
  void ShowPlain(std::string_view run);
  /// ShowPlain outside a sequence.
  void ShowText(std::string_view run);
  void ShowLineEnd();
  /// Each byte to the caller after its carrier test.
  void SendToCaller(std::string_view bytes);
  /// The rest of a block that stopped at a byte that found the carrier gone.
  void SendAfterStop(std::string_view bytes);
  void LocalSetColor(uint8_t attr);
  /// DoorGotoXY through the interpreter, and to the caller with a line open.
  void MoveBothSides(int x, int y);
  void EndLine();
  /// ESC "[" row ";" column "H" for the caller, built again only when the position
  /// changes: the progress counters send the same one for every entry.
  std::string_view CallerCursorSequence(int16_t column, int16_t row);

  /// The cursor sequence last built for the caller (none yet: -1).
  struct SentCursor {
    int16_t column = -1;
    int16_t row = -1;
    CursorChars bytes{};
    size_t size = 0;
  };

  LocalConsole& console_;
  Link& link_;
  AnsiInterpreter& door_ansi_;
  AnsiInterpreter& local_ansi_;
  CarrierWatch& carrier_;
  // Whether the text being written has made its Ctrl-Break test.
  bool break_tested_ = false;
  SentCursor sent_cursor_;
};

}  // namespace folio

#endif  // FOLIO_DOOR_DOOR_OUTPUT_H_
