// The caller's line in UTF-8: output translated below the door, keys decoded, and the
// terminal type that chooses the character set of a telnet line.

#include "platform/line/line_port.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/cp437.h"
#include "platform/line/fossil_drivers.h"
#include "platform/line/telnet_filter.h"
#include "platform/runtime/descriptor_test_support.h"

namespace folio {
namespace {

using namespace std::string_literals;

constexpr uint8_t kCom1 = 0;

void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// What the caller's line should carry for door output `bytes` on a UTF-8 line.
std::string Utf8Line(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    auto byte = static_cast<uint8_t>(c);
    if (StaysControlOnUtf8Line(byte)) {
      out += c;
    } else {
      out += Cp437ToUtf8(byte);
    }
  }
  return out;
}

std::string AllBytes() {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  return all;
}

class Utf8LinePortTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0); }
  void TearDown() override {
    driver_.reset();
    close(ends_[0]);
    if (ends_[1] >= 0) close(ends_[1]);
  }
  // The driver on the door's end, FOSSIL_COM1=fd:N<options>, initialised.
  void Open(const std::string& options) {
    setting_ = "fd:" + std::to_string(ends_[0]) + options;
    driver_ = std::make_unique<EnvironmentFossilDriver>(
        [this](const std::string& name) -> std::optional<std::string> {
          if (name == "FOSSIL_COM1") return setting_;
          return std::nullopt;
        },
        gate_);
    ASSERT_EQ(driver_->Initialise(kCom1), FossilDriver::kDriverPresent);
  }
  void Send(const std::string& bytes) {
    for (char c : bytes) driver_->Transmit(kCom1, static_cast<uint8_t>(c));
    driver_->Flush();
  }
  std::string Keys(size_t count) {
    std::string got;
    for (int i = 0; got.size() < count && i < 100000; ++i) {
      if (driver_->Peek(kCom1) != FossilDriver::kNothingWaiting) {
        got.push_back(static_cast<char>(driver_->Receive(kCom1)));
      }
    }
    return got;
  }
  bool Carrier() { return (driver_->Status(kCom1) & FossilDriver::kCarrierDetect) != 0; }

  int ends_[2] = {-1, -1};
  std::string setting_;
  IdleGate gate_;
  std::unique_ptr<EnvironmentFossilDriver> driver_;
};

TEST_F(Utf8LinePortTest, EveryByteGoesOutAsItsGlyphOrItsControl) {
  Open(",utf8");
  // Enough box drawing to fill several buffers, so that glyphs are split between writes.
  const std::string output = AllBytes() + std::string(3 * 4096 + 7, '\xDB') + "end\r\n";
  Send(output);
  const std::string expected = Utf8Line(output);
  EXPECT_EQ(ReadExactly(ends_[1], expected.size()), expected);
}

TEST_F(Utf8LinePortTest, TelnetCommandsAndFFhAreNotTranslated) {
  Open(",utf8,telnet");
  Send("\x1B[0;1mA\xFF\xC9");
  const std::string expected = std::string(kTelnetNegotiation) +
                               "\x1B[0;1mA\xC2\xA0\xE2\x95\x94";  // FFh is a no-break space
  EXPECT_EQ(ReadExactly(ends_[1], expected.size()), expected);
}

