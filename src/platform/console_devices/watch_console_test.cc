#include "platform/console_devices/watch_console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/console_devices/console_device_test_support.h"
#include "platform/console_devices/watch_protocol.h"

namespace folio {
namespace {

namespace fs = std::filesystem;
using device_test::DeviceScreen;

class WatchConsoleTest : public testing::Test {
 protected:
  WatchConsoleTest() {
    char pattern[] = "/tmp/folio-watch-XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = (dir_ / "node1.sock").string();
    std::string error;
    auto socket = ConsoleSocket::Open(path_, error);
    EXPECT_NE(socket, nullptr) << error;
    device_ = std::make_unique<WatchConsole>(gate_, std::move(socket));
    screen_ = std::make_unique<DeviceScreen>(*device_);
  }
  ~WatchConsoleTest() override {
    screen_.reset();
    device_.reset();
    fs::remove_all(dir_);
  }

  int Dial() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  /// Key tests until `done()`, or a thousand of them.
  void PollUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) device_->KeyPressed();
  }

  /// A watcher that has connected, said hello and been taken in by a key test.
  int AttachWatcher() {
    int fd = Dial();
    EXPECT_EQ(write(fd, watch::kHello.data(), watch::kHello.size()),
              static_cast<ssize_t>(watch::kHello.size()));
    // Taken in once the door has answered.
    PollUntil([&] {
      pollfd p{fd, POLLIN, 0};
      return poll(&p, 1, 0) > 0;
    });
    EXPECT_TRUE(device_->attached());
    return fd;
  }

  static std::string Received(int fd) {
    std::string out;
    char buffer[65536];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, out.empty() ? 2000 : 20) > 0) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

  /// What a watcher makes of everything it has been sent so far.
  static void Read(int fd, watch::PictureReader& reader) {
    reader.Feed(Received(fd));
    EXPECT_FALSE(reader.broken());
  }

  static std::string RowText(const TerminalFrame& frame, int y) {
    std::string text;
    for (int x = 1; x <= kScreenColumns; ++x) {
      text += static_cast<char>(frame.cells[(y - 1) * kScreenColumns + (x - 1)].ch);
    }
    return text;
  }

  fs::path dir_;
  std::string path_;
  IdleGate gate_;
  std::unique_ptr<WatchConsole> device_;
  std::unique_ptr<DeviceScreen> screen_;
};

TEST_F(WatchConsoleTest, AttachSendsThePictureThenTheRowsThatChange) {
  screen_->MoveTo(3, 2);
  screen_->Write("Hi", 0x1F);
  screen_->Flush();  // nobody watches: nothing sent, the picture kept
  int watcher = AttachWatcher();
  watch::PictureReader reader;
  Read(watcher, reader);
  ASSERT_TRUE(reader.TakeFrame());
  EXPECT_EQ(RowText(reader.frame(), 2).substr(0, 5), "  Hi ");
  EXPECT_EQ(reader.frame().cells[kScreenColumns + 2], (Cell{'H', 0x1F}));
  EXPECT_EQ(reader.frame().cursor_x, 5);
  EXPECT_EQ(reader.frame().cursor_y, 2);

  screen_->Write("!", 0x1F);
  screen_->Flush();
  std::string change = Received(watcher);
  EXPECT_EQ(change.size(), 2 + 2 * kScreenColumns + 4u) << "one row and the cursor";
  reader.Feed(change);
  ASSERT_TRUE(reader.TakeFrame());
  EXPECT_EQ(RowText(reader.frame(), 2).substr(0, 6), "  Hi! ");
  close(watcher);
}

// Only a connection that says it is a watcher is one: a second door's check whether the
// socket is in use, or anything else, takes nothing over.
TEST_F(WatchConsoleTest, AProbeIsNotAWatcherAndANewWatcherTakesOver) {
  int first = AttachWatcher();
  watch::PictureReader first_reader;
  Read(first, first_reader);

  int probe = Dial();
  close(probe);
  int stranger = Dial();
  ASSERT_EQ(write(stranger, "GET / HTTP/1.0\r\n", 16), 16);
  int halfway = Dial();
  ASSERT_EQ(write(halfway, watch::kHello.data(), 5), 5);
  for (int i = 0; i < 200; ++i) device_->KeyPressed();
  screen_->Write("still here", 0x07);
  screen_->Flush();
  Read(first, first_reader);
  EXPECT_EQ(first_reader.notice(), watch::Notice::kNone);
  EXPECT_EQ(RowText(first_reader.frame(), 1).substr(0, 10), "still here");
  char byte;
  EXPECT_EQ(read(stranger, &byte, 1), 0);  // let go without a word
  pollfd p{halfway, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 50), 0);  // still waiting for the rest of its greeting

  int second = AttachWatcher();
  Read(first, first_reader);
  EXPECT_EQ(first_reader.notice(), watch::Notice::kTakenOver);
  watch::PictureReader second_reader;
  Read(second, second_reader);
  EXPECT_TRUE(second_reader.TakeFrame());
  EXPECT_EQ(RowText(second_reader.frame(), 1).substr(0, 10), "still here");

  screen_.reset();
  device_.reset();
  Read(second, second_reader);
  EXPECT_EQ(second_reader.notice(), watch::Notice::kEnded);
  for (int fd : {first, stranger, halfway, second}) close(fd);
}

