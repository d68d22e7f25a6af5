// How a case is judged against what it expects, recorded in the results folder and counted.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sweep.h"
#include "sweep_text.h"

#ifndef FOLIO_SWEEP_RESULTS
#error "FOLIO_SWEEP_RESULTS must name the folder of the sweep's records"
#endif

namespace folio::sweep {
namespace fs = std::filesystem;

namespace {

// Removes pipe colour codes: the window shows the text without them.
std::string WithoutPipeCodes(const std::string& text) {
  // Drops a bar only together with a listed letter after it: "|Chi|7" gives "hi|7", since 7 is not
  // in the list, and a bar at the very end is kept.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '|' && i + 1 < text.size() &&
        std::string_view("bgcrmywDBGCRMYW").find(text[i + 1]) != std::string_view::npos) {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// Counts for this process alone, raised only in Counted; --summary counts the record files
// instead.
int g_tried = 0;
int g_held = 0;

}  // namespace

// The environment variable wins over the folder compiled in; set but empty, it counts as unset.
fs::path ResultsDir() {
  const char* dir = std::getenv("FOLIO_SWEEP_RESULTS");
  return fs::path(dir != nullptr && *dir ? dir : FOLIO_SWEEP_RESULTS);
}

namespace {

// Keeps a case's record in the results folder and counts it: it holds when `faults` is
// empty. The failure lists the faults, then `detail`.
::testing::AssertionResult Counted(const std::string& case_name, const std::string& record,
                                   const std::vector<std::string>& faults,
                                   const std::string& detail) {
  // ofstream makes no folders, so this comes first. An error here does not throw: the verdict
  // rests on `faults` alone.
  std::error_code ec;
  fs::create_directories(ResultsDir(), ec);
  // The unnamed stream closes at the end of the statement, so the record is written out before the
  // verdict returns. A second run of the same case replaces its record.
  std::ofstream(ResultsDir() / (case_name + ".txt")) << record;
  ++g_tried;
  if (faults.empty()) {
    ++g_held;
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  for (const std::string& fault : faults) failure << fault << "\n";
  failure << detail;
  return failure;
}

}  // namespace

// Call it only while a test runs: outside one, current_test_info() is null. Parameterized names
// hold slashes, which would turn the record's file name into a path: "All/Doors.Run/3" becomes
// "All_Doors.Run_3".
std::string CaseName() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// Expected lines may be given with their colour codes; they are stripped here because Holds
// compares them with the text as shown.
std::vector<std::string> Window(std::string line1, std::string line2, std::string line3) {
  return {WithoutPipeCodes(line1), WithoutPipeCodes(line2), WithoutPipeCodes(line3)};
}

::testing::AssertionResult Holds(const std::string& case_name, const Outcome& outcome,
                                 const Expectation& expected) {
  // Every check adds to this list instead of returning, so one run reports all that differs.
  std::vector<std::string> faults;
  const auto& status = outcome.status;
  // A door ended by a signal fails here whatever its number, as `exited` is tested before the
  // code.
  if (!status.exited || !expected.codes.contains(status.code)) {
    std::string codes;
    for (int code : expected.codes) codes += " " + std::to_string(code);
    faults.push_back("ended " + status.ToString() + ", expected exit code" + codes);
  }
  // Three cases: unset leaves the window unjudged, an empty list demands that none was shown, and
  // a filled list must match the first three lines exactly.
  if (expected.window) {
    if (expected.window->empty() && !outcome.window.empty()) {
      faults.push_back("a fatal window shows: " + Trim(outcome.window[0]));
    } else if (!expected.window->empty()) {
      // The min keeps the copy inside a window of fewer than three lines; such a window then fails
      // the comparison.
      std::vector<std::string> shown(
          outcome.window.begin(),
          outcome.window.begin() + std::min<size_t>(3, outcome.window.size()));
      if (shown != *expected.window) {
        // Only the first line is quoted, so when the difference is in the second or third, look at
        // the record's "window:" row.
        faults.push_back("window lines differ: shown \"" +
                         folio::e2e::Cp437ToUtf8(shown.empty() ? "" : shown[0]) +
                         "\", expected \"" + folio::e2e::Cp437ToUtf8((*expected.window)[0]) + "\"");
      } else if (outcome.window[3] !=
                 "Error/Exit Code \xFE " + std::to_string(outcome.status.code)) {
        faults.push_back("the window's code line reads \"" +
                         folio::e2e::Cp437ToUtf8(outcome.window[3]) + "\"");
      }
    }
  }
  // An empty text means the local screen is not judged.
  if (!expected.local_text.empty() && !outcome.local.Contains(expected.local_text)) {
    faults.push_back("the local screen lacks \"" + folio::e2e::Cp437ToUtf8(expected.local_text) +
                     "\"");
  }
  bool handoff = std::find(outcome.files_left.begin(), outcome.files_left.end(), "CLBATCHT.1") !=
                 outcome.files_left.end();
  // Set to false, the expectation demands that there is no hand-off; only unset skips the check.
  // The archive below works the same way.
  if (expected.handoff && *expected.handoff != handoff) {
    faults.push_back(handoff ? "a hand-off file was written" : "no hand-off file");
  }
  // Compares the file name alone, so the archive counts in whichever folder it was left.
  const bool archive = std::any_of(
      outcome.files_left.begin(), outcome.files_left.end(),
      [](const std::string& file) { return fs::path(file).filename() == "NB_FO1.ZIP"; });
  if (expected.archive && *expected.archive != archive) {
    faults.push_back(archive ? "an archive was made" : "no archive");
  }
  // These leftovers are faults in every case, with no expectation to turn them off. The dot that
  // ends each prefix keeps the finished files themselves from matching.
  for (const std::string& file : outcome.files_left) {
    // The hand-off is written under a temporary name first; that one never stays.
    if (file.starts_with("CLBATCHT.1.")) faults.push_back("a partial hand-off was left: " + file);
    // Nor does the archiver's new archive, whatever ended it.
    if (file.starts_with("FILES/NB_FO1.ZIP.")) {
      faults.push_back("a temporary of the archive was left: " + file);
    }
  }
  if (expected.log_text) {
    // An empty expectation needs its own test: find("") succeeds on any text and would accept any
    // output.
    if (expected.log_text->empty() ? !outcome.log.empty()
                                   : outcome.log.find(*expected.log_text) == std::string::npos) {
      faults.push_back("standard error reads \"" + outcome.log + "\", expected \"" +
                       *expected.log_text + "\"");
    }
  }
  if (!outcome.diff.KeptAll()) faults.push_back("host files changed: " + outcome.diff.ToString());
  if (outcome.swap_left) faults.push_back("SWAP.$$$ left behind");
  if (!outcome.children_left.empty()) {
    faults.push_back(std::to_string(outcome.children_left.size()) + " child process(es) left");
  }

  // Summary() looks for a line that is exactly "held: yes" and for lines that start with "fault:
  // ", so keep both spellings in step with it.
  std::ostringstream record;
  record << "case: " << case_name << "\n"
         << "held: " << (faults.empty() ? "yes" : "no") << "\n"
         << "expected: " << expected.note << "\n"
         << "exit: " << status.ToString() << "\n";
  for (const std::string& fault : faults) record << "fault: " << fault << "\n";
  record << "window:";
  for (const std::string& line : outcome.window) {
    record << " [" << folio::e2e::Cp437ToUtf8(line) << "]";
  }
  record << "\nfiles left:";
  for (const std::string& file : outcome.files_left) record << " " << file;
  if (outcome.caller_bytes > 0) record << "\ncaller received: " << outcome.caller_bytes;
  if (!outcome.log.empty()) record << "\nstandard error: " << outcome.log;
  record << "\nhost files (before, after):\n";
  for (const std::string& line : outcome.checksums) record << "  " << line << "\n";
  record << "local screen:\n" << outcome.local.Dump();
  return Counted(case_name, record.str(), faults, "local screen:\n" + outcome.local.Dump());
}

::testing::AssertionResult Record(const std::string& case_name,
                                  const std::vector<std::string>& faults, const std::string& note,
                                  const std::string& detail) {
  // For cases that find their faults themselves instead of through Holds. `detail` ends the record
  // and also follows the faults in the failure message.
  std::ostringstream record;
  record << "case: " << case_name << "\n"
         << "held: " << (faults.empty() ? "yes" : "no") << "\n"
         << "expected: " << note << "\n";
  for (const std::string& fault : faults) record << "fault: " << fault << "\n";
  record << detail;
  return Counted(case_name, record.str(), faults, detail);
}

int TriedInThisProcess() { return g_tried; }
int HeldInThisProcess() { return g_held; }

}  // namespace folio::sweep
