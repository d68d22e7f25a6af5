// The local ANSI interpreter on arbitrary bytes, one at a time, over the console. After
// every byte the cursor is on the 80x25 screen; everything sent to the caller is cursor
// position reports "ESC [ row ; column R" naming a cell of that screen.

#include <cstddef>
#include <cstdint>

#include "door/ansi_interpreter.h"
#include "fuzz_support.h"

using folio::fuzz::Check;
using folio::fuzz::OnlyPositionReports;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  folio::fuzz::FakeDoor door;
  folio::AnsiInterpreter ansi(door.console, &door.kit.link());
  for (size_t i = 0; i < size; ++i) {
    ansi.AnsiFeed(data[i]);
    Check(door.CursorOnScreen(), "cursor off the screen");
  }
  Check(OnlyPositionReports(door.sent()), "bytes to the caller other than position reports");
  return 0;
}
