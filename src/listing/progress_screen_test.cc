#include "listing/progress_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_test_support.h"
#include "console/local_console.h"
#include "door/door_kit.h"
#include "door/door_test_support.h"
#include "listing/title_screen.h"
#include "platform/console_devices/fake_console_device.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

using door_test::RowText;

// Whether `write` ended the run (a Ctrl-Break).
template <typename Write>
bool Throws(Write write) {
  try {
    write();
  } catch (const ProgramEnd&) {
    return true;
  }
  return false;
}

// The progress screen as the run shows it: title art and labels drawn, a caller connected.
class ProgressScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit_.link().FossilOpen(1);
    FreshScreen();
  }
  void FreshScreen() {
    console_.Clear();
    kit_.output().DoorGotoXY(1, 4);
    DrawTitleScreen(kit_.output());
    screen_.DrawProgressLabels();
    driver_.port(0).sent.clear();
  }

  uint8_t Ch(int x, int y) const { return console_.screen().at(x, y).ch; }
  uint8_t Attr(int x, int y) const { return console_.screen().at(x, y).attr; }
  const std::string& Sent() { return driver_.sent(0); }

  FakeConsoleDevice device_;
  LocalConsole console_{device_};
  door_test::RecordingFossilDriver driver_;
  DoorKit kit_{console_, driver_};
  ProgressScreen screen_{kit_};
};

// What each bar cell shows once drawn: its character and attribute, left to right.
struct ShownCell {
  uint8_t ch;
  uint8_t attr;
};
constexpr ShownCell kShownBar[kBarCells] = {
    {0xDB, 0x08}, {0xDB, 0x08},                                            // dark grey
    {0xB2, 0x48}, {0xB2, 0x48}, {0xB1, 0x48}, {0xB1, 0x48}, {0xB0, 0x48},  // dark grey
    {0xB0, 0x48},                                                          //   on red
    {0xDB, 0x04}, {0xDB, 0x04},                                            // red
    {0xB0, 0x4C}, {0xB0, 0x4C}, {0xB1, 0x4C}, {0xB1, 0x4C}, {0xB2, 0x4C},  // light red
    {0xB2, 0x4C},                                                          //   on red
    {0xDB, 0x0C}, {0xDB, 0x0C},                                            // light red
    {0xB1, 0x4E}, {0xB1, 0x4E}, {0xB2, 0x4E}, {0xB2, 0x4E}, {0xB2, 0x4E},  // yellow on red
    {0xDB, 0x0E}, {0xDB, 0x0E},  // yellow; the 25th has no colour of its own
    {0xDB, 0x0F}, {0xDB, 0x0F},  // white
};

TEST_F(ProgressScreenTest, BarAndPercentageAfterAnUpdate) {
  struct Case {
    int32_t done, total;
    int cells;
    const char* field;
  };
  const Case cases[] = {
      {1, 4, 6, " 25%"},
      {2, 4, 12, " 50%"},
      {3, 4, 19, " 75%"},
      {4, 4, 27, "100%"},
      {1, 3, 8, " 33%"},
      {2, 3, 17, " 66%"},
      {3, 3, 27, "100%"},
      {1, 200, 0, "  0%"},
      {3, 2, 27, "150%"},
      {30, 2, 27, "1500"},
      {200, 2, 27, "1000"},
      {1, 0, 27, "100%"},     // nothing counted by the pre-pass: the scan's areas are all there is
      {99, 100, 26, " 99%"},  // the last cell needs a full hundred
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
    FreshScreen();
    screen_.UpdateProgress(c.done, c.total);
    for (int k = 0; k < kBarCells; ++k) {
      const int x = 40 + k;
      if (k < c.cells) {
        EXPECT_EQ(Ch(x, 18), kShownBar[k].ch) << "cell " << k + 1;
        EXPECT_EQ(Attr(x, 18), kShownBar[k].attr) << "cell " << k + 1;
      } else {
        EXPECT_EQ(Ch(x, 18), ' ') << "cell " << k + 1 << " drawn too early";
      }
    }
    EXPECT_EQ(Ch(39, 18), 0xB3);
    EXPECT_EQ(Ch(67, 18), 0xB3);
    EXPECT_EQ(RowText(console_, 18, 68, 71), c.field);
    for (int x = 68; x <= 71; ++x) {
      if (Ch(x, 18) != ' ') {
        EXPECT_EQ(Attr(x, 18), 0x0F) << "column " << x;
      }
    }
    EXPECT_EQ(Ch(72, 18), ':') << "the field is cut to four columns";
    EXPECT_NE(Sent().find(std::string("\x1B[18;68H") + c.field + "\r\n"), std::string::npos);
    EXPECT_EQ(RowText(console_, 16, 32, 31 + static_cast<int>(std::to_string(c.done).size())),
              std::to_string(c.done));
  }
}

