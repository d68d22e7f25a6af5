/*
 * Answers libzip's source commands with plain file calls: the old archive is read through one
 * descriptor while the new one is written through another. A write runs from BeginWrite through
 * Write and its seeks to CommitWrite, which renames the new file over the old path, or to
 * RollbackWrite, which drops it. Signals blocked at the start are let go at either end, once the
 * descriptor and any temporary name are dealt with. Failures are kept in error_ until libzip asks
 * for them.
 */
#include "archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace pkzip {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// "/a/b.zip" gives "/a", "/b.zip" gives "/" and a bare "b.zip" gives ".", so the result can be
// opened as a folder in each case.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

/// The permissions a new archive gets: an existing archive's own, else the usual ones.
mode_t NewArchiveMode(const std::string& path) {
  struct stat old;
  if (::stat(path.c_str(), &old) == 0) return old.st_mode & 07777;
  // The mask can only be read by setting it, so it is zero for a moment and then put back. A mask
  // of 022 gives 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

/// The name under which a file without one can be given a name.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A write may take fewer bytes than asked, so the loop goes on from where it stopped. On false,
// errno tells the caller why.
bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ArchiveFile::ArchiveFile(std::string host_path)
    : path_(std::move(host_path)), folder_(FolderOf(path_)) {
  sigemptyset(&ending_signals_);
  sigemptyset(&saved_mask_);
  // A signal the archiver was started with ignored ends nothing, and is not waited for.
  for (int signal_number : kEndingSignals) {
    struct sigaction action {};
    if (::sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
      sigaddset(&ending_signals_, signal_number);
    }
  }
  zip_error_init(&error_);
}

ArchiveFile::~ArchiveFile() {
  RollbackWrite();
  if (read_fd_ >= 0) ::close(read_fd_);
  zip_error_fini(&error_);
}

zip_source_t* ArchiveFile::Source(zip_error_t* error) {
  return zip_source_function_create(&ArchiveFile::Callback, this, error);
}

zip_int64_t ArchiveFile::Callback(void* self, void* data, zip_uint64_t length,
                                  zip_source_cmd_t command) {
  return static_cast<ArchiveFile*>(self)->Serve(data, length, command);
}

zip_int64_t ArchiveFile::Serve(void* data, zip_uint64_t length, zip_source_cmd_t command) {
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT:
      return Stat(data, length);
    case ZIP_SOURCE_OPEN:
      return Open();
    case ZIP_SOURCE_READ:
      return Read(data, length);
    case ZIP_SOURCE_CLOSE:
      if (read_fd_ >= 0) ::close(read_fd_);
      read_fd_ = -1;
      return 0;
    case ZIP_SOURCE_SEEK:
      return Seek(read_fd_, data, length);
    case ZIP_SOURCE_TELL:
      return Tell(read_fd_);
    case ZIP_SOURCE_BEGIN_WRITE:
      return BeginWrite();
    case ZIP_SOURCE_WRITE:
      return Write(data, length);
    case ZIP_SOURCE_SEEK_WRITE:
      return Seek(write_fd_, data, length);
    case ZIP_SOURCE_TELL_WRITE:
      return Tell(write_fd_);
    case ZIP_SOURCE_COMMIT_WRITE:
      return CommitWrite();
    case ZIP_SOURCE_ROLLBACK_WRITE:
      return RollbackWrite();
    case ZIP_SOURCE_REMOVE:
      return ::unlink(path_.c_str()) == 0 ? 0 : Failed(ZIP_ER_REMOVE, errno);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, length);
    // The source does not own this object, so there is nothing to delete here; the destructor
    // closes what is still open.
    case ZIP_SOURCE_FREE:
      return 0;
    default:
      return Failed(ZIP_ER_OPNOTSUPP, 0);
  }
}

zip_int64_t ArchiveFile::Stat(void* data, zip_uint64_t length) {
  auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
  if (st == nullptr) return -1;
  struct stat file;
  // ENOENT tells libzip that the archive is to be created.
  if (::stat(path_.c_str(), &file) != 0) return Failed(ZIP_ER_READ, errno);
  zip_stat_init(st);
  st->size = static_cast<zip_uint64_t>(file.st_size);
  st->mtime = file.st_mtime;
  st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
  return sizeof(zip_stat_t);
}

zip_int64_t ArchiveFile::Open() {
  if (read_fd_ >= 0) ::close(read_fd_);
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  read_fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  return read_fd_ >= 0 ? 0 : Failed(ZIP_ER_OPEN, errno);
}

zip_int64_t ArchiveFile::Read(void* data, zip_uint64_t length) {
  for (;;) {
    const ssize_t n = ::read(read_fd_, data, length);
    if (n >= 0) return n;
    if (errno != EINTR) return Failed(ZIP_ER_READ, errno);
  }
}

