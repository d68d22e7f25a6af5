#ifndef FOLIO_TESTS_SEND_SEND_TEST_SUPPORT_H_
#define FOLIO_TESTS_SEND_SEND_TEST_SUPPORT_H_

// What the send's tests share: a program started on the host's end of a loopback line, as
// socat, systemd or a host that passes its socket starts a node's script, and the files a
// send leaves or takes.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "file_text.h"
#include "host_dir.h"
#include "spawn_plan.h"

namespace folio::e2e {

/// A small host of the sample generator; its archive folder is FILES.
HostDir SmallSendHost();

/// `host`'s environment with FOSSIL_COM1 set to `setting` (left out when empty), PATH
/// naming the build's programs and the system's, and COMSPEC the build's interpreter.
std::vector<std::string> SendEnvironment(const HostDir& host, const std::string& setting);

/// A program whose caller's line is one end of a loopback TCP connection: on standard
/// input and output (`line_fd` 0), or on descriptor `line_fd` with standard input and
/// output on the null device. Its standard error goes to `error_file`.
class LineProgram {
 public:
  LineProgram(std::vector<std::string> argv, std::vector<std::string> env,
              const std::filesystem::path& cwd, int line_fd,
              const std::filesystem::path& error_file);
  ~LineProgram();
  LineProgram(const LineProgram&) = delete;
  LineProgram& operator=(const LineProgram&) = delete;

  /// The caller's end of the line, for the test to take (and close).
  int TakeCallerEnd();
  /// Waits for the end; killed and a timed-out status after `limit`.
  ExitStatus Wait(std::chrono::milliseconds limit);

 private:
  ChildProcess child_;
  int caller_end_ = -1;
};

/// Processes whose working directory is in `folder`: an sz the send left running would be.
std::vector<int> ProcessesIn(const std::filesystem::path& folder);

}  // namespace folio::e2e

#endif  // FOLIO_TESTS_SEND_SEND_TEST_SUPPORT_H_
