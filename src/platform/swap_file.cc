/*
 * Keeps one descriptor and its path from Create to Remove, with a negative fd_ meaning that
 * nothing is open; Rewind goes between writing and reading back, since both move the same file
 * position.
 */
#include "platform/swap_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace folio {

SwapFile::~SwapFile() {
  if (fd_ >= 0) close(fd_);
}

bool SwapFile::Create(const std::string& host_path) {
  // A second Create would lose the open descriptor, so it is refused until Remove.
  if (fd_ >= 0) return false;
  int fd = open(host_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  fd_ = fd;
  path_ = host_path;
  return true;
}

bool SwapFile::Rewind() { return fd_ >= 0 && lseek(fd_, 0, SEEK_SET) == 0; }

int64_t SwapFile::Write(const uint8_t* data, size_t size) {
  ssize_t n;
  do {
    n = write(fd_, data, size);
  } while (n < 0 && errno == EINTR);
  // May be less than `size`; the loop repeats only interrupted calls.
  return n;
}

int64_t SwapFile::Read(uint8_t* data, size_t size) {
  ssize_t n;
  do {
    n = read(fd_, data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool SwapFile::Commit() {
  int copy = dup(fd_);
  return copy >= 0 && close(copy) == 0;
}

void SwapFile::Remove() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  unlink(path_.c_str());
  path_.clear();
}

}  // namespace folio
