/*
 * Table tests for the command line, from single numbers through word splitting to the whole parse.
 * The parse tests pass ready-made parameter lists to ParseCommandLine, so they do not depend on
 * SplitParameters. Valid options, the stop at a bad option, the /M count and the help request each
 * have a test of their own, because each leaves a different set of CommandLine fields to check.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace folio {
namespace {

// The rows sit on the edges of the accepted forms. "$100000000" has nine hexadecimal digits and is
// refused, while "$FFFFFFFF" has eight and fills the 32 bits. 2147483648 is refused, but the same
// digits with a minus sign are the lowest valid value. A trailing blank spoils a number although
// leading blanks do not.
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
  // The text is quoted in the failure message so that blanks and the empty string can be told
  // apart.
  for (const Case& c : cases) EXPECT_EQ(TextToNumber(c.text), c.value) << '"' << c.text << '"';
}

// The program name is skipped, one argument can give two words, and an empty argument gives none.
TEST(SplitParametersTest, BlankSeparatedWordsAcrossArguments) {
  const char* argv[] = {"folioscope", "/U:5  /P:2", "hello", "", " /M "};
  std::vector<std::string> expected = {"/U:5", "/P:2", "hello", "/M"};
  EXPECT_EQ(SplitParameters(5, argv), expected);
}

// Every row must parse without a failure, even where the number is unreadable. "/U23" reads from
// the fourth character, so only the 3 counts and the index is 2. A repeated option overwrites the
// earlier one: "/U:3" then "/U:7" leaves 6.
TEST(ParseCommandLineTest, OptionsSetTheRunState) {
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
    const CommandLine line = ParseCommandLine(c.parameters);
    EXPECT_FALSE(line.help);
    EXPECT_EQ(line.failure, std::nullopt);
    EXPECT_EQ(line.user_index, c.user_index);
    EXPECT_EQ(line.channel_number, c.channel_number);
    EXPECT_EQ(line.list_number, c.list_number);
  }
}

// In the longest row "/U:7" and "/P:3" take effect, "/X" stops the parse, and "/P:5" and "/U:9"
// are not read, leaving index 6 and channel 3.
TEST(ParseCommandLineTest, TheFirstBadOptionStopsTheParse) {
  struct Case {
    std::vector<std::string> parameters;
    RunFailure failure;
    std::string shown;   // the option as its window names it
    int32_t user_index;  // effects of the parameters before the bad one stay
    int16_t channel_number;
    int m_options;
  } cases[] = {
      {{"/P"}, RunFailure::kBadChannelOption, "/P", 0, 0, 0},
      {{"/p:"}, RunFailure::kBadChannelOption, "/P:", 0, 0, 0},  // shown folded
      {{"/P:4", "/P"}, RunFailure::kBadChannelOption, "/P", 0, 4, 0},
      {{"/X"}, RunFailure::kUnknownOption, "/X", 0, 0, 0},
      {{"/xyz"}, RunFailure::kUnknownOption, "/xyz", 0, 0, 0},  // shown as typed
      {{"/"}, RunFailure::kUnknownOption, "/", 0, 0, 0},
      {{"/U:1", "/?"}, RunFailure::kUnknownOption, "/?", 0, 0, 0},
      {{"hello", "/x"}, RunFailure::kUnknownOption, "/x", 0, 0, 0},
      {{"/U:7", "/P:3", "/X", "/P:5", "/U:9"}, RunFailure::kUnknownOption, "/X", 6, 3, 0},
      {{"/M", "/X", "/M"}, RunFailure::kUnknownOption, "/X", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.parameters));
    const CommandLine line = ParseCommandLine(c.parameters);
    EXPECT_FALSE(line.help);
    EXPECT_EQ(line.failure, c.failure);
    EXPECT_EQ(line.failed_option, c.shown);
    EXPECT_EQ(line.user_index, c.user_index);
    EXPECT_EQ(line.channel_number, c.channel_number);
    // Compared with the channel column because /P stores the same number in both fields.
    EXPECT_EQ(line.list_number, c.channel_number);
    EXPECT_EQ(line.m_options, c.m_options);
  }
}

// Text after the M is ignored and case does not matter, so "/M" and "/m:x" make two.
TEST(ParseCommandLineTest, EveryMCounts) {
  const CommandLine line = ParseCommandLine({"/M", "/P:2", "/m:x"});
  EXPECT_EQ(line.m_options, 2);
  EXPECT_EQ(line.failure, std::nullopt);
  EXPECT_EQ(line.channel_number, 2);
}

// The rows with "/X" and "/U:5" after "/?" show that nothing behind it is read: no failure is set
// and the index stays 0.
TEST(ParseCommandLineTest, HelpWithoutParametersOrWithQuestionMarkFirst) {
  const std::vector<std::string> calls[] = {{}, {"/?"}, {"/?", "/X"}, {"/?", "/U:5"}};
  for (const std::vector<std::string>& parameters : calls) {
    SCOPED_TRACE(testing::PrintToString(parameters));
    const CommandLine line = ParseCommandLine(parameters);
    EXPECT_TRUE(line.help);
    EXPECT_EQ(line.failure, std::nullopt);
    EXPECT_EQ(line.user_index, 0);
    EXPECT_EQ(line.m_options, 0);
  }
}

}  // namespace
}  // namespace folio
