#include "sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "sweep_text.h"

#ifndef FOLIO_READ_ERROR_SHIM
#error "FOLIO_READ_ERROR_SHIM must name the sweep's preload"
#endif

namespace folio::sweep {
namespace fs = std::filesystem;
using folio::e2e::HostDir;
using folio::e2e::Screen;
using folio::e2e::Snapshot;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kCaseLimit = std::chrono::seconds(90);
constexpr auto kStep = std::chrono::milliseconds(20);
constexpr char kLightbar[] = "  Download  ";
constexpr char kPressAKey[] = "Press a key";
// The message may wrap at column 80; its first words stand on one row.
constexpr char kNoSwapSpace[] = "Cannot Locate the Allocate";

// Rows 7-9 and 13 of the fatal window, inside the frames (columns 3 to 78); empty when
// no window is showing.
std::vector<std::string> WindowLines(const Screen& screen) {
  if (screen.RowText(13).find("Error/Exit Code") == std::string::npos) return {};
  std::vector<std::string> lines;
  for (int row : {7, 8, 9, 13}) lines.push_back(Trim(screen.RowText(row).substr(2, 76)));
  return lines;
}

// Whether process `pid` catches SIGINT, SIGTERM and SIGHUP (its SigCgt mask in /proc): until
// it does, the signals have their default action, which no door can change before its own
// code runs. A signal sent "at start" is sent from then on.
bool CatchesEndingSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("SigCgt:")) continue;
    unsigned long long caught = std::strtoull(line.c_str() + 7, nullptr, 16);
    auto bit = [](int sig) { return 1ull << (sig - 1); };
    unsigned long long wanted = bit(SIGINT) | bit(SIGTERM) | bit(SIGHUP);
    return (caught & wanted) == wanted;
  }
  return false;
}

bool HasSwapFile(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_symlink()) continue;  // a case's own trap in the swap file's place
    std::string name = it->path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    // SWAP.$$$, or SWAP<pid>.$$$ when another door holds that name.
    if (name.starts_with("SWAP") && name.ends_with(".$$$")) return true;
  }
  return false;
}

// Processes whose parent is this one, not yet reaped: with this process the child
// subreaper, whatever the door left running ends up here.
std::vector<int> LiveChildren() {
  std::vector<int> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (dirent* entry = readdir(proc)) {
    int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == getpid() && state != 'Z') pids.push_back(pid);
  }
  closedir(proc);
  return pids;
}

