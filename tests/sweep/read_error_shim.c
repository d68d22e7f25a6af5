/* A test-only preload for the sweep: the k-th positioned read (pread) of a descriptor opened
 * on a file whose path ends in FOLIO_FAIL_READ_OF fails with EIO, k = FOLIO_FAIL_READ_AT
 * (counted from 1 over every such descriptor). Never part of a shipped program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

/* Marks descriptors by the path they were opened with, then lets positioned reads consult those
   marks and one shared counter to choose the read that fails. Descriptors of 1024 and above are
   never marked, so their reads go straight through. */
enum { kMaxFd = 1024 };

static char watched[kMaxFd];
static long reads_seen;

static int EndsInWatchedName(const char* path) {
  const char* name = getenv("FOLIO_FAIL_READ_OF");
  if (name == NULL || path == NULL) return 0;
  size_t path_length = strlen(path), name_length = strlen(name);
  /* An empty name must match nothing, since every path ends in it. "DATA/USERFILE.DAT" (17)
     against "USERFILE.DAT" (12) compares from offset 5. */
  return name_length > 0 && path_length >= name_length &&
         strcmp(path + path_length - name_length, name) == 0;
}

static int Note(int fd, const char* path) {
  /* Written on a mismatch too, so a reused descriptor number loses the mark of its earlier file. A
     failed open (-1) marks nothing. */
  if (fd >= 0 && fd < kMaxFd) watched[fd] = (char)EndsInWatchedName(path);
  return fd;
}

static mode_t ModeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  /* RTLD_NEXT skips this library's own definition, which would otherwise call itself without end. */
  if (real == NULL) *(void**)(&real) = dlsym(RTLD_NEXT, "open");
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeOf(flags, args);
  va_end(args);
  return Note(real(path, flags, mode), path);
}

int open64(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  if (real == NULL) *(void**)(&real) = dlsym(RTLD_NEXT, "open64");
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeOf(flags, args);
  va_end(args);
  return Note(real(path, flags, mode), path);
}

static int FailsNow(int fd) {
  if (fd < 0 || fd >= kMaxFd || !watched[fd]) return 0;
  const char* at = getenv("FOLIO_FAIL_READ_AT");
  /* Equality makes one read fail: with "3", reads 1, 2, 4 and later pass. The counter stands still
     while the variable is unset. */
  return at != NULL && ++reads_seen == atol(at);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  static ssize_t (*real)(int, void*, size_t, off_t);
  if (real == NULL) *(void**)(&real) = dlsym(RTLD_NEXT, "pread");
  /* Decided before the real call, so a failing read leaves the buffer untouched. */
  if (FailsNow(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
  static ssize_t (*real)(int, void*, size_t, off64_t);
  if (real == NULL) *(void**)(&real) = dlsym(RTLD_NEXT, "pread64");
  if (FailsNow(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, size, offset);
}
