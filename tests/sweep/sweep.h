#ifndef FOLIO_TESTS_SWEEP_SWEEP_H_
#define FOLIO_TESTS_SWEEP_SWEEP_H_

// The fault sweep: runs the built door against faults of its surroundings (damaged host
// files, a caller who drops, breaks and signals, a full disk) and checks, for every case,
// that the run ends the way the door promises, that no host file changed, that no swap
// file and no child process stays behind. Each case leaves a record in the results folder;
// `folio_sweep --summary` reads them all and prints "sweep: N cases tried, M held".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

namespace folio::sweep {

/// When, in a run, the scenario's action happens.
struct Trigger {
  enum class Kind {
    kNone,
    kAtStart,            ///< as soon as the door has taken charge of its signals
    kAfterMs,            ///< `ms` after the start
    kWaitingForTheCall,  ///< the door, listening itself, has reported its port
    kLocalText,          ///< `text` is on the local screen
    kCallerText,         ///< `text` is on the caller's screen
    kSwapFile,           ///< SWAP.$$$ exists: the archiver runs
    kChoiceMade,         ///< right after the lightbar choice was sent
    kFile,               ///< the file `text` (a host path) exists
    kCondition,          ///< `condition` holds (asked at every step of the run)
  };
  Kind kind = Kind::kNone;
  std::string text;
  int ms = 0;
  std::function<bool()> condition;
};

inline Trigger When(Trigger::Kind kind, std::string text = {}, int ms = 0) {
  return Trigger{kind, std::move(text), ms, {}};
}

enum class Action {
  kNone,
  kSigint,
  kSigterm,
  kSighup,
  kSigtermGroup,  ///< SIGTERM to the door's whole process group (the archiver included)
  kCtrlCKey,      ///< byte 03h typed on the local keyboard
  kDropCaller,
  kFillDisk,  ///< fills the file system of the host folder
};

/// One run of the door and how the test drives it.
struct Scenario {
  std::vector<std::string> args = {"/U:1", "/P:1"};
  /// How the caller reaches the door: on a listening socket the test hands it, or on the
  /// port the door listens on itself (listen: with a port it reports); none by default.
  folio::e2e::CallerLine caller_line = folio::e2e::CallerLine::kNone;
  bool connect_caller = true;  ///< with a caller: dial in (else the door waits for the call)
  folio::e2e::Caller::Drop drop_how = folio::e2e::Caller::Drop::kClose;
  bool no_fossil = false;  ///< FOSSIL_COM1 unset: no driver
  bool download = true;    ///< the lightbar choice
  /// COMSPEC holds the archiver back until the trigger has fired
  bool slow_archiver = false;
  std::string comspec;  ///< an interpreter of the case's own in place of doscmd
  size_t drop_after = std::numeric_limits<size_t>::max();  ///< caller hangs up after k bytes
  Trigger trigger;
  Action action = Action::kNone;
  bool keys_after_action = false;  ///< go on answering prompts once the action is done
  /// Called when the swap-space message waits for its key (a disk-full case frees room).
  std::function<void()> on_swap_message;
  /// NAME=VALUE entries added to the door's environment.
  std::vector<std::string> env;
  std::string fossil_suffix;  ///< with a caller: appended to the line's setting (",telnet")
  folio::e2e::Terminal::Input caller_input = folio::e2e::Terminal::Input::kCp437Ansi;
  /// With a caller: the door may end before the call is made (a case that fails its start).
  bool call_may_fail = false;
  /// The door's standard error appended to this file, as a host keeps its log (outside
  /// the host folder); empty: the door's terminal.
  std::string error_file;
};

/// The environment that makes the `k`-th positioned read of the file whose path ends in
/// `name` fail with EIO, in the door and in the programs it runs (a preload of the sweep's
/// own, tests/sweep/read_error_shim.c).
std::vector<std::string> FailingRead(const std::string& name, int k);

/// What a case must show to hold.
struct Expectation {
  std::set<int> codes;  ///< accepted exit codes
  /// The fatal window's three lines; empty: no window may show; unset: not looked at.
  std::optional<std::vector<std::string>> window;
  std::string local_text;       ///< must be on the local screen at the end ("" none)
  std::optional<bool> handoff;  ///< CLBATCHT.1 written (or not); unset: either
  std::optional<bool> archive;  ///< NB_FO1.ZIP made in the host (or not); unset: either
  std::string note;             ///< why, in words, for the record
  /// Must stand in what the door wrote to its standard error; "": nothing may; unset: not
  /// looked at.
  std::optional<std::string> log_text;
};

/// What a run showed.
struct Outcome {
  folio::e2e::ExitStatus status;
  std::vector<std::string> window;  ///< rows 7-9 and 13 of the fatal window, or empty
  folio::e2e::Screen local;
  std::vector<std::string> files_left;  ///< entries added to the host folder
  std::vector<std::string> checksums;   ///< every host file: path, before, after
  folio::e2e::SnapshotDiff diff;
  bool swap_left = false;
  std::vector<int> children_left;  ///< pids of processes the run left behind
  size_t caller_bytes = 0;
  std::string log;       ///< what the door wrote to its standard error, where the test reads it
  std::string terminal;  ///< with the door on a terminal: every byte it wrote there
};

/// A host folder for one case, made by the sample host generator.
folio::e2e::HostDir MakeHost(int areas = 3, int entries = 10);

/// An area's entry record and the 32-bit little-endian fields the cases damage in it.
inline constexpr size_t kEntrySize = 582;
inline constexpr size_t kEntryFileBytes = 378;
inline constexpr size_t kEntryDescriptionOffset = 478;
inline constexpr size_t kEntryDescriptionLength = 482;

/// A value for the field at `at` of an entry record.
struct EntryField {
  size_t at;
  int32_t value;
};

/// Sets `fields` in every entry of the area file `relative` ("AREAS/AREA0001.DAT").
void SetEntryFields(const folio::e2e::HostDir& host, const std::string& relative,
                    const std::vector<EntryField>& fields);

/// Runs `scenario` in `host` to its end (bounded) and gathers the outcome; the snapshot
/// `before` is the host as the door found it.
Outcome Run(const folio::e2e::HostDir& host, const Scenario& scenario,
            const folio::e2e::Snapshot& before);

/// Checks `outcome` against `expected` and the rules every case shares; writes the case's
/// record; a failure lists everything that did not hold.
::testing::AssertionResult Holds(const std::string& case_name, const Outcome& outcome,
                                 const Expectation& expected);

/// Runs, checks and records one case: the usual body of a sweep test. A test that tries
/// several cases names each with a `variant`.
void RunCase(const folio::e2e::HostDir& host, const Scenario& scenario, const Expectation& expected,
             const std::string& variant = "");

/// The fatal window's lines as shown (colour codes consumed).
std::vector<std::string> Window(std::string line1, std::string line2, std::string line3);
inline const std::vector<std::string> kCarrierLost =
    Window("User Dropped Carrier", "Returning to VirtualBBS", "");

/// The number of bytes a caller receives in a complete run that downloads (measured once
/// and kept in the results folder), and the count at which "Press a key" stood on the
/// caller's screen.
struct FullRun {
  size_t total = 0;
  size_t at_last_prompt = 0;
};
FullRun MeasureFullRun();

/// Records a case that is checked by hand (several doors at once, say) and counts it like
/// the others: it holds when `faults` is empty. `detail` is kept in the record and shown
/// with a failure. Gives the result for EXPECT_TRUE.
::testing::AssertionResult Record(const std::string& case_name,
                                  const std::vector<std::string>& faults, const std::string& note,
                                  const std::string& detail = "");

/// Whether a swap file (SWAP.$$$ or SWAP<pid>.$$$, a file, not a link) is under `root`.
bool SwapFileLeft(const std::filesystem::path& root);

/// Ends and reaps what the runs left running; their pids.
std::vector<int> LeftoverChildren();

/// Where the records go.
std::filesystem::path ResultsDir();

/// The name of the running test, usable as a file name.
std::string CaseName();

/// Cases checked by this process, and how many of them held.
int TriedInThisProcess();
int HeldInThisProcess();

}  // namespace folio::sweep

#endif  // FOLIO_TESTS_SWEEP_SWEEP_H_
