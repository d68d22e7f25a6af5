#ifndef FOLIO_PLATFORM_RUNTIME_PROGRAM_END_H_
#define FOLIO_PLATFORM_RUNTIME_PROGRAM_END_H_

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace folio {

/// Ending the program. Thrown by whatever "does not return" (the fatal-error window,
/// Ctrl-Break, the normal end, a run-time I/O error) and caught in main, which runs the
/// exit-hook chain unless `run_hooks` is false and returns `code` as the exit status.
/// `reason` says in words what ended the run, for the host's log when nothing is shown.
class ProgramEnd : public std::exception {
 public:
  explicit ProgramEnd(int code, bool run_hooks = true, std::string reason = {})
      : code_(code), run_hooks_(run_hooks), reason_(std::move(reason)) {}
  int code() const { return code_; }
  bool run_hooks() const { return run_hooks_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return "program end"; }

 private:
  int code_;
  bool run_hooks_;
  std::string reason_;
};

/// A run-time I/O error: main writes `message` as one line on the local console only
/// (e.g. "Run-time error 101: disk write error on MASTER.1") and exits with `code`: the
/// system's error number, 100 for a short read, 101 for a short write.
class RunTimeError : public ProgramEnd {
 public:
  RunTimeError(int code, std::string message) : ProgramEnd(code, true, std::move(message)) {}
  const std::string& message() const { return reason(); }
};

inline constexpr int kShortReadError = 100;
inline constexpr int kShortWriteError = 101;
inline constexpr int kFileNotOpenForInput = 104;

/// What ended a run that the host asked to end with signal `sig`, in words for its log.
std::string EndBySignalReason(int sig);

/// Throws RunTimeError for `errno_value` (0 means a short transfer: 100 when reading, 101
/// when writing) with a message naming the operation and the file.
[[noreturn]] void ThrowIoError(int errno_value, bool writing, const std::string& file_name);

/// The program's exit-handler chain: hooks run once, head first, at the end.
class ExitHooks {
 public:
  void PushFront(std::function<void()> hook) { hooks_.insert(hooks_.begin(), std::move(hook)); }
  void Run() {
    auto hooks = std::move(hooks_);
    hooks_.clear();
    for (auto& hook : hooks) hook();
  }

 private:
  std::vector<std::function<void()>> hooks_;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_RUNTIME_PROGRAM_END_H_
