// The caller's line dropping at many points of a run that downloads: after k bytes
// received for k spread over a whole run, while the lightbar waits, and while the
// archiver runs.
#include <ostream>
#include <string>
#include <vector>

#include "sweep.h"

namespace folio::sweep {
namespace {

using folio::e2e::Caller;

Scenario WithCaller() {
  Scenario s;
  s.caller_line = folio::e2e::CallerLine::kHandedListener;
  return s;
}

// What a drop after `k` of a full run's bytes must lead to. Before the caller has seen
// the last prompt, the door is bound to wait for a key the caller can no longer send, so
// it notices the drop: exit 5 with the carrier window. Once the caller has answered the
// last prompt, the door's remaining output (a clear of both screens) may or may not meet
// the drop: 5 or 0. After the last byte nothing tests the line again: 0. A drop before the
// first byte may come before the start's carrier test: a call that is gone when the door
// takes it is a dropped carrier too, never a local-only run.
Expectation AfterBytes(size_t k, const FullRun& full) {
  Expectation e;
  if (k < full.at_last_prompt) {
    e.codes = {5};
    e.window = kCarrierLost;
    e.handoff = false;
    e.note = "drop before the last prompt was answered: carrier window, exit 5";
  } else if (k < full.total) {
    e.codes = {0, 5};
    e.note = "drop after the last answer: the final clear may meet it (5) or not (0)";
  } else {
    e.codes = {0};
    e.window = std::vector<std::string>{};
    e.handoff = true;
    e.note = "drop after the door's last output: a normal end";
  }
  return e;
}

class LineDrop : public testing::TestWithParam<int> {};

constexpr int kSpreadPoints = 15;

TEST_P(LineDrop, AfterKBytes) {
  const FullRun full = MeasureFullRun();
  ASSERT_GT(full.total, 0u);
  ASSERT_GT(full.at_last_prompt, 0u);
  const size_t k = full.total * static_cast<size_t>(GetParam()) / (kSpreadPoints - 1);
  Scenario s = WithCaller();
  s.drop_after = k;
  RecordProperty("k", static_cast<int>(k));
  folio::e2e::HostDir host = MakeHost();
  RunCase(host, s, AfterBytes(k, full));
}

INSTANTIATE_TEST_SUITE_P(Sweep, LineDrop, testing::Range(0, kSpreadPoints));

// A caller who hangs up as soon as the call is made, to a door that listens itself.
TEST(LineDropAt, RightAfterCallingADoorThatListensItself) {
  Scenario s = WithCaller();
  s.caller_line = folio::e2e::CallerLine::kProgramListens;
  s.drop_after = 0;
  folio::e2e::HostDir host = MakeHost();
  Expectation e = AfterBytes(0, MeasureFullRun());
  e.archive = false;
  RunCase(host, s, e);
}

// The narrow stretch between the caller's last answer and the door's last byte.
TEST(LineDropAt, JustBeforeTheLastByte) {
  const FullRun full = MeasureFullRun();
  ASSERT_GT(full.total, 1u);
  Scenario s = WithCaller();
  s.drop_after = full.total - 1;
  folio::e2e::HostDir host = MakeHost();
  RunCase(host, s, AfterBytes(full.total - 1, full));
}

Expectation CarrierLost(const std::string& note) {
  Expectation e;
  e.codes = {5};
  e.window = kCarrierLost;
  e.handoff = false;
  e.note = note;
  return e;
}

TEST(LineDropAt, LightbarWaitingForTheCaller) {
  for (Caller::Drop how : {Caller::Drop::kClose, Caller::Drop::kReset}) {
    Scenario s = WithCaller();
    s.drop_how = how;
    s.trigger = When(Trigger::Kind::kCallerText, "  Download  ");
    s.action = Action::kDropCaller;
    folio::e2e::HostDir host = MakeHost();
    RunCase(host, s, CarrierLost("drop at the lightbar: carrier window, exit 5"),
            how == Caller::Drop::kClose ? "Close" : "Reset");
  }
}

// A drop at a point the door reaches later in the run, each with its carrier window.
struct DropPoint {
  std::string name;
  Trigger trigger;
  bool slow_archiver;
  std::string note;
};

void PrintTo(const DropPoint& point, std::ostream* out) { *out << point.name; }

class LineDropAtPoint : public testing::TestWithParam<DropPoint> {};

TEST_P(LineDropAtPoint, ShowsTheCarrierWindow) {
  Scenario s = WithCaller();
  s.trigger = GetParam().trigger;
  s.slow_archiver = GetParam().slow_archiver;
  s.action = Action::kDropCaller;
  folio::e2e::HostDir host = MakeHost();
  RunCase(host, s, CarrierLost(GetParam().note));
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, LineDropAtPoint,
    testing::Values(DropPoint{"RightAfterChoosingDownload", When(Trigger::Kind::kChoiceMade), false,
                              "drop as the archiver starts: seen after it, exit 5"},
                    DropPoint{"WhileTheArchiverRuns", When(Trigger::Kind::kSwapFile), true,
                              "drop while the door is swapped out: seen after, exit 5"},
                    DropPoint{"PressAKey", When(Trigger::Kind::kCallerText, "Press a key"), false,
                              "drop at the last prompt: carrier window, exit 5"}),
    [](const testing::TestParamInfo<DropPoint>& info) { return info.param.name; });

}  // namespace
}  // namespace folio::sweep
