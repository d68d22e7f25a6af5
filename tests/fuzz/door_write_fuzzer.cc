// DoorWrite, DoorWriteLn, DoorGotoXY and LocalWrite on arbitrary texts, with the link
// open. The input is a series of calls, each led by a byte that picks the operation.
// After each call the cursor is on the 80x25 screen and LocalWrite has sent nothing to
// the caller; at the end every byte sent followed its own carrier test, no colour code
// prefix (| or 03h) reached the caller, and every CR sent is followed by LF.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"

using folio::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  folio::fuzz::FakeDoor door;
  folio::fuzz::InputReader input(data, size);
  while (!input.empty()) {
    const uint8_t operation = input.Byte() % 4;
    const size_t sent_before = door.sent().size();
    if (operation == 0) door.kit.output().DoorWrite(input.Chunk().value_or(""));
    if (operation == 1) door.kit.output().DoorWriteLn(input.Chunk().value_or(""));
    if (operation == 2)
      door.kit.output().DoorGotoXY(static_cast<int8_t>(input.Byte()),
                                   static_cast<int8_t>(input.Byte()));
    if (operation == 3) door.kit.output().LocalWrite(input.Chunk().value_or(""));
    if (operation == 3) Check(door.sent().size() == sent_before, "LocalWrite reached the caller");
    Check(door.CursorOnScreen(), "cursor off the screen");
  }
  const std::string& sent = door.sent();
  Check(door.EveryByteAfterCarrierTest(), "byte sent without a carrier test");
  Check(sent.find_first_of("|\x03") == std::string::npos, "colour code prefix sent");
  for (size_t cr = sent.find('\r'); cr != std::string::npos; cr = sent.find('\r', cr + 1)) {
    Check(cr + 1 < sent.size() && sent[cr + 1] == '\n', "CR sent without LF");
  }
  return 0;
}