TEST_F(ProgressScreenTest, CellsOnceDrawnStayAsTheBarGrows) {
  screen_.UpdateProgress(1, 4);
  screen_.UpdateProgress(2, 4);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(Ch(40 + k, 18), kShownBar[k].ch) << "cell " << k + 1;
  EXPECT_EQ(Ch(52, 18), ' ');
  EXPECT_EQ(RowText(console_, 18, 68, 71), " 50%");
  EXPECT_EQ(RowText(console_, 16, 32, 33), "2 ");
  // The caller gets each drawn cell at its place, in its colour code's ANSI form.
  EXPECT_NE(Sent().find("\x1B[18;40H\x1B[0;30;1m\xDB\r\n"), std::string::npos);
  EXPECT_NE(Sent().find("\x1B[18;42H\x1B[0;1;30;41m\xB2\r\n"), std::string::npos);
}

TEST_F(ProgressScreenTest, LabelsAndTheirColours) {
  struct Label {
    int row;
    std::string text;  // from column 10
  };
  const Label labels[] = {
      {10, "Current Area \xFE "},        {12, "Total Files  \xFE "},
      {13, "Current File \xFE "},        {15, "Total DataBase(s)   \xFE "},
      {16, "Current DataBase(s) \xFE "},
  };
  for (const Label& l : labels) {
    EXPECT_EQ(RowText(console_, l.row, 9, 9 + static_cast<int>(l.text.size())), " " + l.text)
        << "row " << l.row;
    EXPECT_EQ(Attr(10, l.row), 0x0F) << "row " << l.row;
    EXPECT_EQ(Attr(11, l.row), 0x0D) << "row " << l.row;
    EXPECT_EQ(Attr(12, l.row), 0x05) << "row " << l.row;
    EXPECT_EQ(Attr(13, l.row), 0x09) << "row " << l.row;
    const int square = 9 + static_cast<int>(l.text.size()) - 1;
    EXPECT_EQ(Attr(square, l.row), 0x08) << "row " << l.row;
  }
  // "(s)": the brackets in blue, the s in light blue.
  EXPECT_EQ(Attr(24, 15), 0x01);
  EXPECT_EQ(Attr(25, 15), 0x09);
  EXPECT_EQ(Attr(26, 15), 0x01);
}

TEST_F(ProgressScreenTest, WaitingMessageThenAreaTotal) {
  screen_.ShowWaitingMessage();
  EXPECT_EQ(RowText(console_, 10, 26, 61), "Please wait... Gathering Information");
  screen_.ShowAreaTotal(12);
  EXPECT_EQ(RowText(console_, 15, 32, 34), "12 ");
  EXPECT_EQ(Attr(32, 15), 0x0F);
}

TEST_F(ProgressScreenTest, CurrentAreaReplacesTheFieldsOfTheAreaBefore) {
  screen_.ShowWaitingMessage();
  screen_.ShowCurrentArea(std::string(37, 'X'), 1000);
  screen_.ShowCurrentEntry(998, 1000);
  EXPECT_EQ(RowText(console_, 13, 26, 39), "998 of 999    ");

  // A title field with leading blanks, padded right to 37.
  const std::string field = std::string("   Games") + std::string(29, ' ');
  driver_.port(0).sent.clear();
  screen_.ShowCurrentArea(field, 1);
  EXPECT_EQ(RowText(console_, 10, 26, 77), "Games" + std::string(47, ' '));
  EXPECT_EQ(Attr(26, 10), 0x0F);
  EXPECT_EQ(RowText(console_, 12, 26, 39), "0" + std::string(13, ' '));
  EXPECT_EQ(RowText(console_, 13, 26, 39), std::string(14, ' '));
  // The leading blanks go, the trailing ones are sent.
  EXPECT_NE(Sent().find("\x1B[10;26H\x1B[0;1mGames" + std::string(29, ' ') + "\r\n"),
            std::string::npos);

  screen_.ShowCurrentEntry(0, 1);
  EXPECT_EQ(RowText(console_, 13, 26, 32), "0 of 0 ");
  EXPECT_EQ(Attr(26, 13), 0x0F);
  EXPECT_EQ(Attr(28, 13), 0x07);  // "of " in light grey
  EXPECT_EQ(Attr(31, 13), 0x0F);
}

TEST_F(ProgressScreenTest, EntryCounterCountsUpWithinAnArea) {
  screen_.ShowCurrentArea("Utilities" + std::string(28, ' '), 10);
  EXPECT_EQ(RowText(console_, 12, 26, 27), "9 ");
  for (int32_t i = 0; i < 10; ++i) screen_.ShowCurrentEntry(i, 10);
  EXPECT_EQ(RowText(console_, 13, 26, 32), "9 of 9 ");
}

