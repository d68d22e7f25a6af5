#include "platform/console_devices/key_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace folio {
namespace {

using Keys = std::vector<uint8_t>;

// Takes every key out of `queue`, oldest first.
Keys Take(KeyQueue& queue) {
  Keys keys;
  while (!queue.empty()) {
    keys.push_back(queue.front());
    queue.pop_front();
  }
  return keys;
}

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
    KeyQueue out;
    for (char b : c.bytes) decoder.Feed(static_cast<uint8_t>(b), 0, out);
    EXPECT_EQ(Take(out), c.keys) << testing::PrintToString(c.bytes);
    int breaks = 0;
    while (decoder.TakeBreak()) ++breaks;
    EXPECT_EQ(breaks, c.breaks) << testing::PrintToString(c.bytes);
    EXPECT_FALSE(decoder.pending()) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, LoneEscapeIsTheEscapeKeyAfterTheTimeout) {
  KeyDecoder decoder(true);
  KeyQueue out;
  decoder.Feed(0x1B, 1000, out);
  decoder.Expire(1000 + KeyDecoder::kEscapeTimeoutMs - 1, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(decoder.pending());
  decoder.Expire(1000 + KeyDecoder::kEscapeTimeoutMs, out);
  EXPECT_EQ(Take(out), (Keys{27}));
  EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoderTest, SequenceSplitAcrossReadsAndUnfinishedOnes) {
  KeyDecoder decoder(true);
  KeyQueue out;
  decoder.Feed(0x1B, 0, out);
  decoder.Feed('[', 0, out);
  decoder.Expire(5, out);
  decoder.Feed('D', 5, out);
  EXPECT_EQ(Take(out), (Keys{0, 75}));
  out.clear();
  decoder.Feed(0x1B, 10, out);
  decoder.Feed('[', 10, out);
  decoder.Expire(-1, out);  // end of input: given up at once
  EXPECT_EQ(Take(out), (Keys{27, '['}));
}

// Bytes that wait in the pipe whose read end is `fd`.
int Waiting(int fd) {
  int n = -1;
  ioctl(fd, FIONREAD, &n);
  return n;
}

// Input without end waits where it is: the queue takes no more than its bound, the rest
// stays in the pipe, and the pipe stops waking idle waits until a key has been taken.
TEST(KeyReaderTest, AFullQueueLeavesTheRestInThePipe) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  const std::string flood(60000, 'y');
  ASSERT_EQ(write(fds[1], flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
  IdleGate gate;
  KeyReader reader(gate, fds[0], /*utf8=*/false);
  reader.Poll(true);
  EXPECT_EQ(Waiting(fds[0]), static_cast<int>(flood.size() - KeyReader::kQueueCapacity));
  EXPECT_EQ(gate.Wait(nullptr, 0, 0), 0) << "a full queue's input still wakes idle waits";
  reader.PopKey();
  EXPECT_EQ(gate.Wait(nullptr, 0, 0), 1) << "the pipe stays off the gate after a key was taken";
  reader.Poll(true);
  EXPECT_EQ(Waiting(fds[0]), static_cast<int>(flood.size() - KeyReader::kQueueCapacity - 1));
  size_t taken = 0;
  while (reader.HasKey()) {
    EXPECT_EQ(reader.PopKey(), 'y');
    ++taken;
  }
  EXPECT_EQ(taken, KeyReader::kQueueCapacity);
  close(fds[1]);
  close(fds[0]);
}

// Bytes that give no key at all (Ctrl-C, sequences the console has no code for) do not
// fill the queue: each poll reads one buffer of them and ends, however many wait.
TEST(KeyReaderTest, AFloodOfBytesThatAreNoKeysIsReadABufferAPoll) {
  for (const std::string unit : {"\x03", "\x1b[200~", "\xe2\x82\xac"}) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    std::string flood;
    while (flood.size() < 60000) flood += unit;
    ASSERT_EQ(write(fds[1], flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
    IdleGate gate;
    KeyReader reader(gate, fds[0], /*utf8=*/true);
    reader.Poll(true);
    EXPECT_FALSE(reader.HasKey());
    EXPECT_EQ(Waiting(fds[0]), static_cast<int>(flood.size() - KeyReader::kQueueCapacity))
        << testing::PrintToString(unit);
    close(fds[1]);
    close(fds[0]);
  }
}

// Keys that decode to more bytes than they came as (NUL is an extended key on a terminal)
// are never cut off by the bound: the ring holds what the last read decoded.
TEST(KeyReaderTest, ExtendedKeysFitWhenTheQueueFills) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  const std::string nuls(1000, '\0');
  ASSERT_EQ(write(fds[1], nuls.data(), nuls.size()), static_cast<ssize_t>(nuls.size()));
  IdleGate gate;
  KeyReader reader(gate, fds[0], /*utf8=*/true);
  reader.Poll(true);
  Keys keys;
  while (reader.HasKey()) keys.push_back(reader.PopKey());
  ASSERT_EQ(keys.size(), 2 * KeyReader::kQueueCapacity);
  for (size_t i = 0; i < keys.size(); i += 2)
    EXPECT_EQ(Keys(keys.begin() + i, keys.begin() + i + 2), (Keys{0, 3}));
  close(fds[1]);
  close(fds[0]);
}

}  // namespace
}  // namespace folio
