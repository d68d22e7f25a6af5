#ifndef FOLIO_TESTS_SWEEP_FAULT_CASE_H_
#define FOLIO_TESTS_SWEEP_FAULT_CASE_H_

// The sweep's injection mode: runs the door in a scenario with the fault shim preloaded
// (fault_plan.h), the k-th call of one kind in the door, doscmd or pkzip failing, and
// judges the run by what every run must keep, whatever failed:
//   - the host's files are byte-identical, and nothing is written outside the main folder;
//   - the end is an exit code of README's table (no crash, no hang);
//   - 0 only with this run's catalogue (whole, or short of an area file that the host's log
//     names as passed over), this run's archive of it and the hand-off naming it;
//   - no hand-off after any other end, no temporary or swap file left (but for one whose
//     own removal failed, named by the run's failing end), no child left;
//   - EINTR and EAGAIN (and a fault that never came) change nothing: the run ends as it
//     does without a fault.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host_dir.h"

namespace folio::sweep::faults {

/// How the caller reaches the door in a scenario.
enum class Line {
  kNone,        ///< no caller: headless, FOSSIL_COM1=idle, standard input /dev/null
  kListen,      ///< the door listens itself (listen:127.0.0.1:0) and a caller dials in
  kTelnetUtf8,  ///< a UTF-8 telnet caller on a listening socket the host hands over
};

struct FaultScenario {
  const char* name;
  Line line;
  bool earlier_archive;  ///< NB_FO1.ZIP of an earlier run, of another catalogue, in place
};

inline constexpr FaultScenario kScenarios[] = {
    {"headless", Line::kNone, false},
    {"earlier_archive", Line::kNone, true},
    {"listen_caller", Line::kListen, false},
    {"telnet_utf8_caller", Line::kTelnetUtf8, false},
};

/// The k-th call of `kind` in `program` fails with `error` (an errno name or "short").
struct Fault {
  std::string program;
  std::string kind;
  long k = 0;
  std::string error;
  std::string Plan() const;  ///< FOLIO_FAULT's value
  std::string Name() const;  ///< for the case's name
};

/// What the shim wrote in one run.
struct ShimLog {
  std::vector<std::string> fired;    ///< "fired ..." lines (at most one)
  std::vector<std::string> moot;     ///< the chosen call could not fail so
  std::vector<std::string> outside;  ///< writes outside the main folder
  /// Calls per program and kind: every call, and those on descriptors that do not block.
  std::map<std::string, std::map<std::string, std::pair<long, long>>> counts;
  static ShimLog Read(const std::filesystem::path& file);
};

/// The faults to try for `program` and `kind`, from the counts of a run without fault:
/// every k with every error of the kind when `full`, else a few k spread over the calls,
/// the errors taken in turn. FOLIO_FAULT_ERRORS=EINTR,EAGAIN (say) keeps those errors only.
std::vector<Fault> Cases(const ShimLog& reference, const std::string& program,
                         const std::string& kind, bool full);

/// Whether the full sweep is asked for (FOLIO_FAULTS=full), not the sample.
bool FullSweep();

/// A scenario's host and what its run without a fault gave; tries faults against it.
class FaultBench {
 public:
  explicit FaultBench(const FaultScenario& scenario);
  ~FaultBench();
  FaultBench(const FaultBench&) = delete;
  FaultBench& operator=(const FaultBench&) = delete;

  /// The run without a fault ended 0 with its catalogue, archive and hand-off.
  ::testing::AssertionResult ReferenceHeld() const;
  const ShimLog& Reference() const { return reference_log_; }

  /// Runs `fault` in a fresh copy of the host, judges and records the case.
  ::testing::AssertionResult Try(const Fault& fault, const std::string& case_name);

 private:
  struct Run;
  Run RunOnce(const std::string& plan);

  FaultScenario scenario_;
  std::unique_ptr<folio::e2e::HostDir> pristine_;
  ShimLog reference_log_;
  std::string reference_catalogue_;
  std::string reference_handoff_;
  std::vector<std::string> reference_faults_;
};

}  // namespace folio::sweep::faults

#endif  // FOLIO_TESTS_SWEEP_FAULT_CASE_H_
