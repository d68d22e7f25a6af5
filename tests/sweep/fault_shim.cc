// The fault injector's stand-ins for libc's system calls: each counts itself, asks the
// plan (fault_plan.h) whether to fail, and otherwise calls the real function. Only for the
// sweep's runs, through LD_PRELOAD; no shipped program links it. The stdio calls that the
// helpers make are in fault_shim_stdio.cc.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include "fault_plan.h"
#include "fault_real.h"

namespace {

using folio::testing::fault::Decide;
using folio::testing::fault::Kind;
using folio::testing::fault::Refused;
using folio::testing::fault::Verdict;
using folio::testing::fault::Writes;

// At least 1, because a transfer of 0 bytes moves nothing and a read that returns 0 looks like the
// end of the file. 5 gives 2, 2 gives 1.
size_t Half(size_t bytes) { return bytes / 2 > 0 ? bytes / 2 : 1; }

int OpenMode(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, int) : 0;
}

// The four open functions meet here, so that they share one sequence: an open, an openat and an
// open64 are calls 1, 2 and 3 of kind open. `function` serves the log.
int Open(const char* function, int dir_fd, const char* path, int flags, int mode) {
  static const auto real =
      reinterpret_cast<int (*)(int, const char*, int, ...)>(dlsym(RTLD_NEXT, "openat"));
  // Refused comes first and sets errno itself. A refused write is not counted, so K numbers the
  // opens that got past the root check.
  if (Writes(flags) && Refused(function, dir_fd, path)) return -1;
  if (Decide(Kind::kOpen, function) == Verdict::kFail) return -1;
  return real(dir_fd, path, flags, mode);
}

}  // namespace

