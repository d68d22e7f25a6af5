#include "platform/line/fossil_drivers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_files/host_log.h"
#include "platform/line/fossil_drivers_test_support.h"
#include "platform/line/line_port.h"
#include "platform/line/telnet_filter.h"
#include "platform/runtime/descriptor_test_support.h"

namespace folio {
namespace {

using namespace std::string_literals;
using namespace fossil_test;

TEST(EnvironmentFossilDriverTest, PortNIsConfiguredByComNPlusOne) {
  Environment env;
  env.Set("FOSSIL_COM2", "idle");
  IdleGate gate;
  EnvironmentFossilDriver driver(env.Lookup(), gate);
  EXPECT_EQ(driver.Initialise(0), 0);
  EXPECT_EQ(driver.Initialise(1), FossilDriver::kDriverPresent);
  EXPECT_EQ(driver.Initialise(255), 0);
  EXPECT_EQ(env.asked(), (std::vector<std::string>{"FOSSIL_COM1", "FOSSIL_COM2", "FOSSIL_COM256"}));
}

TEST(EnvironmentFossilDriverTest, IdleLineHasNoCarrierAndNoInput) {
  Environment env;
  env.Set("FOSSIL_COM1", "idle");
  IdleGate gate;
  EnvironmentFossilDriver driver(env.Lookup(), gate);
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  Send(driver, kCom1, "hello");
  driver.Flush();
  EXPECT_FALSE(HasCarrier(driver, kCom1));
  EXPECT_FALSE(driver.CallerGone(kCom1));  // nobody was there: a local run, not a drop
  EXPECT_EQ(driver.Peek(kCom1), FossilDriver::kNothingWaiting);
}

TEST(EnvironmentFossilDriverTest, UnusableValuesMeanNoDriverWithAReason) {
  int in_use = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(in_use, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(in_use, 1);
  socklen_t length = sizeof address;
  getsockname(in_use, reinterpret_cast<sockaddr*>(&address), &length);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);

  for (std::string value :
       {"fd:x"s, "/dev/folio-no-such-device"s, "/dev/null"s, "fd:987"s,
        "fd:" + std::to_string(pipe_ends[0]),                           // open for reading only
        "listen:127.0.0.1:" + std::to_string(ntohs(address.sin_port)),  // already bound
        "listen:192.0.2.1:2323"s}) {                                    // not this machine
    Environment env;
    env.Set("FOSSIL_COM1", value);
    IdleGate gate;
    EnvironmentFossilDriver driver(env.Lookup(), gate);
    testing::internal::CaptureStderr();
    EXPECT_EQ(driver.Initialise(kCom1), 0) << value;
    std::string reason = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reason.rfind("FOSSIL_COM1=" + value + ": ", 0), 0u) << reason;
    EXPECT_FALSE(HasCarrier(driver, kCom1));
  }
  close(in_use);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

class SocketPairTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0);
    env_.Set("FOSSIL_COM1", "fd:" + std::to_string(ends_[0]));
  }
  void TearDown() override {
    close(ends_[0]);
    if (ends_[1] >= 0) close(ends_[1]);
  }
  void ClosePeer() {
    close(ends_[1]);
    ends_[1] = -1;
  }

  int ends_[2] = {-1, -1};
  Environment env_;
  IdleGate gate_;
};

TEST_F(SocketPairTest, CarriesBytesBothWays) {
  EnvironmentFossilDriver driver(env_.Lookup(), gate_);
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  EXPECT_TRUE(HasCarrier(driver, kCom1));

  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  std::string output = all_bytes + std::string(3 * 4096 + 7, 'x') + "end";
  Send(driver, kCom1, output);
  driver.Flush();
  EXPECT_EQ(ReadExactly(ends_[1], output.size()), output);

  ASSERT_EQ(write(ends_[1], "k\xFF\r\n", 4), 4);
  EXPECT_EQ(ReceiveKeys(driver, kCom1, 4), "k\xFF\r\n");  // no telnet: nothing changed
  EXPECT_EQ(driver.Peek(kCom1), FossilDriver::kNothingWaiting);
}

// The archiver runs while the line is open: it must not get the caller's connection.
TEST_F(SocketPairTest, ChildProgramsDoNotInheritTheConnection) {
  ASSERT_EQ(fcntl(ends_[0], F_GETFD) & FD_CLOEXEC, 0);
  EnvironmentFossilDriver driver(env_.Lookup(), gate_);
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  EXPECT_NE(fcntl(ends_[0], F_GETFD) & FD_CLOEXEC, 0);
}

