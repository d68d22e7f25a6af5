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
#include "platform/line/line_port.h"
#include "platform/line/telnet_filter.h"
#include "platform/runtime/descriptor_test_support.h"

namespace folio {
namespace {

using namespace std::string_literals;

constexpr uint8_t kCom1 = 0;

class Environment {
 public:
  void Set(const std::string& name, const std::string& value) { values_[name] = value; }
  EnvironmentLookup Lookup() {
    return [this](const std::string& name) -> std::optional<std::string> {
      asked_.push_back(name);
      auto found = values_.find(name);
      if (found == values_.end()) return std::nullopt;
      return found->second;
    };
  }
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> asked_;
};

bool HasCarrier(FossilDriver& driver, uint8_t port) {
  return (driver.Status(port) & FossilDriver::kCarrierDetect) != 0;
}

void Send(FossilDriver& driver, uint8_t port, const std::string& bytes) {
  for (char c : bytes) driver.Transmit(port, static_cast<uint8_t>(c));
}

// Receives from the driver until `size` keys have come or the line is gone.
std::string ReceiveKeys(FossilDriver& driver, uint8_t port, size_t size) {
  std::string got;
  for (int i = 0; got.size() < size && i < 1000; ++i) {
    if (!HasCarrier(driver, port) && driver.Peek(port) == FossilDriver::kNothingWaiting) break;
    got.push_back(static_cast<char>(driver.Receive(port)));
  }
  return got;
}

// A listening socket on a loopback port the system chose; held open by the caller of
// this, so no other test can take the port.
int LoopbackListener() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 1) != 0) {
    return -1;
  }
  return fd;
}

int PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

int ConnectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

// Reads one line from `fd` (the host's log); empty when it ends first.
std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// The port a listen: line with port 0 reports in the host's log, or -1.
int ReportedPort(const std::string& line) {
  const std::string marker = "waiting for a call on port ";
  size_t at = line.find(marker);
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + marker.size());
}

TEST(PortSettingTest, ParsesEveryForm) {
  struct Case {
    std::string value;
    PortSetting::Kind kind;
    std::string detail;  // path, fd, or address|service
    bool telnet;
  } cases[] = {
      {"idle", PortSetting::Kind::kIdle, "", false},
      {"/dev/ttyS1", PortSetting::Kind::kDevice, "/dev/ttyS1", false},
      {"fd:0", PortSetting::Kind::kDescriptor, "0", false},
      {"fd:17,telnet", PortSetting::Kind::kDescriptor, "17", true},
      {"stdio", PortSetting::Kind::kDescriptor, "0>1", false},
      {"stdio,telnet", PortSetting::Kind::kDescriptor, "0>1", true},
      {"listen:127.0.0.1:2323", PortSetting::Kind::kListen, "127.0.0.1|2323", false},
      {"listen:[::1]:23,telnet", PortSetting::Kind::kListen, "::1|23", true},
      {"listen::65535", PortSetting::Kind::kListen, "|65535", false},
      {"listen:127.0.0.1:0", PortSetting::Kind::kListen, "127.0.0.1|0", false},
      {"listen:bbs.example:23", PortSetting::Kind::kListen, "bbs.example|23", false},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<PortSetting> setting = PortSetting::Parse(c.value, &error);
    ASSERT_TRUE(setting) << c.value << ": " << error;
    EXPECT_EQ(setting->kind, c.kind) << c.value;
    EXPECT_EQ(setting->telnet, c.telnet) << c.value;
    std::string detail =
        setting->kind == PortSetting::Kind::kDevice ? setting->path
        : setting->kind == PortSetting::Kind::kDescriptor
            ? std::to_string(setting->fd) +
                  (setting->out_fd >= 0 ? ">" + std::to_string(setting->out_fd) : "")
        : setting->kind == PortSetting::Kind::kListen ? setting->address + "|" + setting->service
                                                      : "";
    EXPECT_EQ(detail, c.detail) << c.value;
  }
}

TEST(PortSettingTest, RejectsBadValues) {
  for (const char* value : {"",
                            "IDLE",
                            "com1",
                            "/dev/",
                            "/tmp/ttyS0",
                            "fd:",
                            "fd:x",
                            "fd:-1",
                            "fd:3x",
                            "fd:99999999999",
                            "listen:",
                            "listen:127.0.0.1",
                            "listen:127.0.0.1:65536",
                            "listen:127.0.0.1:ab",
                            "idle,telnet",
                            "/dev/ttyS0,telnet",
                            "fd:3,telnt",
                            "fd:3,",
                            "fd:3,telnet,raw",
                            "stdio:0",
                            "STDIO"}) {
    std::string error;
    EXPECT_FALSE(PortSetting::Parse(value, &error)) << value;
    EXPECT_FALSE(error.empty()) << value;
  }
}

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
size_t BytesUntilCarrierLost(FossilDriver& driver, size_t limit) {
  size_t sent = 0;
  while (sent < limit && HasCarrier(driver, kCom1)) {
    driver.Transmit(kCom1, 'x');
    ++sent;
  }
  return sent;
}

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
  EXPECT_EQ(ReadExactly(ends_[1], 7), "bye\x1B[0m");  // the caller's colours reset
  Send(driver, kCom1, "lost");                        // not initialised: nothing is sent
  EXPECT_FALSE(HasCarrier(driver, kCom1));
  ASSERT_EQ(driver.Initialise(kCom1), FossilDriver::kDriverPresent);
  EXPECT_TRUE(HasCarrier(driver, kCom1));
  Send(driver, kCom1, "again");
  driver.Flush();
  EXPECT_EQ(ReadExactly(ends_[1], 5), "again");
  EXPECT_EQ(env_.asked().size(), 1u);  // the line was set up once
}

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