extern "C" {

// glibc starts every program here: counting and failing start with `main`, past the
// loader's and the library's own start-up.
using MainFunction = int (*)(int, char**, char**);
// The real main, kept here because glibc calls the replacement with main's own arguments and no
// room for a further one.
static MainFunction g_main = nullptr;

static int ArmedMain(int argc, char** argv, char** envp) {
  // The preloaded library's constructor has run by now and has set up the state Arm relies on.
  folio::testing::fault::Arm();
  return g_main(argc, argv, envp);
}

int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end) {
  using Start = int (*)(MainFunction, int, char**, void (*)(), void (*)(), void (*)(), void*);
  static const auto real = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
  // Must be set before the real start function, which calls ArmedMain and ends the process when
  // main returns.
  g_main = main;
  return real(ArmedMain, argc, argv, init, fini, rtld_fini, stack_end);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = OpenMode(flags, args);
  va_end(args);
  return Open("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = OpenMode(flags, args);
  va_end(args);
  return Open("open64", AT_FDCWD, path, flags, mode);
}

int openat(int dir_fd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = OpenMode(flags, args);
  va_end(args);
  return Open("openat", dir_fd, path, flags, mode);
}

int openat64(int dir_fd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = OpenMode(flags, args);
  va_end(args);
  return Open("openat64", dir_fd, path, flags, mode);
}

int mkstemp(char* path_template) {
  REAL(mkstemp);
  if (Refused("mkstemp", AT_FDCWD, path_template)) return -1;
  if (Decide(Kind::kOpen, "mkstemp") == Verdict::kFail) return -1;
  return real(path_template);
}

// Pattern for the transfers below: ask Decide once, return -1 with the errno it set, or make the
// real call with the full or halved size. A shortened read delivers real data, and the rest stays
// for the caller's next read.
ssize_t read(int fd, void* buffer, size_t bytes) {
  REAL(read);
  Verdict v = Decide(Kind::kRead, "read", fd, bytes);
  if (v == Verdict::kFail) return -1;
  return real(fd, buffer, v == Verdict::kShort ? Half(bytes) : bytes);
}

ssize_t pread(int fd, void* buffer, size_t bytes, off_t at) {
  REAL(pread);
  Verdict v = Decide(Kind::kRead, "pread", fd, bytes);
  if (v == Verdict::kFail) return -1;
  // The offset stays as asked, so a short pread of 512 bytes at 1024 returns at most bytes 1024 to
  // 1279.
  return real(fd, buffer, v == Verdict::kShort ? Half(bytes) : bytes, at);
}

ssize_t pread64(int fd, void* buffer, size_t bytes, off64_t at) {
  REAL(pread64);
  Verdict v = Decide(Kind::kRead, "pread64", fd, bytes);
  if (v == Verdict::kFail) return -1;
  return real(fd, buffer, v == Verdict::kShort ? Half(bytes) : bytes, at);
}

ssize_t recv(int fd, void* buffer, size_t bytes, int flags) {
  REAL(recv);
  Verdict v = Decide(Kind::kRead, "recv", fd, bytes);
  if (v == Verdict::kFail) return -1;
  return real(fd, buffer, v == Verdict::kShort ? Half(bytes) : bytes, flags);
}

ssize_t write(int fd, const void* buffer, size_t bytes) {
  REAL(write);
  Verdict v = Decide(Kind::kWrite, "write", fd, bytes);
  if (v == Verdict::kFail) return -1;
  return real(fd, buffer, v == Verdict::kShort ? Half(bytes) : bytes);
}

ssize_t pwrite(int fd, const void* buffer, size_t bytes, off_t at) {
  REAL(pwrite);
  Verdict v = Decide(Kind::kWrite, "pwrite", fd, bytes);
  if (v == Verdict::kFail) return -1;
  return real(fd, buffer, v == Verdict::kShort ? Half(bytes) : bytes, at);
}

ssize_t pwrite64(int fd, const void* buffer, size_t bytes, off64_t at) {
  REAL(pwrite64);
  Verdict v = Decide(Kind::kWrite, "pwrite64", fd, bytes);
  if (v == Verdict::kFail) return -1;
  return real(fd, buffer, v == Verdict::kShort ? Half(bytes) : bytes, at);
}

ssize_t send(int fd, const void* buffer, size_t bytes, int flags) {
  REAL(send);
  Verdict v = Decide(Kind::kWrite, "send", fd, bytes);
  if (v == Verdict::kFail) return -1;
  return real(fd, buffer, v == Verdict::kShort ? Half(bytes) : bytes, flags);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  REAL(writev);
  static const auto real_write = folio::testing::fault::RealFunction(&::write, "write");
  // The first part alone counts as the transfer. With parts of 8 and 100 bytes, a short verdict
  // writes 4 bytes of the first; a first part under 2 bytes makes a short plan moot.
  size_t bytes = count > 0 ? parts[0].iov_len : 0;
  Verdict v = Decide(Kind::kWrite, "writev", fd, bytes);
  if (v == Verdict::kFail) return -1;
  if (v == Verdict::kShort) return real_write(fd, parts[0].iov_base, Half(bytes));
  return real(fd, parts, count);
}

// Linux lets a descriptor go even when close reports an error.
int close(int fd) {
  REAL(close);
  Verdict v = Decide(Kind::kClose, "close", fd);
  // The real close may change errno, so the planned value is kept and put back after it.
  const int error = errno;
  // Runs on a planned failure too, so that the descriptor is freed and the run does not leak it.
  int result = real(fd);
  if (v != Verdict::kFail) return result;
  errno = error;
  return -1;
}

int rename(const char* from, const char* to) noexcept {
  REAL(rename);
  // Both names are checked, because a rename removes one entry and makes or replaces another. The
  // first refusal ends the test, so one line is logged.
  if (Refused("rename", AT_FDCWD, from) || Refused("rename", AT_FDCWD, to)) return -1;
  if (Decide(Kind::kRename, "rename") == Verdict::kFail) return -1;
  return real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
  REAL(renameat);
  if (Refused("renameat", from_dir, from) || Refused("renameat", to_dir, to)) return -1;
  if (Decide(Kind::kRename, "renameat") == Verdict::kFail) return -1;
  return real(from_dir, from, to_dir, to);
}

int unlink(const char* path) noexcept {
  REAL(unlink);
  if (Refused("unlink", AT_FDCWD, path)) return -1;
  if (Decide(Kind::kUnlink, "unlink") == Verdict::kFail) return -1;
  return real(path);
}

int unlinkat(int dir_fd, const char* path, int flags) noexcept {
  REAL(unlinkat);
  if (Refused("unlinkat", dir_fd, path)) return -1;
  if (Decide(Kind::kUnlink, "unlinkat") == Verdict::kFail) return -1;
  return real(dir_fd, path, flags);
}

int remove(const char* path) noexcept {
  REAL(remove);
  if (Refused("remove", AT_FDCWD, path)) return -1;
  if (Decide(Kind::kUnlink, "remove") == Verdict::kFail) return -1;
  return real(path);
}

int fstat(int fd, struct stat* st) noexcept {
  REAL(fstat);
  // The descriptor affects just the non-blocking count in the log: for kStat, EAGAIN too is
  // matched against the count of all calls.
  if (Decide(Kind::kStat, "fstat", fd) == Verdict::kFail) return -1;
  return real(fd, st);
}

int fstat64(int fd, struct stat64* st) noexcept {
  REAL(fstat64);
  if (Decide(Kind::kStat, "fstat64", fd) == Verdict::kFail) return -1;
  return real(fd, st);
}

int lstat(const char* path, struct stat* st) noexcept {
  REAL(lstat);
  if (Decide(Kind::kStat, "lstat") == Verdict::kFail) return -1;
  return real(path, st);
}

int stat(const char* path, struct stat* st) noexcept {
  REAL(stat);
  if (Decide(Kind::kStat, "stat") == Verdict::kFail) return -1;
  return real(path, st);
}

int fstatat(int dir_fd, const char* path, struct stat* st, int flags) noexcept {
  REAL(fstatat);
  if (Decide(Kind::kStat, "fstatat") == Verdict::kFail) return -1;
  return real(dir_fd, path, st, flags);
}

char* getcwd(char* buffer, size_t size) noexcept {
  REAL(getcwd);
  if (Decide(Kind::kGetcwd, "getcwd") == Verdict::kFail) return nullptr;
  return real(buffer, size);
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
  REAL(poll);
  // Passes no descriptor, as a poll may watch several, so the non-blocking count for this kind
  // stays 0.
  if (Decide(Kind::kPoll, "poll") == Verdict::kFail) return -1;
  return real(fds, count, timeout);
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
  REAL(ppoll);
  if (Decide(Kind::kPoll, "ppoll") == Verdict::kFail) return -1;
  return real(fds, count, timeout, mask);
}

int accept(int fd, struct sockaddr* address, socklen_t* length) {
  REAL(accept);
  // `fd` is the listening socket; whether it is set not to block decides if the call counts
  // towards an EAGAIN plan.
  if (Decide(Kind::kAccept, "accept", fd) == Verdict::kFail) return -1;
  return real(fd, address, length);
}

int accept4(int fd, struct sockaddr* address, socklen_t* length, int flags) {
  REAL(accept4);
  if (Decide(Kind::kAccept, "accept4", fd) == Verdict::kFail) return -1;
  return real(fd, address, length, flags);
}

int getsockname(int fd, struct sockaddr* address, socklen_t* length) noexcept {
  REAL(getsockname);
  if (Decide(Kind::kGetsockname, "getsockname", fd) == Verdict::kFail) return -1;
  return real(fd, address, length);
}

void* mmap(void* at, size_t bytes, int protection, int flags, int fd, off_t offset) noexcept {
  REAL(mmap);
  // mmap reports failure with MAP_FAILED, not null. An anonymous mapping usually comes with `fd`
  // -1, which Decide takes as no descriptor.
  if (Decide(Kind::kMmap, "mmap", fd) == Verdict::kFail) return MAP_FAILED;
  return real(at, bytes, protection, flags, fd, offset);
}

// glibc's own allocator, which calls nothing that comes back here.
void* __libc_malloc(size_t bytes);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t bytes);

