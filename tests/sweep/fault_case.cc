/*
 * Fails one system call at a time in a run of the door or its helpers and checks what the run
 * leaves behind. The bench first makes a run with an empty plan; that run's call counts are what
 * Cases spreads its faults over, and its catalogue and hand-off are what later runs are measured
 * against. Trying a fault replays the same scenario on a fresh copy of the prepared host, with the
 * plan handed to a preloaded library through the environment, and reads that library's log
 * afterwards. Check that the reference held before trusting the verdict on a fault, since it is
 * compared with that run.
 */
#include "fault_case.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "door_process.h"
#include "file_text.h"
#include "sweep.h"

#ifndef FOLIO_FAULT_SHIM
#error "FOLIO_FAULT_SHIM must name the fault injector's library"
#endif
#ifndef FOLIO_README
#error "FOLIO_README must name the README whose table lists the exit codes"
#endif

namespace folio::sweep::faults {
namespace {

namespace fs = std::filesystem;
using folio::e2e::HostDir;
using folio::e2e::Snapshot;

// What the door writes in its main folder; everything else there is the host's.
const std::vector<std::string> kOutputs = {"MASTER.1", "CLBATCHT.1", "NULL", "FILES/NB_FO1.ZIP"};
constexpr auto kRunLimit = std::chrono::seconds(60);
// Slots per kind of call in a sampled sweep, shared out among the errors of that kind, not given
// to each of them.
constexpr int kSampledCases = 6;
// Differs from what a run writes, so the reference run can tell a replaced archive from one left
// as it was.
constexpr char kEarlierCatalogue[] = "An earlier caller's catalogue, of another level\r\n";

// The errors a call of each kind can meet. The helpers catch no signal, so EINTR is
// never theirs; EAGAIN needs a descriptor that does not block.
const std::map<std::string, std::vector<std::string>>& ErrorsOfKind() {
  static const std::map<std::string, std::vector<std::string>> errors = {
      {"open", {"EACCES", "EMFILE", "ENOSPC", "EIO", "ENOMEM", "EINTR"}},
      {"read", {"EIO", "EINTR", "EAGAIN", "short"}},
      {"write", {"EIO", "ENOSPC", "EINTR", "EAGAIN", "short"}},
      {"close", {"EIO", "EINTR"}},
      {"rename", {"EIO", "ENOSPC", "EACCES"}},
      {"unlink", {"EIO", "EACCES"}},
      {"stat", {"EIO", "ENOMEM", "EACCES"}},
      {"getcwd", {"ENOMEM", "EACCES"}},
      {"poll", {"EINTR", "ENOMEM"}},
      {"accept", {"EINTR", "EAGAIN", "EMFILE", "ENOMEM"}},
      {"getsockname", {"ENOBUFS"}},
      {"mmap", {"ENOMEM"}},
      {"alloc", {"ENOMEM"}},
      {"fork", {"EAGAIN", "ENOMEM"}},
      {"exec", {"EACCES", "ENOMEM"}},
      {"flock", {"EINTR", "ENOLCK"}},
      {"ftruncate", {"EIO", "EINTR"}},
  };
  return errors;
}

// The shim's second count, of calls on descriptors that do not block, applies to these kinds
// alone. EAGAIN from fork has nothing to do with blocking, so it is spread over the full count.
bool CountsWouldBlock(const std::string& kind, const std::string& error) {
  return error == "EAGAIN" && (kind == "read" || kind == "write" || kind == "accept");
}

// Every code README's exit-code table names ("errno" stands for the system's numbers).
const std::set<int>& DocumentedCodes() {
  // Parsed once, at the first use. A README without the heading gives an empty set, and then Try
  // faults whatever code a run exits with.
  static const std::set<int> codes = [] {
    std::set<int> found;
    std::ifstream readme(FOLIO_README);
    std::string line;
    bool in_table = false;
    while (std::getline(readme, line)) {
      // Each second-level heading decides anew, so the table ends where the next section begins; a
      // third-level heading does not match and changes nothing.
      if (line.starts_with("## ")) in_table = line == "## Exit codes";
      if (!in_table || !line.starts_with("| ")) continue;
      // The first cell alone holds codes: "| 1, 252 | text |" gives "1, 252 ", which splits into 1
      // and 252 once the blanks are trimmed.
      std::string first = line.substr(2, line.find('|', 2) - 2);
      std::istringstream cells(first);
      for (std::string cell; std::getline(cells, cell, ',');) {
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        if (cell == "errno") {
          // Linux error numbers run from 1 to 133. An "errno" cell therefore lets any exit code in
          // that range pass as documented.
          for (int e = 1; e < 134; ++e) found.insert(e);
        } else if (!cell.empty() && std::all_of(cell.begin(), cell.end(), ::isdigit)) {
          // Digits alone are taken, so header words, the dashes under them and a range such as
          // "3-5" add no code.
          found.insert(std::stoi(cell));
        }
      }
    }
    return found;
  }();
  return codes;
}

using folio::e2e::ReadIfThere;

// The catalogue without its date line, which a run past midnight changes.
std::string Undated(const std::string& catalogue) {
  // Each kept line gets a newline, even a last one that had none. Compare the result with another
  // undated text, not with the raw file.
  std::string out;
  std::istringstream lines(catalogue);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("compiled on") == std::string::npos) out += line + "\n";
  }
  return out;
}

