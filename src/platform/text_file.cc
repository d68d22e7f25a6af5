#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/dos_path.h"
#include "platform/idle_gate.h"
#include "platform/program_end.h"

namespace folio {

// ---- TextWriter ----

TextWriter::TextWriter(const DosPaths& paths) : paths_(paths) {}

TextWriter::~TextWriter() {
  if (fd_ < 0) return;
  size_t done = 0;
  while (done < used_) {
    ssize_t n = write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd_);
}

void TextWriter::Create(std::string_view dos_name) {
  Close();
  name_ = dos_name;
  std::optional<std::string> host = paths_.Resolve(dos_name);
  if (!host) ThrowIoError(ENOENT, true, name_);
  CreateHost(*host, dos_name);
}

void TextWriter::CreateHost(const std::string& host_path, std::string_view display_name) {
  Close();
  name_ = display_name;
  // Non-blocking, so that a FIFO in the file's place fails instead of waiting for a reader.
  int fd = open(host_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) ThrowIoError(errno, true, name_);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  used_ = 0;
  if (buffer_.empty()) buffer_.resize(kBufferSize);
}

void TextWriter::Write(std::string_view text) {
  if (fd_ < 0) ThrowIoError(EBADF, true, name_);
  while (!text.empty()) {
    if (used_ == buffer_.size()) FlushBuffer();
    size_t n = std::min(text.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void TextWriter::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void TextWriter::Close() {
  if (fd_ < 0) return;
  FlushBuffer();
  int result = close(fd_);
  int error = errno;
  fd_ = -1;
  // Linux releases the descriptor even when close is interrupted; only real errors count.
  if (result != 0 && error != EINTR) ThrowIoError(error, true, name_);
}

void TextWriter::FlushBuffer() {
  if (IdleGate* gate = paths_.gate()) gate->Touch();
  size_t done = 0;
  while (done < used_) {
    ssize_t n = write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno);
    // A write that comes up short means the disk is full, as on DOS.
    if (static_cast<size_t>(n) < used_ - done) Fail(0);
    done += static_cast<size_t>(n);
  }
  used_ = 0;
}

void TextWriter::Fail(int errno_value) {
  close(fd_);
  fd_ = -1;
  used_ = 0;
  ThrowIoError(errno_value, true, name_);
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
  // Non-blocking, so that a FIFO in the file's place cannot hold up the run; only files
  // and devices (NUL) are read.
  int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))) {
    close(fd);
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  regular_ = S_ISREG(st.st_mode);
  return true;
}

void TextReader::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  regular_ = false;
  file_position_ = 0;
  begin_ = end_ = 0;
  at_end_ = false;
}

bool TextReader::Fill() {
  if (fd_ < 0 || at_end_) return false;
  begin_ = end_ = 0;
  ssize_t n;
  do {
    n = regular_ ? pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(file_position_))
                 : read(fd_, buffer_.data(), buffer_.size());
  } while (n < 0 && errno == EINTR);
  if (IdleGate* gate = paths_.gate()) gate->Touch();
  // A read error ends the text like its end does: DOS readers see 1Ah from then on.
  if (n <= 0) {
    at_end_ = true;
    return false;
  }
  end_ = static_cast<size_t>(n);
  file_position_ += static_cast<uint64_t>(n);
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