// Ends and reaps what a run left behind (our own descendants), so the next case starts
// clean; waits a little first for children that are on their way out.
std::vector<int> CollectLeftovers() {
  std::vector<int> left;
  for (int i = 0; i < 25; ++i) {
    left = LiveChildren();
    if (left.empty()) break;
    usleep(20'000);
  }
  for (int pid : left) kill(pid, SIGKILL);
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  return left;
}

// An interpreter that runs the archiver once a line comes on the FIFO `gate` (or the last
// writer has closed it): the run stays in the archiver until the test lets it go. It waits
// in the shell's own read, so no child of it is left over when the run is ended meanwhile.
class HeldArchiver {
 public:
  HeldArchiver() {
    dir_ = fs::temp_directory_path() / ("folio-sweep-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path gate = dir_ / "gate";
    if (mkfifo(gate.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // Read and write: opening never waits, and the shell's open for reading finds a writer.
    gate_ = open(gate.c_str(), O_RDWR | O_CLOEXEC);
    script_ = dir_ / "heldcmd";
    std::ofstream(script_) << "#!/bin/sh\nread go < '" << gate.string() << "'\nexec "
                           << folio::e2e::BinPath("doscmd").string() << " \"$@\"\n";
    fs::permissions(script_, fs::perms::owner_all);
  }
  ~HeldArchiver() {
    if (gate_ >= 0) close(gate_);  // a shell still waiting reads the end and goes on
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  HeldArchiver(const HeldArchiver&) = delete;
  HeldArchiver& operator=(const HeldArchiver&) = delete;

  std::string Path() const { return script_.string(); }
  /// Lets the archiver go, this time and the next few: the line waits in the FIFO for a
  /// shell that has not opened it yet, which the kept write end lets it do.
  void Release() {
    if (gate_ < 0 || released_) return;
    const std::string lines(32, '\n');
    ssize_t ignored = write(gate_, lines.data(), lines.size());
    (void)ignored;
    released_ = true;
  }

 private:
  fs::path dir_;
  fs::path script_;
  int gate_ = -1;
  bool released_ = false;
};

bool TriggerDue(const Trigger& trigger, const folio::e2e::Session& run, const HostDir& host,
                Clock::time_point start, bool chosen) {
  switch (trigger.kind) {
    case Trigger::Kind::kNone:
      return false;
    case Trigger::Kind::kAtStart:
      return CatchesEndingSignals(run.door().Pid());
    case Trigger::Kind::kAfterMs:
      return Clock::now() - start >= std::chrono::milliseconds(trigger.ms);
    case Trigger::Kind::kWaitingForTheCall:
      return folio::e2e::ReportedListenPort(run.door().Output()) != 0;
    case Trigger::Kind::kLocalText:
      return run.LocalScreen().Contains(trigger.text);
    case Trigger::Kind::kCallerText:
      return run.HasCaller() && run.CallerScreen().Contains(trigger.text);
    case Trigger::Kind::kSwapFile:
      return HasSwapFile(host.Path());
    case Trigger::Kind::kChoiceMade:
      return chosen;
    case Trigger::Kind::kFile:
      return fs::exists(trigger.text);
    case Trigger::Kind::kCondition:
      return trigger.condition && trigger.condition();
  }
  return false;
}

void FillDisk(const fs::path& dir) {
  std::ofstream filler(dir / "FILLER.TMP", std::ios::binary);
  std::string block(4096, 'F');
  while (filler.write(block.data(), block.size()) && filler.flush()) {
  }
}

void Fire(Action action, folio::e2e::Session& run, const HostDir& host,
          folio::e2e::Caller::Drop drop_how) {
  switch (action) {
    case Action::kNone:
      break;
    case Action::kSigint:
      run.door().Signal(SIGINT);
      break;
    case Action::kSigterm:
      run.door().Signal(SIGTERM);
      break;
    case Action::kSighup:
      run.door().Signal(SIGHUP);
      break;
    case Action::kSigtermGroup:
      kill(-run.door().Pid(), SIGTERM);
      break;
    case Action::kCtrlCKey:
      run.door().SendBytes("\x03");
      break;
    case Action::kDropCaller:
      if (run.HasCaller() && run.caller().Connected()) run.caller().DropNow(drop_how);
      break;
    case Action::kFillDisk:
      FillDisk(host.Path());
      break;
  }
}

}  // namespace

std::vector<std::string> FailingRead(const std::string& name, int k) {
  // A sanitizer's runtime must otherwise come first among the libraries loaded.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asan_options = asan != nullptr && *asan ? std::string(asan) + ":" : "";
  asan_options += "verify_asan_link_order=0";
  return {"LD_PRELOAD=" FOLIO_READ_ERROR_SHIM, "FOLIO_FAIL_READ_OF=" + name,
          "FOLIO_FAIL_READ_AT=" + std::to_string(k), "ASAN_OPTIONS=" + asan_options};
}

HostDir MakeHost(int areas, int entries) {
  folio::e2e::SampleHostOptions options;
  options.areas = areas;
  options.entries = entries;
  return HostDir::FromSampleHost(options);
}

void SetEntryFields(const HostDir& host, const std::string& relative,
                    const std::vector<EntryField>& fields) {
  std::string dat = host.ReadFile(relative);
  for (size_t at = 0; at + kEntrySize <= dat.size(); at += kEntrySize) {
    for (const EntryField& field : fields) {
      const auto u = static_cast<uint32_t>(field.value);
      for (int i = 0; i < 4; ++i) dat[at + field.at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    }
  }
  host.WriteFile(relative, dat);
}

namespace {

// The door's options for a case: the environment as the scenario changes it; COMSPEC is
// the held archiver when there is one.
folio::e2e::SessionOptions CaseOptions(const HostDir& host, const Scenario& scenario,
                                       const HeldArchiver* archiver) {
  folio::e2e::SessionOptions options =
      folio::e2e::DoorOptions(host, scenario.args, scenario.caller_line);
  std::erase_if(options.env, [&](const std::string& entry) {
    return (scenario.no_fossil && entry.starts_with("FOSSIL_COM1=")) ||
           ((scenario.slow_archiver || !scenario.comspec.empty()) && entry.starts_with("COMSPEC="));
  });
  options.env.push_back("PATH=" + folio::e2e::BinPath("doscmd").parent_path().string() +
                        ":/usr/bin:/bin");
  options.fossil_suffix = scenario.fossil_suffix;
  options.caller_input = scenario.caller_input;
  options.error_file = scenario.error_file;
  options.env.insert(options.env.end(), scenario.env.begin(), scenario.env.end());
  if (archiver != nullptr) options.env.push_back("COMSPEC=" + archiver->Path());
  if (!scenario.comspec.empty()) options.env.push_back("COMSPEC=" + scenario.comspec);
  return options;
}

// How far a case's run has come.
struct Progress {
  bool fired = false;  // the scenario's action
  bool chosen = false;
  bool pressed = false;
  bool swap_answered = false;
};

// Answers the prompts the run shows now: the caller while on the line, else the sysop.
void AnswerPrompts(folio::e2e::Session& run, const Scenario& scenario, Progress& progress) {
  bool by_caller = run.HasCaller() && run.caller().Connected();
  Screen screen = by_caller ? run.CallerScreen() : run.LocalScreen();
  auto send = [&](std::string_view keys) {
    if (by_caller) {
      run.caller().SendBytes(keys);
    } else {
      run.door().SendBytes(keys);
    }
  };
  if (!progress.chosen && screen.Contains(kLightbar)) {
    send(scenario.download ? "\r" : "\x1b[B\r");
    progress.chosen = true;
  } else if (progress.chosen && !progress.pressed && screen.Contains(kPressAKey)) {
    send("x");
    progress.pressed = true;
  }
  if (!progress.swap_answered && run.LocalScreen().Contains(kNoSwapSpace)) {
    if (scenario.on_swap_message) scenario.on_swap_message();
    run.door().SendBytes("x");  // that wait reads the local keyboard only
    progress.swap_answered = true;
  }
}

// Pumps the run until the door ends (at most kCaseLimit), firing the scenario's action
// when its trigger comes and answering the prompts.
void DriveRun(folio::e2e::Session& run, const Scenario& scenario, const HostDir& host,
              HeldArchiver* archiver, const std::vector<folio::e2e::PumpSource*>& sources) {
  const Clock::time_point start = Clock::now();
  Progress progress;
  while (run.door().Running() && Clock::now() - start < kCaseLimit) {
    folio::e2e::WaitUntil(
        sources, [] { return false; }, kStep);
    if (!run.door().Running()) break;
    if (!progress.fired && TriggerDue(scenario.trigger, run, host, start, progress.chosen)) {
      Fire(scenario.action, run, host, scenario.drop_how);
      progress.fired = true;
      if (archiver != nullptr) archiver->Release();
      continue;
    }
    if (progress.fired && !scenario.keys_after_action) continue;
    AnswerPrompts(run, scenario, progress);
  }
}

// One line per host file: its path and the hash of its contents before and after.
std::vector<std::string> Checksums(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> lines;
  for (const auto& [path, state] : before) {
    if (state.kind != 'f') continue;
    auto now = after.find(path);
    char line[512];
    std::snprintf(line, sizeof line, "%s %016llx %016llx%s", path.c_str(),
                  static_cast<unsigned long long>(state.hash),
                  static_cast<unsigned long long>(now == after.end() ? 0 : now->second.hash),
                  now == after.end() ? " (gone)" : "");
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

Outcome Run(const HostDir& host, const Scenario& scenario, const Snapshot& before) {
  std::optional<HeldArchiver> archiver;
  if (scenario.slow_archiver) archiver.emplace();
  HeldArchiver* held = archiver ? &*archiver : nullptr;
  Outcome outcome;
  {
    folio::e2e::Session run(CaseOptions(host, scenario, held));
    if (scenario.caller_line != folio::e2e::CallerLine::kNone && scenario.connect_caller) {
      ::testing::AssertionResult connected = run.ConnectCaller();
      if (!scenario.call_may_fail) {
        EXPECT_TRUE(connected);
      }
      if (connected && scenario.drop_after != std::numeric_limits<size_t>::max()) {
        run.caller().DropAfter(scenario.drop_after, scenario.drop_how);
      }
    }
    std::vector<folio::e2e::PumpSource*> sources = {&run.door()};
    if (run.HasCaller()) sources.push_back(&run.caller());
    DriveRun(run, scenario, host, held, sources);
    outcome.status = run.door().WaitForExit(std::chrono::milliseconds(2000), sources);
    outcome.local = run.LocalScreen();
    outcome.terminal = run.door().Output();
    if (!scenario.error_file.empty()) outcome.log = run.Log();
    if (run.HasCaller()) outcome.caller_bytes = run.caller().Received().size();
  }
  archiver.reset();
  outcome.window = WindowLines(outcome.local);
  outcome.children_left = CollectLeftovers();
  outcome.swap_left = HasSwapFile(host.Path());
  Snapshot after = host.TakeSnapshot();
  outcome.diff = folio::e2e::CompareSnapshots(before, after);
  outcome.files_left = outcome.diff.added;
  outcome.checksums = Checksums(before, after);
  return outcome;
}

void RunCase(const HostDir& host, const Scenario& scenario, const Expectation& expected,
             const std::string& variant) {
  Snapshot before = host.TakeSnapshot();
  Outcome outcome = Run(host, scenario, before);
  std::string name = CaseName() + (variant.empty() ? "" : "." + variant);
  EXPECT_TRUE(Holds(name, outcome, expected)) << name;
}

FullRun MeasureFullRun() {
  fs::path cache = ResultsDir() / "full_run.bytes";
  FullRun full;
  if (std::ifstream in(cache); in >> full.total >> full.at_last_prompt) return full;

  HostDir host = MakeHost();
  folio::e2e::Session run(
      folio::e2e::DoorOptions(host, {"/U:1", "/P:1"}, folio::e2e::CallerLine::kHandedListener));
  EXPECT_TRUE(run.ConnectCaller());
  EXPECT_TRUE(run.WaitForCallerText(kLightbar));
  run.caller().SendBytes("\r");
  EXPECT_TRUE(run.WaitForCallerText(kPressAKey));
  full.at_last_prompt = run.caller().Received().size();
  run.caller().SendBytes("x");
  EXPECT_EQ(run.WaitForExit().code, 0);
  full.total = run.caller().Received().size();
  CollectLeftovers();

  std::error_code ec;
  fs::create_directories(ResultsDir(), ec);
  fs::path partial = cache;
  partial += "." + std::to_string(getpid());
  std::ofstream(partial) << full.total << " " << full.at_last_prompt << "\n";
  fs::rename(partial, cache, ec);
  return full;
}

bool SwapFileLeft(const fs::path& root) { return HasSwapFile(root); }

std::vector<int> LeftoverChildren() { return CollectLeftovers(); }

}  // namespace folio::sweep
