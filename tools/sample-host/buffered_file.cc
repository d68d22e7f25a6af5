/*
 * Gathers writes in one buffer and passes them to the system when it is full or the file is
 * closed. Callers must end with Close(): the destructor drops what is still buffered, because it
 * cannot report a failure.
 */
#include "buffered_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace folio::host {

BufferedFile::BufferedFile() : buffer_(new uint8_t[kBufferSize]) {}

BufferedFile::~BufferedFile() {
  if (fd_ >= 0) ::close(fd_);  // only after a failure: Close() is the checked path
}

void BufferedFile::Open(const std::string& path) {
  Close();
  // Set only after Close(), whose errors must name the previous file.
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) Fail("cannot create");
  used_ = 0;
  position_ = 0;
}

void BufferedFile::Write(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  position_ += static_cast<int64_t>(size);
  while (size > 0) {
    // A buffer that is exactly full waits for the next byte or for Close().
    if (used_ == kBufferSize) Flush();
    size_t n = std::min(size, kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, bytes, n);
    used_ += n;
    bytes += n;
    size -= n;
  }
}

void BufferedFile::Flush() {
  size_t done = 0;
  while (done < used_) {
    // One call may take only part of the data; `done` marks where the next one goes on.
    ssize_t n = ::write(fd_, buffer_.get() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write");
    done += static_cast<size_t>(n);
  }
  used_ = 0;
}

void BufferedFile::Close() {
  if (fd_ < 0) return;
  Flush();
  int fd = fd_;
  // Cleared before the check, so that a failed close is not repeated by the destructor.
  fd_ = -1;
  if (::close(fd) != 0) Fail("cannot close");
}

void BufferedFile::Fail(const char* what) const {
  int err = errno == 0 ? EIO : errno;
  throw std::runtime_error(std::string(what) + " " + path_ + ": " + std::strerror(err));
}

}  // namespace folio::host