// Works on its own copy. With the outputs gone from both snapshots, a new catalogue or a replaced
// archive does not count as a change to the host's files.
Snapshot WithoutOutputs(Snapshot snapshot) {
  for (const std::string& output : kOutputs) snapshot.erase(output);
  return snapshot;
}

// The member MASTER.1 of the archive, as unzip gives it; nothing when it cannot.
std::optional<std::string> ArchivedCatalogue(const fs::path& archive) {
  // A missing archive and one that unzip cannot read give the same empty result, so a damaged
  // archive fails the checks just as an absent one does.
  if (!fs::exists(archive)) return std::nullopt;
  folio::e2e::CommandResult unzip =
      folio::e2e::RunCommand({"unzip", "-p", archive.string(), "MASTER.1"}, kRunLimit);
  if (!unzip.status.exited || unzip.status.code != 0) return std::nullopt;
  return unzip.out;
}

// Whether the host's log names an area file or ZIP.TXT (one that a run passes over when it
// cannot read it, as it says there).
bool NamesAnAreaFile(std::string log) {
  // Raised to capitals in a copy, so that a name the log gives in small letters is found too.
  std::transform(log.begin(), log.end(), log.begin(), ::toupper);
  return log.find(".DAT") != std::string::npos || log.find(".BIN") != std::string::npos ||
         log.find("ZIP.TXT") != std::string::npos;
}

// The fired fault's frames in the project's own programs, as addr2line names them.
std::string Resolved(const std::string& fired) {
  // A frame is a word such as "/build/folioscope+0x1a2b": the part before the plus is the program
  // for addr2line, "0x1a2b" the address in it. Frames outside the folder of the door's program are
  // passed over, and at most eight are looked up, each at the cost of a process.
  std::istringstream words(fired);
  std::string word, out;
  int shown = 0;
  const std::string bin = folio::e2e::BinPath("folioscope").parent_path().string();
  while (words >> word && shown < 8) {
    size_t plus = word.rfind("+0x");
    if (plus == std::string::npos || !word.starts_with(bin)) continue;
    folio::e2e::CommandResult where = folio::e2e::RunCommand(
        {"addr2line", "-f", "-C", "-p", "-e", word.substr(0, plus), word.substr(plus + 1)},
        kRunLimit);
    out += "  at " + where.out;
    ++shown;
  }
  return out;
}

}  // namespace

// The form the shim reads from FOLIO_FAULT, such as "folioscope:read:3:EIO" for the third read.
std::string Fault::Plan() const {
  return program + ":" + kind + ":" + std::to_string(k) + ":" + error;
}

// The same four parts joined by dots, for use in a case's name.
std::string Fault::Name() const {
  return program + "." + kind + "." + std::to_string(k) + "." + error;
}

