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

class TerminalLineTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    env_.Set("FOSSIL_COM1", "fd:" + std::to_string(slave_));
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  int master_ = -1;
  int slave_ = -1;
  Environment env_;
  IdleGate gate_;
};

TEST_F(TerminalLineTest, RawBothWaysAndModesGivenBack) {
  termios before{};
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  {
    EnvironmentFossilDriver driver(env_.Lookup(), gate_);
    ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
    EXPECT_TRUE(HasCarrier(driver, kCom1));
    Send(driver, kCom1, "a\nb\x03");
    driver.Flush();
    EXPECT_EQ(ReadExactly(master_, 4), "a\nb\x03");  // no CR added: raw output

    ASSERT_EQ(write(master_, "k\x03", 2), 2);  // no line end needed, Ctrl-C is a key
    EXPECT_EQ(ReceiveKeys(driver, kCom1, 2), "k\x03");
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_F(TerminalLineTest, HangUpIsALostCarrier) {
  EnvironmentFossilDriver driver(env_.Lookup(), gate_);
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  close(master_);
  master_ = -1;
  driver.Flush();
  EXPECT_FALSE(HasCarrier(driver, kCom1));
  EXPECT_TRUE(driver.CallerGone(kCom1));
  Send(driver, kCom1, std::string(10000, 'z'));  // dropped, does not block
  driver.Flush();
  EXPECT_EQ(driver.Peek(kCom1), FossilDriver::kNothingWaiting);
}

// A pseudo-terminal named as a device stands in for a serial line without modem lines.
TEST_F(TerminalLineTest, DevicePathOpensRawAndHangsUp) {
  env_.Set("FOSSIL_COM1", ttyname(slave_));
  EnvironmentFossilDriver driver(env_.Lookup(), gate_);
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  driver.SetDtr(kCom1, true);
  EXPECT_TRUE(HasCarrier(driver, kCom1));
  Send(driver, kCom1, "x\ny");
  driver.Flush();
  EXPECT_EQ(ReadExactly(master_, 3), "x\ny");
  ASSERT_EQ(write(master_, "q", 1), 1);
  EXPECT_EQ(ReceiveKeys(driver, kCom1, 1), "q");
  close(master_);
  master_ = -1;
  driver.Flush();
  EXPECT_FALSE(HasCarrier(driver, kCom1));
}

// The host takes the line over after the door with DTR still raised: neither the door's
// close nor its exit may hang up the modem, so hang-up on close is off, also afterwards.
TEST_F(TerminalLineTest, SerialLineIsNotHungUpWhenTheDoorLetsGo) {
  termios before{};
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  before.c_cflag |= HUPCL;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &before), 0);
  env_.Set("FOSSIL_COM1", ttyname(slave_));
  termios during{};
  {
    EnvironmentFossilDriver driver(env_.Lookup(), gate_);
    ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
    driver.SetDtr(kCom1, true);
    ASSERT_EQ(tcgetattr(slave_, &during), 0);
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(during.c_cflag & HUPCL, 0u);
  EXPECT_EQ(after.c_cflag & HUPCL, 0u);
  EXPECT_EQ(after.c_lflag, before.c_lflag);  // the other modes are given back
}

// Runs `body` in a child whose controlling terminal is the slave of a new pty, with the
// line on COM1 and the program's own gate (no bound on a wait). Once the line is up, the
// parent closes the master when `hang_up` says so (the caller hangs up), and the child's
// exit code is the body's result; a child still waiting after 10 s is ended by SIGALRM.
void ExpectOnControllingTerminal(const std::string& moment, bool hang_up,
                                 const std::function<int(FossilDriver&, IdleGate&)>& body) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string slave_name = ttyname(slave);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(master);
    close(slave);
    close(ready[0]);
    setsid();
    int line = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
    if (line < 0 || tcgetsid(line) != getpid()) _exit(2);
    Environment env;
    env.Set("FOSSIL_COM1", "fd:" + std::to_string(line));
    IdleGate gate(IdleGate::kUntilSomethingHappens);
    EnvironmentFossilDriver driver(env.Lookup(), gate);
    if (driver.Initialise(kCom1) != FossilDriver::kDriverPresent) _exit(3);
    if (write(ready[1], "r", 1) != 1) _exit(4);
    alarm(10);
    _exit(body(driver, gate));
  }
  close(slave);
  close(ready[1]);
  char signal_byte = 0;
  EXPECT_EQ(read(ready[0], &signal_byte, 1), 1) << moment;
  close(ready[0]);
  if (hang_up) close(master);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (!hang_up) close(master);
  ASSERT_TRUE(WIFEXITED(status)) << moment << ": killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << moment;
}

// When the caller's terminal is the controlling terminal, its hang-up raises SIGHUP: the
// door must see a lost carrier instead of being killed. Also when the signal comes just
// before the door goes to sleep waiting for a key, where nothing else would wake it.
TEST(ControllingTerminalLineTest, HangUpSignalIsALostCarrier) {
  ExpectOnControllingTerminal("while the door polls", true, [](FossilDriver& driver, IdleGate&) {
    for (int i = 0; i < 10000 && HasCarrier(driver, kCom1); ++i) {
      driver.Flush();
      usleep(1000);
    }
    return HasCarrier(driver, kCom1) ? 5 : 0;
  });
  ExpectOnControllingTerminal("just before an idle wait", false,
                              [](FossilDriver& driver, IdleGate& gate) {
                                if (!HasCarrier(driver, kCom1)) return 6;
                                gate.IdlePoll();  // takes the activity: the next one is idle
                                raise(SIGHUP);
                                if (!gate.IdlePoll()) return 7;
                                return HasCarrier(driver, kCom1) ? 5 : 0;
                              });
}

}  // namespace
}  // namespace folio
