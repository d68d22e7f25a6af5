/*
 * Compares and writes to raw descriptors, keeping no state between calls; the write changes only
 * the calling thread's signal mask and puts it back before returning.
 */
#include "platform/runtime/descriptors.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace folio {

bool SameOpenFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  // A descriptor that cannot be examined, such as a closed one, matches nothing.
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  if (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) return first.st_rdev == second.st_rdev;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::ptrdiff_t WriteWithoutSigpipe(int fd, const void* data, size_t size) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  sigset_t pending;
  sigpending(&pending);
  // Pending SIGPIPEs merge into one, so one that was waiting before the write must stay for its
  // owner and is not taken below.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t written = write(fd, data, size);
  const int saved_errno = errno;
  if (written < 0 && saved_errno == EPIPE && !was_pending) {
    timespec zero{};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = saved_errno;
  return written;
}

}  // namespace folio