// A file that cannot be opened gives an empty log, which Try takes to mean that no fault fired.
ShimLog ShimLog::Read(const fs::path& file) {
  ShimLog log;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string what, program, pid, kind;
    long all = 0, nonblocking = 0;
    words >> what;
    if (what == "fired") log.fired.push_back(line);
    if (what == "moot") log.moot.push_back(line);
    if (what == "outside" || what == "error") log.outside.push_back(line);
    if (what == "count" && words >> program >> pid >> kind >> all >> nonblocking) {
      auto& count = log.counts[program][kind];
      // A count line belongs to one process. Where several processes run the same program, the
      // larger count is kept, not the sum: 12 reads in one and 7 in another give 12. The two
      // counts are raised independently, so they may come from different processes.
      count = {std::max(count.first, all), std::max(count.second, nonblocking)};
    }
  }
  return log;
}

bool FullSweep() {
  const char* mode = std::getenv("FOLIO_FAULTS");
  return mode != nullptr && std::string(mode) == "full";
}

std::vector<Fault> Cases(const ShimLog& reference, const std::string& program,
                         const std::string& kind, bool full) {
  // A kind that the table lacks throws here; add its errors there before asking for its cases.
  std::vector<std::string> errors = ErrorsOfKind().at(kind);
  if (program != "folioscope") std::erase(errors, "EINTR");
  if (const char* only = std::getenv("FOLIO_FAULT_ERRORS"); only != nullptr && *only != '\0') {
    // The commas on both sides make whole names match. The filter must have no blanks: in "EIO,
    // EINTR" the second name is not found.
    const std::string wanted = std::string(",") + only + ",";
    std::erase_if(errors, [&](const std::string& e) {
      return wanted.find("," + e + ",") == std::string::npos;
    });
  }
  auto program_counts = reference.counts.find(program);
  // A program or kind that the reference run did not count has no call to fail, so it yields no
  // cases.
  if (program_counts == reference.counts.end()) return {};
  auto count = program_counts->second.find(kind);
  if (count == program_counts->second.end()) return {};
  std::vector<Fault> cases;
  // Counted after the filters, so the errors that remain share the slots: one left alone gets all
  // six.
  const int n = static_cast<int>(errors.size());
  for (int j = 0; j < n; ++j) {
    const std::string& error = errors[j];
    // With no call that the error could meet, the case is left out; its fault could not fire.
    const long calls = CountsWouldBlock(kind, error) ? count->second.second : count->second.first;
    if (calls == 0) continue;
    std::set<long> ks;
    if (full) {
      for (long k = 1; k <= calls; ++k) ks.insert(k);
    } else {
      // Slots j, j + n, ... of a few spread over the calls, the first and the last included.
      for (int slot = j; slot < std::max(kSampledCases, n); slot += n) {
        // With 101 calls and four errors, slots 0 to 5 fall on calls 1, 21, 41, 61, 81 and 101.
        // The first error takes slots 0 and 4, so calls 1 and 81; the second takes 21 and 101; the
        // others take 41 and 61. With few calls, slots of one error can fall on the same call, and
        // the set merges them.
        ks.insert(1 + slot * (calls - 1) / std::max(kSampledCases - 1, 1));
      }
    }
    // Were a kind to have more errors than kSampledCases, the last slots would land past the last
    // call; the minimum brings them back to it.
    for (long k : ks) cases.push_back(Fault{program, kind, std::min(k, calls), error});
  }
  return cases;
}

// What one run left, gathered before its host folder is removed, so Try can judge it afterwards.
struct FaultBench::Run {
  folio::e2e::ExitStatus status;
  std::string log;  // the door's standard error, when it is not the local terminal
  ShimLog shim;
  folio::e2e::SnapshotDiff diff;  // the host's files, the door's outputs aside
  std::vector<int> children_left;
  // Empty means not there, which differs from an empty text: a hand-off file of no bytes still
  // counts as a hand-off.
  std::optional<std::string> catalogue, handoff, archived;
};

