/*
 * Checks that bytes fed to the interpreter leave the right text, cursor, attribute and flags on a
 * fake local console. The fixture's tests feed one interpreter and read the result back from the
 * console, while the recording driver shows what went out to the caller. A table holds the single
 * cases, and smaller tests cover state that lasts between sequences, the position report and the
 * hooks. The last group runs the byte-by-byte path and the whole-sequence shortcuts on separate
 * consoles and demands the same end state, so a change to one path must be matched in the other.
 */
#include "door/ansi_interpreter.h"

#include <gtest/gtest.h>

#include <string>

#include "console/local_console.h"
#include "door/door_output.h"
#include "door/door_test_support.h"
#include "door/link.h"
#include "platform/console_devices/fake_console_device.h"

namespace folio {
namespace {

using door_test::RecordingFossilDriver;
using door_test::RowText;

// Members are built in the order they stand in, and link_ and ansi_ refer to members above them,
// so the order must stay. The link starts closed; a test that wants a report sent opens it itself.
class AnsiInterpreterTest : public ::testing::Test {
 protected:
  // Row y holds 79 copies of the y-th letter ('x' on row 24) in columns 1-79, so a clear
  // shows as blanks and a scroll as shifted letters.
  void Prefill() {
    for (int y = 1; y <= 25; ++y) {
      console_.GotoXY(1, y);
      // Column 80 stays blank, so the fill never writes the last cell of row 25, and an untouched
      // row reads as 79 letters and a blank.
      console_.Write(std::string(79, static_cast<char>('a' + y - 1)));
    }
  }
  void Feed(std::string_view bytes) {
    for (char c : bytes) ansi_.AnsiFeed(static_cast<uint8_t>(c));
  }

