/*
 * Picks a long-running sample host and freezes its door once both terminals show the same scan
 * picture, fields that keep changing aside.
 */
#include "scan_picture.h"

#include <signal.h>

#include <string>

namespace folio::e2e {
namespace {

// Row y, columns from to to, counted from 1 with both ends included.
struct Field {
  int y, from, to;
};
constexpr Field kMovingFields[] = {
    {10, 26, 77}, {12, 26, 45}, {13, 26, 45}, {16, 32, 45}, {18, 40, 66}, {18, 68, 71},
};

}  // namespace

SampleHostOptions LongScanHost() {
  return SampleHostOptions::With(/*seed=*/7, /*areas=*/12, /*entries=*/40000);
}

// Works on its own copy, so the caller's screen keeps its fields.
Screen WithoutMovingFields(Screen screen) {
  for (const Field& f : kMovingFields) {
    for (int x = f.from; x <= f.to; ++x) screen.CellAt(x, f.y) = Cell{};
  }
  return screen;
}

bool MidScan(const Screen& screen) {
  return screen.RowText(13).find(" of ") != std::string::npos && screen.Contains("Current File");
}

::testing::AssertionResult HoldStillMidScan(Session& run) {
  ::testing::AssertionResult whole = run.WaitUntil([&] {
    return MidScan(run.CallerScreen()) && MidScan(run.LocalScreen()) &&
           ScreenDifferences(WithoutMovingFields(run.LocalScreen()),
                             WithoutMovingFields(run.CallerScreen()), 1, 24) == "";
  });
  if (!whole) return whole;
  run.door().Signal(SIGSTOP);
  ::testing::AssertionResult stopped = run.WaitUntil([&] { return run.door().Stopped(); });
  // Once stopped, the door sends no more, so this pump picks up what was still on the way.
  if (stopped) run.caller().Pump();
  return stopped;
}

}  // namespace folio::e2e