zip_int64_t ArchiveFile::Seek(int fd, void* data, zip_uint64_t length) {
  auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
  if (args == nullptr) return -1;
  return ::lseek(fd, args->offset, args->whence) >= 0 ? 0 : Failed(ZIP_ER_SEEK, errno);
}

zip_int64_t ArchiveFile::Tell(int fd) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  return at >= 0 ? at : Failed(ZIP_ER_TELL, errno);
}

zip_int64_t ArchiveFile::BeginWrite() {
  // The mask is saved once only: saving it again while the signals are held would record them as
  // blocked, and they would stay so after the release.
  if (!holding_) {
    ::pthread_sigmask(SIG_BLOCK, &ending_signals_, &saved_mask_);
    holding_ = true;
  }
  const mode_t mode = NewArchiveMode(path_);
  // The file is made in the archive's own folder because neither a link nor a rename can cross
  // file systems.
  write_fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  anonymous_ = write_fd_ >= 0;
  // Naming it later goes through /proc; without it, a temporary with a name it is.
  if (anonymous_ && ::access(DescriptorPath(write_fd_).c_str(), F_OK) != 0) {
    ::close(write_fd_);
    anonymous_ = false;
  }
  if (!anonymous_) {
    temporary_ = path_ + ".XXXXXX";
    // mkostemp fills in the X's within temporary_ itself and creates the file with mode 0600,
    // hence the fchmod below.
    write_fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (write_fd_ < 0) {
      // The rollback may change errno, so it is kept first. The name is cleared because no file
      // was created under it, and the rollback would otherwise try to unlink it.
      const int error = errno;
      temporary_.clear();
      RollbackWrite();
      return Failed(ZIP_ER_TMPOPEN, error);
    }
  }
  ::fchmod(write_fd_, mode);
  return 0;
}

zip_int64_t ArchiveFile::Write(const void* data, zip_uint64_t length) {
  // Blocked signals interrupt no call, so a pending one is looked for before each block.
  if (EndRequested()) return Failed(ZIP_ER_WRITE, EINTR);
  if (!WriteAll(write_fd_, static_cast<const char*>(data), length)) {
    return Failed(ZIP_ER_WRITE, errno);
  }
  return static_cast<zip_int64_t>(length);
}

zip_int64_t ArchiveFile::CommitWrite() {
  // libzip leaves a failed commit as it is: this one cleans up after itself.
  if (EndRequested()) {
    RollbackWrite();
    return Failed(ZIP_ER_WRITE, EINTR);
  }
  if (!PutInPlace()) {
    const int error = errno;
    RollbackWrite();
    return Failed(ZIP_ER_RENAME, error);
  }
  ::close(write_fd_);
  // With no descriptor and no temporary name left, the rollback in the destructor has nothing to
  // undo.
  write_fd_ = -1;
  ReleaseSignals();
  return 0;
}

bool ArchiveFile::PutInPlace() {
  if (!anonymous_) {
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) return false;
    temporary_.clear();
    return true;
  }
  // A file is linked only to a free name, and renamed from there over the old archive:
  // the name of this process's own stands for the moment between the two calls.
  const std::string named = path_ + "." + std::to_string(::getpid()) + ".tmp";
  const std::string source = DescriptorPath(write_fd_);
  // The /proc entry is a symbolic link; AT_SYMLINK_FOLLOW links the open file behind it instead of
  // the link itself.
  int linked = ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW);
  if (linked != 0 && errno == EEXIST) {
    // Left by an archiver that died in that moment: this process's id is nobody else's.
    ::unlink(named.c_str());
    linked = ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW);
  }
  if (linked != 0) return false;
  if (::rename(named.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::unlink(named.c_str());
    errno = error;
    return false;
  }
  return true;
}

// Harmless to repeat, or to call with no write begun. The signals come last, since one that is
// pending may end the process as soon as it is unblocked, before any later step could run.
zip_int64_t ArchiveFile::RollbackWrite() {
  if (write_fd_ >= 0) ::close(write_fd_);
  write_fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  ReleaseSignals();
  return 0;
}

// Asks the system which signals are blocked and waiting; none is consumed, so it still takes
// effect on release. If the question fails, the writing goes on.
bool ArchiveFile::EndRequested() const {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (int signal_number : kEndingSignals) {
    if (sigismember(&ending_signals_, signal_number) == 1 &&
        sigismember(&pending, signal_number) == 1) {
      return true;
    }
  }
  return false;
}

void ArchiveFile::ReleaseSignals() {
  if (!holding_) return;
  holding_ = false;
  // A signal held meanwhile takes its effect here, with nothing of the writing left.
  ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

// Returns the -1 that libzip takes as failure, so that callers can record the error and return in
// one statement.
zip_int64_t ArchiveFile::Failed(int zip_error, int system_error) {
  zip_error_set(&error_, zip_error, system_error);
  return -1;
}

}  // namespace pkzip