// While a child runs, its wait reads the watcher's keys: Ctrl-C is the child's, the
// others are the program's afterwards, as a terminal's type-ahead.
TEST_F(WatchConsoleTest, KeysWhileAChildRunsInterruptItOrWait) {
  int watcher = AttachWatcher();
  ChildKeys* keys = device_->KeysWhileLent();
  ASSERT_NE(keys, nullptr);
  device_->LendTerminal(true);
  EXPECT_EQ(keys->KeysFd() >= 0, true);
  ASSERT_EQ(write(watcher, "y", 1), 1);
  EXPECT_FALSE(keys->TakeChildInterrupt());
  ASSERT_EQ(write(watcher,
                  "\x03"
                  "n",
                  2),
            2);
  EXPECT_TRUE(keys->TakeChildInterrupt());
  device_->LendTerminal(false);
  EXPECT_EQ(device_->ReadKey(), 'y');
  EXPECT_EQ(device_->ReadKey(), 'n');
  EXPECT_FALSE(device_->TakeBreak());  // the Ctrl-C was the child's

  // A queue that is full reads no more, and the wait does not watch the watcher then.
  device_->LendTerminal(true);
  const std::string flood(KeyReader::kQueueCapacity + 10, 'k');
  ASSERT_EQ(write(watcher, flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
  EXPECT_FALSE(keys->TakeChildInterrupt());
  EXPECT_EQ(keys->KeysFd(), -1);
  device_->LendTerminal(false);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(device_->ReadKey(), 'k');
  EXPECT_GE(keys->KeysFd(), 0);
  device_->DiscardKeys();

  close(watcher);
  EXPECT_FALSE(keys->TakeChildInterrupt());
  EXPECT_EQ(keys->KeysFd(), -1);  // a watcher gone sends no more keys
}

TEST_F(WatchConsoleTest, TheWatchersKeysAndCtrlBreak) {
  int watcher = AttachWatcher();
  ASSERT_EQ(write(watcher, "a\x1b[A", 4), 4);
  EXPECT_EQ(device_->ReadKey(), 'a');
  EXPECT_EQ(device_->ReadKey(), 0);
  EXPECT_EQ(device_->ReadKey(), 72);
  ASSERT_EQ(write(watcher, "b\x03", 2), 2);
  EXPECT_TRUE(device_test::BreakSoon(*device_));
  EXPECT_FALSE(device_->TakeBreak());
  EXPECT_TRUE(device_->KeyPressed());  // "b" waits until the console discards it
  device_->DiscardKeys();
  EXPECT_FALSE(device_->KeyPressed());
  // What the console draws for the break reaches the watcher.
  screen_->Write("^C", 0x07);
  screen_->Flush();
  watch::PictureReader reader;
  Read(watcher, reader);
  EXPECT_NE(RowText(reader.frame(), 1).find("^C"), std::string::npos);
  close(watcher);
}

// A sysop who stops reading never holds the program up: the watcher is let go once its
// socket is full, and the next one gets the whole picture.
TEST_F(WatchConsoleTest, AWatcherThatStopsReadingIsLetGo) {
  int watcher = AttachWatcher();
  char last = 0;
  for (int round = 0; round < 100000 && device_->attached(); ++round) {
    screen_->MoveTo(1, 1);
    last = static_cast<char>('A' + round % 26);
    screen_->Write(std::string(80 * 20, last), static_cast<uint8_t>(round % 2 == 0 ? 0x1F : 0x4E));
    screen_->Flush();
  }
  EXPECT_FALSE(device_->attached());
  EXPECT_TRUE(device_->KeyboardGone());
  close(watcher);

  int next = AttachWatcher();
  watch::PictureReader reader;
  Read(next, reader);
  EXPECT_TRUE(reader.TakeFrame());
  EXPECT_EQ(RowText(reader.frame(), 1), std::string(80, last));
  close(next);
}

TEST_F(WatchConsoleTest, AWatcherThatHangsUpLeavesNoKeyboard) {
  int watcher = AttachWatcher();
  EXPECT_FALSE(device_->KeyboardGone());
  ASSERT_EQ(write(watcher, "z", 1), 1);
  close(watcher);
  EXPECT_EQ(device_->ReadKey(), 'z');  // what was typed before the hang-up still counts
  PollUntil([&] { return device_->KeyboardGone(); });
  EXPECT_TRUE(device_->KeyboardGone());
  EXPECT_FALSE(device_->attached());
  EXPECT_FALSE(device_->KeyPressed());
}

TEST_F(WatchConsoleTest, TheSocketGoesWithTheConsole) {
  EXPECT_TRUE(fs::exists(fs::symlink_status(path_)));
  screen_.reset();
  device_.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
}

}  // namespace
}  // namespace folio
