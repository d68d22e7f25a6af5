#ifndef FOLIO_PLATFORM_RUNTIME_INTERRUPTED_H_
#define FOLIO_PLATFORM_RUNTIME_INTERRUPTED_H_

// The door's signal handlers do not ask the system to restart what they interrupt (a wait
// must give way to the host's signals), so any call may come back with EINTR before it has
// done anything. The calls that never wait for long (opening, locking without waiting,
// truncating a file) are simply made again.

#include <unistd.h>

#include <cerrno>

namespace folio {

/// `call()` (a system call giving -1 and errno on failure) made again while a signal
/// interrupts it.
template <typename Call>
auto Uninterrupted(Call call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

/// close(2), an interrupted one counted as done: Linux has let the descriptor go by then,
/// and a second close could close another that was opened meanwhile.
inline int CloseDescriptor(int fd) {
  const int result = close(fd);
  return result != 0 && errno == EINTR ? 0 : result;
}

}  // namespace folio

#endif  // FOLIO_PLATFORM_RUNTIME_INTERRUPTED_H_
