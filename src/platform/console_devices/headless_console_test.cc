#include "platform/console_devices/headless_console.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "platform/console_devices/console_device_test_support.h"

namespace folio {
namespace {

class KeyPipe {
 public:
  KeyPipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~KeyPipe() {
    close(fds_[0]);
    CloseWriteEnd();
  }
  int read_end() const { return fds_[0]; }
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriteEnd() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(HeadlessConsoleTest, KeysComeFromThePipeUntilItsEnd) {
  KeyPipe keys;
  IdleGate gate;
  HeadlessConsole device(gate, keys.read_end());
  device_test::DeviceScreen screen(device);
  EXPECT_EQ(screen.at(screen.x(), screen.y()).attr, 0x07);
  EXPECT_FALSE(device.KeyPressed());
  EXPECT_FALSE(device.KeyboardGone());
  keys.Send(std::string("\x1b[Ay\x00\x50", 6));
  keys.CloseWriteEnd();
  EXPECT_EQ(device.ReadKey(), 0);
  EXPECT_EQ(device.ReadKey(), 72);
  EXPECT_EQ(device.ReadKey(), 'y');
  EXPECT_EQ(device.ReadKey(), 0);  // raw DOS key codes pass through a pipe
  EXPECT_EQ(device.ReadKey(), 0x50);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(device.KeyPressed());
  EXPECT_TRUE(device.KeyboardGone());
}

TEST(HeadlessConsoleTest, LoneEscapeAtTheEndOfInputIsAKey) {
  KeyPipe keys;
  IdleGate gate;
  HeadlessConsole device(gate, keys.read_end());
  keys.Send("\x1b");
  keys.CloseWriteEnd();
  EXPECT_EQ(device.ReadKey(), 27);
}

TEST(HeadlessConsoleTest, CtrlCInTheInputIsCtrlBreak) {
  KeyPipe keys;
  IdleGate gate;
  HeadlessConsole device(gate, keys.read_end());
  keys.Send("ab\x03");
  // The test a text makes before it is drawn reads the input and finds the break.
  EXPECT_EQ(device.TakeEndRequest(), ConsoleDevice::kCtrlBreak);
  EXPECT_TRUE(device.KeyPressed());  // "ab" waits until the console discards it
  device.DiscardKeys();
  EXPECT_FALSE(device.KeyPressed());
}

TEST(HeadlessConsoleTest, SigintIsCtrlBreakAndNoKeysWithoutASource) {
  IdleGate gate;
  HeadlessConsole device(gate, -1);
  EXPECT_FALSE(device.KeyPressed());
  EXPECT_FALSE(device.TakeBreak());
  kill(getpid(), SIGINT);
  EXPECT_TRUE(device.TakeBreak());
  EXPECT_FALSE(device.TakeBreak());
}

TEST(HeadlessConsoleTest, SigtermAndSighupAreKeptAsARequestToEnd) {
  struct sigaction before_term {
  }, before_hup{};
  sigaction(SIGTERM, nullptr, &before_term);
  sigaction(SIGHUP, nullptr, &before_hup);
  {
    IdleGate gate;
    HeadlessConsole device(gate, -1);
    EXPECT_EQ(device.TakeTermination(), 0);
    kill(getpid(), SIGTERM);  // would end the test binary if it were not caught
    kill(getpid(), SIGHUP);
    EXPECT_EQ(device.TakeTermination(), SIGTERM);  // the first one counts
    EXPECT_EQ(device.TakeTermination(), 0);
    EXPECT_FALSE(device.TakeBreak());
    kill(getpid(), SIGHUP);
    EXPECT_EQ(device.TakeTermination(), SIGHUP);
  }
  struct sigaction after {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before_term.sa_handler);
  sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before_hup.sa_handler);
}

// The one test that every text written makes answers as the two calls it stands for: a
// request to end first, a Ctrl-Break (a key or SIGINT) left for the next test.
TEST(HeadlessConsoleTest, TheEndRequestIsTheTerminationThenTheBreak) {
  struct sigaction before_term {};
  sigaction(SIGTERM, nullptr, &before_term);
  {
    KeyPipe keys;
    IdleGate gate;
    HeadlessConsole device(gate, keys.read_end());
    keys.Send("\x03");
    EXPECT_EQ(device.TakeEndRequest(), ConsoleDevice::kCtrlBreak);  // the first test reads
    EXPECT_EQ(device.TakeEndRequest(), 0);
    kill(getpid(), SIGINT);
    kill(getpid(), SIGTERM);
    EXPECT_EQ(device.TakeEndRequest(), SIGTERM);
    EXPECT_EQ(device.TakeEndRequest(), ConsoleDevice::kCtrlBreak);
    EXPECT_EQ(device.TakeEndRequest(), 0);
  }
  struct sigaction after {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before_term.sa_handler);
}

TEST(HeadlessConsoleTest, AnIgnoredSighupStaysIgnored) {
  struct sigaction before {};
  sigaction(SIGHUP, nullptr, &before);
  signal(SIGHUP, SIG_IGN);  // started under nohup
  {
    IdleGate gate;
    HeadlessConsole device(gate, -1);
    struct sigaction now {};
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    kill(getpid(), SIGHUP);
    EXPECT_EQ(device.TakeTermination(), 0);
  }
  sigaction(SIGHUP, &before, nullptr);
}

// The door's own gate has no bound: an idle key test sleeps until something happens. Each
// of these waits would never end if its wake-up were missing.
TEST(HeadlessConsoleTest, AnUnboundedWaitWakesForKeysSignalsAndDeadlines) {
  KeyPipe keys;
  IdleGate gate(IdleGate::kUntilSomethingHappens);
  HeadlessConsole device(gate, keys.read_end());
  const pthread_t door = pthread_self();

  keys.Send("\x1b");  // a lone Escape, the pipe still open: its deadline ends the wait
  EXPECT_EQ(device.ReadKey(), 27);

  std::thread typist([&keys] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    keys.Send("k");
  });
  EXPECT_EQ(device.ReadKey(), 'k');  // the keyboard's input
  typist.join();

  ASSERT_EQ(raise(SIGINT), 0);  // arrived before the wait: the wait must not sleep
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(device.KeyPressed());
  EXPECT_TRUE(device.TakeBreak());

  std::thread host([door] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pthread_kill(door, SIGTERM);
  });
  while (!device.KeyPressed() && device.TakeTermination() == 0) {
  }
  host.join();
}

TEST(HeadlessConsoleTest, CtrlBreakTypedWhileTextIsWrittenIsTaken) {
  KeyPipe keys;
  IdleGate gate(IdleGate::kUntilSomethingHappens);
  HeadlessConsole device(gate, keys.read_end());
  keys.Send("\x03");
  EXPECT_TRUE(device.TakeBreak());  // the first test reads at once
  EXPECT_FALSE(device.TakeBreak());
  // Later ones read once in a while: the break test of every written character must see
  // it soon, without any key test or wait in between.
  keys.Send("\x03");
  while (!device.TakeBreak()) {
    gate.Touch();
  }
  EXPECT_FALSE(device.TakeBreak());
}

}  // namespace
}  // namespace folio
