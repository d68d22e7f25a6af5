#include "run/command_line.h"

#include <gtest/gtest.h>

namespace folio {
namespace {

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
  const char* argv[] = {"folioscope", "/U:5  /P:2", "hello", "", " /M "};
  std::vector<std::string> expected = {"/U:5", "/P:2", "hello", "/M"};
  EXPECT_EQ(SplitParameters(5, argv), expected);
}

}  // namespace
}  // namespace folio
