#include "platform/key_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace folio {
namespace {

using Keys = std::vector<uint8_t>;

struct DecodeCase {
  std::string bytes;
  Keys keys;
  int breaks = 0;
  bool utf8 = true;
};

TEST(KeyDecoderTest, Table) {
  const DecodeCase cases[] = {
      {"\x1b[A", {0, 72}},
      {"\x1b[B", {0, 80}},
      {"\x1b[C", {0, 77}},
      {"\x1b[D", {0, 75}},
      {"\x1bOA", {0, 72}},
      {"\x1bOB", {0, 80}},
      {"\x1bOC", {0, 77}},
      {"\x1bOD", {0, 75}},
      {"\x1b[21~", {0, 68}},
      {"\x1b[11~", {0, 59}},
      {"\x1b[17~", {0, 64}},
      {"\x1bOP", {0, 59}},
      {"\x1b[[A", {0, 59}},
      {"\x1b[[E", {0, 63}},
      {"\x1b[1;5A", {0, 72}},
      {"\x1b[H", {0, 71}},
      {"\x1b[F", {0, 79}},
      {"\x1b[1~", {0, 71}},
      {"\x1b[4~", {0, 79}},
      {"\x1b[5~", {0, 73}},
      {"\x1b[6~", {0, 81}},
      {"\x1b[2~", {0, 82}},
      {"\x1b[3~", {0, 83}},
      {"\x1b[?1;2c", {}},
      {"\x1b[200~", {}},
      {"\x1b[99~", {}},
      {"\x1bOx", {}},
      {"a\x1b[Ab", {'a', 0, 72, 'b'}},
      {"\x1bx", {27, 'x'}},
      {"\x1b\x1b[B", {27, 0, 80}},
      {"\x1b[1\r", {'\r'}},  // a broken sequence is dropped, the byte that broke it kept
      {"\r\n\t\x08", {'\r', '\n', '\t', 8}},
      {"\x03", {}, 1},
      {"ab\x03\x03"
       "c",
       {'a', 'b', 'c'},
       2},
      {std::string("\x00", 1), {0, 3}},
      {"\xc3\xbc", {0x81}},
      {"\xe2\x96\x88", {0xDB}},
      {"\xc3\xa9t\xc3\xa9", {0x82, 't', 0x82}},
      {"\xe2\x82\xac", {}},  // the euro sign has no code page 437 byte
      // Overlong forms are no characters, and no character is a control key.
      {"\xe0\x81\x90", {}},              // P, overlong: Down at the lightbar
      {"\xe0\x80\x8d\xe0\x83\x87", {}},  // Enter and \xc7 overlong
      {"\xe2\x86\x90", {}},              // U+2190, shown for 1Bh: not Escape
      {"\xe2\x99\xaa", {}},              // U+266A, shown for 0Dh: not Enter
      {"\xe2\x8c\x82", {}},              // U+2302, shown for 7Fh
      {"\xc3\x87", {0x80}},
      {"\xbc"
       "a",
       {'a'}},
      {"\xc3"
       "a",
       {'a'}},
      {"\x81\xdb", {0x81, 0xDB}, 0, false},
      {std::string("\x00\x48", 2), {0, 72}, 0, false},
      {"\x1b[A\x03", {0, 72}, 1, false},
  };
  for (const DecodeCase& c : cases) {
    KeyDecoder decoder(c.utf8);
    std::deque<uint8_t> out;
    for (char b : c.bytes) decoder.Feed(static_cast<uint8_t>(b), 0, out);
    EXPECT_EQ(Keys(out.begin(), out.end()), c.keys) << testing::PrintToString(c.bytes);
    int breaks = 0;
    while (decoder.TakeBreak()) ++breaks;
    EXPECT_EQ(breaks, c.breaks) << testing::PrintToString(c.bytes);
    EXPECT_FALSE(decoder.pending()) << testing::PrintToString(c.bytes);
  }
}

// Pins the exact limit: an Escape from 1000 is still pending at 1029 and becomes key 27 at 1030.
TEST(KeyDecoderTest, LoneEscapeIsTheEscapeKeyAfterTheTimeout) {
  KeyDecoder decoder(true);
  std::deque<uint8_t> out;
  decoder.Feed(0x1B, 1000, out);
  decoder.Expire(1000 + KeyDecoder::kEscapeTimeoutMs - 1, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(decoder.pending());
  decoder.Expire(1000 + KeyDecoder::kEscapeTimeoutMs, out);
  EXPECT_EQ(Keys(out.begin(), out.end()), (Keys{27}));
  EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoderTest, SequenceSplitAcrossReadsAndUnfinishedOnes) {
  KeyDecoder decoder(true);
  std::deque<uint8_t> out;
  decoder.Feed(0x1B, 0, out);
  decoder.Feed('[', 0, out);
  // Only 5 ms have passed of the 30 allowed, so ESC [ survives and the D completes it as 0, 75.
  decoder.Expire(5, out);
  decoder.Feed('D', 5, out);
  EXPECT_EQ(Keys(out.begin(), out.end()), (Keys{0, 75}));
  out.clear();
  decoder.Feed(0x1B, 10, out);
  decoder.Feed('[', 10, out);
  decoder.Expire(-1, out);  // end of input: given up at once
  // Both stored bytes come back as keys, in the order they arrived.
  EXPECT_EQ(Keys(out.begin(), out.end()), (Keys{27, '['}));
}

}  // namespace
}  // namespace folio
