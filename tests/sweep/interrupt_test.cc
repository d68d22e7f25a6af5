// Ctrl-Break (the local Ctrl-C key, SIGINT) and the host's requests to end (SIGTERM,
// SIGHUP) at many points of a run, the archiver's run included.
#include <filesystem>
#include <string>
#include <vector>

#include "sweep.h"

namespace folio::sweep {
namespace {

enum class Point {
  kStart,
  kScan,
  kLightbar,
  kArchiver,
  kPressAKey,
  kFatalWindow,
  kWaitingForTheCall,
};

struct PointInfo {
  Point point;
  const char* name;
};

constexpr PointInfo kPoints[] = {
    {Point::kStart, "Start"},
    {Point::kScan, "Scan"},
    {Point::kLightbar, "Lightbar"},
    {Point::kArchiver, "Archiver"},
    {Point::kPressAKey, "PressAKey"},
    {Point::kFatalWindow, "FatalWindow"},
    {Point::kWaitingForTheCall, "WaitingForTheCall"},
};

struct Interrupt {
  Action action;
  const char* name;
};

constexpr Interrupt kInterrupts[] = {
    {Action::kCtrlCKey, "CtrlCKey"},
    {Action::kSigint, "Sigint"},
    {Action::kSigterm, "Sigterm"},
    {Action::kSighup, "Sighup"},
};

struct InterruptCase {
  Interrupt interrupt;
  PointInfo point;
};

void PrintTo(const InterruptCase& c, std::ostream* out) {
  *out << c.interrupt.name << c.point.name;
}

bool IsBreak(Action action) { return action == Action::kCtrlCKey || action == Action::kSigint; }

Expectation Expected(const InterruptCase& c) {
  Expectation e;
  e.handoff = false;
  const Action action = c.interrupt.action;
  if (action == Action::kSigint && c.point.point == Point::kArchiver) {
    // While the archiver runs the door ignores SIGINT, as system(3) does.
    e.codes = {0};
    e.handoff = true;
    e.note = "SIGINT while the child runs is ignored: the run completes, exit 0";
  } else if (action == Action::kCtrlCKey && c.point.point == Point::kArchiver) {
    // The terminal is the child's: Ctrl-C interrupts the archiver, not the door, which goes
    // on without an archive of this run to hand off.
    e.codes = {252};
    e.archive = false;
    e.local_text = "No hand-off: the archiver was ended by signal 2";
    e.note = "Ctrl-C while the child runs is the child's: no archive, no hand-off, exit 252";
  } else if (IsBreak(action)) {
    e.codes = {255};
    e.local_text = "^C";
    e.note = "Ctrl-Break: ^C on the local screen, exit 255";
  } else {
    int code = action == Action::kSighup ? 129 : 143;
    e.codes = {code};
    e.note = "request to end: exit " + std::to_string(code) + " through the exit hooks";
  }
  return e;
}

std::vector<InterruptCase> Cases() {
  std::vector<InterruptCase> cases;
  for (const Interrupt& interrupt : kInterrupts) {
    for (const PointInfo& point : kPoints) {
      cases.push_back({interrupt, point});
    }
  }
  return cases;
}

class Interrupts : public testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupts, EndAsDocumented) {
  const InterruptCase& c = GetParam();
  Scenario s;
  s.action = c.interrupt.action;
  s.keys_after_action = IsBreak(s.action) && c.point.point == Point::kArchiver;
  bool big = false;
  switch (c.point.point) {
    case Point::kStart:
      s.trigger = When(Trigger::Kind::kAtStart);
      break;
    case Point::kScan:
      big = true;  // enough entries that the scan takes a while on the screen
      s.trigger = When(Trigger::Kind::kLocalText, "Current File");
      break;
    case Point::kLightbar:
      s.trigger = When(Trigger::Kind::kLocalText, "  Download  ");
      break;
    case Point::kArchiver:
      s.slow_archiver = true;
      s.trigger = When(Trigger::Kind::kSwapFile);
      break;
    case Point::kPressAKey:
      s.trigger = When(Trigger::Kind::kLocalText, "Press a key");
      break;
    case Point::kFatalWindow:
      s.trigger = When(Trigger::Kind::kLocalText, "Tallyhawk Fatal Error");
      break;
    case Point::kWaitingForTheCall:
      s.caller_line = folio::e2e::CallerLine::kProgramListens;
      s.connect_caller = false;
      s.trigger = When(Trigger::Kind::kWaitingForTheCall);
      break;
  }
  folio::e2e::HostDir host = big ? MakeHost(60, 20000) : MakeHost();
  if (c.point.point == Point::kFatalWindow) {
    std::filesystem::remove(host.Path() / "DATA/USERFILE.DAT");
  }
  RunCase(host, s, Expected(c));
}

INSTANTIATE_TEST_SUITE_P(Sweep, Interrupts, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<InterruptCase>& info) {
                           return std::string(info.param.interrupt.name) + info.param.point.name;
                         });

// A host that ends the door's whole process group while the archiver runs: the child
// dies too, the image is read back and the run still ends through its hooks.
TEST(InterruptAt, SigtermToTheProcessGroupWhileTheArchiverRuns) {
  Scenario s;
  s.slow_archiver = true;
  s.trigger = When(Trigger::Kind::kSwapFile);
  s.action = Action::kSigtermGroup;
  Expectation e;
  e.codes = {143};
  e.handoff = false;
  e.note = "child and door terminated: exit 143, no swap file, no child left";
  folio::e2e::HostDir host = MakeHost();
  RunCase(host, s, e);
}

// With a caller on the line the request to end is the same.
TEST(InterruptAt, SigtermAndSighupWithACallerAtTheLightbar) {
  for (Action action : {Action::kSigterm, Action::kSighup}) {
    Scenario s;
    s.caller_line = folio::e2e::CallerLine::kHandedListener;
    s.trigger = When(Trigger::Kind::kCallerText, "  Download  ");
    s.action = action;
    Expectation e;
    e.codes = {action == Action::kSighup ? 129 : 143};
    e.window = std::vector<std::string>{};
    e.handoff = false;
    e.note = "request to end with a caller: its code, no carrier window";
    folio::e2e::HostDir host = MakeHost();
    RunCase(host, s, e, action == Action::kSighup ? "Sighup" : "Sigterm");
  }
}

}  // namespace
}  // namespace folio::sweep
