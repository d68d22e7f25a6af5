#include "platform/host_files/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/host_files/dos_path.h"
#include "platform/runtime/idle_gate.h"
#include "platform/runtime/interrupted.h"

namespace folio {

RecordFile::RecordFile(const DosPaths& paths, size_t record_size)
    : paths_(paths),
      gate_(paths.gate()),
      record_size_(record_size),
      last_index_(std::numeric_limits<int64_t>::max() / static_cast<int64_t>(record_size + 1)),
      block_bytes_(std::max<size_t>(kBlockBytes / std::max<size_t>(record_size, 1), 1) *
                   record_size) {}

RecordFile::~RecordFile() { Close(); }

bool RecordFile::Open(std::string_view dos_name) {
  std::optional<std::string> host = paths_.Resolve(dos_name);
  if (!host) {
    Close();
    name_ = dos_name;
    last_error_ = ENOENT;
    return false;
  }
  bool opened = OpenHost(*host);
  name_ = dos_name;
  return opened;
}

bool RecordFile::OpenHost(const std::string& host_path) {
  Close();
  name_ = host_path;
  position_ = 0;
  next_sequential_ = 0;
  DropBlock();
  // Read-write, as DOS programs asked for it: a file that cannot be written counts as missing.
  int fd = Uninterrupted([&] { return open(host_path.c_str(), O_RDWR | O_CLOEXEC); });
  if (fd < 0) {
    last_error_ = errno;
    return false;
  }
  // A FIFO or socket would block the run; only files and devices (NUL) hold records.
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
  } else if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    // The DOS read-only attribute: root would otherwise be granted write access anyway.
    error = EACCES;
  }
  if (error != 0) {
    close(fd);
    last_error_ = error;
    return false;
  }
  fd_ = fd;
  last_error_ = 0;
  return true;
}

bool RecordFile::Close() {
  if (fd_ < 0) return true;
  int result = CloseDescriptor(fd_);
  fd_ = -1;
  position_ = 0;
  DropBlock();
  if (result != 0) {
    last_error_ = errno;
    return false;
  }
  return true;
}

bool RecordFile::SeekRefused() {
  last_error_ = fd_ < 0 ? EBADF : EINVAL;
  return false;
}

size_t RecordFile::Read(uint8_t* buffer) {
  if (fd_ < 0 || record_size_ == 0) {
    last_error_ = EBADF;
    return 0;
  }
  if (gate_ != nullptr) gate_->Touch();
  size_t done;
  if (const uint8_t* record = InBlock()) {
    std::memcpy(buffer, record, record_size_);
    done = record_size_;
  } else if (position_ == 0 || position_ == next_sequential_) {
    done = ReadBlock(buffer);
  } else {
    done = ReadAt(buffer, record_size_,
                  static_cast<int64_t>(position_) * static_cast<int64_t>(record_size_));
  }
  // Advance even after a short read so that a read-until-Eof loop always ends.
  next_sequential_ = ++position_;
  return done;
}

size_t RecordFile::ReadBlock(uint8_t* buffer) {
  if (!block_) block_ = std::make_unique_for_overwrite<uint8_t[]>(block_bytes_);
  DropBlock();
  size_t got = ReadAt(block_.get(), block_bytes_,
                      static_cast<int64_t>(position_) * static_cast<int64_t>(record_size_));
  const size_t whole = got / record_size_;
  if (whole == 0) {
    std::memcpy(buffer, block_.get(), got);  // a partial record, as a single read gives it
    return got;
  }
  block_first_ = position_;
  block_end_ = position_ + static_cast<int64_t>(whole);
  std::memcpy(buffer, block_.get(), record_size_);
  return record_size_;
}

size_t RecordFile::ReadAt(uint8_t* target, size_t size, int64_t offset) {
  for (;;) {
    // One read: it comes up short only at the end of the file (or of a device's data).
    ssize_t n = pread(fd_, target, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) {
      last_error_ = errno;
      return 0;
    }
  }
}

bool RecordFile::Eof() {
  if (fd_ < 0) return true;
  // A record that the last block read holds is there: no need to ask the file.
  if (position_ >= block_first_ && position_ < block_end_) return false;
  return position_ >= RecordCount();
}

int64_t RecordFile::RecordCount() {
  if (record_size_ == 0) return 0;
  return SizeBytes() / static_cast<int64_t>(record_size_);
}

int64_t RecordFile::SizeBytes() {
  if (fd_ < 0) return 0;
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    last_error_ = errno;
    return 0;
  }
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

}  // namespace folio
