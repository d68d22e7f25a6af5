#include "platform/host_files/text_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/host_files/dos_path.h"
#include "platform/runtime/idle_gate.h"
#include "platform/runtime/interrupted.h"
#include "platform/runtime/program_end.h"

namespace folio {

// ---- FolderFile ----

void FolderFile::Name(std::string host_path) {
  Release();
  path_ = std::move(host_path);
  const size_t slash = path_.rfind('/');
  if (slash == std::string::npos || slash + 1 == path_.size()) return;
  // O_PATH: only looked up in, so a folder that may be searched but not listed is held too.
  const std::string folder = slash == 0 ? std::string("/") : path_.substr(0, slash);
  folder_fd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ >= 0) name_at_ = slash + 1;
}

int FolderFile::Open(int flags) const {
  return Uninterrupted([&] {
    return folder_fd_ < 0 ? open(path_.c_str(), flags | O_CLOEXEC)
                          : openat(folder_fd_, path_.c_str() + name_at_, flags | O_CLOEXEC);
  });
}

void FolderFile::Release() {
  if (folder_fd_ >= 0) close(folder_fd_);
  folder_fd_ = -1;
  name_at_ = 0;
}

// ---- TextBlockReader ----

TextBlockReader::TextBlockReader(const DosPaths& paths)
    : paths_(paths), buffer_(std::make_unique_for_overwrite<uint8_t[]>(kBlockSize)) {}

TextBlockReader::~TextBlockReader() { Close(); }

namespace {

// Non-blocking: a FIFO opens at once, and its positioned read then fails (ESPIPE), as it
// does for a terminal and a directory (EISDIR), so neither is ever waited for.
constexpr int kBlockReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

}  // namespace

inline bool TextBlockReader::Start(int fd, uint64_t position, uint64_t wanted) {
  fd_ = fd;
  last_error_ = fd_ < 0 ? errno : 0;
  if (fd_ < 0) return false;
  // What an open file's reads go by; set here alone, as a reader is opened once per entry.
  regular_known_ = false;
  position_ = position;
  total_ = 0;
  if (!ReadBlock(wanted)) {
    Close();
    return false;
  }
  return true;
}

bool TextBlockReader::OpenAt(const std::string& host_path, uint64_t position, uint64_t wanted) {
  Close();
  return Start(open(host_path.c_str(), kBlockReadFlags), position, wanted);
}

bool TextBlockReader::OpenAt(const FolderFile& file, uint64_t position, uint64_t wanted) {
  Close();
  return Start(file.Open(kBlockReadFlags), position, wanted);
}

bool TextBlockReader::ReadBlock(uint64_t wanted) {
  const size_t size = static_cast<size_t>(std::min<uint64_t>(wanted, kBlockSize));
  zeros_ = false;
  ssize_t n;
  do {
    n = pread(fd_, buffer_.get(), size, static_cast<off_t>(position_));
  } while (n < 0 && errno == EINTR);
  if (IdleGate* gate = paths_.gate()) gate->Touch();
  if (n < 0) {
    last_error_ = errno;
    size_ = 0;
    at_end_ = true;
    return false;
  }
  size_ = static_cast<size_t>(n);
  position_ += size_;
  total_ += size_;
  // Only an empty read is the end: a file's read may come back short of its end (on a
  // network file system, say), and the next read or the file's size tells.
  at_end_ = size_ == 0;
  return true;
}

bool TextBlockReader::TakeHole(uint64_t wanted) {
  off_t data = lseek(fd_, static_cast<off_t>(position_), SEEK_DATA);
  uint64_t hole_end;
  if (data >= 0) {
    hole_end = static_cast<uint64_t>(data);
  } else if (errno == ENXIO) {
    hole_end = file_size_;  // no data after the position: a hole to the end, or the end
  } else {
    return false;
  }
  if (hole_end <= position_) return false;
  zeros_ = true;
  size_ = static_cast<size_t>(std::min(hole_end - position_, wanted));
  position_ += size_;
  total_ += size_;
  return true;
}

bool TextBlockReader::Next(uint64_t wanted) {
  if (fd_ < 0 || at_end_ || wanted == 0) return false;
  IdleGate* gate = paths_.gate();
  if (gate != nullptr && gate->SignalWaiting()) return false;
  if (!regular_known_) {
    // Asked only of a text longer than one block: a device's has no end of its own.
    struct stat st;
    regular_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    file_size_ = regular_ ? static_cast<uint64_t>(st.st_size) : 0;
    regular_known_ = true;
  }
  if (regular_) {
    if (position_ >= file_size_) return false;
    if (TakeHole(wanted)) return true;
  } else {
    if (total_ >= kDeviceReadLimit) return false;
    wanted = std::min<uint64_t>(wanted, kDeviceReadLimit - total_);
  }
  return ReadBlock(wanted) && size_ > 0;
}

