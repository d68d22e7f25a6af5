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
#include "platform/line/fossil_drivers.h"
#include "platform/line/fossil_drivers_test_support.h"
#include "platform/line/line_port.h"
#include "platform/line/telnet_filter.h"
#include "platform/runtime/descriptor_test_support.h"

namespace folio {
namespace {

using namespace std::string_literals;
using namespace fossil_test;

class ListenTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(log_pipe_, O_CLOEXEC), 0);
    log_ = HostLog(log_pipe_[1]);
  }

  // Starts the driver on listen: with a port the system chooses, and connects a client to
  // the port the driver reports in the host's log.
  void Connect(const std::string& options) {
    const std::string value = "listen:127.0.0.1:0" + options;
    env_.Set("FOSSIL_COM1", value);
    driver_ = std::make_unique<EnvironmentFossilDriver>(env_.Lookup(), gate_, &log_);
    std::string report;
    std::thread caller([&] {
      report = ReadLine(log_pipe_[0]);
      if (int port = ReportedPort(report); port > 0) client_ = ConnectTo(port);
    });
    testing::internal::CaptureStdout();
    uint16_t answer = driver_->Initialise(kCom1);
    std::string printed = testing::internal::GetCapturedStdout();
    if (answer != FossilDriver::kDriverPresent) {  // ends the caller's read
      close(log_pipe_[1]);
      log_pipe_[1] = -1;
    }
    caller.join();
    ASSERT_EQ(answer, FossilDriver::kDriverPresent) << report;
    EXPECT_EQ(report.rfind("FOSSIL_COM1=" + value + ": waiting for a call on port ", 0), 0u)
        << report;
    ASSERT_GE(client_, 0) << report;
    EXPECT_EQ(printed, "");
  }
  void TearDown() override {
    driver_.reset();
    if (client_ >= 0) close(client_);
    for (int fd : log_pipe_) {
      if (fd >= 0) close(fd);
    }
  }

  Environment env_;
  IdleGate gate_;
  int log_pipe_[2] = {-1, -1};
  HostLog log_{-1};
  std::unique_ptr<EnvironmentFossilDriver> driver_;
  int client_ = -1;
};

// The sysop can break off the wait for a call with Ctrl-C at the local keyboard: the wait
// gives up (no driver for the port), and the console then ends the run for the break. The
// same for a listening socket handed over by the host.
TEST_F(ListenTest, ACtrlBreakAtTheKeyboardGivesUpTheWaitForACall) {
  const int listener = LoopbackListener();
  ASSERT_GE(listener, 0);
  for (std::string value : {"listen:127.0.0.1:0"s, "fd:" + std::to_string(listener)}) {
    int checks = 0;
    gate_.SetBreakCheck([&checks] { return ++checks >= 3; });
    env_.Set("FOSSIL_COM1", value);
    EnvironmentFossilDriver driver(env_.Lookup(), gate_);
    testing::internal::CaptureStderr();
    EXPECT_EQ(driver.Initialise(kCom1), 0) << value;  // no caller ever called
    std::string reason = testing::internal::GetCapturedStderr();
    EXPECT_GE(checks, 3);
    EXPECT_NE(reason.find("no call accepted"), std::string::npos) << reason;
  }
  EXPECT_EQ(fcntl(listener, F_GETFD), -1) << "the handed-over listener is left open";
}

