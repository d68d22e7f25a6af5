// A caller's line that falls behind: the door goes on, and the caller gets the picture as
// it stands once the line drains; a line that keeps up gets the door's bytes as they are.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/line/caller_screen.h"
#include "platform/line/fake_line_clock.h"
#include "platform/line/fossil_drivers.h"
#include "platform/line/fossil_drivers_test_support.h"
#include "platform/line/line_port.h"
#include "platform/runtime/idle_gate.h"

namespace folio {
namespace {

using fossil_test::Bytes;
using fossil_test::kCom1;

// A line on a local socket pair whose reader the test holds still and lets go; its time
// moves only when the test says.
class HeldLine {
 public:
  explicit HeldLine(const std::string& options = "") {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends_) != 0) return;
    const std::string setting = "fd:" + std::to_string(ends_[0]) + options;
    driver_ = std::make_unique<EnvironmentFossilDriver>(
        [setting](const std::string& name) -> std::optional<std::string> {
          if (name == "FOSSIL_COM1") return setting;
          return std::nullopt;
        },
        gate_, nullptr, &clock_);
    ready_ = driver_->Initialise(kCom1) == FossilDriver::kDriverPresent;
  }
  ~HeldLine() {
    driver_.reset();
    for (int fd : ends_) close(fd);
  }

  bool ready() const { return ready_; }
  EnvironmentFossilDriver& driver() { return *driver_; }
  // The caller stops reading until the line is full: the bytes it will read first.
  std::string Fill() {
    std::string filled;
    const std::string filler(1024, 'f');
    for (;;) {
      const ssize_t n = send(ends_[0], filler.data(), filler.size(), MSG_DONTWAIT);
      if (n <= 0) return filled;
      filled.append(filler, 0, static_cast<size_t>(n));
    }
  }
  // As the door writes: each block after its carrier test, through the driver.
  void Write(std::string_view bytes) {
    if (driver_->Status(kCom1) & FossilDriver::kCarrierDetect) {
      driver_->TransmitBlock(kCom1, Bytes(bytes));
    }
  }
  // Time passes, and the door makes calls enough for the line to read its clock.
  void Later(std::chrono::steady_clock::duration by) {
    clock_.Advance(by);
    for (int i = 0; i < 2 * LinePort::kCallsPerClockRead; ++i) driver_->Status(kCom1);
  }
  // Everything the caller can read now.
  std::string Read() {
    std::string got;
    char buffer[8192];
    ssize_t n;
    while ((n = recv(ends_[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  void Type(std::string_view keys) { ASSERT_EQ(send(ends_[1], keys.data(), keys.size(), 0), 3); }

 private:
  int ends_[2] = {-1, -1};
  StillClock clock_;
  IdleGate gate_;
  std::unique_ptr<EnvironmentFossilDriver> driver_;
  bool ready_ = false;
};

CallerScreen Shows(std::string_view bytes) {
  CallerScreen screen;
  screen.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return screen;
}

std::string Counter(int entry) {
  return "\x1b[13;26H\x1b[0;1m" + std::to_string(entry) + "\x1b[0m of \x1b[0;1m4999\r\n";
}

const std::string kStart = "\x1b[2J\x1b[0;1;36mFolioscope\x1b[0m\r\nCurrent File \xFE ";

TEST(LineSyncPortTest, ASlowCallerGetsThePictureAsItStands) {
  HeldLine line;
  ASSERT_TRUE(line.ready());
  // The filler reaches the caller's terminal behind the door's back: what follows it is
  // compared with the door's own bytes.
  const std::string filled = line.Fill();
  std::string door = kStart;
  line.Write(kStart);
  // The door writes five thousand counters to a line that takes nothing: none of it waits.
  for (int entry = 0; entry < 5000; ++entry) {
    line.Write(Counter(entry));
    door += Counter(entry);
  }
  // The caller reads again: first what the line had taken.
  std::string received;
  std::string more;
  while (!(more = line.Read()).empty()) received += more;
  EXPECT_EQ(received.substr(0, filled.size()), filled);
  const size_t before_update = received.size();
  line.Later(LinePort::kUpdateInterval);
  received += line.Read();
  const size_t update = received.size() - before_update;
  EXPECT_GT(update, 0u);
  EXPECT_LT(update, 200u);  // the counter's digits, not five thousand states
  EXPECT_TRUE(Shows(received.substr(filled.size())).SameAs(Shows(door)));

  // A key is there at once; what the door draws for it comes within one update.
  line.Type("\x1b[B");
  EXPECT_EQ(line.driver().Peek(kCom1), 0x1B);
  line.Write("\x1b[11;16H\x1b[0;1;36;46m    Exit    ");
  door += "\x1b[11;16H\x1b[0;1;36;46m    Exit    ";
  line.Later(LinePort::kUpdateInterval);
  received += line.Read();
  EXPECT_TRUE(Shows(received.substr(filled.size())).SameAs(Shows(door)));

  // Drained and caught up, the door's bytes go as they are again.
  line.Later(LinePort::kUpdateInterval);
  received += line.Read();
  line.Write("\x1b[1;1Hend");
  line.driver().Flush();
  EXPECT_EQ(line.Read(), "\x1b[1;1Hend");
}

TEST(LineSyncPortTest, TheLastPictureGoesWholeAtTheEnd) {
  for (const char* options : {"", ",telnet,utf8"}) {
    SCOPED_TRACE(options);
    HeldLine line(options);
    ASSERT_TRUE(line.ready());
    const std::string filled = line.Fill();
    std::string door = kStart;
    line.Write(kStart);
    for (int entry = 0; entry < 5000; ++entry) {
      line.Write(Counter(entry));
      door += Counter(entry);
    }
    // Before a child runs or the program ends, the driver sends all: no clock needed.
    std::string received = line.Read();
    line.driver().Flush();
    received += line.Read();
    const std::string shown = received.substr(filled.size());
    EXPECT_NE(shown.find("4999"), std::string::npos);
    EXPECT_EQ(shown.find("4998"), std::string::npos);  // no state between
    EXPECT_LT(shown.size(), 200u);
  }
}

TEST(LineSyncPortTest, ALineThatKeepsUpGetsTheBytesAsTheyAre) {
  HeldLine line;
  ASSERT_TRUE(line.ready());
  std::string door = kStart;
  std::string received;
  line.Write(kStart);
  for (int entry = 0; entry < 5000; ++entry) {
    line.Write(Counter(entry));
    door += Counter(entry);
    if (entry % 100 == 0) received += line.Read();  // a caller who reads as it comes
  }
  line.driver().Flush();
  received += line.Read();
  EXPECT_EQ(received, door);
}

}  // namespace
}  // namespace folio