void TextBlockReader::Close() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  size_ = 0;
}

// ---- TextReader ----

TextReader::TextReader(const DosPaths& paths) : paths_(paths), buffer_(kBufferSize) {}

TextReader::~TextReader() { Close(); }

bool TextReader::Open(std::string_view dos_name) {
  std::optional<std::string> host = paths_.Resolve(dos_name);
  if (!host) {
    Close();
    io_status_ = 0;
    return false;
  }
  return OpenHost(*host);
}

bool TextReader::OpenHost(const std::string& host_path) {
  Close();
  io_status_ = 0;
  last_error_ = 0;
  // Non-blocking, and left so: a FIFO or a terminal in the file's place cannot hold up the
  // run (it gives nothing at once); only files and devices (NUL) are read.
  int fd =
      Uninterrupted([&] { return open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
  if (fd < 0) {
    last_error_ = errno;
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    last_error_ = errno;
  } else if (S_ISDIR(st.st_mode)) {
    last_error_ = EISDIR;
  }
  if (last_error_ != 0 || (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))) {
    close(fd);
    return false;
  }
  fd_ = fd;
  regular_ = S_ISREG(st.st_mode);
  return true;
}

void TextReader::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  regular_ = false;
  device_bytes_ = 0;
  file_position_ = 0;
  begin_ = end_ = 0;
  at_end_ = false;
}

bool TextReader::Fill() {
  if (fd_ < 0 || at_end_) return false;
  begin_ = end_ = 0;
  IdleGate* gate = paths_.gate();
  // A signal that ends the program ends the text: the program must not wait for the rest.
  if ((gate != nullptr && gate->SignalWaiting()) ||
      (!regular_ && device_bytes_ >= kDeviceReadLimit)) {
    at_end_ = true;
    return false;
  }
  size_t want = regular_ ? buffer_.size()
                         : static_cast<size_t>(std::min<uint64_t>(
                               buffer_.size(), kDeviceReadLimit - device_bytes_));
  ssize_t n;
  do {
    n = regular_ ? pread(fd_, buffer_.data(), want, static_cast<off_t>(file_position_))
                 : read(fd_, buffer_.data(), want);
  } while (n < 0 && errno == EINTR);
  if (gate != nullptr) gate->Touch();
  // A read error ends the text like its end does: DOS readers see 1Ah from then on.
  if (n <= 0) {
    if (n < 0) last_error_ = errno;
    at_end_ = true;
    return false;
  }
  end_ = static_cast<size_t>(n);
  file_position_ += static_cast<uint64_t>(n);
  if (!regular_) device_bytes_ += static_cast<uint64_t>(n);
  return true;
}

uint8_t TextReader::ReadCharSlow() {
  if (begin_ >= end_ && !Fill()) return kEndOfFile;
  uint8_t c = buffer_[begin_];
  if (c != kEndOfFile) ++begin_;
  return c;
}

std::string TextReader::ReadLine(size_t max_length) {
  std::string line;
  while (begin_ < end_ || Fill()) {
    uint8_t c = buffer_[begin_];
    if (c == kEndOfFile) break;
    ++begin_;
    if (c == '\r') {
      if ((begin_ < end_ || Fill()) && buffer_[begin_] == '\n') ++begin_;
      break;
    }
    if (c == '\n') break;
    if (line.size() < max_length) line.push_back(static_cast<char>(c));
  }
  return line;
}

bool TextReader::Eof() {
  if (begin_ >= end_ && !Fill()) return true;
  return buffer_[begin_] == kEndOfFile;
}

void TextReader::Seek(int32_t position) {
  if (fd_ < 0) {
    io_status_ = kFileNotOpenForInput;
    return;
  }
  uint32_t offset = static_cast<uint32_t>(position);
  // A regular file is read with pread, so moving needs no call and cannot fail.
  if (!regular_ && lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    io_status_ = errno;
    return;
  }
  io_status_ = 0;
  file_position_ = offset;
  begin_ = end_ = 0;
  at_end_ = false;
}

}  // namespace folio
