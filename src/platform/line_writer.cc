#include "platform/line_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace folio {
namespace {

// A write that cannot raise SIGPIPE on a descriptor that is not a socket: the signal is
// held while writing and a SIGPIPE this write caused is taken back before release.
ssize_t WriteWithoutSigpipe(int fd, const uint8_t* data, size_t size) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  sigset_t pending;
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t written = write(fd, data, size);
  int saved_errno = errno;
  if (written < 0 && saved_errno == EPIPE && !was_pending) {
    timespec zero{};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = saved_errno;
  return written;
}

bool SameOpenTarget(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  if (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) return first.st_rdev == second.st_rdev;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A descriptor for writing to what `fd` reaches that never blocks, or -1. The flag cannot
// be set on `fd` itself: an inherited descriptor shares its flags with the host (a shell
// or a service manager would find its own terminal or pipe suddenly non-blocking), so the
// file is opened once more for this process alone.
int OpenNonBlockingWriter(int fd) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int writer = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (writer >= 0 && !SameOpenTarget(writer, fd)) {
    close(writer);
    writer = -1;
  }
  return writer;
}

}  // namespace

LineWriter::LineWriter(int out_fd) : write_fd_(out_fd) {
  struct stat out_file {};
  socket_ = fstat(out_fd, &out_file) == 0 && S_ISSOCK(out_file.st_mode);
  terminal_ = isatty(out_fd) == 1;
  if (!socket_ && !(fcntl(out_fd, F_GETFL) & O_NONBLOCK)) {
    int writer = OpenNonBlockingWriter(out_fd);
    if (writer >= 0) {
      write_fd_ = writer;
      owns_write_fd_ = true;
    }
  }
}

ssize_t LineWriter::WriteSome(const uint8_t* data, size_t size) {
  // A socket is sent to without waiting, so that a stalled peer is waited for in poll,
  // where its close shows; a pipe's reader that has gone must not raise SIGPIPE.
  if (socket_) return send(write_fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (terminal_) return write(write_fd_, data, size);
  return WriteWithoutSigpipe(write_fd_, data, size);
}

void LineWriter::Close() {
  if (owns_write_fd_) close(write_fd_);
  owns_write_fd_ = false;
  write_fd_ = -1;
}

}  // namespace folio
