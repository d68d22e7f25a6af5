/*
 * Builds each field of the caller's row at a fixed width and writes it through the local-only
 * output path, so an overlong value is cut instead of pushing the later fields along.
 */
#include "run/status_line.h"

#include <string_view>

#include "base/text_format.h"

namespace folio {
namespace {

constexpr std::string_view kPlate = "\x03O";
// The literal is split because a hex escape takes in every hex digit that follows it.
constexpr std::string_view kSeparator =
    "\x03"
    "1\xDE\x03"
    "9\xDB\x03-\xDD";

}  // namespace

std::string StatusLineColumns(const RunState& state, int column) {
  const UserRecord& user = state.user_record;
  switch (column) {
    case 1:
      return PadRight(TrimRight(user.StatusText1()), 26, ' ');
    case 2:
      return PadLeft(user.StatusText2(), 12, ' ');
    case 3:
      return PadLeft(user.StatusText3(), 12, ' ');
    case 4:
      return PadLeft(NumberText(user.SecurityLevel()), 3, ' ');
    case 5:
      return PadRight(TrimRight(user.StatusText4()), 2, ' ');
    default:
      return std::string(6, ' ');
  }
}

void ShowStatusLine(const RunState& state, LocalConsole& console, DoorOutput& output) {
  console.GotoXY(1, 25);
  for (int column = 1; column <= 5; ++column) {
    std::string text(kPlate);
    text += StatusLineColumns(state, column);
    text += kSeparator;
    output.LocalWrite(text);
  }
  std::string last(kPlate);
  last += StatusLineColumns(state, 6);
  // 55 field cells, five 3-cell separators and these 8 end at column 78, so the row never wraps.
  last += "  ";
  output.LocalWrite(last);
}

}  // namespace folio