// The prepared host must be complete before the reference run, because RunOnce copies it. Problems
// are collected here and reported by ReferenceHeld, since a constructor has no result to return.
FaultBench::FaultBench(const FaultScenario& scenario) : scenario_(scenario) {
  pristine_ = std::make_unique<HostDir>(MakeHost());
  if (scenario.earlier_archive) {
    pristine_->WriteFile("MASTER.1", kEarlierCatalogue);
    folio::e2e::RunCommand(
        {folio::e2e::BinPath("pkzip").string(), "-a", "C:\\FILES\\NB_FO1.ZIP", "C:\\MASTER.1"},
        kRunLimit, {"DOS_DRIVE_C=" + pristine_->Path().string()}, pristine_->Path().string());
    // Packed, then removed: the runs start with an earlier archive but without an earlier
    // catalogue.
    fs::remove(pristine_->Path() / "MASTER.1");
  }
  Run reference = RunOnce("");
  reference_log_ = reference.shim;
  if (!reference.status.exited || reference.status.code != 0) {
    reference_faults_.push_back("the run without a fault ended " + reference.status.ToString() +
                                ": " + reference.log);
  }
  // Comparing the optionals also catches an archive that is missing or unreadable while the
  // catalogue is there.
  if (!reference.catalogue || !reference.handoff || reference.archived != reference.catalogue) {
    reference_faults_.push_back("the run without a fault lacks its catalogue, archive or hand-off");
  }
  if (scenario.earlier_archive && reference.archived == kEarlierCatalogue) {
    reference_faults_.push_back("the earlier archive is still in place after a run");
  }
  reference_catalogue_ = Undated(reference.catalogue.value_or(""));
  reference_handoff_ = reference.handoff.value_or("");
}

FaultBench::~FaultBench() = default;

