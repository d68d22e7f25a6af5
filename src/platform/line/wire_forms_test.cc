// What a line puts on the wire for the door's bytes, block by block: the same as byte by
// byte, whatever the block's length and wherever a byte that changes stands in it.

#include <gtest/gtest.h>

#include <string>

#include "base/cp437.h"
#include "platform/line/caller_charset.h"
#include "platform/line/transmit_queue.h"

namespace folio {
namespace {

// One byte as a line sends it alone.
std::string WireOf(uint8_t byte, bool utf8, bool telnet) {
  if (utf8 && !StaysControlOnUtf8Line(byte)) return std::string(Cp437ToUtf8(byte));
  std::string wire(1, static_cast<char>(byte));
  if (telnet && byte == 0xFF) wire += wire;
  return wire;
}

TEST(WireFormsTest, ABlockBecomesWhatItsBytesBecomeOneByOne) {
  for (const bool utf8 : {false, true}) {
    for (const bool telnet : {false, true}) {
      const WireForms* forms = WireFormsFor(utf8, telnet);
      ASSERT_EQ(forms == nullptr, !utf8 && !telnet);
      // Plain text with one other byte at every place, in blocks of every length the
      // quick look treats in its own way.
      for (size_t size = 1; size <= 20; ++size) {
        for (int odd = 0; odd < 256; ++odd) {
          for (size_t at = 0; at < size; ++at) {
            std::string block(size, 'a');
            block[0] = '\x1B';  // as a colour sequence starts
            block[at] = static_cast<char>(odd);
            std::string expected;
            for (char c : block) expected += WireOf(static_cast<uint8_t>(c), utf8, telnet);
            uint8_t out[20 * kMostWireBytesPerByte];
            const auto* in = reinterpret_cast<const uint8_t*>(block.data());
            const uint8_t* end = PutOnWire(forms, in, size, out);
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(out), end - out), expected)
                << "utf8 " << utf8 << " telnet " << telnet << " size " << size << " byte " << odd
                << " at " << at;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace folio
