// A caller's line that falls behind: the door goes on, and the caller gets the picture as
// it stands once the line drains; a line that keeps up gets the door's bytes as they are.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/caller_screen.h"
#include "platform/fossil_drivers.h"
#include "platform/idle_gate.h"
#include "platform/line_port.h"

namespace folio {
namespace {

constexpr uint8_t kCom1 = 0;

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class StillClock : public LineClock {
 public:
  TimePoint Now() const override { return now_; }
  void Advance(std::chrono::steady_clock::duration by) { now_ += by; }

 private:
  TimePoint now_ = TimePoint(std::chrono::hours(1));
};

// A connected loopback TCP pair with the system's buffers, in `ends`.
bool TcpPair(int ends[2]) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  bool made = listener >= 0 && bind(listener, any, size) == 0 && listen(listener, 1) == 0 &&
              getsockname(listener, any, &size) == 0;
  ends[1] = made ? socket(AF_INET, SOCK_STREAM, 0) : -1;
  made = made && ends[1] >= 0 && connect(ends[1], any, size) == 0;
  ends[0] = made ? accept(listener, nullptr, nullptr) : -1;
  if (listener >= 0) close(listener);
  return ends[0] >= 0;
}

enum class Wire { kLocal, kTcp };

// A line on a local socket pair (or a loopback TCP connection) whose reader the test holds
// still and lets go; its time moves only when the test says.
class HeldLine {
 public:
  explicit HeldLine(const std::string& options = "", Wire wire = Wire::kLocal) {
    if (wire == Wire::kTcp ? !TcpPair(ends_) : socketpair(AF_UNIX, SOCK_STREAM, 0, ends_) != 0) {
      return;
    }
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
  // On TCP: the caller stops reading, and the door's end sends it `most` bytes (or as many
  // as its receive buffer takes), each piece once the last has gone out, then waits until
  // they are acknowledged: the caller's side holds them all, the door's end nothing.
  // Returns the bytes the caller will read first.
  std::string FillReceiver(size_t most) {
    std::string filled;
    const std::string piece(1024, 'f');
    const int no_delay = 1;  // no piece waits for the acknowledgement of the last
    setsockopt(ends_[0], IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    for (;;) {
      const ssize_t n = send(ends_[0], piece.data(), piece.size(), MSG_DONTWAIT);
      if (n <= 0) return filled;
      filled.append(piece, 0, static_cast<size_t>(n));
      int unsent = 0;
      for (int wait = 0; wait < 40 && ioctl(ends_[0], SIOCOUTQNSD, &unsent) == 0 && unsent > 0;
           ++wait) {
        poll(nullptr, 0, 5);
      }
      if (unsent > 0 || filled.size() >= most) break;
    }
    // What went out is acknowledged (a delayed acknowledgement takes a moment): the door's
    // end then holds nothing of it.
    int queued = 0;
    for (int wait = 0; wait < 100 && ioctl(ends_[0], SIOCOUTQ, &queued) == 0 && queued > 1024;
         ++wait) {
      poll(nullptr, 0, 5);
    }
    return filled;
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

// A TCP caller who holds 64 KiB unread in its receive buffer, with room for more: the
// door counts the line behind by what the caller's side holds (its window has shrunk), not
// only by what its own end holds unsent, so it sends nothing more as it is (where it would
// fill the caller's buffer with states to read before the picture as it stands).
TEST(LineSyncPortTest, ATcpCallerHoldingUnreadBytesGetsOnlyThePicture) {
  HeldLine line("", Wire::kTcp);
  ASSERT_TRUE(line.ready());
  const std::string filled = line.FillReceiver(64 * 1024);
  std::string door = kStart;
  line.Write(kStart);
  for (int entry = 0; entry < 5000; ++entry) {
    line.Write(Counter(entry));
    door += Counter(entry);
  }
  line.driver().Flush();
  std::string received;
  std::string more;
  while (!(more = line.Read()).empty() || received.size() < filled.size()) received += more;
  ASSERT_EQ(received.substr(0, filled.size()), filled);
  const std::string shown = received.substr(filled.size());
  EXPECT_LT(shown.size(), 200u);  // the last picture, not the states before it
  EXPECT_TRUE(Shows(shown).SameAs(Shows(door)));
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
