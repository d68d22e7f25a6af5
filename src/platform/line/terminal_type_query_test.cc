/*
 * Drives the query with raw client bytes put through a real telnet filter, then checks which step
 * it names and whether the client's answer chooses UTF-8. The query learns what the client said
 * only from the filter passed to Next, so bytes have to be fed before the step they should bring
 * about.
 */
#include "platform/line/terminal_type_query.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace folio {
namespace {

using Step = TerminalTypeQuery::Step;

// Filters a copy in place, because the filter writes its output over the input and a literal must
// not be written to.
void Feed(TelnetInputFilter& filter, std::string_view bytes) {
  std::string copy(bytes);
  auto* data = reinterpret_cast<uint8_t*>(copy.data());
  filter.Filter(data, copy.size(), data);
}

std::string Answer(std::string_view name) {
  // The length is given because the fourth byte is 00h, where a plain C string would end.
  return std::string("\xFF\xFA\x18\x00", 4) + std::string(name) + "\xFF\xF0";
}

TEST(TerminalTypeQueryTest, AsksForTheNameOnceTheClientWillTellIt) {
  TelnetInputFilter filter;
  TerminalTypeQuery query;
  EXPECT_EQ(query.Next(filter), Step::kWait);  // no word from the client yet
  Feed(filter, "\xFF\xFB\x18");                // WILL TERMINAL-TYPE
  EXPECT_EQ(query.Next(filter), Step::kSend);
  EXPECT_EQ(query.Next(filter), Step::kWait);  // asked once
  Feed(filter, Answer("xterm-256color"));
  EXPECT_EQ(query.Next(filter), Step::kDone);
  EXPECT_TRUE(TerminalTypeQuery::ChoosesUtf8(filter));
}

TEST(TerminalTypeQueryTest, ARefusalOrAKnownNameKeepsCodePage437) {
  TelnetInputFilter refused;
  TerminalTypeQuery query;
  Feed(refused, "\xFF\xFC\x18");  // WONT TERMINAL-TYPE
  EXPECT_EQ(query.Next(refused), Step::kDone);
  EXPECT_FALSE(TerminalTypeQuery::ChoosesUtf8(refused));

  TelnetInputFilter known;
  // Offer and name both arrive before the first Next, so a fresh query has nothing to ask.
  Feed(known, "\xFF\xFB\x18" + Answer("ANSI-BBS"));
  EXPECT_EQ(TerminalTypeQuery().Next(known), Step::kDone);
  EXPECT_FALSE(TerminalTypeQuery::ChoosesUtf8(known));

  EXPECT_FALSE(TerminalTypeQuery::ChoosesUtf8(TelnetInputFilter()));  // no answer
}

}  // namespace
}  // namespace folio
