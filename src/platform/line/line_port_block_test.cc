// The block write of a caller's line: the same bytes, the same time keeping and the same
// hang-up bound as the byte-by-byte calls it stands for.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/line/fake_line_clock.h"
#include "platform/line/fossil_drivers.h"
#include "platform/line/fossil_drivers_test_support.h"
#include "platform/line/line_port.h"
#include "platform/runtime/descriptor_test_support.h"
#include "platform/runtime/idle_gate.h"

namespace folio {
namespace {

using fossil_test::Bytes;
using fossil_test::kCom1;

// One line on a socket pair: the driver on one end (FOSSIL_COM1=fd:N<options>, set up),
// keeping its time by a still clock, the caller's end for the test.
class BlockLine {
 public:
  explicit BlockLine(const std::string& options) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends_) != 0) return;
    const std::string setting = "fd:" + std::to_string(ends_[0]) + options;
    driver_ = std::make_unique<EnvironmentFossilDriver>(
        [setting](const std::string& name) -> std::optional<std::string> {
          if (name == "FOSSIL_COM1") return setting;
          return std::nullopt;
        },
        gate_, nullptr, &clock_);
    initialised_ = driver_->Initialise(kCom1) == FossilDriver::kDriverPresent;
  }
  ~BlockLine() {
    driver_.reset();
    for (int fd : ends_) {
      if (fd >= 0) close(fd);
    }
  }

  bool ready() const { return initialised_; }
  EnvironmentFossilDriver& driver() { return *driver_; }
  IdleGate& gate() { return gate_; }
  // Time passes with nothing called, as when the door is busy elsewhere.
  void Pause() { clock_.Advance(2 * LinePort::kRefreshInterval); }
  int peer() const { return ends_[1]; }
  // Sends until the line's output says it cannot take more at once, as when a caller
  // reads slowly; returns the bytes sent. A local socket says so while it still has room
  // for the bytes of a few looks, so the port's own writes then never wait.
  size_t FillTheLine() {
    const std::string filler(1024, 'f');
    size_t sent = 0;
    for (;;) {
      pollfd probe{ends_[0], POLLOUT, 0};
      if (poll(&probe, 1, 0) >= 0 && (probe.revents & POLLOUT) == 0) return sent;
      const ssize_t n = send(ends_[0], filler.data(), filler.size(), MSG_DONTWAIT);
      if (n <= 0) return 0;  // full before it said so
      sent += static_cast<size_t>(n);
    }
  }
  void HangUp() {
    close(ends_[1]);
    ends_[1] = -1;
  }
  bool Carrier() { return (driver_->Status(kCom1) & FossilDriver::kCarrierDetect) != 0; }
  // As the door sends a byte alone: a carrier test, then the byte.
  void SendByBytes(std::string_view bytes) {
    for (char c : bytes) {
      if (Carrier()) driver_->Transmit(kCom1, static_cast<uint8_t>(c));
    }
  }
  size_t SendBlock(std::string_view bytes) { return driver_->TransmitBlock(kCom1, Bytes(bytes)); }
  // As the door sends a line end: one carrier test, then the bytes; as one string or as
  // the Transmit calls it stands for.
  void SendAfterOneTest(std::string_view bytes, bool as_string) {
    if (!Carrier()) return;
    if (as_string) {
      driver_->TransmitString(kCom1, Bytes(bytes));
    } else {
      for (char c : bytes) driver_->Transmit(kCom1, static_cast<uint8_t>(c));
    }
  }
  // Everything the caller can read now, without waiting.
  std::string Available() {
    std::string got;
    char buffer[8192];
    ssize_t n;
    while ((n = recv(ends_[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  int ends_[2] = {-1, -1};
  StillClock clock_;
  IdleGate gate_;
  std::unique_ptr<EnvironmentFossilDriver> driver_;
  bool initialised_ = false;
};

std::string AllBytes() {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  return all;
}

// Output that crosses several buffers, with FFh and glyphs of every length on the way.
std::string LongOutput() {
  std::string output;
  for (int i = 0; i < 40; ++i) output += AllBytes() + std::string(i, '\xFF') + "\x1B[0;1m";
  return output;
}

TEST(LineBlockTest, BlocksOfAnySizeCarryTheSameBytesAsTransmitOnEveryKindOfLine) {
  const std::string output = LongOutput();
  for (const std::string options : {"", ",telnet", ",utf8", ",utf8,telnet"}) {
    SCOPED_TRACE(options);
    BlockLine by_bytes(options);
    ASSERT_TRUE(by_bytes.ready());
    by_bytes.SendByBytes(output);
    by_bytes.driver().Flush();
    const std::string expected = by_bytes.Available();
    ASSERT_GE(expected.size(), output.size());  // all of it went out
    BlockLine by_blocks(options);
    ASSERT_TRUE(by_blocks.ready());

    // Sizes around the clock reading's period and the buffer's size.
    // Short ones of every width that is copied in its own way.
    const size_t sizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 4095, 4096, 4097};
    size_t at = 0;
    for (size_t i = 0; at < output.size(); ++i) {
      const std::string_view block =
          std::string_view(output).substr(at, sizes[i % std::size(sizes)]);
      ASSERT_EQ(by_blocks.SendBlock(block), block.size());
      at += block.size();
    }
    by_blocks.driver().Flush();
    EXPECT_EQ(by_blocks.Available(), expected);
  }
}

// Time passes with output queued: the clock reading that follows finds the write due. A
// block reads the clock, and so writes, after the same byte as the calls for each byte do.
// The clock is read every kCallsPerClockRead calls, two per byte: `after` holds one reading
// and no second one, so what was written shows where that reading came.
TEST(LineBlockTest, ABlockWritesAfterAPauseAtTheSameByteAsTransmitDoes) {
  // Long enough for readings that find nothing to do, which the count goes on from.
  const std::string before = "queued" + std::string(40, 'q');
  const std::string after(LinePort::kCallsPerClockRead / 2, 'x');
  std::string written[2];
  for (int blocks = 0; blocks < 2; ++blocks) {
    BlockLine line("");
    ASSERT_TRUE(line.ready());
    const auto send = [&line, blocks](std::string_view bytes) {
      // Blocks of three: some fit between two clock readings, some hold one.
      for (size_t at = 0; at < bytes.size(); at += 3) {
        blocks ? void(line.SendBlock(bytes.substr(at, 3))) : line.SendByBytes(bytes.substr(at, 3));
      }
    };
    send(before);
    line.Pause();
    send(after);
    written[blocks] = line.Available();
  }
  EXPECT_EQ(written[1], written[0]);
  EXPECT_GT(written[1].size(), before.size());
  EXPECT_LE(written[1].size(), before.size() + LinePort::kCallsPerClockRead / 2);
}

// A string sent after one carrier test: the same bytes, and the same clock readings (so the
// same writes after a pause), as the Transmit calls it stands for.
TEST(LineBlockTest, AStringIsTakenAsItsTransmitCallsAre) {
  const std::string output = LongOutput();
  for (const std::string options : {"", ",telnet", ",utf8"}) {
    SCOPED_TRACE(options);
    // The Transmit calls, the string.
    std::string sent[2];
    for (const int way : {0, 1}) {
      const bool as_string = way > 0;
      BlockLine line(options);
      ASSERT_TRUE(line.ready());
      // Sizes around the clock reading's period and the buffer's size.
      const size_t sizes[] = {0, 1, 2, 3, 15, 30, 31, 32, 33, 100, 4095, 4096, 4097};
      size_t at = 0;
      for (size_t i = 0; at < output.size(); ++i) {
        const std::string_view string = std::string_view(output).substr(at, sizes[i % 13]);
        line.SendAfterOneTest(string, as_string);
        at += string.size();
      }
      line.driver().Flush();
      sent[way] = line.Available();
    }
    EXPECT_GE(sent[0].size(), output.size());
    EXPECT_EQ(sent[1], sent[0]);
  }

  std::string written[2];
  for (const int way : {0, 1}) {
    const bool as_string = way > 0;
    BlockLine line("");
    ASSERT_TRUE(line.ready());
    for (int i = 0; i < 3; ++i) line.SendAfterOneTest("\r\n", as_string);
    line.Pause();
    // Line ends and single bytes, five calls a pair: 40 calls hold one clock reading (one
    // every kCallsPerClockRead calls) and no second one.
    for (int i = 0; i < 8; ++i) {
      line.SendAfterOneTest("\r\n", as_string);
      line.SendAfterOneTest("x", as_string);
    }
    written[way] = line.Available();
  }
  EXPECT_EQ(written[1], written[0]);
  EXPECT_GT(written[1].size(), 6u);
}

// Output was written, the line then only looked at (carrier tests, as a key wait makes):
// the first block after it holds a reading that finds the write due by its own first byte.
TEST(LineBlockTest, AReadingInsideTheFirstBlockAfterAQuietSpellWritesAtTheSameByte) {
  std::string written[2];
  for (const int way : {0, 1}) {  // byte by byte, blocks
    SCOPED_TRACE(way);
    BlockLine line("");
    ASSERT_TRUE(line.ready());
    line.SendBlock("abc");
    line.driver().Flush();
    ASSERT_EQ(ReadExactly(line.peer(), 3), "abc");
    line.Pause();
    line.gate().RecordWait();
    // The first call after a wait looks at the line and starts the count again: the second
    // call after the next 30 is due to read the clock, the transmit of the block's first byte.
    for (int i = 0; i < 31; ++i) ASSERT_TRUE(line.Carrier());
    way == 0 ? line.SendByBytes("xyz") : void(line.SendBlock("xyz"));
    written[way] = line.Available();
  }
  EXPECT_EQ(written[0], "x");
  EXPECT_EQ(written[1], written[0]);
}

// The program gave time away (a delay, an idle key wait): the first block after it sends
// what was queued before it, and looks at the line again.
TEST(LineBlockTest, TheFirstBlockAfterAWaitSendsWhatWasQueued) {
  BlockLine line("");
  ASSERT_TRUE(line.ready());
  ASSERT_EQ(line.SendBlock("frame"), 5u);
  line.gate().RecordWait();
  ASSERT_EQ(line.SendBlock("next"), 4u);
  EXPECT_EQ(line.Available(), "frame");

  line.HangUp();
  line.gate().RecordWait();
  EXPECT_EQ(line.SendBlock("lost"), 0u);  // not one byte after the loss was seen
  EXPECT_FALSE(line.Carrier());
}

// The peer closes, or half-closes and still reads: then every byte taken before the loss
// showed reaches it, though the buffer holds more than the bytes between two looks.
TEST(LineBlockTest, AHangUpStopsBlocksWithinOneLookAndTheCarrierTestThenSaysSo) {
  for (const bool half_close : {false, true}) {
    for (const size_t block_size : {size_t{1}, size_t{7}, size_t{100}, size_t{5000}}) {
      SCOPED_TRACE(testing::Message() << (half_close ? "half-closed, " : "closed, ") << block_size);
      BlockLine line("");
      ASSERT_TRUE(line.ready());
      line.SendBlock("before");
      line.driver().Flush();
      ASSERT_EQ(ReadExactly(line.peer(), 6), "before");
      if (half_close) {
        ASSERT_EQ(shutdown(line.peer(), SHUT_WR), 0);
      } else {
        line.HangUp();
      }
      const std::string block(block_size, 'x');
      size_t taken = 0;
      size_t last = block_size;
      while (last == block_size && taken < 4 * LinePort::kTransmitBufferSize) {
        last = line.SendBlock(block);
        taken += last;
      }
      EXPECT_LE(taken, LinePort::kLookBytes);
      EXPECT_FALSE(line.Carrier());
      EXPECT_EQ(line.SendBlock(block), 0u);
      if (half_close) {
        EXPECT_EQ(ReadExactly(line.peer(), taken), std::string(taken, 'x'));
      }
    }
  }
}

// Between two writes the line is looked at every kLookBytes. A line that can take more
// at once is written to only when the buffer fills (or its time comes); one that cannot
// is written to at each look, and output waits for it there.
TEST(LineBlockTest, OutputGoesOnPastALookOnlyWhileTheLineCanTakeIt) {
  const std::string output(LinePort::kLookBytes + 10, 'x');
  {
    BlockLine line("");
    ASSERT_TRUE(line.ready());
    line.SendByBytes(output);
    EXPECT_EQ(line.driver().Status(kCom1) & kStatusOutputEmpty, 0);
    EXPECT_EQ(line.Available(), "");
    line.driver().Flush();
    EXPECT_EQ(line.Available(), output);
  }
  {
    BlockLine line("");
    ASSERT_TRUE(line.ready());
    const size_t filled = line.FillTheLine();
    ASSERT_GT(filled, 0u);
    const std::string up_to_a_look = output.substr(0, LinePort::kLookBytes);
    line.SendByBytes(up_to_a_look);
    EXPECT_NE(line.driver().Status(kCom1) & kStatusOutputEmpty, 0);
    const std::string received = ReadExactly(line.peer(), filled + LinePort::kLookBytes);
    ASSERT_EQ(received.size(), filled + LinePort::kLookBytes);
    EXPECT_EQ(received.substr(filled), up_to_a_look);
    EXPECT_EQ(received.substr(0, filled), std::string(filled, 'f'));
  }
}

// A pseudo-terminal stands in for a terminal line (fd:) and, named as a device, for a
// serial line: neither takes more than a look's bytes at once.
TEST(LineBlockTest, ALineOtherThanASocketIsWrittenToAtEveryLook) {
  for (const bool as_device : {false, true}) {
    SCOPED_TRACE(as_device ? "device" : "terminal");
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string setting = as_device ? ttyname(slave) : "fd:" + std::to_string(slave);
    {
      StillClock clock;
      IdleGate gate;
      EnvironmentFossilDriver driver(
          [&setting](const std::string& name) -> std::optional<std::string> {
            if (name == "FOSSIL_COM1") return setting;
            return std::nullopt;
          },
          gate, nullptr, &clock);
      ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
      for (size_t i = 0; i < LinePort::kLookBytes; ++i) {
        ASSERT_NE(driver.Status(kCom1) & FossilDriver::kCarrierDetect, 0);
        driver.Transmit(kCom1, 'x');
      }
      EXPECT_NE(driver.Status(kCom1) & kStatusOutputEmpty, 0);
      EXPECT_EQ(ReadExactly(master, LinePort::kLookBytes), std::string(LinePort::kLookBytes, 'x'));
    }
    close(master);
    close(slave);
  }
}

// A short block is queued with no write, and is activity: the next key test does not sleep.
TEST(LineBlockTest, AShortBlockIsActivityForTheGate) {
  BlockLine line("");
  ASSERT_TRUE(line.ready());
  line.SendBlock("a");
  line.gate().IdlePoll();  // not idle: it takes in what came before
  ASSERT_EQ(line.SendBlock("b"), 1u);
  EXPECT_FALSE(line.gate().IdlePoll());
  EXPECT_EQ(line.Available(), "");
  line.driver().Flush();
  EXPECT_EQ(line.Available(), "ab");
}

TEST(LineBlockTest, ALineWithNobodyOnItTakesNoBlock) {
  IdleGate gate;
  EnvironmentFossilDriver driver(
      [](const std::string& name) -> std::optional<std::string> {
        if (name == "FOSSIL_COM1") return "idle";
        return std::nullopt;
      },
      gate);
  EXPECT_EQ(driver.TransmitBlock(kCom1, Bytes("abc")), 0u);  // not initialised yet
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  EXPECT_EQ(driver.TransmitBlock(kCom1, Bytes("abc")), 0u);
}

}  // namespace
}  // namespace folio
