/*
 * Runs one table of inputs and expected outputs through the filter twice, first whole and then
 * byte by byte, so that each case also shows that state survives between calls. A last test
 * filters a buffer onto itself.
 */
#include "platform/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace folio {
namespace {

// Takes the filter by reference, so its state carries over to the next call. The buffer is as long
// as the input, which suffices because the output is never longer.
std::string FilterAll(TelnetInputFilter& filter, const std::string& input) {
  std::vector<uint8_t> out(input.size());
  size_t n =
      filter.Filter(reinterpret_cast<const uint8_t*>(input.data()), input.size(), out.data());
  return std::string(out.begin(), out.begin() + static_cast<long>(n));
}

struct Case {
  const char* name;
  std::string input;
  std::string output;
};

// The s suffix keeps a NUL inside a literal from ending the string. Splitting a literal after a
// hex escape stops a following letter such as b from being read as another hex digit.
const std::vector<Case>& Cases() {
  using namespace std::string_literals;
  static const std::vector<Case> cases = {
      {"plain", "abc", "abc"},
      {"doubled IAC",
       "a\xFF\xFF"
       "b",
       "a\xFF"
       "b"},
      {"negotiation",
       "\xFF\xFD\x01"
       "a\xFF\xFB\x18"
       "b\xFF\xFC\x1F\xFF\xFE\x03",
       "ab"},
      {"option number FFh",
       "\xFF\xFB\xFF"
       "a",
       "a"},
      {"commands without argument",
       "a\xFF\xF1"
       "b\xFF\xF9"
       "c\xFF\xF0"
       "d",
       "abcd"},
      {"subnegotiation",
       "x\xFF\xFA\x18\x00VT100\xFF\xF0"
       "y"s,
       "xy"},
      {"IAC IAC inside subnegotiation",
       "\xFF\xFA\x1F\xFF\xFF\x00\x50\xFF\xF0"
       "z"s,
       "z"},
      {"broken subnegotiation ends at IAC",
       "\xFF\xFA\x18"
       "ab\xFF\xF1"
       "c",
       "c"},
      {"broken subnegotiation, IAC IAC after",
       "\xFF\xFA\x18"
       "a\xFF\xF1\xFF\xFF",
       "\xFF"},
      {"CR LF", "a\r\nb", "a\rb"},
      {"CR NUL", "a\r\0b"s, "a\rb"},
      {"CR CR LF", "\r\r\n", "\r\r"},
      {"CR then other", "\rx\r\xFF\xFF", "\rx\r\xFF"},
      {"command between CR and LF", "\r\xFF\xFB\x01\nx", "\rx"},
      {"lone LF and NUL kept", "\n\0\n\n"s, "\n\0\n\n"s},
      {"CR LF LF", "\r\n\n", "\r\n"},
  };
  return cases;
}

TEST(TelnetInputFilterTest, Cases) {
  for (const Case& c : Cases()) {
    // A new filter for each case, since a pending CR or an unfinished command would change the
    // next result.
    TelnetInputFilter filter;
    EXPECT_EQ(FilterAll(filter, c.input), c.output) << c.name;
  }
}

// A read may end anywhere inside a command; byte-wise feeding gives the same keys.
TEST(TelnetInputFilterTest, StateCarriesAcrossReads) {
  for (const Case& c : Cases()) {
    TelnetInputFilter filter;
    std::string out;
    // Each call returns at most one byte, and an empty string while a command is being swallowed.
    for (char byte : c.input) out += FilterAll(filter, std::string(1, byte));
    EXPECT_EQ(out, c.output) << c.name;
  }
}

TEST(TelnetInputFilterTest, FiltersInPlace) {
  std::string buffer =
      "a\xFF\xFF"
      "b\r\n";
  TelnetInputFilter filter;
  auto* data = reinterpret_cast<uint8_t*>(buffer.data());
  // Six bytes go in and four come out: one FFh of the pair and the LF after CR are dropped.
  buffer.resize(filter.Filter(data, buffer.size(), data));
  EXPECT_EQ(buffer,
            "a\xFF"
            "b\r");
}

}  // namespace
}  // namespace folio
