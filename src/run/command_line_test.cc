/*
 * Covers the command line from single numbers up to whole parses, including those that end the
 * program. Runs go through EndCode, which yields the exit code, or nullopt when the parse returns
 * normally, so fatal and help endings can be checked in-process. After each run the tests look at
 * what is left behind: the run state, the local console's cells and cursor, the recorded delays
 * and the fake driver's traffic.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "run/run_test_support.h"

namespace folio {
namespace {

// The rows pair each limit with its neighbour: 2147483647 is kept and 2147483648 gives 0, while
// eight hexadecimal digits are kept and nine give 0. A trailing blank spoils a number although
// leading ones are skipped.
TEST(TextToNumberTest, Table) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"23", 23},
      {"  23", 23},
      {"+7", 7},
      {"-7", -7},
      {"$1F", 31},
      {"$1f", 31},
      {"$FFFFFFFF", -1},
      {"$7FFFFFFF", 2147483647},
      {"$100000000", 0},
      {"-$1F", -31},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 0},
      {"1234567890", 1234567890},
      {"", 0},
      {"-", 0},
      {"+", 0},
      {"$", 0},
      {"12a", 0},
      {"23 ", 0},
      {"X", 0},
      {"0", 0},
      {"007", 7},
      {"$G", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(SplitParametersTest, BlankSeparatedWordsAcrossArguments) {
  // The first entry is the program's name and is left out of the result. One argument may hold
  // several words, and an empty one adds none.
  const char* argv[] = {"folioscope", "/U:5  /P:2", "hello", "", " /M "};
  std::vector<std::string> expected = {"/U:5", "/P:2", "hello", "/M"};
  EXPECT_EQ(SplitParameters(5, argv), expected);
}

using door_test::RowText;
using run_test::EndCode;
using run_test::FakeKit;
using run_test::ShowsFatalWindow;

class ParseCommandLineTest : public ::testing::Test {
 protected:
  // Runs the parse on the fixture's own kit and state, so a test can prepare the kit first and
  // inspect both afterwards.
  std::optional<int> Parse(const std::vector<std::string>& parameters) {
    return EndCode([&] { ParseCommandLine(parameters, state_, fake_.kit); });
  }
  std::string Row(int y, int from, int to) const { return RowText(fake_.console, y, from, to); }

  FakeKit fake_;
  RunState state_;
};

// Expected user indexes are one below the number typed, so "/U:23" gives 22. A row without /U or
// /P expects the zeros a new RunState starts with.
TEST_F(ParseCommandLineTest, OptionsSetTheRunState) {
  struct Case {
    std::vector<std::string> parameters;
    int32_t user_index;
    int16_t channel_number;
    int32_t list_number;
  } cases[] = {
      {{"/U:23", "/P:1"}, 22, 1, 1},
      {{"/u:23", "/p:1"}, 22, 1, 1},
      {{"/U23"}, 2, 0, 0},  // the third character is skipped, whatever it is
      {{"/UX23"}, 22, 0, 0},
      {{"/U=23"}, 22, 0, 0},
      {{"/U"}, 0, 0, 0},
      {{"/U:"}, 0, 0, 0},
      {{"/U:0"}, 0, 0, 0},
      {{"/U:-7"}, 0, 0, 0},
      {{"/U:abc"}, 0, 0, 0},  // not a number: user 1
      {{"/U:$1F"}, 30, 0, 0},
      {{"/u:$1f"}, 30, 0, 0},
      {{"/U:12345678901"}, 1234567889, 0, 0},  // only ten digits are read
      {{"/U:-2147483648"}, 0, 0, 0},           // minus one would leave the 32-bit range
      {{"/U:$80000000"}, 0, 0, 0},
      {{"/U:2147483647"}, 2147483646, 0, 0},
      {{"/P:12"}, 0, 1, 1},
      {{"/P:A"}, 0, 0, 0},
      {{"/P:0"}, 0, 0, 0},
      {{"/P=9"}, 0, 9, 9},
      {{"/P:-"}, 0, 0, 0},
      {{"hello", "/P:2"}, 0, 2, 2},
      {{"hello"}, 0, 0, 0},  // a parameter, so no help screen
      {{"/U:3", "/U:7"}, 6, 0, 0},
      {{"/P:3", "/P:4"}, 0, 4, 4},
      {{"/MANYTHING", "/P:2"}, 0, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.parameters));
    // A new kit and state for every row, hiding nothing left by the row before; otherwise a row
    // expecting zeros could see an earlier row's numbers.
    FakeKit fake;
    RunState state;
    EXPECT_EQ(EndCode([&] { ParseCommandLine(c.parameters, state, fake.kit); }), std::nullopt);
    EXPECT_EQ(state.user_index, c.user_index);
    EXPECT_EQ(state.channel_number, c.channel_number);
    EXPECT_EQ(state.list_number, c.list_number);
    // /P only stores the number; parsing must not touch the port itself.
    EXPECT_EQ(fake.driver.port(0).initialise_calls, 0);
  }
}

// Options take effect as they are read, and the first bad one stops the parse: in the last row
// /U:7 and /P:3 stay, while /P:5 and /U:9 after "/X" are never applied. The exit code tells the
// two errors apart, 5 for a /P without a channel and 1 for an unknown option.
TEST_F(ParseCommandLineTest, BadOptionsEndInTheFatalWindow) {
  const std::string kP1 = "Error in Parameter /P - Please Select";
  const std::string kP2 = "A Channel Number that you use.. Example /P:1";
  const std::string kP3 = "Parameter Given was \xFA ";
  const std::string kInvalid = " Invalid Parameter \xFE ";
  struct Case {
    std::vector<std::string> parameters;
    int code;
    std::string line1, line2, line3;
    int32_t user_index;  // effects of the parameters before the bad one stay
    int16_t channel_number;
  } cases[] = {
      {{"/P"}, 5, kP1, kP2, kP3 + "/P", 0, 0},
      {{"/p:"}, 5, kP1, kP2, kP3 + "/P:", 0, 0},  // shown folded
      {{"/P:4", "/P"}, 5, kP1, kP2, kP3 + "/P", 0, 4},
      {{"/X"}, 1, kInvalid + "/X", "", "", 0, 0},
      {{"/xyz"}, 1, kInvalid + "/xyz", "", "", 0, 0},  // shown as typed
      {{"/"}, 1, kInvalid + "/", "", "", 0, 0},
      {{"/U:1", "/?"}, 1, kInvalid + "/?", "", "", 0, 0},
      {{"hello", "/x"}, 1, kInvalid + "/x", "", "", 0, 0},
      {{"/U:7", "/P:3", "/X", "/P:5", "/U:9"}, 1, kInvalid + "/X", "", "", 6, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.parameters));
    FakeKit fake;
    RunState state;
    EXPECT_EQ(EndCode([&] { ParseCommandLine(c.parameters, state, fake.kit); }), c.code);
    EXPECT_TRUE(ShowsFatalWindow(fake.console, c.line1, c.line2, c.line3, c.code))
        << fake.device.ScreenText();
    const std::vector<int>& delays = fake.device.delays();
    EXPECT_EQ(std::count(delays.begin(), delays.end(), 10), 20);  // 5 fading texts, 4 steps
    EXPECT_EQ(state.user_index, c.user_index);
    EXPECT_EQ(state.channel_number, c.channel_number);
    // Both fields come from the same digit, so one expected value serves for the two.
    EXPECT_EQ(state.list_number, c.channel_number);
  }
}

TEST_F(ParseCommandLineTest, MWritesOnTheLocalConsoleOnly) {
  // Opened first so that the empty sent(0) below means something: with the link closed, nothing
  // could have gone out anyway.
  fake_.kit.link().FossilOpen(1);
  EXPECT_EQ(Parse({"/M", "/P:2"}), std::nullopt);
  // The eight letters and 72 blanks make up the full 80 columns, so stray text after the word
  // would fail too.
  EXPECT_EQ(Row(1, 1, 80), "Shithead" + std::string(72, ' '));
  EXPECT_EQ(fake_.console.WhereX(), 1);
  EXPECT_EQ(fake_.console.WhereY(), 2);
  EXPECT_EQ(fake_.driver.sent(0), "");
  // /M does not end the parse; the option after it is still applied.
  EXPECT_EQ(state_.channel_number, 2);
}

TEST_F(ParseCommandLineTest, HelpScreenWithoutParametersOrWithQuestionMarkFirst) {
  // A leading "/?" wins over whatever follows, even "/X", which would otherwise end with code 1.
  const std::vector<std::string> calls[] = {{}, {"/?"}, {"/?", "/X"}, {"/?", "/U:5"}};
  for (const std::vector<std::string>& parameters : calls) {
    SCOPED_TRACE(testing::PrintToString(parameters));
    FakeKit fake;
    RunState state;
    EXPECT_EQ(EndCode([&] { ParseCommandLine(parameters, state, fake.kit); }), 0);
    const LocalConsole& c = fake.console;
    // RowText takes inclusive columns, hence the minus one: a text of 20 characters at column 31
    // is compared with columns 31 to 50.
    auto text_at = [&c](int x, int y, std::string_view text) {
      return RowText(c, y, x, x + static_cast<int>(text.size()) - 1) == text;
    };
    EXPECT_TRUE(text_at(30, 2, "\xFA\xFA Folioscope Creator \xFA\xFA"));
    EXPECT_TRUE(text_at(31, 3, "Release Version v1.1\xE1"));
    EXPECT_TRUE(text_at(25, 4, "No Parameters given \xFE Help Screen  "));
    EXPECT_TRUE(text_at(10, 21, "Folioscope Creator v1.1: By Brassmoth of The Nimbrook Crew"));
    EXPECT_TRUE(text_at(4, 8, " /U \xFE User Number \xFE Example /U:23 [User # 23]"));
    EXPECT_TRUE(
        text_at(4, 9, " /P \xFE Port Number \xFE Example /P:1 [Reads Info outta CHANNELS.CFG]"));
    // The row's text starts at column 4 with a blank, so column 5 is the slash, 8 the \xFE mark
    // and 10 the "U" of "User"; each has its own colour.
    EXPECT_EQ(c.screen().at(5, 8).attr, 0x0F);
    EXPECT_EQ(c.screen().at(8, 8).attr, 0x08);
    EXPECT_EQ(c.screen().at(10, 8).attr, 0x07);
    EXPECT_EQ(c.screen().at(31, 3).attr, 0x0F);  // faded in: white
    // "Release Version " takes 16 columns from 31, which puts the "v" of the version number at 47.
    EXPECT_EQ(c.screen().at(47, 3).attr, 0x07);  // after |w
    // The boxes end spanning the screen: top box rows 1-5, middle 7-19, bottom 20-23.
    for (int top : {1, 7, 20}) {
      SCOPED_TRACE(top);
      EXPECT_EQ(c.screen().at(1, top).ch, 0xDA);
      EXPECT_EQ(c.screen().at(79, top).ch, 0xBF);
      // The box's right edge is column 79; column 80 holds a block character that starts one row
      // below the top.
      EXPECT_EQ(c.screen().at(80, top + 1).ch, 0xDB);
    }
    // Columns 3 to 80 are 78 cells, the whole of the last row drawn.
    EXPECT_EQ(RowText(c, 23, 3, 80), std::string(78, '\xDF'));
    EXPECT_EQ(c.WhereX(), 1);
    EXPECT_EQ(c.WhereY(), 24);
    const std::vector<int>& delays = fake.device.delays();
    EXPECT_EQ(std::count(delays.begin(), delays.end(), 150), 12);
    EXPECT_EQ(std::count(delays.begin(), delays.end(), 250), 4);
    EXPECT_EQ(fake.driver.total_calls(), 0);  // the link is never opened
    EXPECT_EQ(fake.device.pending_keys(), 0u);
    // Holds even for the call with "/U:5", since the help screen ends the run before any option is
    // read.
    EXPECT_EQ(state.user_index, 0);
  }
}

}  // namespace
}  // namespace folio
