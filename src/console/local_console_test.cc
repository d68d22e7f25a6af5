/*
 * Exercises LocalConsole against a fake device that keeps the screen cells, the waiting keys, a
 * virtual clock and a record of beeps and delays. A test builds the device first and the console
 * on top of it, drives the console, then reads the outcome back from either one. Ctrl-Break and
 * termination requests are injected into the device and surface as a ProgramEnd exception from a
 * later console call, so those tests catch it and compare its code. Key waits run on the virtual
 * clock, so a wait of a minute costs no real time.
 */
#include "console/local_console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console_devices/fake_console_device.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

TEST(LocalConsoleTest, StartsWithAttributeUnderCursorBlinkCleared) {
  FakeConsoleDevice device;
  CellGrid cells;
  cells.fill(Cell{' ', 0x07});
  // Columns and rows count from 1 but the grid is flat and counts from 0, so (40, 12) is index 11
  // * 80 + 39 = 919.
  cells[(12 - 1) * kScreenColumns + (40 - 1)] = Cell{'#', 0x9E};
  device.SetInitialScreen(cells, 40, 12);
  LocalConsole console(device);
  // 0x9E is 1001 1110 in binary; clearing the top bit, blink, leaves 0x1E with both colours
  // unchanged.
  EXPECT_EQ(console.attr(), 0x1E);
  EXPECT_EQ(console.WhereX(), 40);
  EXPECT_EQ(console.WhereY(), 12);
  EXPECT_EQ(console.screen().at(40, 12).ch, '#');  // the starting picture is kept
}

struct ColourCase {
  const char* op;
  uint8_t before;
  int c;
  uint8_t after;
};

TEST(LocalConsoleTest, SetForegroundAndBackgroundTable) {
  // A foreground replaces the low four bits, keeps the background bits 0x70, and sets blink for 16
  // and up or clears it below. So 30 on 0x47 gives 0x0E + 0x40 + 0x80 = 0xCE, while 14 on 0xC7
  // drops blink to give 0x4E. A background uses just its low three bits and keeps blink and
  // foreground: 9 on 0x8E counts as 1 and gives 0x9E.
  const ColourCase cases[] = {
      {"fg", 0x47, 0, 0x40},   {"fg", 0x47, 15, 0x4F}, {"fg", 0xC7, 14, 0x4E},
      {"fg", 0x47, 16, 0xC0},  {"fg", 0x47, 30, 0xCE}, {"fg", 0x07, 31, 0x8F},
      {"fg", 0x07, 255, 0x8F}, {"bg", 0x8E, 1, 0x9E},  {"bg", 0x8E, 9, 0x9E},
      {"bg", 0x7E, 0, 0x0E},   {"bg", 0x0E, 7, 0x7E},  {"bg", 0x0E, 15, 0x7E},
  };
  for (const ColourCase& c : cases) {
    FakeConsoleDevice device;
    LocalConsole console(device);
    console.set_attr(c.before);
    if (std::string(c.op) == "fg") {
      console.SetForeground(c.c);
    } else {
      console.SetBackground(c.c);
    }
    // The attribute is widened to int because a stream prints a uint8_t as a character, which
    // would make the failure message unreadable.
    EXPECT_EQ(console.attr(), c.after) << c.op << " " << int{c.before} << " " << c.c;
  }
}

TEST(LocalConsoleTest, WriteDrawsInCurrentAttrAndReachesTheDevice) {
  FakeConsoleDevice device;
  LocalConsole console(device);
  console.GotoXY(3, 4);
  console.set_attr(0x1F);
  // The bell byte beeps without taking a cell, so three characters are drawn from column 3 and the
  // cursor ends at column 6.
  console.Write("Hi\x07!");
  EXPECT_EQ(device.TextAt(3, 4, 3), "Hi!");
  EXPECT_EQ(device.AttrAt(3, 4), 0x1F);
  // Column 6 is the first cell past the text, so it still has the starting attribute.
  EXPECT_EQ(device.AttrAt(6, 4), 0x07);
  EXPECT_EQ(device.beeps(), 1);
  EXPECT_EQ(device.cursor_x(), 6);
  EXPECT_EQ(device.cursor_y(), 4);
}

