/*
 * Talks to a console over a real Unix-domain socket, with the test playing the watcher at the
 * other end. The fixture opens the socket in a directory of its own and puts a LocalConsole on top
 * of the WatchConsole that holds it. A test connects, writes raw key bytes or reads what Flush
 * sent, and compares. The tests start no thread: attaching and hanging up are awaited by repeated
 * KeyPressed calls, with a limit on the tries.
 */
#include "platform/watch_console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "console/local_console.h"
#include "platform/program_end.h"

namespace folio {
namespace {

namespace fs = std::filesystem;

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
    console_ = std::make_unique<LocalConsole>(*device_);
  }
  ~WatchConsoleTest() override {
    // The console is built on *device_, so it goes first; the device goes before the directory,
    // while its socket file is still there to be removed.
    console_.reset();
    device_.reset();
    fs::remove_all(dir_);
  }

  /// A watcher that has connected and been taken in by a key test.
  int AttachWatcher() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // connect succeeds once the connection is queued, which can be before the device has accepted
    // it. The key tests take the watcher in, and the limit turns a failure into a failed check
    // instead of a hang.
    for (int i = 0; i < 1000 && !device_->attached(); ++i) device_->KeyPressed();
    EXPECT_TRUE(device_->attached());
    return fd;
  }

  static std::string Received(int fd) {
    std::string out;
    char buffer[65536];
    pollfd p{fd, POLLIN, 0};
    // The first byte may take up to 2000 ms; after that, 20 ms of silence ends the reading, so
    // output arriving in several pieces is gathered whole.
    while (poll(&p, 1, out.empty() ? 2000 : 20) > 0) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

  fs::path dir_;
  std::string path_;
  IdleGate gate_;
  std::unique_ptr<WatchConsole> device_;
  std::unique_ptr<LocalConsole> console_;
};

TEST_F(WatchConsoleTest, AttachRepaintsThenDrawsByDifference) {
  console_->GotoXY(3, 2);
  console_->set_attr(0x1F);
  console_->Write("Hi");
  console_->Flush();  // nobody watches: nothing sent, the picture kept
  int watcher = AttachWatcher();
  std::string repaint = Received(watcher);
  EXPECT_TRUE(repaint.starts_with(ScreenStart(/*show_cursor=*/true))) << repaint;
  // GotoXY takes the column first, the escape sequence the row: (3, 2) becomes 2;3H. Attribute
  // 0x1F is bright white (97) on blue (44).
  EXPECT_NE(repaint.find("\x1b[2;3H\x1b[0;97;44mHi"), std::string::npos) << repaint;

  console_->Write("!");
  console_->Flush();
  EXPECT_EQ(Received(watcher), "\x1b[0;97;44m!");
  close(watcher);
}

TEST_F(WatchConsoleTest, TheWatchersKeysAndCtrlBreak) {
  int watcher = AttachWatcher();
  ASSERT_EQ(write(watcher, "a\x1b[A", 4), 4);
  // The bytes ESC [ A arrive as a two-part DOS key: 0, then the scan code 72 for the up arrow.
  EXPECT_EQ(console_->ReadKey(), 'a');
  EXPECT_EQ(console_->ReadKey(), 0);
  EXPECT_EQ(console_->ReadKey(), 72);
  ASSERT_EQ(write(watcher, "\x03", 1), 1);
  int code = -1;
  try {
    for (int i = 0; i < 100000; ++i) console_->KeyPressed();
  } catch (const ProgramEnd& end) {
    code = end.code();
  }
  EXPECT_EQ(code, 255);
  console_->Flush();
  EXPECT_NE(Received(watcher).find("^C"), std::string::npos);
  close(watcher);
}

// A sysop who stops reading never holds the program up: the watcher is let go once its
// socket is full, and the next one gets the whole picture.
TEST_F(WatchConsoleTest, AWatcherThatStopsReadingIsLetGo) {
  int watcher = AttachWatcher();
  for (int round = 0; round < 100000 && device_->attached(); ++round) {
    console_->GotoXY(1, 1);
    console_->set_attr(static_cast<uint8_t>(round % 2 == 0 ? 0x1F : 0x4E));
    // Each round changes the letter in all 1600 cells, so drawing by difference still has plenty
    // to send and the unread socket fills up.
    console_->Write(std::string(80 * 20, static_cast<char>('A' + round % 26)));
    console_->Flush();
  }
  EXPECT_FALSE(device_->attached());
  EXPECT_TRUE(device_->KeyboardGone());
  close(watcher);

  int next = AttachWatcher();
  EXPECT_TRUE(Received(next).starts_with(ScreenStart(/*show_cursor=*/true)));
  close(next);
}

TEST_F(WatchConsoleTest, AWatcherThatHangsUpLeavesNoKeyboard) {
  int watcher = AttachWatcher();
  EXPECT_FALSE(device_->KeyboardGone());
  ASSERT_EQ(write(watcher, "z", 1), 1);
  close(watcher);
  EXPECT_EQ(console_->ReadKey(), 'z');  // what was typed before the hang-up still counts
  for (int i = 0; i < 1000 && !device_->KeyboardGone(); ++i) device_->KeyPressed();
  EXPECT_TRUE(device_->KeyboardGone());
  EXPECT_FALSE(device_->attached());
  EXPECT_EQ(console_->ReadKey(), '\r');  // a key wait with no keyboard takes Enter
}

TEST_F(WatchConsoleTest, TheSocketGoesWithTheConsole) {
  EXPECT_TRUE(fs::exists(fs::symlink_status(path_)));
  console_.reset();
  device_.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
}

}  // namespace
}  // namespace folio