// What is already written goes out before the program waits (an animation step and its
// delay): the caller must not see each step only after the delay that follows it.
TEST_F(SocketPairTest, QueuedOutputGoesOutBeforeADelay) {
  EnvironmentFossilDriver driver(env_.Lookup(), gate_);
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  Send(driver, kCom1, "step");
  gate_.RecordWait();  // the console's delay begins; the driver is not called during it
  std::string got;
  char buffer[16];
  ssize_t n;
  while ((n = recv(ends_[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "step");
}

TEST_F(SocketPairTest, PeekWaitsForTransmitsAndDoesNotConsume) {
  EnvironmentFossilDriver driver(env_.Lookup(), gate_);
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  Send(driver, kCom1, "prompt");
  EXPECT_EQ(driver.Peek(kCom1), FossilDriver::kNothingWaiting);
  EXPECT_EQ(ReadExactly(ends_[1], 6), "prompt");  // sent before the read-ahead
  ASSERT_EQ(write(ends_[1], "y", 1), 1);
  uint16_t waiting = FossilDriver::kNothingWaiting;
  for (int i = 0; i < 1000 && waiting == FossilDriver::kNothingWaiting; ++i) {
    waiting = driver.Peek(kCom1);
  }
  EXPECT_EQ(waiting, 'y');
  EXPECT_EQ(driver.Peek(kCom1), 'y');
  EXPECT_EQ(driver.Receive(kCom1), 'y');
}

TEST_F(SocketPairTest, PeerCloseIsALostCarrierAndOutputIsDropped) {
  EnvironmentFossilDriver driver(env_.Lookup(), gate_);
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  EXPECT_FALSE(driver.CallerGone(kCom1));
  ClosePeer();
  driver.Flush();  // every flush refreshes the carrier
  EXPECT_FALSE(HasCarrier(driver, kCom1));
  EXPECT_TRUE(driver.CallerGone(kCom1));
  Send(driver, kCom1, std::string(100000, 'z'));  // dropped: must neither block nor raise SIGPIPE
  driver.Flush();
  EXPECT_EQ(driver.Receive(kCom1), 0);  // nothing will come: does not wait
}

TEST_F(SocketPairTest, TransmitIsActivityAndAnIdleReadAheadIsNot) {
  EnvironmentFossilDriver driver(env_.Lookup(), gate_);
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  gate_.IdlePoll();
  driver.Peek(kCom1);
  EXPECT_TRUE(gate_.IdlePoll());
  driver.Transmit(kCom1, 'a');
  EXPECT_FALSE(gate_.IdlePoll());
}

// The door's key wait: a key test (the gate's poll), the carrier test and a read-ahead,
// then, for a key, a key test, a read-ahead and the receive. Keys that arrived together sit
// in the driver's buffer, where no descriptor announces them: no key test may wait then.
TEST_F(SocketPairTest, KeyTestsDoNotWaitWhileReceivedKeysAreBuffered) {
  EnvironmentFossilDriver driver(env_.Lookup(), gate_);
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  const std::string keys = "\x1B[B\r";
  ASSERT_EQ(write(ends_[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  uint16_t waiting = FossilDriver::kNothingWaiting;
  for (int i = 0; i < 1000 && waiting == FossilDriver::kNothingWaiting; ++i) {
    gate_.IdlePoll();
    waiting = driver.Peek(kCom1);
  }
  for (char key : keys) {
    ASSERT_EQ(driver.Peek(kCom1), static_cast<uint8_t>(key));
    EXPECT_FALSE(gate_.IdlePoll()) << "waited with " << int{key} << " buffered";
    EXPECT_TRUE(HasCarrier(driver, kCom1));
    EXPECT_EQ(driver.Receive(kCom1), static_cast<uint8_t>(key));
    EXPECT_FALSE(gate_.IdlePoll());
  }
  EXPECT_EQ(driver.Peek(kCom1), FossilDriver::kNothingWaiting);
  EXPECT_TRUE(gate_.IdlePoll());  // all taken: a truly idle key test still gives time away
}

// Output is written while the carrier is tested before every byte, as the door does.
// Returns how many bytes went before the carrier was found gone (`limit` if never).
TEST_F(SocketPairTest, HangUpIsSeenWithinOneLookOfOutput) {
  EnvironmentFossilDriver driver(env_.Lookup(), gate_);
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  Send(driver, kCom1, "before");
  driver.Flush();
  ClosePeer();
  EXPECT_LE(BytesUntilCarrierLost(driver, 4 * LinePort::kTransmitBufferSize), LinePort::kLookBytes);
}

// A delay gives time away without a driver call: the first call after it sends what was
// queued before it and looks at the line again, however few bytes follow.
TEST_F(SocketPairTest, FirstCallAfterAWaitSendsAndRefreshes) {
  EnvironmentFossilDriver driver(env_.Lookup(), gate_);
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  Send(driver, kCom1, "frame");
  gate_.RecordWait();
  EXPECT_TRUE(HasCarrier(driver, kCom1));
  EXPECT_EQ(ReadExactly(ends_[1], 5), "frame");

  ClosePeer();
  gate_.RecordWait();
  EXPECT_FALSE(HasCarrier(driver, kCom1));
}

TEST_F(SocketPairTest, DeinitialiseSendsWhatIsQueuedAndInitialiseTakesTheLineUpAgain) {
  EnvironmentFossilDriver driver(env_.Lookup(), gate_);
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  Send(driver, kCom1, "bye");
  driver.Deinitialise(kCom1);
  // The caller's colours reset, the cursor below the picture.
  EXPECT_EQ(ReadExactly(ends_[1], 13), "bye\x1B[0m\x1B[2;1H");
  Send(driver, kCom1, "lost");  // not initialised: nothing is sent
  EXPECT_FALSE(HasCarrier(driver, kCom1));
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  EXPECT_TRUE(HasCarrier(driver, kCom1));
  Send(driver, kCom1, "again");
  driver.Flush();
  EXPECT_EQ(ReadExactly(ends_[1], 5), "again");
  EXPECT_EQ(env_.asked().size(), 1u);  // the line was set up once
}

}  // namespace
}  // namespace folio
