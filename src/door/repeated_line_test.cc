#include "door/repeated_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_test_support.h"
#include "console/local_console.h"
#include "door/door_kit.h"
#include "door/door_test_support.h"

namespace folio {
namespace {

struct Side {
  console_test::RecordingConsoleDevice device;
  LocalConsole console{device};
  door_test::RecordingFossilDriver driver;
  DoorKit kit{console, driver};
};

// A repeated line, its tail left out or not, must leave everything as writing it whole does:
// the screen at every publish, the colour, the interpreter and the line. The cases are the
// ones where leaving the tail out would not be the same.
TEST(RepeatedLineTest, IsTheWholeLineOnBothSides) {
  struct Case {
    const char* name;
    int x;
    uint8_t head_color;
    const char* tail_text;
    bool open_line;
    bool tail_left_out;  // whether the second write may leave it out
  };
  const std::vector<Case> cases = {
      {"tail shown", 10, 0x0F, "of 9", false, true},
      {"a caller", 10, 0x0F, "of 9", true, false},
      {"the head ends in another colour", 10, 0x0E, "of 9", false, false},
      {"the tail ends in the last column", 70, 0x0F, "of 999999", false, false},
      {"the tail ends a column before", 69, 0x0F, "of 999999", false, true},
      {"a cursor-moving byte in the tail", 10, 0x0F, "of\x08 9", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Side repeated;
    Side whole;
    RepeatedLine line(c.x, 5);
    const CodedPiece tail[] = {CodedPiece::Color(0x07), CodedPiece::Plain(c.tail_text),
                               CodedPiece::Color(0x0F)};
    line.SetTail(tail);
    for (Side* side : {&repeated, &whole}) {
      if (c.open_line) side->kit.link().FossilOpen(1);
    }
    for (const char* index : {"1 ", "2 "}) {
      const CodedPiece head[] = {CodedPiece::Color(c.head_color), CodedPiece::Plain(index)};
      line.SetHead(head);
      for (Side* side : {&repeated, &whole}) side->kit.output().DoorGotoXY(c.x, 5);
      EXPECT_EQ(repeated.kit.output().TailShown(line),
                c.tail_left_out && std::string(index) == "2 ");
      for (Side* side : {&repeated, &whole}) side->device.events.clear();
      repeated.kit.output().DoorWriteRepeated(line);
      whole.kit.output().DoorGotoXY(c.x, 5);
      whole.kit.output().DoorWritePieces(line.whole());
      EXPECT_EQ(console_test::FirstDifference(repeated.device.events, whole.device.events), -1);
      EXPECT_EQ(repeated.console.attr(), whole.console.attr());
      EXPECT_EQ(repeated.kit.door_ansi().bold(), whole.kit.door_ansi().bold());
      EXPECT_EQ(repeated.driver.sent(0), whole.driver.sent(0));
    }
  }
}

}  // namespace
}  // namespace folio
