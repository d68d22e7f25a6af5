#ifndef FOLIO_TESTS_E2E_SCAN_PICTURE_H_
#define FOLIO_TESTS_E2E_SCAN_PICTURE_H_

// The progress screen caught in the middle of the scan, for the tests that compare its
// picture on two terminals: a host whose scan runs long enough, the fields the scan keeps
// rewriting, and a door held still once both sides show the whole picture.

#include <gtest/gtest.h>

#include "harness.h"

namespace folio::e2e {

/// A sample host whose scan runs long enough to be caught in the middle.
SampleHostOptions LongScanHost();

/// `screen` with the fields the scan keeps rewriting (area title, counters, bar and
/// percentage) blanked.
Screen WithoutMovingFields(Screen screen);

/// The line's buffers (SessionOptions::line_buffer_bytes) for a scan to be held still: the
/// door then runs at most a few hundred entries ahead of what the caller has read, however
/// fast it is and however slowly the test gets to look, so the middle of the scan cannot
/// pass by unseen.
constexpr int kHoldableLineBytes = 16384;

/// The progress screen shows a scan under way.
bool MidScan(const Screen& screen);

/// Waits until both sides show the scan under way and agree (rows 1 to 24) but for the
/// moving fields, then stops the door (SIGSTOP) and waits until it is seen stopped and all
/// it sent has been read: nothing more can come until the test sends SIGCONT. A stop in
/// the middle of drawing the first frame would leave half of it on one side; from the
/// whole picture on, only the moving fields change.
::testing::AssertionResult HoldStillMidScan(Session& run);

}  // namespace folio::e2e

#endif  // FOLIO_TESTS_E2E_SCAN_PICTURE_H_
