// Signals from the host that end or stop the door while it draws on the sysop's terminal:
// every one gives the terminal back (modes as before the run, cursor shown, autowrap on)
// before it takes its usual effect. The door runs under a small shell on the harness's
// pseudo-terminal, as a host's login shell would start it; the shell notes the terminal's
// modes before and after the door, and the door's exit status.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sweep.h"

namespace folio::sweep {
namespace {

namespace fs = std::filesystem;
using folio::e2e::HostDir;

constexpr std::string_view kScreenEnd = "\x1b[0m\x1b[?7h\x1b[?25h";
constexpr std::string_view kScreenStart = "\x1b[?7l\x1b[?25h\x1b[0;37;40m\x1b[H\x1b[2J";

// The door started from a shell on the terminal, its modes noted before and after it.
// With `job_control`, as a login shell starts a command: in a process group of its own, in
// the terminal's foreground (a stop signal is discarded in a group without a parent
// outside it); a door that stops is noted the same way, and put back in the foreground
// (fg) once the test writes a line to the notes' fifo. `ignore` lists signals the host
// ignores when it starts the door.
std::string Wrapper(const fs::path& notes, bool job_control, const std::string& ignore) {
  std::string n = "'" + notes.string() + "/";
  return std::string(job_control ? "set -m; " : "") + "ulimit -c 0; " +
         (ignore.empty() ? "" : "trap '' " + ignore + "; ") + "stty -g >" + n +
         "before'; \"$0\" \"$@\"; st=$?; " +
         "while [ $st -ge 147 ] && [ $st -le 150 ]; do stty -g >" + n + "stopping'; mv " + n +
         "stopping' " + n + "stopped'; read go <" + n +
         "fifo'; fg >/dev/null 2>&1; st=$?; done; echo $st >" + n + "status'; stty -g >" + n +
         "after'";
}

std::string ReadNote(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  return text;
}

// The door: the one child of the shell.
pid_t DoorPid(pid_t shell) {
  std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                         "/children");
  pid_t pid = 0;
  children >> pid;
  return pid;
}

char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

struct SignalRun {
  std::string status;  // the door's exit status as the shell saw it
  std::string before;  // the terminal's modes before and after the door, as stty -g gives them
  std::string after;
  std::string output;  // every byte written to the terminal
  folio::e2e::SnapshotDiff diff;
};

/// Writes the case's record, in the form the sweep's summary counts.
::testing::AssertionResult Record(const std::string& name, const std::string& note,
                                  const std::vector<std::string>& faults, const SignalRun& run) {
  std::ostringstream record;
  record << "case: " << name << "\n"
         << "held: " << (faults.empty() ? "yes" : "no") << "\n"
         << "expected: " << note << "\n"
         << "exit: status " << run.status << "\n";
  for (const std::string& fault : faults) record << "fault: " << fault << "\n";
  record << "modes before: " << run.before << "\nmodes after:  " << run.after << "\n";
  std::error_code ec;
  fs::create_directories(ResultsDir(), ec);
  std::ofstream(ResultsDir() / (name + ".txt")) << record.str();
  if (faults.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  for (const std::string& fault : faults) failure << fault << "\n";
  return failure;
}

/// Whether the door's last bytes on the terminal are kScreenEnd. The shell that started it
/// may have written a line after them, naming the signal that ended the door ("Quit"): no
/// escape sequence in it.
bool DoorEndedWithScreenEnd(const std::string& output) {
  size_t at = output.rfind(kScreenEnd);
  if (at == std::string::npos) return false;
  std::string_view rest = std::string_view(output).substr(at + kScreenEnd.size());
  return rest.empty() || (rest.ends_with("\r\n") && rest.find('\x1b') == std::string_view::npos);
}

/// The terminal's faults after the door has gone: modes, and the last bytes written.
void CheckTerminalBack(const SignalRun& run, std::vector<std::string>& faults) {
  if (run.before.empty() || run.before != run.after) {
    faults.push_back("terminal modes not restored: before " + run.before + ", after " + run.after);
  }
  if (!DoorEndedWithScreenEnd(run.output)) {
    size_t from = run.output.size() > 24 ? run.output.size() - 24 : 0;
    faults.push_back("the last bytes written are not the restore sequence: " +
                     testing::PrintToString(run.output.substr(from)));
  }
  if (!run.diff.KeptAll()) faults.push_back("host files changed: " + run.diff.ToString());
}

class TerminalSignal : public testing::Test {
 protected:
  TerminalSignal() : host_(MakeHost()), before_(host_.TakeSnapshot()) {
    EXPECT_EQ(mkfifo((notes_.Path() / "fifo").c_str(), 0600), 0);
  }

  std::unique_ptr<folio::e2e::Session> Start(bool job_control, const std::string& ignore = "") {
    for (const char* note : {"before", "stopped", "status", "after"}) {
      fs::remove(notes_.Path() / note);  // left by the run before
    }
    folio::e2e::SessionOptions options =
        folio::e2e::DoorOptions(host_, {"/U:1", "/P:1"}, folio::e2e::CallerLine::kNone);
    options.args = {"-c", Wrapper(notes_.Path(), job_control, ignore), options.program, "/U:1",
                    "/P:1"};
    options.program = "/bin/sh";
    auto run = std::make_unique<folio::e2e::Session>(options);
    EXPECT_TRUE(run->WaitForLocalText("  Download  "));
    door_ = DoorPid(run->door().Pid());
    EXPECT_GT(door_, 0);
    return run;
  }

  SignalRun Finish(folio::e2e::Session& run) {
    run.door().WaitForExit(folio::e2e::kExitLimit);
    SignalRun result;
    result.status = ReadNote(notes_.Path() / "status");
    result.before = ReadNote(notes_.Path() / "before");
    result.after = ReadNote(notes_.Path() / "after");
    result.output = run.door().Output();
    result.diff = folio::e2e::CompareSnapshots(before_, host_.TakeSnapshot());
    return result;
  }

  HostDir notes_;
  HostDir host_;
  folio::e2e::Snapshot before_;
  pid_t door_ = 0;
};

struct EndingSignal {
  int number;
  const char* name;
};

// Faults of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL) are left out here: a
// sanitizer build reports them its own way. The terminal console's tests raise them.
std::vector<EndingSignal> EndingSignals() {
  return {
      {SIGUSR1, "Usr1"}, {SIGUSR2, "Usr2"},     {SIGALRM, "Alrm"},   {SIGXCPU, "Xcpu"},
      {SIGXFSZ, "Xfsz"}, {SIGVTALRM, "Vtalrm"}, {SIGPROF, "Prof"},   {SIGPIPE, "Pipe"},
      {SIGQUIT, "Quit"}, {SIGTRAP, "Trap"},     {SIGSYS, "Sys"},     {SIGIO, "Io"},
      {SIGPWR, "Pwr"},   {SIGABRT, "Abrt"},     {SIGRTMIN, "Rtmin"}, {SIGRTMAX, "Rtmax"},
  };
}

// Each signal at the lightbar: the door ends as that signal ends a process (the shell
// sees 128 + the signal), with the terminal given back first.
TEST_F(TerminalSignal, EndingSignalsGiveTheTerminalBackFirst) {
  for (const EndingSignal& sig : EndingSignals()) {
    SCOPED_TRACE(sig.name);
    std::unique_ptr<folio::e2e::Session> run = Start(/*job_control=*/false);
    ASSERT_GT(door_, 0);
    kill(door_, sig.number);
    SignalRun result = Finish(*run);
    std::vector<std::string> faults;
    if (result.status != std::to_string(128 + sig.number)) {
      faults.push_back("exit status " + result.status + ", expected " +
                       std::to_string(128 + sig.number));
    }
    CheckTerminalBack(result, faults);
    EXPECT_TRUE(Record(CaseName() + "." + sig.name,
                       std::string("signal ") + sig.name +
                           " ends the door by its default, the terminal restored first",
                       faults, result));
  }
}

// Ctrl-Z and the other stops: the terminal is the shell's while the door is stopped; once
// the shell puts it back in the foreground, the door takes the terminal back, repaints,
// and runs to its normal end.
TEST_F(TerminalSignal, StopsGiveTheTerminalBackAndContinuingRepaints) {
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    std::unique_ptr<folio::e2e::Session> run = Start(/*job_control=*/true);
    ASSERT_GT(door_, 0);
    kill(door_, sig);
    std::vector<std::string> faults;
    if (!run->WaitUntil([&] { return notes_.Exists("stopped"); })) {
      faults.push_back("the door did not stop");
    } else {
      if (char state = ProcessState(door_); state != 'T') {
        faults.push_back(std::string("the door is not stopped: state ") + state);
      }
      std::string stopped = ReadNote(notes_.Path() / "stopped");
      std::string before = ReadNote(notes_.Path() / "before");
      if (stopped != before)
        faults.push_back("modes while stopped: " + stopped + ", not " + before);
      if (!DoorEndedWithScreenEnd(run->door().Output())) {
        faults.push_back(
            "the terminal was not given back before the stop: " +
            testing::PrintToString(run->door().Output().substr(run->door().Output().size() - 40)));
      }
    }
    size_t stopped_at = run->door().Output().size();
    std::ofstream(notes_.Path() / "fifo") << "go" << std::endl;  // fg
    bool repainted = run->WaitUntil([&] {
      return run->door().Output().find(kScreenStart, stopped_at) != std::string::npos &&
             run->LocalScreen().Contains("  Download  ");
    });
    if (!repainted) faults.push_back("no repaint after SIGCONT");
    run->door().SendBytes("\r");  // Download
    if (!run->WaitForLocalText("Press a key")) faults.push_back("the keys do not arrive");
    run->door().SendBytes("x");
    SignalRun result = Finish(*run);
    if (result.status != "0") faults.push_back("exit status " + result.status + ", expected 0");
    CheckTerminalBack(result, faults);
    EXPECT_TRUE(Record(CaseName() + "." + sigabbrev_np(sig),
                       std::string("SIG") + sigabbrev_np(sig) +
                           " stops the door with the terminal restored; SIGCONT repaints",
                       faults, result));
  }
}

// Ctrl-Z and fg while the door waits for a call (listen:): a stop is no request to end, so
// the wait goes on after the repaint, a resize changes nothing, and the call that comes
// is taken and runs to its end.
TEST_F(TerminalSignal, AStopWhileWaitingForACallLeavesTheWaitAsItWas) {
  folio::e2e::SessionOptions options =
      folio::e2e::DoorOptions(host_, {"/U:1", "/P:1"}, folio::e2e::CallerLine::kProgramListens);
  options.args = {"-c", Wrapper(notes_.Path(), /*job_control=*/true, ""), options.program, "/U:1",
                  "/P:1"};
  options.program = "/bin/sh";
  folio::e2e::Session run(options);
  std::vector<std::string> faults;
  if (!run.WaitUntil([&] { return folio::e2e::ReportedListenPort(run.door().Output()) != 0; })) {
    faults.push_back("no port reported");
  }
  door_ = DoorPid(run.door().Pid());
  ASSERT_GT(door_, 0);
  kill(door_, SIGTSTP);
  if (!run.WaitUntil([&] { return notes_.Exists("stopped"); })) {
    faults.push_back("the door did not stop");
  }
  const size_t stopped_at = run.door().Output().size();
  std::ofstream(notes_.Path() / "fifo") << "go" << std::endl;  // fg
  if (!run.WaitUntil([&] {
        return run.door().Output().find(kScreenStart, stopped_at) != std::string::npos &&
               ProcessState(door_) == 'S';
      })) {
    faults.push_back("the door did not repaint and go back to its wait");
  }
  kill(door_, SIGWINCH);
  if (!run.ConnectCaller()) {
    faults.push_back("the call was not taken");
  } else {
    if (!run.WaitForCallerText("  Download  ")) faults.push_back("no lightbar for the caller");
    run.caller().SendBytes("\r");
    if (!run.WaitForCallerText("Press a key")) faults.push_back("the caller's keys do not arrive");
    run.caller().SendBytes("x");
  }
  SignalRun result = Finish(run);
  if (result.status != "0") faults.push_back("exit status " + result.status + ", expected 0");
  CheckTerminalBack(result, faults);
  EXPECT_TRUE(Record(CaseName(), "SIGTSTP and fg in the wait for a call: the call is taken, 0",
                     faults, result));
}

// A signal the host ignored when it started the door stays ignored.
TEST_F(TerminalSignal, SignalsIgnoredAtStartStayIgnored) {
  std::unique_ptr<folio::e2e::Session> run = Start(/*job_control=*/false, "PIPE USR1 ALRM");
  ASSERT_GT(door_, 0);
  for (int sig : {SIGPIPE, SIGUSR1, SIGALRM}) kill(door_, sig);
  run->door().SendBytes("\r");
  std::vector<std::string> faults;
  if (!run->WaitForLocalText("Press a key")) faults.push_back("the run did not go on");
  run->door().SendBytes("x");
  SignalRun result = Finish(*run);
  if (result.status != "0") faults.push_back("exit status " + result.status + ", expected 0");
  CheckTerminalBack(result, faults);
  EXPECT_TRUE(Record(CaseName(), "SIGPIPE, SIGUSR1, SIGALRM ignored by the host: the run goes on",
                     faults, result));
}

}  // namespace
}  // namespace folio::sweep
