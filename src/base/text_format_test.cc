/*
 * Checks the formatting functions against fixed results and against each other. A table pins the
 * string-returning forms to literal texts; the append and buffer forms are then compared with
 * those, so their checks are only as good as the table. DecimalCounter is held to NumberText and
 * PadRight in the same way, number by number. Each test builds its own data, so they can run in
 * any order.
 */
#include "base/text_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace folio {
namespace {

TEST(TextFormatTest, Table) {
  // 40 characters centred in 41 leave a single pad, which must go to the right.
  const std::string s40(40, 'n');
  const std::string s300(300, 'w');
  // Both sides are std::string, so NULs inside a text are compared too; inputs with NULs are built
  // with an explicit length, as a bare literal would end at the first one.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {NumberText(0), "0"},
      {NumberText(7), "7"},
      {NumberText(-42), "-42"},
      {NumberText(10), "10"},
      {NumberText(-100), "-100"},
      {NumberText(1999), "1999"},
      {NumberText(10203), "10203"},
      {NumberText(INT32_MAX), "2147483647"},
      {NumberText(INT32_MIN), "-2147483648"},

      {GroupThousands(""), ""},
      {GroupThousands("999"), "999"},
      {GroupThousands("123"), "123"},
      {GroupThousands("1000"), "1,000"},
      {GroupThousands("1234"), "1,234"},
      {GroupThousands("100000"), "100,000"},
      {GroupThousands("123456"), "123,456"},
      {GroupThousands("1234567"), "1,234,567"},
      {GroupThousands("2147483647"), "2,147,483,647"},
      {GroupThousands("-123"), "-,123"},  // every character counts as a digit
      {GroupThousands(std::string(255, '9')).size() == 255 ? "cut" : "long", "cut"},

      {PadRight("ABC", 5, ' '), "ABC  "},
      {PadRight("ABC", 2, ' '), "AB"},
      {PadRight("ABC", 0, ' '), ""},
      {PadRight("", 3, '.'), "..."},
      {PadRight("ABC", 300, ' '), "ABC" + std::string(252, ' ')},

      {PadLeft("42%", 4, ' '), " 42%"},
      {PadLeft("100%", 4, ' '), "100%"},
      {PadLeft("12345", 3, ' '), "123"},
      {PadLeft("123456", 4, ' '), "1234"},
      {PadLeft("7", 3, '0'), "007"},

      {CentreText("AB", 5, ' '), " AB  "},
      {CentreText("ABCDEFG", 4, ' '), "BCDE"},
      {CentreText("ABCDE", 4, ' '), "ABCD"},  // D = 0: the odd character is dropped on the right
      {CentreText("", 41, ' '), std::string(41, ' ')},
      {CentreText(s40, 41, ' '), s40 + " "},
      {CentreText("AB", 2, ' '), "AB"},
      {CentreText(s300, 255, ' '), std::string(255, 'w')},

      {StripChar('L', ' ', "   Files"), "Files"},
      {StripChar('l', ' ', "   Files  "), "Files  "},
      {StripChar('L', ' ', "     "), ""},
      {StripChar('R', ' ', "  Files  "), "  Files"},
      {StripChar('B', ' ', "  Files  "), "Files"},
      {StripChar('b', ' ', "    "), ""},
      {StripChar('A', '-', "a-b-c"), "abc"},
      {StripChar('a', '-', "--a--b--"), "ab"},
      {StripChar('X', ' ', "  Files  "), "  Files  "},
      {StripChar('R', '\0', std::string("ab\0\0", 4)), "ab"},

      {TrimRight("Area 1   "), "Area 1"},
      {TrimRight("   "), ""},
      {TrimRight(std::string("ab\0 \0  ", 7)), std::string("ab\0 \0", 5)},  // NUL stays
      {TrimRight("\tx\t "), "\tx\t"},
  };
  // EXPECT lets the remaining rows run after a mismatch; the index counts from 0 through all the
  // groups.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
}

TEST(TextFormatTest, ArgumentsAreLeftUnchanged) {
  std::string text = "  x  ";
  StripChar('B', ' ', text);
  TrimRight(text);
  PadLeft(text, 2, ' ');
  EXPECT_EQ(text, "  x  ");
}

TEST(TextFormatTest, HotLoopFormsMatchTheTextForms) {
  // The values sit on both sides of a comma boundary (999, 1000) and at the ends of the range.
  const int32_t numbers[] = {0, 5, -5, 999, 1000, -1000, 123456, 1234567, INT32_MAX, INT32_MIN};
  for (int32_t n : numbers) {
    NumberBuffer buffer;
    EXPECT_EQ(NumberText(n, buffer), NumberText(n));
    EXPECT_EQ(GroupedNumberText(n, buffer), GroupThousands(NumberText(n)));
    // The text already there must survive, and must not count towards the limit or the grouping.
    std::string out = "keep|";
    AppendNumberText(out, n);
    AppendGroupThousands(out, NumberText(n));
    EXPECT_EQ(out, "keep|" + NumberText(n) + GroupThousands(NumberText(n)));
  }
  // Against the three letters, 0 and 2 cut, 3 fits exactly, 7 pads and 300 is held to 255. At 300
  // the two calls leave 5 + 255 + 255 = 515 characters.
  for (size_t width : {0u, 2u, 3u, 7u, 300u}) {
    std::string out = "keep|";
    AppendPadRight(out, "abc", width, '.');
    AppendPadLeft(out, "abc", width, '.');
    EXPECT_EQ(out, "keep|" + PadRight("abc", width, '.') + PadLeft("abc", width, '.'));
  }
}

// The counter against formatting each number afresh: every number up to two million, so
// every carry up to 1,999,999 -> 2,000,000, and the blanks that follow the digits; and
// again from 1 after a reset.
TEST(TextFormatTest, DecimalCounterCountsAsTheNumbersAreWritten) {
  auto check = [](const DecimalCounter& counter, int32_t n) -> ::testing::AssertionResult {
    const std::string want = NumberText(n);
    // The length is passed because the counter's characters have no terminating NUL.
    const std::string padded(counter.padded(), DecimalCounter::kMaxDigits + 6);
    // The padded comparison also catches old digits left behind the number, which text() alone
    // would hide.
    if (counter.text() == want && padded == PadRight(want, padded.size(), ' ')) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << n << " counted as [" << padded << "]";
  };
  DecimalCounter counter;
  // The step comes after the check, so n and the counter move together from 1; ASSERT stops at the
  // first mismatch.
  for (int32_t n = 1; n <= 2000000; ++n, counter.Increment()) ASSERT_TRUE(check(counter, n));
  // The counter stands at 2000001 here, so the reset has six old digits to blank behind the 1.
  counter.Reset();
  for (int32_t n = 1; n <= 1000; ++n, counter.Increment()) ASSERT_TRUE(check(counter, n));
}

TEST(TextFormatTest, DateLine) {
  // The braces give year, month, day and weekday in that order; the weekday is printed as given.
  EXPECT_EQ(MakeDateLine({2025, 2, 1, 6}), "Folioscope compiled on Saturday \xFA Feburary, 1/2025");
  EXPECT_EQ(MakeDateLine({1994, 3, 7, 1}), "Folioscope compiled on Monday \xFA March, 7/1994");
  EXPECT_EQ(MakeDateLine({2031, 12, 31, 3}),
            "Folioscope compiled on Wednesday \xFA December, 31/2031");
  EXPECT_EQ(DayNames[0], "Sunday");
  EXPECT_EQ(MonthNames[1], "January");
}

}  // namespace
}  // namespace folio