TEST(LocalConsoleTest, WriteLineEndsWithCrLf) {
  FakeConsoleDevice device;
  LocalConsole console(device);
  console.GotoXY(10, 2);
  console.WriteLine("abc");
  // This character shows where the line end left the cursor: column 1 of row 3, not below the end
  // of "abc".
  console.WriteChar('d');
  EXPECT_EQ(device.TrimmedRow(2), std::string(9, ' ') + "abc");
  EXPECT_EQ(device.TrimmedRow(3), "d");
  EXPECT_EQ(console.WhereX(), 2);
  EXPECT_EQ(console.WhereY(), 3);
}

TEST(LocalConsoleTest, WriteAtBottomRightScrollsAndGotoOffScreenIsIgnored) {
  FakeConsoleDevice device;
  LocalConsole console(device);
  console.Write("first row");
  console.GotoXY(80, 25);
  // Columns 0 and 81 lie just outside the valid range 1 to 80; the cursor must stay at (80, 25)
  // instead of being clamped or moved to row 5.
  console.GotoXY(0, 5);
  console.GotoXY(81, 5);
  EXPECT_EQ(console.WhereX(), 80);
  EXPECT_EQ(console.WhereY(), 25);
  console.set_attr(0x30);
  // Filling the last cell wraps at once: the screen scrolls, the x moves up to row 24, "first row"
  // leaves the top, and the new bottom row is blank in 0x30.
  console.Write("x");
  EXPECT_EQ(device.TrimmedRow(1), "");
  EXPECT_EQ(device.CharAt(80, 24), 'x');
  EXPECT_EQ(device.AttrAt(1, 25), 0x30);
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 25);
}

TEST(LocalConsoleTest, ClearAndClearEolUseCurrentAttr) {
  FakeConsoleDevice device;
  LocalConsole console(device);
  console.Write("0123456789");
  console.set_attr(0x4E);
  console.GotoXY(5, 1);
  // Clearing includes the cursor's own cell, so columns 1 to 4 keep "0123" and column 5 already
  // has the new attribute.
  console.ClearEol();
  EXPECT_EQ(device.TrimmedRow(1), "0123");
  EXPECT_EQ(device.AttrAt(5, 1), 0x4E);
  EXPECT_EQ(device.cursor_x(), 5);
  console.GotoXY(9, 9);
  console.Clear();
  EXPECT_EQ(device.AttrAt(1, 1), 0x4E);
  EXPECT_EQ(device.AttrAt(80, 25), 0x4E);
  EXPECT_EQ(device.cursor_x(), 1);
  EXPECT_EQ(device.cursor_y(), 1);
}

TEST(LocalConsoleTest, ExtendedKeysArriveAsZeroThenScanCode) {
  FakeConsoleDevice device;
  LocalConsole console(device);
  device.PushExtendedKey(72);
  device.PushKey('y');
  EXPECT_TRUE(console.KeyPressed());
  // The extended key takes two reads, so it needs three reads to empty a queue of two pushed keys.
  EXPECT_EQ(console.ReadKey(), 0);
  EXPECT_TRUE(console.KeyPressed());  // the scan code still waits
  EXPECT_EQ(console.ReadKey(), 72);
  EXPECT_EQ(console.ReadKey(), 'y');
  EXPECT_FALSE(console.KeyPressed());
}

TEST(LocalConsoleTest, ReadKeyWaitsThroughIdlePolls) {
  FakeConsoleDevice device;
  LocalConsole console(device);
  // The key becomes available only at 1000 ms. The clock has to get there through the idle polls
  // of ReadKey, since the total of Delay calls is expected to stay 0.
  device.PushKeysAt(1000, "k");
  EXPECT_EQ(console.ReadKey(), 'k');
  EXPECT_GE(device.now_ms(), 1000);
  EXPECT_EQ(device.total_delay_ms(), 0);
}

