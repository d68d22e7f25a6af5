#include "platform/processes/swap_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "platform/runtime/interrupted.h"

namespace folio {
namespace {

// 8 bytes that no other swap file has had: random when the system gives them, else from
// the clock (the process id beside them still tells processes apart).
uint64_t FreshNumber() {
  uint64_t number = 0;
  if (getrandom(&number, sizeof number, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof number)) {
    return number;
  }
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

SwapFile::~SwapFile() {
  if (fd_ >= 0) close(fd_);
}

int SwapFile::ProcessId() { return static_cast<int>(getpid()); }

bool SwapFile::Create(const std::string& host_path) {
  name_taken_ = false;
  if (fd_ >= 0) return false;
  // Copied before the file is made: memory that ran out after it would leave the file with
  // no name to remove it by.
  std::string path = host_path;
  int fd = Uninterrupted([&] {
    return open(host_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  if (fd < 0) {
    name_taken_ = errno == EEXIST;
    return false;
  }
  fd_ = fd;
  path_ = std::move(path);
  uint32_t pid = static_cast<uint32_t>(getpid());
  uint64_t number = FreshNumber();
  std::memcpy(owner_mark_.data(), &pid, sizeof pid);
  std::memcpy(owner_mark_.data() + 8, &number, sizeof number);
  return true;
}

bool SwapFile::Rewind() { return fd_ >= 0 && lseek(fd_, 0, SEEK_SET) == 0; }

int64_t SwapFile::Write(const uint8_t* data, size_t size) {
  ssize_t n;
  do {
    n = write(fd_, data, size);
  } while (n < 0 && errno == EINTR);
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
  return copy >= 0 && CloseDescriptor(copy) == 0;
}

int SwapFile::Remove() {
  if (fd_ < 0) return 0;
  // Only the file this process created goes: a name that was removed and taken again
  // meanwhile belongs to someone else now, and this process's file is gone. A name that
  // cannot be looked at may still be this process's file: that is reported, never guessed.
  struct stat own, named;
  int error = 0;
  if (fstat(fd_, &own) != 0) {
    error = errno;
  } else if (lstat(path_.c_str(), &named) != 0) {
    error = errno == ENOENT ? 0 : errno;
  } else if (own.st_dev == named.st_dev && own.st_ino == named.st_ino &&
             unlink(path_.c_str()) != 0 && errno != ENOENT) {
    error = errno;
  }
  close(fd_);
  fd_ = -1;
  path_.clear();
  return error;
}

}  // namespace folio
