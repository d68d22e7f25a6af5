#include "platform/line/line_writer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/runtime/descriptors.h"

namespace folio {
namespace {

// A descriptor for writing to what `fd` reaches that never blocks, or -1. The flag cannot
// be set on `fd` itself: an inherited descriptor shares its flags with the host (a shell
// or a service manager would find its own terminal or pipe suddenly non-blocking), so the
// file is opened once more for this process alone.
int OpenNonBlockingWriter(int fd) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int writer = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (writer >= 0 && !SameOpenFile(writer, fd)) {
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