TEST(LocalConsoleTest, ReadKeyWithoutAnyKeyFailsTheTestInsteadOfHanging) {
  FakeConsoleDevice device;
  // With no key queued, the device throws OutOfKeys once the idle polls reach their limit, which
  // turns an endless wait into a failure.
  device.set_idle_poll_limit(50);
  LocalConsole console(device);
  EXPECT_THROW(console.ReadKey(), FakeConsoleDevice::OutOfKeys);
}

// A keyboard that is gone (redirected keys used up, a watcher who hung up) still gives
// the keys typed before; after them a key wait takes Enter instead of waiting for ever.
TEST(LocalConsoleTest, ReadKeyWithTheKeyboardGoneGivesTheKeysLeftThenEnter) {
  FakeConsoleDevice device;
  // The limit guards this test too: a ReadKey that went on polling after the last key would throw
  // instead of returning Enter.
  device.set_idle_poll_limit(50);
  LocalConsole console(device);
  device.PushKeys("z");
  device.SetKeyboardGone();
  EXPECT_FALSE(console.KeyboardGone());
  EXPECT_EQ(console.ReadKey(), 'z');
  EXPECT_TRUE(console.KeyboardGone());
  EXPECT_EQ(console.ReadKey(), '\r');
  EXPECT_EQ(console.ReadKey(), '\r');
}

TEST(LocalConsoleTest, DelayPassesVirtualTime) {
  FakeConsoleDevice device;
  LocalConsole console(device);
  console.Delay(30);
  // Zero and negative delays must not reach the device at all; the recorded list would otherwise
  // hold more than 30 and 15.
  console.Delay(0);
  console.Delay(-5);
  console.Delay(15);
  EXPECT_EQ(device.delays(), (std::vector<int>{30, 15}));
  EXPECT_EQ(device.total_delay_ms(), 45);
}

TEST(LocalConsoleTest, HideCursorReachesTheDevice) {
  FakeConsoleDevice device;
  LocalConsole console(device);
  EXPECT_FALSE(device.cursor_hidden());
  console.HideCursor();
  EXPECT_TRUE(device.cursor_hidden());
}

TEST(LocalConsoleTest, CellsSurviveTheConsole) {
  FakeConsoleDevice device;
  {
    // The inner scope destroys the console before the row is checked, so the text must already be
    // on the device and survive the destructor.
    LocalConsole console(device);
    console.Write("kept");
  }
  EXPECT_EQ(device.TrimmedRow(1), "kept");
}

// Ctrl-Break is acted on at the next write, key test or key read.
class LocalConsoleBreakTest : public testing::TestWithParam<std::string> {};

TEST_P(LocalConsoleBreakTest, DiscardsKeysWritesCaretCAndEnds255) {
  FakeConsoleDevice device;
  LocalConsole console(device);
  console.Write("before");
  device.PushKeys("abc");
  device.InjectBreak();
  console.GotoXY(20, 9);  // moving the cursor is no write
  // Puts the cursor back just after "before", so that ClearEol leaves the word alone and the ^C
  // lands right behind it.
  console.GotoXY(7, 1);
  console.ClearEol();  // nor is clearing
  console.Delay(10);   // nor a delay
  // A value no expected end has, so an operation that returns without throwing fails the check for
  // 255.
  int code = -1;
  try {
    const std::string& op = GetParam();
    if (op == "Write") console.Write("after");
    if (op == "WriteChar") console.WriteChar('!');
    if (op == "WriteLine") console.WriteLine("after");
    if (op == "KeyPressed") console.KeyPressed();
    if (op == "ReadKey") console.ReadKey();
  } catch (const ProgramEnd& end) {
    code = end.code();
    EXPECT_TRUE(end.run_hooks());
  }
  EXPECT_EQ(code, 255);
  EXPECT_EQ(device.pending_keys(), 0u);
  // The interrupted operation adds nothing of its own: "after" or '!' would show up here. The
  // cursor then stands at the start of the next row.
  EXPECT_EQ(device.TrimmedRow(1), "before^C");
  EXPECT_EQ(device.cursor_x(), 1);
  EXPECT_EQ(device.cursor_y(), 2);
}

