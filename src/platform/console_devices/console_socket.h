#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_SOCKET_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_SOCKET_H_

#include <sys/types.h>

#include <memory>
#include <string>

namespace folio {

/// The listening end of the sysop's view: a Unix-domain stream socket at a path of the
/// sysop's choosing, where a watcher (folioscope-watch) connects. The socket is created
/// with mode 0600 and never through a symlink or over another file: a path that exists is
/// taken over only when it is a socket that nobody listens on any more (left by a door
/// that was killed). Only a watcher of the same user (or root) is let in. The path is
/// removed when this is destroyed, unless something else has been put there meanwhile.
class ConsoleSocket {
 public:
  /// The socket at `path`, listening; null with `error` saying why when it cannot be made
  /// (a live socket of another door there, a file that is not a socket, a path too long).
  static std::unique_ptr<ConsoleSocket> Open(const std::string& path, std::string& error);
  ~ConsoleSocket();
  ConsoleSocket(const ConsoleSocket&) = delete;
  ConsoleSocket& operator=(const ConsoleSocket&) = delete;

  /// The listening descriptor (non-blocking), readable when a watcher is waiting.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  /// A connected watcher (non-blocking, close-on-exec), or -1 when none waits. A peer of
  /// another user is turned away.
  int Accept();

 private:
  ConsoleSocket(std::string path, int fd, dev_t dev, ino_t ino);

  std::string path_;
  int fd_;
  dev_t dev_;
  ino_t ino_;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_SOCKET_H_
