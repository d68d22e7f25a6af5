#include "platform/host_files/text_writer.h"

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

namespace {

// Opens `host_path` for writing without emptying it, never through a symbolic link;
// non-blocking, so that a FIFO in the file's place fails instead of waiting for a reader.
int OpenUnemptied(const std::string& host_path, int extra_flags) {
  return Uninterrupted([&] {
    return open(host_path.c_str(),
                O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | extra_flags, 0644);
  });
}

// Why `host_path` may not be replaced by a file of the door's, or 0 when it may.
int ReplaceRefusal(const std::string& host_path) {
  struct stat st;
  if (lstat(host_path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISREG(st.st_mode)) return 0;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return ENXIO;  // a FIFO, a device: never what the host reads as a file
}

}  // namespace

TextWriter::TextWriter(const DosPaths& paths) : paths_(paths) {}

TextWriter::~TextWriter() {
  if (fd_ >= 0) {
    if (temporary_.empty()) {
      size_t done = 0;
      while (done < used_) {
        ssize_t n = write(fd_, buffer_.data() + done, used_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fd_);
    } else {
      DropTemporary();
    }
  }
  if (claim_fd_ >= 0) close(claim_fd_);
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
  Open(host_path, Kind::kPlain);
}

void TextWriter::CreateClaimed(std::string_view dos_name) {
  Close();
  name_ = dos_name;
  std::optional<std::string> host = paths_.Resolve(dos_name);
  if (!host) ThrowIoError(ENOENT, true, name_);
  Open(*host, Kind::kClaimed);
}

void TextWriter::CreateWhole(std::string_view dos_name) {
  Close();
  name_ = dos_name;
  std::optional<std::string> host = paths_.Resolve(dos_name);
  if (!host) ThrowIoError(ENOENT, true, name_);
  if (int refusal = ReplaceRefusal(*host); refusal != 0) ThrowIoError(refusal, true, name_);
  Open(*host, Kind::kWhole);
}

void TextWriter::Open(const std::string& host_path, Kind kind) {
  // Whatever takes memory is had before the file is made: memory that runs out afterwards
  // would leave a temporary that nothing removes.
  if (buffer_.empty()) buffer_.resize(kBufferSize);
  std::string target = kind == Kind::kWhole ? host_path : std::string();
  std::string path = host_path;
  if (kind == Kind::kWhole) {
    // Named with the process id, so that no other door writes the same temporary.
    path = host_path + "." + std::to_string(getpid()) + ".tmp";
  }
  int fd = OpenUnemptied(path, kind == Kind::kWhole ? O_EXCL : 0);
  if (fd < 0 && errno == EEXIST && kind == Kind::kWhole) {
    // Left by a door that died and whose process id has come round again: no live process
    // but this one has this id, so the temporary is nobody's.
    unlink(path.c_str());
    fd = OpenUnemptied(path, O_EXCL);
  }
  if (fd < 0) ThrowIoError(errno, true, name_);
  auto refuse = [&](int error) {
    close(fd);
    if (kind == Kind::kWhole) unlink(path.c_str());
    ThrowIoError(error, true, name_);
  };
  if (kind == Kind::kClaimed) {
    if (claim_fd_ >= 0) close(claim_fd_);
    claim_fd_ = -1;
    // The claim is held on a descriptor of its own, so that closing the writer still
    // releases the written file (a watcher of the folder sees it closed after writing).
    int claim = Uninterrupted(
        [&] { return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK); });
    if (claim < 0) refuse(errno);
    struct stat written;
    struct stat claimed;
    if (fstat(fd, &written) != 0 || fstat(claim, &claimed) != 0 ||
        written.st_dev != claimed.st_dev || written.st_ino != claimed.st_ino) {
      close(claim);
      refuse(EBUSY);  // the name was replaced between the two opens: another door's doing
    }
    if (Uninterrupted([&] { return flock(claim, LOCK_EX | LOCK_NB); }) != 0) {
      int error = errno;
      close(claim);
      refuse(error == EWOULDBLOCK ? EBUSY : error);
    }
    claim_fd_ = claim;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) refuse(errno);
  // Another name for the same file is a host file (or another node's) linked in its place.
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) refuse(EMLINK);
  if (S_ISREG(st.st_mode) && Uninterrupted([&] { return ftruncate(fd, 0); }) != 0) refuse(errno);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  used_ = 0;
  if (kind == Kind::kWhole) {
    target_ = std::move(target);
    temporary_ = std::move(path);
  }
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
  // Most lines fit in what is left of the buffer: copied with their end in one go.
  if (fd_ >= 0 && buffer_.size() - used_ >= text.size() + 2) {
    char* out = buffer_.data() + used_;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\r';
    out[text.size() + 1] = '\n';
    used_ += text.size() + 2;
    return;
  }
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
  if (result != 0 && error != EINTR) {
    if (!temporary_.empty()) DropTemporary();
    ThrowIoError(error, true, name_);
  }
  if (!temporary_.empty()) PutInPlace();
}

void TextWriter::PutInPlace() {
  // The name is looked at again: what stands there now is replaced, never written into.
  int refusal = ReplaceRefusal(target_);
  if (refusal == 0 && rename(temporary_.c_str(), target_.c_str()) != 0) refusal = errno;
  if (refusal != 0) {
    DropTemporary();
    ThrowIoError(refusal, true, name_);
  }
  temporary_.clear();
  target_.clear();
}

void TextWriter::DropTemporary() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  used_ = 0;
  unlink(temporary_.c_str());
  temporary_.clear();
  target_.clear();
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
  if (!temporary_.empty()) {
    DropTemporary();
  } else {
    close(fd_);
    fd_ = -1;
    used_ = 0;
  }
  ThrowIoError(errno_value, true, name_);
}

}  // namespace folio
