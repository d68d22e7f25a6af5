/*
 * Checks the UTF-8 key decoder, the controls kept on a UTF-8 line and the matching of terminal
 * type names. The decoder has to give the same keys for a whole string as for the same bytes one
 * at a time, and has to work within a single buffer.
 */
#include "platform/line/caller_charset.h"

#include <gtest/gtest.h>

#include <string>

namespace folio {
namespace {

std::string Decode(Utf8KeyDecoder& decoder, const std::string& input) {
  std::string out(input.size(), '\0');
  auto* in = reinterpret_cast<const uint8_t*>(input.data());
  // out starts as long as the input, the most the decoder can write, and is cut to the count
  // returned.
  out.resize(decoder.Decode(in, input.size(), reinterpret_cast<uint8_t*>(out.data())));
  return out;
}

TEST(Utf8KeyDecoderTest, EveryCharacterIsOneKey) {
  // Box drawing, worked through: E2h leaves 2, 95h makes it 95h, 94h makes it 2554h, whose byte is
  // C9h. A broken character ends at the first byte that does not continue it, and that byte is
  // read for itself, so C3h before A leaves just A.
  const struct {
    const char* name;
    std::string input;
    std::string keys;
  } cases[] = {
      {"cursor keys and Enter", "\x1B[A\x1B[B\x1B[C\x1B[D\r", "\x1B[A\x1B[B\x1B[C\x1B[D\r"},
      {"letters", "Pq", "Pq"},
      {"e acute is its code page 437 byte", "\xC3\xA9", "\x82"},
      {"box drawing", "\xE2\x95\x94", "\xC9"},
      {"euro sign has no byte", "\xE2\x82\xAC", "\xA8"},
      {"four-byte character", "\xF0\x9F\x98\x80", "\xA8"},
      {"glyph of a control byte is no control", "\xE2\x99\xAA\xE2\x86\x90", "\xA8\xA8"},
      {"overlong A is no cursor key", "\xE0\x81\x81", "\xA8"},
      {"broken character dropped",
       "\xC3"
       "A\xE2\x95"
       "B",
       "AB"},
      {"stray bytes pass", "\x82\xC0\xC1\xF5\xFF", "\x82\xC0\xC1\xF5\xFF"},
      {"mixed",
       "a\xC3\xA9"
       "b\xE2\x95\x90"
       "c",
       "a\x82"
       "b\xCD"
       "c"},
  };
  for (const auto& c : cases) {
    Utf8KeyDecoder whole;
    EXPECT_EQ(Decode(whole, c.input), c.keys) << c.name;
    Utf8KeyDecoder bytewise;  // a read may end inside a character
    std::string keys;
    for (char byte : c.input) keys += Decode(bytewise, std::string(1, byte));
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST(Utf8KeyDecoderTest, DecodesInPlace) {
  std::string buffer = "x\xC3\xA9y\xE2\x95\x94";
  auto* data = reinterpret_cast<uint8_t*>(buffer.data());
  Utf8KeyDecoder decoder;
  // Seven bytes shrink to four keys, each written at or before the byte being read.
  buffer.resize(decoder.Decode(data, buffer.size(), data));
  EXPECT_EQ(buffer, "x\x82y\xC9");
}

TEST(Utf8LineControlsTest, ControlsThatStay) {
  std::string kept;
  for (int b = 0; b < 256; ++b) {
    if (StaysControlOnUtf8Line(static_cast<uint8_t>(b))) kept += static_cast<char>(b);
  }
  // The length is given because the string begins with a NUL.
  EXPECT_EQ(kept, std::string("\x00\x07\x08\x09\x0A\x0C\x0D\x1B", 8));
}

TEST(TerminalTypeTest, Cp437Terminals) {
  for (const char* type : {"ansi", "ANSI", "ansi-bbs", "PCANSI", "scoansi", "SyncTERM", "netrunner",
                           "qodem", "cterm", "ibmpc"}) {
    EXPECT_TRUE(IsCp437TerminalType(type)) << type;
  }
  // A longer name that begins with a known one, a trailing space and the empty name must not
  // match.
  for (const char* type : {"xterm-256color", "XTERM", "vt100", "tmux-256color", "screen", "linux",
                           "", "ansi-256color", "ansi "}) {
    EXPECT_FALSE(IsCp437TerminalType(type)) << type;
  }
}

}  // namespace
}  // namespace folio
