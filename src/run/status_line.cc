#include "run/status_line.h"

#include <string_view>

#include "base/text_format.h"
#include "run/host_config.h"

namespace folio {
namespace {

constexpr std::string_view kPlate = "\x03O";
constexpr std::string_view kSeparator =
    "\x03"
    "1\xDE\x03"
    "9\xDB\x03-\xDD";

std::string Field(const RunState& state, size_t offset, size_t width) {
  return std::string(reinterpret_cast<const char*>(state.user_record.data()) + offset, width);
}

}  // namespace

std::string StatusLineColumns(const RunState& state, int column) {
  switch (column) {
    case 1:
      return PadRight(TrimRight(Field(state, kUserStatusText1Offset, 40)), 26, ' ');
    case 2:
      return PadLeft(Field(state, kUserStatusText2Offset, 12), 12, ' ');
    case 3:
      return PadLeft(Field(state, kUserStatusText3Offset, 12), 12, ' ');
    case 4:
      return PadLeft(NumberText(RecordInt16(state.user_record.data(), kUserSecurityLevelOffset)), 3,
                     ' ');
    case 5:
      return PadRight(TrimRight(Field(state, kUserStatusText4Offset, 3)), 2, ' ');
    default:
      return std::string(6, ' ');
  }
}

void ShowStatusLine(const RunState& state, DoorKit& kit) {
  kit.console().GotoXY(1, 25);
  for (int column = 1; column <= 5; ++column) {
    std::string text(kPlate);
    text += StatusLineColumns(state, column);
    text += kSeparator;
    kit.LocalWrite(text);
  }
  std::string last(kPlate);
  last += StatusLineColumns(state, 6);
  last += "  ";
  kit.LocalWrite(last);
}

}  // namespace folio