TEST(CountingDigitsTest, ShowsEveryNumberWithItsBlankWhetherCountedUpOrNot) {
  // Each row is one sequence of calls on one object.
  const std::vector<std::vector<int32_t>> sequences = {
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
      {97, 98, 99, 100, 101},
      {999, 1000, 1001, 1000, 999},  // down again: written afresh
      {5, 5, 6, 0, 1},               // the same again; a new area
      {-2, -1, 0, 1},                // never counted up from a negative number
      {99999, 100000, 999999999, 1000000000, 1000000001},
      {2147483646, 2147483647, -2147483647 - 1, 0},
  };
  for (const auto& sequence : sequences) {
    CountingDigits digits;
    for (int32_t n : sequence) {
      EXPECT_EQ(digits.Show(n), std::to_string(n) + " ") << "after " << sequence.front();
    }
  }
  CountingDigits digits;
  for (int32_t n = 0; n <= 20000; ++n) {
    ASSERT_EQ(digits.Show(n), std::to_string(n) + " ");
  }
}

// The entry counter is written from pieces taken apart beforehand, and with no caller only
// its index while the rest of it is on the screen already; both sides must get exactly what
// the coded text "|W<n> |wof |W<m>" gives them, with a caller and without, at every publish
// and with the same Ctrl-Break tests, whatever else was written in between.
TEST(EntryCounterTest, IsTheCodedTextOnBothSidesAtEveryPublish) {
  struct Side {
    console_test::RecordingConsoleDevice device;
    LocalConsole console{device};
    door_test::RecordingFossilDriver driver;
    DoorKit kit{console, driver};
  };
  struct Step {
    int32_t index;
    int32_t count;
    const char* before = nullptr;  // written on both sides before the entry
    bool ctrl_break = false;       // a Ctrl-Break waits when the entry is written
  };
  const std::vector<Step> steps = {
      {0, 1},
      {7, 20},
      {8, 20},
      {9, 20},
      {10, 20},  // one more digit: the rest moves right
      {11, 20},
      {12, 20, "\x1B[13;33H|Gz"},  // a cell of the rest overwritten
      {13, 20},
      {14, 20, "\x1B[13;29H|Wo"},             // the same letter in another colour
      {15, 20, "\x1B[13;26H|W15 |wof |W19"},  // the same cells written by others
      {16, 20, "\x1B[25;1H\r"},               // the screen scrolled
      {17, 20},
      {18, 20, "\x1B["},  // the interpreter left inside a sequence
      {19, 20, "|R"},     // another colour
      {0, 5},             // a new area: the rest changes
      {1, 5},
      {98, 1000},
      {99, 1000},
      {100, 1000},
      {101, 1000},
      {123456, 1000000},
      {123457, 1000000},
      {5, 10},
      {6, 10, nullptr, true},
  };
  for (bool with_caller : {false, true}) {
    SCOPED_TRACE(with_caller ? "with a caller" : "local only");
    Side counter;
    Side text;
    ProgressScreen screen(counter.kit);
    for (Side* side : {&counter, &text}) {
      if (with_caller) side->kit.link().FossilOpen(1);
      side->kit.output().DoorGotoXY(80, 24);
      side->kit.output().DoorWrite("|Rz");  // another colour before
    }
    for (const Step& step : steps) {
      SCOPED_TRACE(std::to_string(step.index) + " of " + std::to_string(step.count));
      for (Side* side : {&counter, &text}) {
        if (step.before != nullptr) side->kit.output().DoorWrite(step.before);
        if (step.ctrl_break) side->device.InjectBreak();
        side->device.events.clear();
      }
      const bool counter_ended = Throws([&] { screen.ShowCurrentEntry(step.index, step.count); });
      const bool text_ended = Throws([&] {
        text.kit.output().DoorGotoXY(26, 13);
        text.kit.output().DoorWriteLn("|W" + std::to_string(step.index) + " |wof |W" +
                                      std::to_string(step.count - 1));
      });
      EXPECT_EQ(counter_ended, step.ctrl_break);
      EXPECT_EQ(text_ended, step.ctrl_break);
      EXPECT_FALSE(counter.device.events.empty());
      EXPECT_EQ(console_test::FirstDifference(counter.device.events, text.device.events), -1);
      EXPECT_EQ(counter.console.attr(), text.console.attr());
      EXPECT_EQ(counter.kit.door_ansi().bold(), text.kit.door_ansi().bold());
      EXPECT_EQ(counter.kit.door_ansi().reverse(), text.kit.door_ansi().reverse());
      EXPECT_EQ(counter.kit.door_ansi().InText(), text.kit.door_ansi().InText());
      EXPECT_EQ(counter.driver.sent(0), text.driver.sent(0));
      EXPECT_EQ(counter.driver.calls, text.driver.calls);
    }
  }
}

TEST_F(ProgressScreenTest, LocalKeyTestLeavesTheKeyWaiting) {
  EXPECT_FALSE(screen_.LocalKeyPressed());
  device_.PushKeys("x");
  EXPECT_TRUE(screen_.LocalKeyPressed());
  EXPECT_TRUE(screen_.LocalKeyPressed());
  EXPECT_EQ(device_.pending_keys(), 1u);
}

}  // namespace
}  // namespace folio
