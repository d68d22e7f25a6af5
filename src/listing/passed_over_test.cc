/*
 * Feeds a list of notes to a fresh PassedOverFiles and compares the lines its report callback
 * collects, in order, with the expected log text.
 */
#include "listing/passed_over.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace folio {
namespace {

std::vector<std::string> Reported(const std::vector<std::pair<std::string, int>>& notes) {
  std::vector<std::string> lines;
  PassedOverFiles files;
  files.set_report([&lines](std::string_view line) { lines.emplace_back(line); });
  for (const auto& [name, error] : notes) files.Note(name, error);
  return lines;
}

TEST(PassedOverFilesTest, EachUnreadableFileIsReportedOnceAndAMissingOneNever) {
  // Six notes give three lines: the repeats of ONE.BIN and ONE.DAT are dropped by name, GONE.DAT
  // by its ENOENT, and error 0 takes the wording for a short file.
  const std::vector<std::string> lines = Reported({{"C:\\A\\ONE.DAT", EACCES},
                                                   {"C:\\A\\ONE.BIN", EISDIR},
                                                   {"C:\\A\\ONE.BIN", EISDIR},
                                                   {"C:\\A\\GONE.DAT", ENOENT},
                                                   {"C:\\A\\ONE.DAT", EACCES},
                                                   {"C:\\A\\TWO.BIN", 0}});
  // The reasons are the system's own strerror texts, so they must match the platform's wording
  // exactly.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"folioscope: passed over C:\\A\\ONE.DAT: Permission denied",
                                      "folioscope: passed over C:\\A\\ONE.BIN: Is a directory",
                                      "folioscope: passed over C:\\A\\TWO.BIN: it came up short"}));
}

}  // namespace
}  // namespace folio
