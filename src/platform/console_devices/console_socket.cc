#include "platform/console_devices/console_socket.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace folio {

namespace {

constexpr int kBacklog = 4;

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A socket at `address` that refuses connections: its door is gone. Never waits: a
// listener whose queue is full (EAGAIN) is alive, and a connection it takes is closed at
// once without a word, which its door does not count as a watcher.
bool IsStaleSocket(const sockaddr_un& address) {
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  int result = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int error = errno;
  close(probe);
  return result != 0 && error == ECONNREFUSED;
}

// Clears the way for bind: nothing there, or a stale socket that is removed. Anything
// else is left alone and named in `error`.
bool ClearPath(const std::string& path, const sockaddr_un& address, std::string& error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISSOCK(st.st_mode)) {
    error = S_ISLNK(st.st_mode) ? "is a symbolic link" : "exists and is not a socket";
    return false;
  }
  if (!IsStaleSocket(address)) {
    error = "another program is listening there";
    return false;
  }
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = std::string("cannot remove the old socket: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<ConsoleSocket> ConsoleSocket::Open(const std::string& path, std::string& error) {
  sockaddr_un address;
  if (!MakeAddress(path, address)) {
    error = path.empty() ? "no path given" : "path too long for a socket";
    return nullptr;
  }
  if (!ClearPath(path, address, error)) return nullptr;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  // bind creates the path itself and fails on anything already there, a symlink
  // included; the mask makes it 0600 from the start, so no other user can ever connect.
  mode_t mask = umask(0177);
  int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int bind_error = errno;
  umask(mask);
  struct stat st {};
  if (bound != 0 || lstat(path.c_str(), &st) != 0 || listen(fd, kBacklog) != 0) {
    error = std::strerror(bound != 0 ? bind_error : errno);
    if (bound == 0) unlink(path.c_str());
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<ConsoleSocket>(new ConsoleSocket(path, fd, st.st_dev, st.st_ino));
}

ConsoleSocket::ConsoleSocket(std::string path, int fd, dev_t dev, ino_t ino)
    : path_(std::move(path)), fd_(fd), dev_(dev), ino_(ino) {}

ConsoleSocket::~ConsoleSocket() {
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
    unlink(path_.c_str());
  }
  close(fd_);
}

int ConsoleSocket::Accept() {
  for (;;) {
    int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return -1;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
        (peer.uid == geteuid() || peer.uid == 0)) {
      return fd;
    }
    close(fd);
  }
}

}  // namespace folio
