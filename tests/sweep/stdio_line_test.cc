// The caller on the door's standard input and output, as inetd, a systemd socket unit or
// socat start it: a socket, a pipe each way, or a pseudo-terminal that is the door's
// controlling terminal. The caller drops and the host's signals arrive while the door
// waits for a key, while it talks, and while its output waits for a caller who stopped
// reading; what ended the run must stand in the door's standard error, the host's log.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "stdio_door.h"
#include "sweep.h"

namespace folio::sweep {
namespace {

namespace fs = std::filesystem;
using folio::e2e::StdioDoor;
using folio::e2e::StdioLine;

constexpr char kLightbar[] = "  Download  ";
constexpr char kCarrierLine[] = "exit code 5: User Dropped Carrier / Returning to VirtualBBS";

enum class When {
  kTalking,   ///< the door has sent its first bytes
  kLightbar,  ///< the lightbar waits for the caller's choice
  kStalled,   ///< the caller never reads; the line is full and the door's output waits
  kAtOnce,    ///< no action: the run ends by itself
};

struct StdioCase {
  StdioLine line = StdioLine::kSocket;
  int line_fd = 0;  ///< 0: standard input and output; else an inherited descriptor
  When when = When::kLightbar;
  Action action = Action::kNone;
  bool error_on_line = false;
  std::string setting = "";  ///< FOSSIL_COM1; empty: stdio, or fd:N for another descriptor
  folio::e2e::CallerAtStart caller_at_start = folio::e2e::CallerAtStart::kOnTheLine;
};

folio::e2e::LaunchOptions DoorLaunch(const folio::e2e::HostDir& host) {
  folio::e2e::LaunchOptions launch;
  launch.program = folio::e2e::BinPath("folioscope").string();
  launch.args = {"/U:1", "/P:1"};
  launch.env = host.Env();
  launch.env.push_back("COMSPEC=" + folio::e2e::BinPath("doscmd").string());
  launch.env.push_back("PATH=" + folio::e2e::BinPath("doscmd").parent_path().string() +
                       ":/usr/bin:/bin");
  launch.cwd = host.Path().string();
  return launch;
}

void Fire(Action action, StdioDoor& door) {
  switch (action) {
    case Action::kSigint:
      door.Signal(SIGINT);
      break;
    case Action::kSigterm:
      door.Signal(SIGTERM);
      break;
    case Action::kSighup:
      door.Signal(SIGHUP);
      break;
    case Action::kDropCaller:
      door.caller().Hangup();
      break;
    default:
      break;
  }
}

// Waits until the run is where the action comes `when` (or the door has ended); false
// when that did not come in time.
bool WaitForTheMoment(StdioDoor& door, When when) {
  folio::e2e::LineCaller& caller = door.caller();
  if (when == When::kStalled) {
    // The caller reads nothing; once the door talks (its signal handling is in place),
    // the line stops draining too.
    caller.StopReading();
    door.WaitUntil([&] { return caller.HasInput() || !door.Running(); });
    door.StallLine();
  }
  // A TCP caller who stops reading is behind once a few KiB wait for it: the door then sends
  // only the picture as it changes, and a line that holds them without filling is as
  // stalled as a full one once the door has sent nothing more for a while.
  size_t unread = 0;
  auto unread_since = std::chrono::steady_clock::now();
  auto held_back = [&] {
    const size_t now_unread = caller.Unread();
    const auto now = std::chrono::steady_clock::now();
    if (now_unread != unread) {
      unread = now_unread;
      unread_since = now;
    }
    return unread > 0 && now - unread_since >= std::chrono::milliseconds(500);
  };
  return door.WaitUntil([&] {
    switch (when) {
      case When::kTalking:
        return !caller.Received().empty() || !door.Running();
      case When::kLightbar:
        return caller.CallerScreen().Contains(kLightbar) || !door.Running();
      case When::kStalled:
        return door.LineFull() || held_back() || !door.Running();
      case When::kAtOnce:
        break;
    }
    return true;
  });
}

Outcome RunStdio(const folio::e2e::HostDir& host, const StdioCase& c,
                 const folio::e2e::Snapshot& before) {
  Outcome outcome;
  {
    StdioDoor::Options options;
    options.launch = DoorLaunch(host);
    options.line = c.line;
    options.line_fd = c.line_fd;
    options.error_on_line = c.error_on_line;
    options.watch_door_end = c.when == When::kStalled;
    options.setting = c.setting;
    options.caller_at_start = c.caller_at_start;
    StdioDoor door(options);
    folio::e2e::LineCaller& caller = door.caller();
    if (c.when != When::kAtOnce) {
      const bool due = WaitForTheMoment(door, c.when);
      EXPECT_TRUE(due && door.Running()) << "the door ended before the action";
      Fire(c.action, door);
    }
    outcome.status = door.WaitForExit();
    outcome.log = door.ErrorOutput();
    outcome.caller_bytes = caller.Received().size();
    if (c.error_on_line) outcome.log += caller.Received();  // all of it reached the caller
  }
  outcome.children_left = LeftoverChildren();
  outcome.swap_left = SwapFileLeft(host.Path());
  outcome.diff = folio::e2e::CompareSnapshots(before, host.TakeSnapshot());
  outcome.files_left = outcome.diff.added;
  return outcome;
}

void RunStdioCase(const folio::e2e::HostDir& host, const StdioCase& c, const Expectation& e,
                  const std::string& variant) {
  folio::e2e::Snapshot before = host.TakeSnapshot();
  Outcome outcome = RunStdio(host, c, before);
  std::string name = CaseName() + "." + variant;
  EXPECT_TRUE(Holds(name, outcome, e)) << name;
}

// How a run ends: its exit code, the line the door leaves in the host's log, and the note
// of the case.
struct Ending {
  int code;
  const char* log_text;
  const char* note;
};

constexpr Ending kCallerHungUp = {5, kCarrierLine, "the caller hung up: carrier lost, exit 5"};
constexpr Ending kTerminalHungUp = {
    5, kCarrierLine,
    "SIGHUP on the controlling terminal that is the caller's line: the caller hung up"};
constexpr Ending kSigtermEnds = {143, "exit code 143: ended by the host's signal 15",
                                 "SIGTERM from the host ends the door at once: 143"};
constexpr Ending kSighupEnds = {129, "exit code 129: ended by the host's signal 1",
                                "SIGHUP from the host ends the door at once: 129"};
constexpr Ending kCtrlBreak = {255, "exit code 255: Ctrl-Break", "SIGINT is Ctrl-Break: 255"};

// What each way of ending gives. The hang-up signal of a terminal line that is the door's
// controlling terminal is the caller hanging up.
Expectation Expected(const StdioCase& c) {
  Expectation e;
  e.handoff = false;
  const Ending* ending = nullptr;
  switch (c.action) {
    case Action::kDropCaller:
      ending = &kCallerHungUp;
      break;
    case Action::kSigterm:
      ending = &kSigtermEnds;
      break;
    case Action::kSighup:
      ending = c.line == StdioLine::kTerminal ? &kTerminalHungUp : &kSighupEnds;
      break;
    case Action::kSigint:
      ending = &kCtrlBreak;
      break;
    default:
      return e;
  }
  e.codes = {ending->code};
  e.log_text = ending->log_text;
  e.note = ending->note;
  return e;
}

const std::vector<StdioLine> kLines = {StdioLine::kSocket, StdioLine::kPipePair,
                                       StdioLine::kTerminal};
const std::vector<std::pair<Action, std::string>> kActions = {{Action::kDropCaller, "Drop"},
                                                              {Action::kSigterm, "Sigterm"},
                                                              {Action::kSighup, "Sighup"},
                                                              {Action::kSigint, "Sigint"}};

class StdioLineSweep : public testing::TestWithParam<StdioLine> {};

TEST_P(StdioLineSweep, WhileTheLightbarWaits) {
  for (const auto& [action, name] : kActions) {
    folio::e2e::HostDir host = MakeHost();
    StdioCase c{GetParam(), 0, When::kLightbar, action};
    RunStdioCase(host, c, Expected(c), name);
  }
}

TEST_P(StdioLineSweep, WhileTheDoorTalks) {
  for (const auto& [action, name] : kActions) {
    folio::e2e::HostDir host = MakeHost();
    StdioCase c{GetParam(), 0, When::kTalking, action};
    RunStdioCase(host, c, Expected(c), name);
  }
}

// A host whose run writes more than the stalled lines below can hold before the lightbar.
folio::e2e::HostDir LargeOutputHost() { return MakeHost(60, 20); }

// The caller stops reading: the door's output waits on a full line. Every signal and the
// caller hanging up must still end the run at once.
TEST_P(StdioLineSweep, WhileTheLineStopsDraining) {
  for (const auto& [action, name] : kActions) {
    folio::e2e::HostDir host = LargeOutputHost();
    StdioCase c{GetParam(), 0, When::kStalled, action};
    RunStdioCase(host, c, Expected(c), name);
  }
}

INSTANTIATE_TEST_SUITE_P(Sweep, StdioLineSweep, testing::ValuesIn(kLines),
                         [](const testing::TestParamInfo<StdioLine>& info) {
                           return folio::e2e::LineName(info.param);
                         });

// A host that passes the line as another inherited descriptor (fd:N), standard input and
// output elsewhere: a socket, and a terminal (the door's controlling terminal, as a getty
// leaves it).
TEST(StdioLineSweepInherited, StalledLineOnAnInheritedDescriptor) {
  for (StdioLine line : {StdioLine::kSocket, StdioLine::kTerminal}) {
    for (const auto& [action, name] : kActions) {
      folio::e2e::HostDir host = LargeOutputHost();
      StdioCase c{line, 3, When::kStalled, action};
      Expectation e = Expected(c);
      RunStdioCase(host, c, e, folio::e2e::LineName(line) + name);
    }
  }
}

// A caller who gave up before the door took the line (a port scanner, a caller who hung up
// while queued behind a busy node): the line is gone at the start, which is a dropped
// carrier, never the sysop's local run. Nothing is built for nobody: no archive, no
// hand-off, and the host's log says why.
TEST(StdioLineSweepGone, ACallerGoneBeforeTheStartIsADroppedCarrier) {
  using folio::e2e::CallerAtStart;
  struct GoneCase {
    std::string name;
    StdioLine line;
    int line_fd;
    std::string setting;
    CallerAtStart how;
  };
  const GoneCase cases[] = {
      {"SocketClosed", StdioLine::kSocket, 0, "", CallerAtStart::kHungUp},
      {"SocketReset", StdioLine::kSocket, 0, "", CallerAtStart::kReset},
      {"SocketTelnet", StdioLine::kSocket, 0, "stdio,telnet", CallerAtStart::kHungUp},
      {"SocketTelnetAuto", StdioLine::kSocket, 0, "stdio,telnet,auto", CallerAtStart::kReset},
      {"SocketFd0", StdioLine::kSocket, 0, "fd:0", CallerAtStart::kHungUp},
      {"PipePair", StdioLine::kPipePair, 0, "", CallerAtStart::kHungUp},
      {"InheritedSocket", StdioLine::kSocket, 3, "", CallerAtStart::kReset},
      {"InheritedSocketTelnet", StdioLine::kSocket, 7, "fd:7,telnet", CallerAtStart::kHungUp},
      {"CallWaitingOnAListener", StdioLine::kListener, 3, "", CallerAtStart::kHungUp},
      {"CallWaitingOnAListenerReset", StdioLine::kListener, 3, "fd:3,telnet,utf8",
       CallerAtStart::kReset},
  };
  for (const GoneCase& g : cases) {
    folio::e2e::HostDir host = MakeHost();
    StdioCase c{g.line, g.line_fd, When::kAtOnce, Action::kNone, false, g.setting, g.how};
    Expectation e;
    e.codes = {5};
    e.handoff = false;
    e.archive = false;
    e.log_text = kCarrierLine;
    e.note = "the caller was gone before the door started: carrier lost, exit 5";
    RunStdioCase(host, c, e, g.name);
  }
}

// The call waiting on a listener the host hands over is taken, and the run is the caller's.
TEST(StdioLineSweepGone, ACallWaitingOnAHandedOverListenerIsTaken) {
  folio::e2e::HostDir host = MakeHost();
  StdioCase c{StdioLine::kListener, 3, When::kLightbar, Action::kDropCaller};
  RunStdioCase(host, c, Expected(c), "Drop");
}

// inetd's way: standard error is the connection too. Nothing meant for the host's log may
// reach the caller then.
TEST(StdioLineSweepLog, NothingOfTheLogReachesACallerOnStandardError) {
  folio::e2e::HostDir host = MakeHost();
  StdioCase c{StdioLine::kSocket, 0, When::kLightbar, Action::kSigterm, true};
  Expectation e = Expected(c);
  e.log_text = std::nullopt;
  folio::e2e::Snapshot before = host.TakeSnapshot();
  Outcome outcome = RunStdio(host, c, before);
  EXPECT_EQ(outcome.log.find("folioscope:"), std::string::npos) << outcome.log;
  EXPECT_TRUE(Holds(CaseName(), outcome, e));
}

// Headless, the fatal window and a run-time error show nothing: one line in the log says
// what ended the run.
TEST(StdioLineSweepLog, AFatalWindowAndARunTimeErrorAreNamedInTheLog) {
  {
    folio::e2e::HostDir host = MakeHost();
    fs::remove(host.Path() / "DATABASE.CFG");
    StdioCase c{StdioLine::kSocket, 0, When::kAtOnce, Action::kNone};
    Expectation e;
    e.codes = {5};
    e.handoff = false;
    e.log_text =
        "exit code 5: Cannot Find DATABASE.CFG / Please Run from Main VBBS Directory / Fix the "
        "Problem and run again";
    e.note = "DATABASE.CFG missing: the fatal window's lines in the log";
    RunStdioCase(host, c, e, "FatalWindow");
  }
  {
    folio::e2e::HostDir host = MakeHost();
    fs::create_directory(host.Path() / "MASTER.1");  // the catalogue cannot be created
    StdioCase c{StdioLine::kPipePair, 0, When::kAtOnce, Action::kNone};
    Expectation e;
    e.codes = {EISDIR};
    e.handoff = false;
    e.log_text = "exit code " + std::to_string(EISDIR) + ": Run-time error";
    e.note = "the catalogue cannot be created: the run-time error in the log";
    RunStdioCase(host, c, e, "RunTimeError");
  }
}

}  // namespace
}  // namespace folio::sweep