INSTANTIATE_TEST_SUITE_P(Ops, LocalConsoleBreakTest,
                         testing::Values("Write", "WriteChar", "WriteLine", "KeyPressed",
                                         "ReadKey"));

TEST(LocalConsoleTest, BreakWhileWaitingForAKeyEndsTheWait) {
  FakeConsoleDevice device;
  LocalConsole console(device);
  device.InjectBreakAfterPolls(3);
  // The key is due long after the break, so a clock still below 60000 shows that the break ended
  // the wait and not the key.
  device.PushKeysAt(60000, "late");
  EXPECT_THROW(
      {
        try {
          console.ReadKey();
        } catch (const ProgramEnd& end) {
          EXPECT_EQ(end.code(), 255);
          // Rethrown so that EXPECT_THROW still sees the exception after its code has been checked
          // here.
          throw;
        }
      },
      ProgramEnd);
  EXPECT_LT(device.now_ms(), 60000);
  EXPECT_EQ(device.TrimmedRow(1), "^C");
}

// A request to end by signal (SIGTERM 15, SIGHUP 1) is acted on where a Ctrl-Break is, but
// writes nothing and beats a Ctrl-Break that came with it.
struct TerminationCase {
  const char* op;
  int sig;
  int code;
};

class LocalConsoleTerminationTest : public testing::TestWithParam<TerminationCase> {};

TEST_P(LocalConsoleTerminationTest, EndsWith128PlusTheSignalWritingNothing) {
  const TerminationCase& c = GetParam();
  FakeConsoleDevice device;
  LocalConsole console(device);
  console.Write("before");
  // Both requests are pending at once; a Ctrl-Break that won would give code 255 and leave ^C on
  // row 1.
  device.InjectBreak();
  device.InjectTermination(c.sig);
  console.GotoXY(7, 1);
  console.Delay(10);
  int code = -1;
  try {
    const std::string op = c.op;
    if (op == "Write") console.Write("after");
    if (op == "WriteLine") console.WriteLine("after");
    if (op == "KeyPressed") console.KeyPressed();
    if (op == "ReadKey") console.ReadKey();
  } catch (const ProgramEnd& end) {
    code = end.code();
    EXPECT_TRUE(end.run_hooks());
  }
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(device.TrimmedRow(1), "before");
  EXPECT_EQ(device.TakeTermination(), 0);  // taken once
}

// The expected codes are 128 plus the signal: 128 + 15 = 143 and 128 + 1 = 129.
INSTANTIATE_TEST_SUITE_P(Ops, LocalConsoleTerminationTest,
                         testing::Values(TerminationCase{"Write", 15, 143},
                                         TerminationCase{"WriteLine", 1, 129},
                                         TerminationCase{"KeyPressed", 15, 143},
                                         TerminationCase{"ReadKey", 1, 129}));

TEST(LocalConsoleTest, TerminationWhileWaitingForAKeyEndsTheWait) {
  FakeConsoleDevice device;
  LocalConsole console(device);
  // The signal arrives after four polls, when ReadKey is already waiting, unlike the cases above
  // where it is pending before the call.
  device.InjectTerminationAfterPolls(4, 15);
  device.PushKeysAt(60000, "late");
  int code = -1;
  try {
    console.ReadKey();
  } catch (const ProgramEnd& end) {
    code = end.code();
  }
  EXPECT_EQ(code, 143);
  EXPECT_LT(device.now_ms(), 60000);
}

}  // namespace
}  // namespace folio
