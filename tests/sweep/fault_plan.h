#ifndef FOLIO_TESTS_SWEEP_FAULT_PLAN_H_
#define FOLIO_TESTS_SWEEP_FAULT_PLAN_H_

// The fault injector's plan, preloaded into the door and its helpers (LD_PRELOAD of
// libfolio_fault_shim.so, a test-only library that no shipped program links). Read from
// the environment when a program starts:
//
//   FOLIO_FAULT=PROGRAM:KIND:K:ERROR   the K-th call of KIND in PROGRAM (folioscope, doscmd,
//                                      pkzip) fails with ERROR (EIO, ENOSPC, EINTR, EAGAIN,
//                                      ENOMEM, EACCES, EMFILE, ENOBUFS, ENOLCK) or, with
//                                      ERROR "short", moves half the bytes asked for.
//                                      Unset: nothing fails; the calls are only counted.
//   FOLIO_FAULT_LOG=FILE               where every program appends what happened, a line each:
//       fired PROGRAM PID KIND K ERROR FUNCTION FRAME...   the fault, with its call stack
//       moot PROGRAM PID KIND K ERROR FUNCTION             the K-th call cannot fail so
//                                                          (nothing to shorten, no signal
//                                                          that could interrupt it)
//       outside PROGRAM PID FUNCTION PATH                  a write outside FOLIO_FAULT_ROOT,
//                                                          refused with EACCES
//       count PROGRAM PID KIND ALL NONBLOCKING             calls made, at the program's end
//   FOLIO_FAULT_ROOT=DIR               the only folder (besides /dev and /proc) that may be
//                                      written to
//
// Calls are counted from `main` on, in one count for a program and the children it forks
// before they exec. EAGAIN is what a descriptor that does not block answers: for reads,
// writes and accepts, K counts only the calls on such descriptors (never a file). EINTR needs a
// signal handler to interrupt the call: in a program that catches no signal it is moot.

#include <sys/types.h>

#include <cstddef>

namespace folio::testing::fault {

enum class Kind {
  kOpen,
  kRead,
  kWrite,
  kClose,
  kRename,
  kUnlink,
  kStat,
  kGetcwd,
  kPoll,
  kAccept,
  kGetsockname,
  kMmap,
  kAlloc,
  kFork,
  kExec,
  kFlock,
  kFtruncate,
};
inline constexpr int kKinds = static_cast<int>(Kind::kFtruncate) + 1;

/// What the interposed call does now.
enum class Verdict {
  kPass,   ///< the real call
  kFail,   ///< returns its failure with errno set
  kShort,  ///< the real call with half the bytes (at least one)
};

/// Counts the call and decides its fate. `fd` is the descriptor the call works on (-1:
/// none); `bytes` the transfer asked for (0: not a transfer).
Verdict Decide(Kind kind, const char* function, int fd = -1, size_t bytes = 0);

/// Whether a write to `path` (relative to `dir_fd`, or AT_FDCWD) lands outside the main
/// folder; such a write is logged and refused with EACCES.
bool Refused(const char* function, int dir_fd, const char* path);

/// Whether open flags or an fopen mode write.
bool Writes(int flags);
bool Writes(const char* mode);

/// The shim's own calls (the log, the stack) are neither counted nor failed.
class Reentry {
 public:
  Reentry();
  ~Reentry();
  Reentry(const Reentry&) = delete;
  Reentry& operator=(const Reentry&) = delete;
  /// Whether the shim was already busy when this one was made.
  bool nested() const { return nested_; }

 private:
  bool nested_;
};

/// Called from main's wrapper: counting and failing start here.
void Arm();
/// Before an exec replaces the program: its counts go to the log now.
void BeforeExec();

}  // namespace folio::testing::fault

#endif  // FOLIO_TESTS_SWEEP_FAULT_PLAN_H_
