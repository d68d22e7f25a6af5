/*
 * Feeds byte strings to TelnetInputFilter and compares the keys that come out, along with what it
 * noted of the terminal type. One table of cases serves two tests, whole input and one byte per
 * call, so state kept between calls must give the same result. Every case starts with a new
 * filter, since the parse state and the noted type live as long as the object.
 */
#include "platform/line/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace folio {
namespace {

// The output buffer needs no more room than the input, because the filter only drops bytes. The
// filter comes by reference so that its state carries on into the next call.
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

const std::vector<Case>& Cases() {
  using namespace std::string_literals;
  // Inputs with a NUL byte need the s suffix, or the text would end there. Some literals are split
  // after a hex escape because a following letter such as b would be read as another hex digit.
  // The bound cases count from the option byte: 18h, 00h and 254 x make 256, so the next byte, a,
  // is a key again.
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
      {"subnegotiation at its bound",
       "\xFF\xFA\x18\x00"s + std::string(TelnetInputFilter::kMaxSubnegotiation - 3, 'x') +
           "\xFF\xF0"
           "ab",
       "ab"},
      {"endless subnegotiation given up at its bound",
       "\xFF\xFA\x18\x00"s + std::string(TelnetInputFilter::kMaxSubnegotiation - 2, 'x') +
           "ab\xFF\xF0"
           "c",
       "abc"},
      {"escaped FFh at the bound",
       "\xFF\xFA\x18"s + std::string(TelnetInputFilter::kMaxSubnegotiation - 2, 'x') +
           "\xFF\xFF"
           "a",
       "a"},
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
    TelnetInputFilter filter;
    EXPECT_EQ(FilterAll(filter, c.input), c.output) << c.name;
  }
}

// A read may end anywhere inside a command; byte-wise feeding gives the same keys.
TEST(TelnetInputFilterTest, StateCarriesAcrossReads) {
  for (const Case& c : Cases()) {
    TelnetInputFilter filter;
    std::string out;
    // A byte inside a command adds an empty string, so only kept bytes build up out.
    for (char byte : c.input) out += FilterAll(filter, std::string(1, byte));
    EXPECT_EQ(out, c.output) << c.name;
  }
}

// The same buffer is input and output: six bytes shrink to four, as one FFh and the LF go.
TEST(TelnetInputFilterTest, FiltersInPlace) {
  std::string buffer =
      "a\xFF\xFF"
      "b\r\n";
  TelnetInputFilter filter;
  auto* data = reinterpret_cast<uint8_t*>(buffer.data());
  // Filter runs before resize, so data still points into the buffer while it is used.
  buffer.resize(filter.Filter(data, buffer.size(), data));
  EXPECT_EQ(buffer,
            "a\xFF"
            "b\r");
}

// The client's terminal type is noted on the way and never becomes keys, byte by byte too.
TEST(TelnetInputFilterTest, NotesTheTerminalType) {
  using namespace std::string_literals;
  using Offer = TelnetInputFilter::TerminalTypeOffer;
  // The last row shows the cut: 60 x come in and 40 are kept, yet the answer still counts.
  const struct {
    const char* name;
    std::string input;
    // An offer comes only from WILL or WONT; a row with just a name in a subnegotiation still
    // expects kNone.
    Offer offer;
    // Kept apart from type, because terminal_type() is empty both before an answer and for an
    // answer without a name.
    bool answered;
    std::string type;
    // A row that leaves this out expects no keys at all.
    std::string keys = "";
  } cases[] = {
      {"nothing said", "ab", Offer::kNone, false, "", "ab"},
      {"will, then the name", "\xFF\xFB\x18\xFF\xFA\x18\x00xterm-256color\xFF\xF0"s, Offer::kWill,
       true, "xterm-256color"},
      {"wont", "\xFF\xFC\x18", Offer::kWont, false, ""},
      {"DO from the client is no offer", "\xFF\xFD\x18", Offer::kNone, false, ""},
      {"first answer kept",
       "\xFF\xFA\x18\x00"
       "ANSI\xFF\xF0\xFF\xFA\x18\x00VT100\xFF\xF0"s,
       Offer::kNone, true, "ANSI"},
      {"other subnegotiations leave it",
       "\xFF\xFA\x18\x00"
       "ansi\xFF\xF0\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0"s,
       Offer::kNone, true, "ansi"},
      {"SEND from the client is no answer", "\xFF\xFA\x18\x01\xFF\xF0"s, Offer::kNone, false, ""},
      {"broken answer is no answer",
       "\xFF\xFA\x18\x00"
       "ans\xFF\xF1"s,
       Offer::kNone, false, ""},
      {"an answer given up at the bound is no answer",
       "\xFF\xFA\x18\x00"s + std::string(TelnetInputFilter::kMaxSubnegotiation - 2, 'x') +
           "y\xFF\xF0",
       Offer::kNone, false, "", "y"},
      {"long name cut", "\xFF\xFA\x18\x00"s + std::string(60, 'x') + "\xFF\xF0", Offer::kNone, true,
       std::string(TelnetInputFilter::kMaxTerminalType, 'x')},
  };
  for (const auto& c : cases) {
    for (bool bytewise : {false, true}) {
      TelnetInputFilter filter;
      std::string keys;
      if (bytewise) {
        for (char byte : c.input) keys += FilterAll(filter, std::string(1, byte));
      } else {
        keys = FilterAll(filter, c.input);
      }
      EXPECT_EQ(filter.terminal_type_offer(), c.offer) << c.name;
      EXPECT_EQ(filter.has_terminal_type(), c.answered) << c.name;
      EXPECT_EQ(filter.terminal_type(), c.type) << c.name;
      EXPECT_EQ(keys, c.keys) << c.name;
    }
  }
}

}  // namespace
}  // namespace folio