// Only a request to end gives up the wait for a call: any other signal that interrupts it
// (a stop and continue of the door, a resize of the sysop's terminal) leaves it waiting.
TEST_F(ListenTest, OtherSignalsLeaveTheWaitForACallWaiting) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = [](int) {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);  // no SA_RESTART, as the console's
  env_.Set("FOSSIL_COM1", "listen:127.0.0.1:0");
  driver_ = std::make_unique<EnvironmentFossilDriver>(env_.Lookup(), gate_, &log_);
  const pthread_t door = pthread_self();
  const pid_t door_tid = gettid();
  std::thread caller([&] {
    const int port = ReportedPort(ReadLine(log_pipe_[0]));
    for (int interruption = 0; interruption < 3; ++interruption) {
      while (!ThreadSleeps(door_tid)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      pthread_kill(door, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (port > 0) client_ = ConnectTo(port);
  });
  const uint16_t answer = driver_->Initialise(kCom1);
  caller.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(answer, FossilDriver::kDriverPresent) << "a signal gave up the wait for a call";
  EXPECT_TRUE(HasCarrier(*driver_, kCom1));
}

// A host that listens itself hands its listening socket over as fd:N: the door takes the
// one call waiting on it and closes the listener, so no further call reaches this door.
TEST_F(ListenTest, HandedOverListenerGivesTheCallWaitingOnIt) {
  const int listener = LoopbackListener();
  ASSERT_GE(listener, 0);
  const int port = PortOf(listener);
  client_ = ConnectTo(port);  // waits in the backlog until the door accepts
  ASSERT_GE(client_, 0);
  env_.Set("FOSSIL_COM1", "fd:" + std::to_string(listener) + ",telnet");
  driver_ = std::make_unique<EnvironmentFossilDriver>(env_.Lookup(), gate_);
  ASSERT_EQ(driver_->Initialise(kCom1), FossilDriver::kDriverPresent);
  EXPECT_EQ(fcntl(listener, F_GETFD), -1) << "the listener is left open";
  EXPECT_EQ(ConnectTo(port), -1) << "a second call reaches the door's port";
  Send(*driver_, kCom1, "A\xFF");
  driver_->Flush();
  std::string expected = std::string(kTelnetNegotiation) + "A\xFF\xFF";
  EXPECT_EQ(ReadExactly(client_, expected.size()), expected);
  EXPECT_TRUE(HasCarrier(*driver_, kCom1));
}

TEST_F(ListenTest, PlainCallerGetsExactlyTheBytesSent) {
  Connect("");
  std::string output = "\x1B[2J\xFF\xFB\x01 caller\r\n"s + std::string(5000, '\xDB');
  Send(*driver_, kCom1, output);
  driver_->Flush();
  EXPECT_EQ(ReadExactly(client_, output.size()), output);
  ASSERT_EQ(write(client_, "\xFF\xFD\x01", 3), 3);
  EXPECT_EQ(ReceiveKeys(*driver_, kCom1, 3), "\xFF\xFD\x01");
}

TEST_F(ListenTest, TelnetCallerIsNegotiatedAndEscaped) {
  Connect(",telnet");
  Send(*driver_, kCom1,
       "A\xFF"
       "B");
  driver_->Flush();
  std::string expected = std::string(kTelnetNegotiation) +
                         "A\xFF\xFF"
                         "B";
  EXPECT_EQ(ReadExactly(client_, expected.size()), expected);

  std::string input =
      "\xFF\xFD\x01\xFF\xFA\x18\x00xterm\xFF\xF0"
      "hi\r\n\xFF\xFFok\r\0"s;
  ASSERT_EQ(write(client_, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  EXPECT_EQ(ReceiveKeys(*driver_, kCom1, 7), "hi\r\xFFok\r");
}

class ListenHangUpTest : public ListenTest, public testing::WithParamInterface<bool> {};

// The caller leaves while the door only writes, closing (FIN) or resetting the connection.
TEST_P(ListenHangUpTest, CallerLeavingWhileDoorWritesIsALostCarrier) {
  Connect("");
  if (GetParam()) {
    linger abort{1, 0};  // close with a reset
    setsockopt(client_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  close(client_);
  client_ = -1;
  // Loopback delivers the close at once, so the next look at the line sees it.
  EXPECT_LE(BytesUntilCarrierLost(*driver_, 4 * LinePort::kTransmitBufferSize),
            LinePort::kLookBytes);
}

INSTANTIATE_TEST_SUITE_P(CloseOrReset, ListenHangUpTest, testing::Bool());

}  // namespace
}  // namespace folio
