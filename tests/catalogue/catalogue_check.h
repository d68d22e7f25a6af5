#ifndef FOLIO_TESTS_CATALOGUE_CATALOGUE_CHECK_H_
#define FOLIO_TESTS_CATALOGUE_CATALOGUE_CHECK_H_

// Running the door to the end of a run and checking the document it leaves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "host_model.h"

namespace folio::catalogue_test {

/// Splits a catalogue into its lines, failing on a bare CR or LF, a missing final CR LF or
/// a line over 255 characters.
::testing::AssertionResult SplitCatalogue(const std::string& bytes,
                                          std::vector<std::string>* lines);

/// Checks every line of `lines` against the layout and against `expected`; `board_name` is
/// MAIN.CFG's first field.
void CheckCatalogue(const std::vector<std::string>& lines, const Expected& expected,
                    const std::string& board_name);

/// Runs the door locally in `host` for `user` on channel 1 and leaves by Exit.
e2e::ExitStatus RunToExit(const e2e::HostDir& host, int user,
                          std::chrono::milliseconds limit = e2e::kExitLimit);

}  // namespace folio::catalogue_test

#endif  // FOLIO_TESTS_CATALOGUE_CATALOGUE_CHECK_H_
