/*
 * Checks, on the real file system, when a listening socket is created, refused or replaced, and
 * what its destruction leaves at the path. The fixture gives each test a fresh temporary directory
 * and plays the watcher by connecting. Everything runs in one thread, which works because the
 * kernel queues a connection before it is accepted.
 */
#include "platform/console_devices/console_socket.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace folio {
namespace {

namespace fs = std::filesystem;

class ConsoleSocketTest : public testing::Test {
 protected:
  ConsoleSocketTest() {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
    char pattern[] = "/tmp/folio-socket-XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = (dir_ / "node1.sock").string();
  }
  ~ConsoleSocketTest() override { fs::remove_all(dir_); }

  static std::string Read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  int Dial() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(ConsoleSocketTest, ListensWithMode0600AndGoesAwayAtTheEnd) {
  std::string error;
  {
    std::unique_ptr<ConsoleSocket> socket = ConsoleSocket::Open(path_, error);
    ASSERT_NE(socket, nullptr) << error;
    struct stat st {};
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Open masks 0177 out of 0777 while it binds, which leaves 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(socket->Accept(), -1);  // nobody waits
    int client = Dial();
    ASSERT_GE(client, 0);
    int watcher = socket->Accept();
    EXPECT_GE(watcher, 0);
    close(watcher);
    close(client);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
}

TEST_F(ConsoleSocketTest, TakenPathsAreRefusedAndLeftAsTheyAre) {
  fs::path target = dir_ / "USERFILE.DAT";
  std::ofstream(target) << "records";
  const struct {
    const char* name;
    std::function<void()> make;
    const char* error;
  } cases[] = {
      {"symlink", [&] { fs::create_symlink(target, path_); }, "is a symbolic link"},
      {"dangling symlink", [&] { fs::create_symlink(dir_ / "nowhere", path_); },
       "is a symbolic link"},
      {"file", [&] { std::ofstream(path_) << "mine"; }, "exists and is not a socket"},
      {"folder", [&] { fs::create_directory(path_); }, "exists and is not a socket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a link itself, not what it points to, so the target outlives the first case.
    fs::remove_all(path_);
    c.make();
    std::string error;
    EXPECT_EQ(ConsoleSocket::Open(path_, error), nullptr);
    EXPECT_EQ(error, c.error);
    // Looks at the path itself, so the dangling link counts as present.
    EXPECT_TRUE(fs::exists(fs::symlink_status(path_)));
    EXPECT_EQ(Read(target), "records");
    // Would appear if something had been created through the dangling link.
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  }
}

TEST_F(ConsoleSocketTest, ALiveSocketIsAnotherDoorsAndAStaleOneIsReplaced) {
  std::string error;
  std::unique_ptr<ConsoleSocket> first = ConsoleSocket::Open(path_, error);
  ASSERT_NE(first, nullptr) << error;
  // Open probes the path by connecting; the first socket's queue takes the connection, so it
  // counts as alive.
  EXPECT_EQ(ConsoleSocket::Open(path_, error), nullptr);
  EXPECT_EQ(error, "another program is listening there");

  // A door killed outright leaves its socket behind, with nobody listening.
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string stale_path = (dir_ / "node2.sock").string();
  std::strcpy(address.sun_path, stale_path.c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing a bound socket does not unlink its path. The file stays and a connection to it is
  // refused, the sign by which Open removes it and binds anew.
  close(stale);
  std::unique_ptr<ConsoleSocket> second = ConsoleSocket::Open(stale_path, error);
  EXPECT_NE(second, nullptr) << error;
}

TEST_F(ConsoleSocketTest, WhatTookThePlaceOfTheSocketIsNotRemoved) {
  std::string error;
  std::unique_ptr<ConsoleSocket> socket = ConsoleSocket::Open(path_, error);
  ASSERT_NE(socket, nullptr) << error;
  // The plain file put here next does not match the device and inode numbers noted by Open, so the
  // destructor leaves it.
  fs::remove(path_);
  std::ofstream(path_) << "another node's";
  socket.reset();
  EXPECT_EQ(Read(path_), "another node's");
}

TEST_F(ConsoleSocketTest, APathTooLongForASocketIsAnError) {
  std::string error;
  // These 205 bytes exceed the 108 of sun_path on Linux; the length is checked before the file
  // system is touched.
  EXPECT_EQ(ConsoleSocket::Open("/tmp/" + std::string(200, 'x'), error), nullptr);
  EXPECT_EQ(error, "path too long for a socket");
}

}  // namespace
}  // namespace folio
