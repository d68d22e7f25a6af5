#include "door_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace folio::watcher {

namespace {

// The sysop's own: this user, or root, who can do all this user can anyway.
bool Trusted(uid_t uid) { return uid == geteuid() || uid == 0; }

std::string NotTrusted(const char* what, uid_t uid) {
  return std::string(what) + " user " + std::to_string(uid) +
         ", not by this user or root; not attached";
}

// The socket's own checks, before anything is connected: it is a socket of the sysop's.
bool CheckSocketFile(const std::string& path, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISSOCK(st.st_mode)) {
    error = "not a socket";
    return false;
  }
  if (!Trusted(st.st_uid)) {
    error = NotTrusted("owned by", st.st_uid);
    return false;
  }
  return true;
}

// The program at the other end, as the system knows it: the file may have been swapped
// between the check and the connect, the listener's credentials cannot be.
bool CheckPeer(int fd, std::string& error) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    error = std::string("cannot learn who serves the socket: ") + std::strerror(errno);
    return false;
  }
  if (!Trusted(peer.uid)) {
    error = NotTrusted("served by", peer.uid);
    return false;
  }
  return true;
}

}  // namespace

int ConnectToDoor(const std::string& path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    error = "path too long for a socket";
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (!CheckSocketFile(path, error)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = errno == ECONNREFUSED ? "no door is running there" : std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  if (!CheckPeer(fd, error) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    if (error.empty()) error = std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace folio::watcher