// A clear homes the cursor on a BBS terminal by itself; a UTF-8 line homes it after the
// clear. Either line ends with the colours reset and the cursor below the picture.
TEST_F(Utf8LinePortTest, AClearHomesTheCursorAndTheEndResetsTheColours) {
  const std::string door = "A\x1B[2J\x1B[2;5HB\x1B[22J\x1B[2K\x1B\x1B[2J|"s;
  const struct {
    const char* options;
    std::string wire;
  } cases[] = {
      {"", door + "\x1B[0m\x1B[2;1H"},
      {",utf8", "A\x1B[2J\x1B[H\x1B[2;5HB\x1B[22J\x1B[2K\x1B\x1B[2J\x1B[H|\x1B[0m\x1B[2;1H"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    Open(c.options);
    Send(door);
    driver_->Deinitialise(kCom1);
    EXPECT_EQ(ReadExactly(ends_[1], c.wire.size()), c.wire);
    driver_.reset();
    pollfd more{ends_[1], POLLIN, 0};
    EXPECT_EQ(poll(&more, 1, 0), 0);  // the reset once, not again at the port's end
  }
}

// Whatever the caller's client prints once the door has gone lands below the picture: on
// the row after its last, on a new line when it reaches the bottom, and where the clear
// left the cursor when nothing is shown.
TEST_F(Utf8LinePortTest, TheEndLeavesTheCursorBelowThePicture) {
  const struct {
    std::string door;
    std::string end;
  } cases[] = {
      {"\x1B[5;10Hx\x1B[2;1Hy", "\x1B[0m\x1B[6;1H"},
      {"\x1B[25;79H\x1B[44m ", "\x1B[0m\x1B[25;1H\r\n"},  // a background shows
      {"picture\x1B[2J", "\x1B[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.door));
    Open("");
    Send(c.door);
    driver_->Deinitialise(kCom1);
    EXPECT_EQ(ReadExactly(ends_[1], c.door.size() + c.end.size()), c.door + c.end);
    driver_.reset();
  }
}

TEST_F(Utf8LinePortTest, EachCharacterTypedIsOneKey) {
  Open(",telnet,utf8");
  ReadExactly(ends_[1], kTelnetNegotiation.size());
  WriteAll(ends_[1], "\xC3\xA9\x1B[B\xE2\x82\xAC\xFF\xFA\x18\x00xterm\xFF\xF0q\r\n"s);
  EXPECT_EQ(Keys(7), "\x82\x1B[B\xA8q\r");
  EXPECT_EQ(driver_->Peek(kCom1), FossilDriver::kNothingWaiting);
}

TEST_F(Utf8LinePortTest, HangUpIsSeenWithinOneLookOfBytesOnTheWire) {
  Open(",utf8");
  Send("before");
  ReadExactly(ends_[1], 6);
  close(ends_[1]);
  ends_[1] = -1;
  size_t sent = 0;  // door bytes, three bytes each on the wire
  while (sent < 4 * LinePort::kTransmitBufferSize && Carrier()) {
    driver_->Transmit(kCom1, 0xDB);
    ++sent;
  }
  EXPECT_LE(3 * sent, LinePort::kLookBytes + 3);
}

// The client's side of the terminal-type exchange, in a thread: answers DO TERMINAL-TYPE
// with `offer`, and, after a WILL, the SEND with `type`.
void AnswerTerminalType(int fd, const std::string& offer, const std::string& type) {
  const std::string first = std::string(kTelnetNegotiation) + std::string(kTelnetDoTerminalType);
  if (ReadExactly(fd, first.size()) != first) return;
  WriteAll(fd, offer);
  if (offer != "\xFF\xFB\x18") return;
  if (ReadExactly(fd, kTelnetSendTerminalType.size()) != kTelnetSendTerminalType) return;
  WriteAll(fd, "\xFF\xFA\x18\x00"s + type + "\xFF\xF0");
}

TEST_F(Utf8LinePortTest, AutoChoosesFromTheTerminalType) {
  const std::string kWill = "\xFF\xFB\x18";
  const struct {
    const char* name;
    std::string offer;
    std::string type;
    bool utf8;
  } cases[] = {
      {"xterm-256color", kWill, "xterm-256color", true},
      {"tmux", kWill, "TMUX-256COLOR", true},
      {"BBS terminal", kWill, "ANSI-BBS", false},
      {"ansi", kWill, "ansi", false},
      {"syncterm", kWill, "syncterm", false},
      {"refused", "\xFF\xFC\x18", "", false},
      {"empty name", kWill, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::thread client(AnswerTerminalType, ends_[1], c.offer, c.type);
    Open(",telnet,auto");
    client.join();
    Send("\xC9");
    EXPECT_EQ(ReadExactly(ends_[1], c.utf8 ? 3 : 1), c.utf8 ? "\xE2\x95\x94" : "\xC9");
  }
}

// A signal that is no request to end (a stop and continue of the door, say) does not cut
// the short wait for the answer: a client that answers after it still gets UTF-8.
TEST_F(Utf8LinePortTest, AutoWaitsOnThroughASignal) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = [](int) {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);  // no SA_RESTART, as the console's
  const pthread_t door = pthread_self();
  const pid_t door_tid = gettid();
  std::thread client([&] {
    const std::string first = std::string(kTelnetNegotiation) + std::string(kTelnetDoTerminalType);
    if (ReadExactly(ends_[1], first.size()) != first) return;
    while (!ThreadSleeps(door_tid)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pthread_kill(door, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteAll(ends_[1], "\xFF\xFB\x18");
    if (ReadExactly(ends_[1], kTelnetSendTerminalType.size()) != kTelnetSendTerminalType) return;
    WriteAll(ends_[1], "\xFF\xFA\x18\x00xterm\xFF\xF0"s);
  });
  Open(",telnet,auto");
  client.join();
  sigaction(SIGUSR1, &previous, nullptr);
  Send("\xC9");
  EXPECT_EQ(ReadExactly(ends_[1], 3), "\xE2\x95\x94") << "the signal ended the wait for the answer";
}

// A client that never answers (a raw TCP client) gets code page 437 after the short wait.
TEST_F(Utf8LinePortTest, AutoWithASilentClientKeepsCodePage437) {
  Open(",telnet,auto");
  const std::string first = std::string(kTelnetNegotiation) + std::string(kTelnetDoTerminalType);
  EXPECT_EQ(ReadExactly(ends_[1], first.size()), first);
  Send("\xC9\xFF");
  EXPECT_EQ(ReadExactly(ends_[1], 3), "\xC9\xFF\xFF");
}

// Keys typed before the answer are kept, decoded once the line is UTF-8; the answer itself
// never becomes keys.
TEST_F(Utf8LinePortTest, AutoKeepsKeysTypedDuringTheExchange) {
  WriteAll(ends_[1], "\xC3\xA9z\xFF\xFB\x18\xFF\xFA\x18\x00xterm\xFF\xF0\x1B[A"s);
  Open(",telnet,auto");
  EXPECT_EQ(Keys(5), "\x82z\x1B[A");
  EXPECT_EQ(driver_->Peek(kCom1), FossilDriver::kNothingWaiting);
}

// A device line (a pseudo-terminal named as a device stands in for a serial line) in UTF-8.
TEST(Utf8DeviceLineTest, TranslatesBothWays) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string setting = std::string(ttyname(slave)) + ",utf8";
  IdleGate gate;
  {
    EnvironmentFossilDriver driver(
        [&](const std::string& name) -> std::optional<std::string> {
          if (name == "FOSSIL_COM1") return setting;
          return std::nullopt;
        },
        gate);
    ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
    for (char c : std::string("\xC9\xCD\r\n")) driver.Transmit(kCom1, static_cast<uint8_t>(c));
    driver.Flush();
    EXPECT_EQ(ReadExactly(master, 8), "\xE2\x95\x94\xE2\x95\x90\r\n");
    WriteAll(master, "\xC3\xA9\r");
    std::string keys;
    for (int i = 0; keys.size() < 2 && i < 100000; ++i) {
      if (driver.Peek(kCom1) != FossilDriver::kNothingWaiting)
        keys += static_cast<char>(driver.Receive(kCom1));
    }
    EXPECT_EQ(keys, "\x82\r");
  }
  close(master);
  close(slave);
}

TEST(Utf8LineSettingTest, OptionsInAnyOrder) {
  const struct {
    const char* value;
    bool telnet;
    LineCharset charset;
  } cases[] = {
      {"fd:0", false, LineCharset::kCp437},
      {"fd:0,utf8", false, LineCharset::kUtf8},
      {"fd:3,telnet,utf8", true, LineCharset::kUtf8},
      {"fd:3,utf8,telnet", true, LineCharset::kUtf8},
      {"listen:127.0.0.1:2323,telnet,utf8", true, LineCharset::kUtf8},
      {"listen:127.0.0.1:2323,auto,telnet", true, LineCharset::kAuto},
      {"/dev/ttyS1,utf8", false, LineCharset::kUtf8},
      {"fd:3,utf8,utf8", false, LineCharset::kUtf8},
  };
  for (const auto& c : cases) {
    std::string error;
    std::optional<PortSetting> setting = PortSetting::Parse(c.value, &error);
    ASSERT_TRUE(setting) << c.value << ": " << error;
    EXPECT_EQ(setting->telnet, c.telnet) << c.value;
    EXPECT_EQ(setting->charset, c.charset) << c.value;
  }
  for (const char* value : {"fd:3,auto", "/dev/ttyS1,auto", "idle,utf8", "fd:3,telnet,utf8,auto",
                            "fd:3,UTF8", "fd:3,utf-8", "listen:127.0.0.1:23,auto"}) {
    std::string error;
    EXPECT_FALSE(PortSetting::Parse(value, &error)) << value;
    EXPECT_FALSE(error.empty()) << value;
  }
}

}  // namespace
}  // namespace folio
