#ifndef FOLIO_TOOLS_FOLIOSCOPE_SEND_SZ_CHILD_H_
#define FOLIO_TOOLS_FOLIOSCOPE_SEND_SZ_CHILD_H_

// lrzsz's sz, run to send the files: its standard input and output are pipes that the
// relay joins to the caller's line, its standard error a pipe kept for the reason of a
// failure.

#include <sys/types.h>

#include <string>
#include <vector>

#include "archive_files.h"
#include "send_status.h"

namespace folio::send {

/// sz found in PATH (`path_variable`; the system's default when null), or empty.
std::string FindSz(const char* path_variable);

class SzChild {
 public:
  SzChild() = default;
  /// Stops sz if it still runs, and removes its folder.
  ~SzChild();
  SzChild(const SzChild&) = delete;
  SzChild& operator=(const SzChild&) = delete;

  /// Starts `sz_path` on `files`. sz opens each by a name in a private folder that leads
  /// to the descriptor already open and checked here, so that what it sends is that very
  /// file, under the file's own name. False with `*failure` when it cannot be started.
  bool Start(const std::string& sz_path, const ArchiveFiles& files, Failure* failure);

  /// The relay's ends of the pipes, none of them blocking: sz's input, output, errors.
  int input() const { return input_; }
  int output() const { return output_; }
  int errors() const { return errors_; }

  /// How long sz has to end once asked (SIGTERM) before it is killed.
  static constexpr int kEndGraceMs = 2000;

  /// Waits for sz to end by itself, at most `wait_ms` (0: not at all), then asks it to end
  /// and, after kEndGraceMs, kills it. Its wait status.
  int Stop(int wait_ms);
  /// Reads what sz has written to its standard error so far (the last few KiB are kept);
  /// at its end, errors() becomes -1.
  void TakeErrors();
  const std::string& error_text() const { return error_text_; }

 private:
  bool MakeFolder(const ArchiveFiles& files, std::string* error);
  void RemoveFolder();
  bool WaitFor(int ms, int* status);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string folder_;
  std::vector<std::string> links_;
  std::string error_text_;
};

}  // namespace folio::send

#endif  // FOLIO_TOOLS_FOLIOSCOPE_SEND_SZ_CHILD_H_
