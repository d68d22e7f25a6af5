#ifndef FOLIO_TESTS_E2E_HARNESS_H_
#define FOLIO_TESTS_E2E_HARNESS_H_

// The end-to-end harness: runs a program as the host would, its local console on a
// pseudo-terminal and its caller on a loopback TCP connection, both screens rendered by an
// independent terminal emulator.
//
//   using namespace folio::e2e;
//   HostDir host = HostDir::FromSampleHost(SampleHostOptions());
//   Snapshot before = host.TakeSnapshot();
//   Session run(DoorOptions(host, {"/U:1", "/P:1"}, CallerLine::kHandedListener));
//   ASSERT_TRUE(run.ConnectCaller());
//   ASSERT_TRUE(run.WaitForCallerText("Download"));
//   run.caller().SendKey(Key::kEnter);
//   EXPECT_EQ(run.WaitForExit().code, 0);
//   EXPECT_TRUE(CompareSnapshots(before, host.TakeSnapshot()).KeptAll());

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "caller.h"
#include "door_process.h"
#include "host_dir.h"
#include "loopback.h"
#include "pump.h"
#include "screen.h"

namespace folio::e2e {

/// Bounds for a loaded two-core machine running sanitizer builds. Waits end as soon as
/// their condition holds; these only stop a hung run.
inline constexpr std::chrono::milliseconds kWaitLimit{30'000};
inline constexpr std::chrono::milliseconds kExitLimit{60'000};

/// How the caller reaches the program.
enum class CallerLine {
  kNone,  ///< no caller
  /// The harness listens on a loopback port the system chooses and hands the listening
  /// socket to the program as descriptor 3 (`fossil_variable` = fd:3 with `fossil_suffix`
  /// appended, e.g. ",telnet"); the program waits for the call on it.
  kHandedListener,
  /// The program listens itself, on listen:127.0.0.1:0, and the caller dials the port the
  /// program reports in the host's log (its standard error, the local terminal).
  kProgramListens,
  /// The caller's line as a host hands it over: an already connected loopback socket that
  /// the program inherits as descriptor 3 (`fossil_variable` = fd:3 plus the suffix), so
  /// that no port has to be guessed.
  kConnectedDescriptor,
};

struct SessionOptions {
  std::string program;  ///< the executable; empty: the door
  std::vector<std::string> args;
  std::vector<std::string> env;  ///< NAME=VALUE; see LaunchOptions
  std::string cwd;
  CallerLine caller_line = CallerLine::kNone;
  std::string fossil_variable = "FOSSIL_COM1";
  std::string fossil_suffix;
  /// With a caller, > 0: the system holds at most about this many bytes on each end of the
  /// line (SO_SNDBUF on the program's end, SO_RCVBUF on the caller's), so that a caller
  /// who reads slowly holds the program back, as a slow modem does. 0: the system's own
  /// sizes, which on loopback take megabytes: a whole scan then runs ahead of the caller.
  int line_buffer_bytes = 0;
  /// What the caller's terminal takes: code page 437, or UTF-8 for a line that carries it.
  Terminal::Input caller_input = Terminal::Input::kCp437Ansi;
  /// The program's standard error appended to this file (the host's log, and where a
  /// program that listens reports its port); empty: the local terminal.
  std::string error_file;
};

/// The port that a program reports it waits for a call on in `log`, or 0 when it has not
/// reported one (yet).
int ReportedListenPort(std::string_view log);

/// Options that run the door in `host` as the host would: in its folder, with its
/// environment and COMSPEC naming the built doscmd; a caller on `caller_line`, or without
/// one the line idle (FOSSIL_COM1=idle, a local-only run).
SessionOptions DoorOptions(const HostDir& host, std::vector<std::string> args,
                           CallerLine caller_line);

/// One run of a program with its local screen and, optionally, a caller.
class Session {
 public:
  /// Starts the program (throws when it cannot be started).
  explicit Session(const SessionOptions& options);

  DoorProcess& door() { return *door_; }
  const DoorProcess& door() const { return *door_; }
  bool HasCaller() const { return caller_ != nullptr; }
  /// Throws std::logic_error without a caller.
  Caller& caller();
  const Caller& caller() const;
  int Port() const { return port_; }

  /// Dials the door's port (gives up early when the door ends; when the door listens
  /// itself, waits for it to report its port first).
  ::testing::AssertionResult ConnectCaller(std::chrono::milliseconds limit = kWaitLimit);
  /// Pumps both screens until `done()`; a failure shows both screens.
  ::testing::AssertionResult WaitUntil(const std::function<bool()>& done,
                                       std::chrono::milliseconds limit = kWaitLimit);
  /// Waits for code page 437 text within one row of the screen.
  ::testing::AssertionResult WaitForLocalText(std::string_view text,
                                              std::chrono::milliseconds limit = kWaitLimit);
  ::testing::AssertionResult WaitForCallerText(std::string_view text,
                                               std::chrono::milliseconds limit = kWaitLimit);
  /// Waits for the end, pumping the caller too; killed and a failure after `limit`.
  ExitStatus WaitForExit(std::chrono::milliseconds limit = kExitLimit);

  Screen LocalScreen() const { return door_->LocalScreen(); }
  Screen CallerScreen() const { return caller().CallerScreen(); }
  /// Both screens, with colours, for failure messages.
  std::string Dump() const;
  /// What the program wrote to its standard error: the error file's contents when there is
  /// one, else every byte it wrote to its terminal.
  std::string Log() const;

 private:
  std::vector<PumpSource*> Sources();

  int port_ = 0;
  bool connected_ = false;  // the caller was handed its line at the start
  std::string error_file_;
  std::unique_ptr<DoorProcess> door_;
  std::unique_ptr<Caller> caller_;
};

}  // namespace folio::e2e

#endif  // FOLIO_TESTS_E2E_HARNESS_H_
