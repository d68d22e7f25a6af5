// folioscope-send /P:<n>: the host's side of Download on hosts started by socat, systemd or
// inetd. Run after the door on the same connection, it sends the files that the door's
// hand-off CLBATCHT.<n> names to the caller with ZMODEM, and takes the hand-off once they
// have been received.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host_files/dos_path.h"
#include "platform/line/fossil_drivers.h"
#include "platform/runtime/environment.h"
#include "platform/runtime/standard_descriptors.h"
#include "send_options.h"
#include "send_run.h"
#include "version.h"

namespace {

// The signal that asked the send to end; set by its handler, read by the relay's waits.
volatile sig_atomic_t g_end_signal = 0;

void OnEndSignal(int sig) { g_end_signal = sig; }

// The requests to end are caught and held blocked, so that they arrive only in the relay's
// waits; a caller who has gone must show as an error of the write, not as SIGPIPE.
void CatchEndSignals() {
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    sigaction(sig, &action, nullptr);
    sigaddset(&blocked, sig);
  }
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// Standard error takes the one line of a failure, unless it is the caller's line (inetd
// passes the connection there too).
void Report(const folio::EnvironmentLookup& env, folio::ClosedStandardDescriptors closed,
            const std::string& reason) {
  const std::vector<int> callers = folio::CallerStandardDescriptors(env, closed);
  if (std::find(callers.begin(), callers.end(), STDERR_FILENO) != callers.end()) return;
  std::fprintf(stderr, "folioscope-send: %s\n", reason.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  folio::send::SendOptions options;
  std::string error;
  switch (folio::send::ParseSendOptions(argc, argv, &options, &error)) {
    case folio::send::Command::kHelp:
      std::fputs(folio::send::SendUsage(), stdout);
      return 0;
    case folio::send::Command::kVersion:
      std::printf("folioscope-send %s\n", FOLIO_VERSION);
      return 0;
    case folio::send::Command::kBadUsage:
      std::fprintf(stderr, "folioscope-send: %s (--help shows the usage)\n", error.c_str());
      return folio::send::kUsage;
    case folio::send::Command::kSend:
      break;
  }
  // Before any file is opened: none of them may take a closed standard descriptor's number.
  const folio::ClosedStandardDescriptors closed = folio::OccupyClosedStandardDescriptors();
  CatchEndSignals();
  const folio::EnvironmentLookup env = folio::ProcessEnvironment();
  const folio::DosPaths paths = folio::DosPaths::FromEnvironment();
  const folio::send::Failure end = folio::send::RunSend(
      options, paths, env, closed, [] { return static_cast<int>(g_end_signal); });
  if (end.status != folio::send::kSent) Report(env, closed, end.reason);
  return end.status;
}