  FakeConsoleDevice device_;
  LocalConsole console_{device_};
  RecordingFossilDriver driver_;
  Link link_{driver_, console_};
  AnsiInterpreter ansi_{console_, &link_};
};

// One table row: the state before, the bytes, the state after. Two of the less plain results:
// reverse on 0x1E swaps the halves to 0xE1 and drops the blink bit, giving 0x61; a parameter keeps
// its first five digits, so 0000012 is read as 00000, and a column of 0 is raised to 1.
struct FeedCase {
  const char* name;
  int x, y;      // cursor before
  uint8_t attr;  // attribute before
  bool prefill;  // screen filled with letters first
  // A sequence that fails is shown as text without its ESC, up to ten held characters. With six
  // parameters the hold is full at [1;2;3;4;5, the next semicolon breaks the sequence and is lost,
  // and 6m follows as plain text, so the cursor ends at column 13.
  std::string in;
  uint8_t want_attr;
  int want_x, want_y;
  int row;           // row to check, 0 for none
  std::string want;  // columns 1.. of that row
};

// clang-format off
const FeedCase kFeedCases[] = {
  {"plain text", 1, 1, 0x07, false, "Hi", 0x07, 3, 1, 1, "Hi "},
  {"sgr bold yellow on blue", 1, 1, 0x07, false, "\x1B[0;1;33;44m", 0x1E, 1, 1, 0, ""},
  {"bold persists", 1, 1, 0x07, false, "\x1B[0;1;33;44m\x1B[32m", 0x1A, 1, 1, 0, ""},
  {"empty sgr counts as 1", 1, 1, 0x07, false, "\x1B[m", 0x0F, 1, 1, 0, ""},
  {"sgr 0 clears bold", 1, 1, 0x07, false, "\x1B[m\x1B[0m\x1B[31m", 0x04, 1, 1, 0, ""},
  {"reverse swaps, clears blink", 1, 1, 0x1E, false, "\x1B[7m", 0x61, 1, 1, 0, ""},
  {"reverse then colour", 1, 1, 0x07, false, "\x1B[0;7m\x1B[34m", 0x10, 1, 1, 0, ""},
  {"reverse off", 1, 1, 0x07, false, "\x1B[7m\x1B[27m", 0x07, 1, 1, 0, ""},
  {"blink", 1, 1, 0x07, false, "\x1B[5m", 0x87, 1, 1, 0, ""},
  {"background clears blink", 1, 1, 0x87, false, "\x1B[44m", 0x17, 1, 1, 0, ""},
  {"hidden", 1, 1, 0x1E, false, "\x1B[8m", 0x00, 1, 1, 0, ""},
  {"unknown sgr value", 1, 1, 0x1E, false, "\x1B[99m", 0x1E, 1, 1, 0, ""},
  {"J clears screen", 9, 9, 0x07, true, "\x1B[J", 0x07, 1, 1, 9, std::string(80, ' ')},
  {"0J clears to end", 5, 3, 0x07, true, "\x1B[0J", 0x07, 5, 3, 3, "cccc" + std::string(76, ' ')},
  {"0J keeps rows above", 5, 3, 0x07, true, "\x1B[0J", 0x07, 5, 3, 2, std::string(79, 'b') + " "},
  {"0J clears rows below", 5, 3, 0x07, true, "\x1B[0J", 0x07, 5, 3, 25, std::string(80, ' ')},
  {"1J clears to cursor", 5, 3, 0x07, true, "\x1B[1J", 0x07, 5, 3, 3, "     " + std::string(74, 'c')},
  {"1J clears rows above", 5, 3, 0x07, true, "\x1B[1J", 0x07, 5, 3, 1, std::string(80, ' ')},
  {"1J at column 80 of row 25", 80, 25, 0x07, true, "\x1B[1J", 0x07, 80, 25, 25, std::string(80, ' ')},
  {"3J does nothing", 5, 3, 0x07, true, "\x1B[3J", 0x07, 5, 3, 1, std::string(79, 'a')},
  {"K clears to end of line", 5, 3, 0x07, true, "\x1B[K", 0x07, 5, 3, 3, "cccc" + std::string(76, ' ')},
  {"K keeps next line", 5, 3, 0x07, true, "\x1B[K", 0x07, 5, 3, 4, std::string(79, 'd')},
  {"1K clears from column 1", 5, 3, 0x07, true, "\x1B[1K", 0x07, 5, 3, 3, "     " + std::string(74, 'c')},
  {"2K clears line", 5, 3, 0x07, true, "\x1B[2K", 0x07, 5, 3, 3, std::string(80, ' ')},
  {"1K at (80,25) does not scroll", 80, 25, 0x07, true, "\x1B[1K", 0x07, 80, 25, 24, std::string(79, 'x')},
  {"5A on row 3 stops at row 1", 7, 3, 0x07, false, "\x1B[5A", 0x07, 7, 1, 0, ""},
  {"A without count", 7, 3, 0x07, false, "\x1B[A", 0x07, 7, 2, 0, ""},
  {"0A moves one", 7, 3, 0x07, false, "\x1B[0A", 0x07, 7, 2, 0, ""},
  {"5B on row 24 stays", 7, 24, 0x07, false, "\x1B[5B", 0x07, 7, 24, 0, ""},
  {"B moves down", 7, 3, 0x07, false, "\x1B[2B", 0x07, 7, 5, 0, ""},
  {"C forward", 7, 3, 0x07, false, "\x1B[10C", 0x07, 17, 3, 0, ""},
  {"C past edge stays", 75, 3, 0x07, false, "\x1B[10C", 0x07, 75, 3, 0, ""},
  {"255D to column 1", 40, 3, 0x07, false, "\x1B[255D", 0x07, 1, 3, 0, ""},
  {"H row;col", 1, 1, 0x07, false, "\x1B[10;20H", 0x07, 20, 10, 0, ""},
  {"H defaults home", 30, 12, 0x07, false, "\x1B[H", 0x07, 1, 1, 0, ""},
  {"f like H", 1, 1, 0x07, false, "\x1B[4;9f", 0x07, 9, 4, 0, ""},
  {"H off screen ignored", 30, 12, 0x07, false, "\x1B[26;1H", 0x07, 30, 12, 0, ""},
  {"H zero raised to 1", 30, 12, 0x07, false, "\x1B[0;0H", 0x07, 1, 1, 0, ""},
  {"save and restore", 5, 6, 0x07, false, "\x1B[s\x1B[20;30H\x1B[u", 0x07, 5, 6, 0, ""},
  {"mode sequences ignored", 5, 6, 0x07, false, "\x1B[?7h\x1B[=5l", 0x07, 5, 6, 6, std::string(80, ' ')},
  {"ESC ( A prints both", 1, 1, 0x07, false, "\x1B(A", 0x07, 3, 1, 1, "(A "},
  {"double semicolon flushes", 1, 1, 0x07, false, "\x1B[1;;m", 0x07, 6, 1, 1, "[1;;m "},
  {"six parameters flush ten held", 1, 1, 0x07, false, "\x1B[1;2;3;4;5;6m", 0x07, 13, 1, 1, "[1;2;3;4;56m "},
  {"five digits kept", 1, 1, 0x07, false, "\x1B[2;0000012H", 0x07, 1, 2, 0, ""},
  {"long count keeps five digits", 1, 1, 0x07, false, "\x1B[0000012C", 0x07, 2, 1, 0, ""},
  {"unknown final printed", 1, 1, 0x07, false, "\x1B[5z", 0x07, 4, 1, 1, "[5z "},
  {"long unknown prints ten", 1, 1, 0x07, false, "\x1B[1;2;3;4;55z", 0x07, 11, 1, 1, "[1;2;3;4;5 "},
  {"6n with link closed", 4, 2, 0x07, false, "\x1B[6n", 0x07, 4, 2, 2, std::string(80, ' ')},
};
// clang-format on

TEST_F(AnsiInterpreterTest, FeedTable) {
  for (const FeedCase& c : kFeedCases) {
    SCOPED_TRACE(c.name);
    console_.set_attr(0x07);
    console_.Clear();
    ansi_.AnsiFeed('\x1B');  // a fresh interpreter state and flags for every row
    Feed("[0m");
    if (c.prefill) Prefill();
    console_.GotoXY(c.x, c.y);
    // Set on the console directly, so the interpreter's bold flag stays off even for 0x1E; the
    // bright bit and the flag are separate state.
    console_.set_attr(c.attr);
    Feed(c.in);
    EXPECT_EQ(console_.attr(), c.want_attr);
    EXPECT_EQ(console_.WhereX(), c.want_x);
    EXPECT_EQ(console_.WhereY(), c.want_y);
    if (c.row != 0) {
      // The length of want decides how many columns are compared; a blank at its end shows that
      // nothing more was written there.
      EXPECT_EQ(RowText(console_, c.row, 1, static_cast<int>(c.want.size())), c.want);
    }
  }
}

TEST_F(AnsiInterpreterTest, BoldFlagFollowsSgr) {
  Feed("\x1B[m");
  EXPECT_TRUE(ansi_.bold());
  Feed("\x1B[0m");
  EXPECT_FALSE(ansi_.bold());
}

TEST_F(AnsiInterpreterTest, SequenceMaySpanFeedsAndResetKeepsFlags) {
  Feed("\x1B[1");
  Feed(";3");
  Feed("1mX");
  // The three pieces make 1;31, bold red: 4 plus the bright bit 8 is 0x0C.
  EXPECT_EQ(console_.screen().at(1, 1).attr, 0x0C);
  Feed("\x1B[");
  ansi_.AnsiReset();  // drops the half sequence but not the bold flag
  Feed("Y\x1B[34m");
  EXPECT_EQ(RowText(console_, 1, 1, 3), "XY ");
  // Blue is 1, and the bold flag that survived the reset adds 8. Had the reset cleared it, this
  // would be 0x01.
  EXPECT_EQ(console_.attr(), 0x09);
}

TEST_F(AnsiInterpreterTest, ClearsUseCurrentAttribute) {
  Prefill();
  console_.GotoXY(3, 2);
  // The new background goes into the cells that the clear blanks, 0x07 becoming 0x17, while column
  // 2, left of the cursor, keeps the fill's colour.
  Feed("\x1B[44m\x1B[K");
  EXPECT_EQ(console_.screen().at(3, 2).attr, 0x17);
  EXPECT_EQ(console_.screen().at(2, 2).attr, 0x07);
}

TEST_F(AnsiInterpreterTest, CursorReportGoesToTheCaller) {
  link_.FossilOpen(1);
  console_.GotoXY(12, 7);
  // The answer names the row before the column. The second request, 5n, gets no reply and leaves
  // no text.
  Feed("\x1B[6n\x1B[5n");
  EXPECT_EQ(driver_.sent(0), "\x1B[7;12R");
  EXPECT_EQ(RowText(console_, 7, 12, 14), "   ");
}

TEST_F(AnsiInterpreterTest, WithoutALinkTheReportGoesToNoOne) {
  // The fixture's link is opened on purpose: with it closed, silence would prove nothing.
  link_.FossilOpen(1);
  AnsiInterpreter local(console_, /*link=*/nullptr);
  console_.GotoXY(12, 7);
  for (char c : std::string_view("\x1B[6nq")) local.AnsiFeed(static_cast<uint8_t>(c));
  EXPECT_EQ(driver_.sent(0), "");
  EXPECT_EQ(RowText(console_, 7, 12, 13), "q ");
}

TEST_F(AnsiInterpreterTest, FormFeedAndBellGoToHooks) {
  // The string is split after the control bytes because a hex escape runs on over hex digits: the
  // b would become part of the form feed's escape.
  Feed(
      "a\x0C"
      "b\x07"
      "c");  // unset hooks: nothing written, no beep
  EXPECT_EQ(RowText(console_, 1, 1, 4), "abc ");
  EXPECT_EQ(device_.beeps(), 0);

  int form_feeds = 0, bells = 0;
  ansi_.set_form_feed_hook([&] { ++form_feeds; });
  ansi_.set_bell_hook([&] { ++bells; });
  Feed("\x0C\x07\x1B[\x07");  // the last bell is the final byte of an unknown sequence
  EXPECT_EQ(form_feeds, 1);
  EXPECT_EQ(bells, 2);
  // The failed sequence shows its [ as text, while its bell goes to the hook instead of the
  // screen.
  EXPECT_EQ(RowText(console_, 1, 1, 5), "abc[ ");
}

// One console with its interpreter, to run the same steps two ways side by side.
struct Side {
  FakeConsoleDevice device;
  LocalConsole console{device};
  RecordingFossilDriver driver;
  Link link{driver, console};
  AnsiInterpreter ansi{console, &link};
  void Feed(std::string_view bytes) {
    for (char c : bytes) ansi.AnsiFeed(static_cast<uint8_t>(c));
  }
};

// Every attribute is tried after four different states, 4 x 256 pairs, because the shortcut must
// forget earlier bold and reverse just as the leading reset does.
TEST(AnsiInterpreterWholeSequenceTest, ColourSequenceTakenWholeDoesWhatItsBytesDo) {
  // Before: the reset state, reverse on, bold on, everything at once.
  const std::string_view befores[] = {"", "\x1B[7m", "\x1B[1m", "\x1B[0;7;1;5m"};
  for (std::string_view before : befores) {
    for (int attr = 0; attr < 256; ++attr) {
      SCOPED_TRACE(testing::Message() << "after " << before.size() << " bytes, attr " << attr);
      Side fed;
      Side whole;
      for (Side* side : {&fed, &whole}) {
        side->console.set_attr(0x4E);
        side->Feed(before);
        side->console.set_attr(static_cast<uint8_t>(attr));  // as the output engine does
      }
      fed.Feed(MakeSgrSequence(static_cast<uint8_t>(attr)).view());
      ASSERT_TRUE(whole.ansi.ShowColorSequence(static_cast<uint8_t>(attr)));
      // What follows must act the same too: the flags are part of the state.
      for (Side* side : {&fed, &whole}) side->Feed("x\x1B[32my\x1B[44mz");
      EXPECT_EQ(whole.console.attr(), fed.console.attr());
      EXPECT_EQ(whole.ansi.bold(), fed.ansi.bold());
      EXPECT_EQ(whole.ansi.reverse(), fed.ansi.reverse());
      // The three letters were written before, between and after two more colour changes, so their
      // cells show a wrong flag that the final attribute might hide: with bold left on, a green y
      // would come out bright.
      for (int x = 1; x <= 3; ++x) {
        EXPECT_EQ(whole.console.screen().at(x, 1), fed.console.screen().at(x, 1));
      }
    }
  }
}

TEST(AnsiInterpreterWholeSequenceTest, CursorSequenceTakenWholeDoesWhatItsBytesDo) {
  // The values cover 0, raised to 1; 81 and 26, one past the edges, where the move is ignored; and
  // 32767, the largest the shortcut takes and still five digits.
  const int positions[][2] = {{0, 0},   {1, 1}, {26, 13}, {80, 25},   {81, 10},
                              {10, 26}, {0, 7}, {7, 0},   {32767, 1}, {1, 32767}};
  for (const auto& [x, y] : positions) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    Side fed;
    Side whole;
    // A start away from the corner tells an ignored move from one that ends at column 1, row 1.
    for (Side* side : {&fed, &whole}) side->console.GotoXY(40, 12);
    fed.Feed("\x1B[" + std::to_string(y) + ";" + std::to_string(x) + "H");
    ASSERT_TRUE(whole.ansi.ShowCursorSequence(x, y));
    EXPECT_EQ(whole.console.WhereX(), fed.console.WhereX());
    EXPECT_EQ(whole.console.WhereY(), fed.console.WhereY());
  }
}

TEST(AnsiInterpreterWholeSequenceTest, InsideASequenceNothingIsTakenWhole) {
  Side side;
  side.Feed("\x1B[3");
  EXPECT_FALSE(side.ansi.ShowColorSequence(0x0F));
  EXPECT_FALSE(side.ansi.ShowCursorSequence(5, 5));
  EXPECT_EQ(side.console.attr(), 0x07);
  side.Feed("1mX");  // the sequence begun goes on undisturbed
  EXPECT_EQ(side.console.screen().at(1, 1), (Cell{'X', 0x04}));
  // The m has ended the sequence, so the refusal here comes from the negative x alone.
  EXPECT_FALSE(side.ansi.ShowCursorSequence(-1, 5));
  // A run of text inside a sequence is fed byte by byte: here it ends it and shows the rest.
  side.Feed("\x1B[");
  side.ansi.AnsiFeedText("2Cab");
  // After the X the cursor is at column 2; 2C takes it to 4, and ab lands in columns 4 and 5.
  EXPECT_EQ(RowText(side.console, 1, 1, 6), "X  ab ");
}

}  // namespace
}  // namespace folio