::testing::AssertionResult FaultBench::ReferenceHeld() const {
  if (reference_faults_.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  for (const std::string& fault : reference_faults_) failure << fault << "\n";
  return failure;
}

FaultBench::Run FaultBench::RunOnce(const std::string& plan) {
  HostDir host(
      [&](const fs::path& dir) { fs::copy(pristine_->Path(), dir, fs::copy_options::recursive); });
  // This log, like the host's log below, lies beside the host folder, not in it, or the closing
  // snapshot would report it as a file left behind.
  const fs::path shim_log = host.Path().string() + ".faults";
  std::vector<std::string> env = {"LD_PRELOAD=" FOLIO_FAULT_SHIM, "FOLIO_FAULT=" + plan,
                                  "FOLIO_FAULT_LOG=" + shim_log.string(),
                                  "FOLIO_FAULT_ROOT=" + fs::canonical(host.Path()).string()};
  // Must be taken before the door starts, as the baseline for the comparison after it.
  const Snapshot before = WithoutOutputs(host.TakeSnapshot());
  Run run;
  // With no caller the door is run as a plain command with its whole environment given here; the
  // other lines go through the sweep's own Run, which plays the caller.
  if (scenario_.line == Line::kNone) {
    const fs::path bin = folio::e2e::BinPath("doscmd").parent_path();
    env.insert(env.end(),
               {"DOS_DRIVE_C=" + host.Path().string(), "FOSSIL_COM1=idle",
                "COMSPEC=" + (bin / "doscmd").string(), "PATH=" + bin.string() + ":/usr/bin:/bin"});
    folio::e2e::CommandResult result = folio::e2e::RunCommand(
        {(bin / "folioscope").string(), "/U:1", "/P:1"}, kRunLimit, env, host.Path().string());
    run.status = result.status;
    run.log = result.err;
    run.children_left = LeftoverChildren();
  } else {
    Scenario s;
    s.caller_line = scenario_.line == Line::kListen ? folio::e2e::CallerLine::kProgramListens
                                                    : folio::e2e::CallerLine::kHandedListener;
    s.call_may_fail = true;
    s.env = env;
    if (scenario_.line == Line::kTelnetUtf8) {
      s.fossil_suffix = ",telnet,utf8";
      s.caller_input = folio::e2e::Terminal::Input::kUtf8;
    }
    // A host that starts the door on a terminal keeps its log apart, as a node script's
    // 2>>node.log does: the local picture stays the sysop's, the log the host's.
    const fs::path host_log = host.Path().string() + ".log";
    s.error_file = host_log.string();
    Outcome outcome = folio::sweep::Run(host, s, before);
    run.status = outcome.status;
    run.log = outcome.log;
    fs::remove(host_log);
    run.children_left = outcome.children_left;
  }
  // Read once the run is over, when the counts and the fired fault have been written.
  run.shim = ShimLog::Read(shim_log);
  fs::remove(shim_log);
  run.diff = folio::e2e::CompareSnapshots(before, WithoutOutputs(host.TakeSnapshot()));
  run.catalogue = ReadIfThere(host.Path() / "MASTER.1");
  run.handoff = ReadIfThere(host.Path() / "CLBATCHT.1");
  run.archived = ArchivedCatalogue(host.Path() / "FILES" / "NB_FO1.ZIP");
  return run;
}

::testing::AssertionResult FaultBench::Try(const Fault& fault, const std::string& case_name) {
  Run run = RunOnce(fault.Plan());
  const bool fired = !run.shim.fired.empty();
  // An interrupted or would-block call can be made again, so the run must still end with 0. A plan
  // that did not fire is held to the same, as nothing disturbed that run.
  const bool transient = fault.error == "EINTR" || fault.error == "EAGAIN" || !fired;
  const auto& status = run.status;
  std::vector<std::string> faults;
  if (status.timed_out) faults.push_back("the run did not end within its limit (a hang)");
  if (!status.exited) {
    faults.push_back("ended " + status.ToString() + ", not with an exit code");
  } else if (!DocumentedCodes().contains(status.code)) {
    faults.push_back("exit code " + std::to_string(status.code) + " is not in README's table");
  }
  // Added files are judged separately below, because a failed removal may excuse one.
  if (!run.diff.removed.empty() || !run.diff.changed.empty()) {
    faults.push_back("host files changed: " + run.diff.ToString());
  }
  for (const std::string& line : run.shim.outside) faults.push_back("wrote outside: " + line);
  for (const std::string& file : run.diff.added) {
    // A file whose removal was the call that failed cannot go, nor one whose identity check
    // failed (removing a name that may no longer be this run's file is worse); the run's
    // end must name it.
    const bool reported = (fault.kind == "unlink" || fault.kind == "stat") && fired &&
                          !(status.exited && status.code == 0) &&
                          run.log.find(fs::path(file).filename().string()) != std::string::npos;
    if (!reported) faults.push_back("left behind: " + file);
  }
  if (!run.children_left.empty()) faults.push_back("a child process was left running");
  const bool ended_zero = status.exited && status.code == 0;
  if (ended_zero) {
    // A catalogue that differs from the reference is accepted if the log names an area file or
    // ZIP.TXT, since a run may pass over one that it cannot read.
    if (Undated(run.catalogue.value_or("")) != reference_catalogue_ && !NamesAnAreaFile(run.log)) {
      faults.push_back("exit 0 with a short catalogue and no line naming the file passed over");
    }
    // The first test is needed: two empty optionals compare equal, so a run with neither catalogue
    // nor archive would otherwise pass here.
    if (!run.archived || run.archived != run.catalogue) {
      faults.push_back("exit 0 without this run's archive of its catalogue");
    }
    // An empty optional equals no text, so a missing hand-off is caught as well as a different
    // one.
    if (run.handoff != reference_handoff_) faults.push_back("exit 0 without the hand-off");
  } else if (run.handoff) {
    faults.push_back("a hand-off after exit " + status.ToString());
  }
  if (transient && !ended_zero) {
    faults.push_back(std::string(fired ? fault.error + " changed the run" : "no fault came") +
                     ": it ended " + status.ToString() + ", not 0 as without a fault");
  }

  std::ostringstream detail;
  detail << "plan: " << fault.Plan() << "\nexit: " << status.ToString() << "\n";
  for (const std::string& line : run.shim.fired) detail << line << "\n";
  for (const std::string& line : run.shim.moot) detail << line << "\n";
  if (!run.log.empty() && scenario_.line == Line::kNone) {
    detail << "standard error: " << run.log << "\n";
  }
  // Frames are looked up for failing cases alone, which spares the passing ones the addr2line
  // processes; the first fired line stands for the fault.
  if (!faults.empty() && fired) detail << Resolved(run.shim.fired.front());
  const std::string note = "the " + std::to_string(fault.k) + "th " + fault.kind + " of " +
                           fault.program + " fails with " + fault.error + " (" + scenario_.name +
                           "): every invariant holds";
  return Record(case_name, faults, note, detail.str());
}

}  // namespace folio::sweep::faults