void* malloc(size_t bytes) noexcept {
  if (Decide(Kind::kAlloc, "malloc") == Verdict::kFail) return nullptr;
  return __libc_malloc(bytes);
}

void* calloc(size_t count, size_t size) noexcept {
  if (Decide(Kind::kAlloc, "calloc") == Verdict::kFail) return nullptr;
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t bytes) noexcept {
  // As with the real realloc, a failure leaves `block` valid and still the caller's.
  if (Decide(Kind::kAlloc, "realloc") == Verdict::kFail) return nullptr;
  return __libc_realloc(block, bytes);
}

pid_t fork() noexcept {
  REAL(fork);
  if (Decide(Kind::kFork, "fork") == Verdict::kFail) return -1;
  return real();
}

int execve(const char* path, char* const argv[], char* const envp[]) noexcept {
  REAL(execve);
  if (Decide(Kind::kExec, "execve") == Verdict::kFail) return -1;
  // After Decide, so that this exec is in the counts, and before the real call, which on success
  // does not return and skips the destructor. In a forked child it writes nothing; the counts are
  // the parent's to log.
  folio::testing::fault::BeforeExec();
  return real(path, argv, envp);
}

int execv(const char* path, char* const argv[]) noexcept {
  REAL(execv);
  if (Decide(Kind::kExec, "execv") == Verdict::kFail) return -1;
  folio::testing::fault::BeforeExec();
  return real(path, argv);
}

int execvp(const char* file, char* const argv[]) noexcept {
  REAL(execvp);
  if (Decide(Kind::kExec, "execvp") == Verdict::kFail) return -1;
  folio::testing::fault::BeforeExec();
  return real(file, argv);
}

int flock(int fd, int operation) noexcept {
  REAL(flock);
  if (Decide(Kind::kFlock, "flock", fd) == Verdict::kFail) return -1;
  return real(fd, operation);
}

int ftruncate(int fd, off_t length) noexcept {
  REAL(ftruncate);
  // A descriptor brings no path, so there is no root check; a planned failure leaves the file's
  // length as it was.
  if (Decide(Kind::kFtruncate, "ftruncate", fd) == Verdict::kFail) return -1;
  return real(fd, length);
}

}  // extern "C"
