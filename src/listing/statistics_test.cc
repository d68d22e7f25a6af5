/*
 * Runs the statistics pre-pass on a made-up host and checks the lines it writes, the totals it
 * leaves in the state and its calls to the progress view. Most cases write a DATABASE.CFG and area
 * .DAT files, then go through Gather, which also checks that the database was reopened at its
 * first record. The others open their files themselves, to provoke a run-time error, to test
 * SumAreaEntries alone, or to let the scan follow the pre-pass on the same open database.
 */
#include "listing/statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/area_scan.h"
#include "listing/listing_test_fixture.h"
#include "platform/host_files/record_file.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

using testing::Area;
using testing::CatalogueOutput;
using testing::Entry;
using testing::RecordingProgress;
using testing::TestHost;

std::vector<Entry> Sized(std::vector<int32_t> sizes) {
  // Only the sizes differ, since the pre-pass takes nothing else from an entry.
  std::vector<Entry> entries;
  for (int32_t s : sizes) entries.push_back({"F.ZIP", s, "U", 0, 0});
  return entries;
}

// Runs the pre-pass; returns the statistics section's lines.
std::vector<std::string> Gather(TestHost& host, RecordingProgress& progress) {
  RecordFile database(host.paths(), AreaRecord::kSize);
  EXPECT_TRUE(database.Open("DATABASE.CFG"));
  CatalogueOutput out(host);
  GatherStatistics(database, out.catalogue(), progress, host.paths(), host.state);
  // Reopened: standing at the first record again.
  AreaRecord first;
  EXPECT_TRUE(database.IsOpen());
  EXPECT_EQ(database.Read(first.bytes.data()), AreaRecord::kSize);
  EXPECT_EQ(first.bytes[0], static_cast<uint8_t>(host.Read("DATABASE.CFG")[0]));
  return out.Lines();
}

TEST(StatisticsTest, CountsAreasWithEntries) {
  TestHost host;
  host.WriteDatabase({{"TEN", "C:\\TEN", "Ten files", 0, 'F'},
                      {"NONE", "C:\\NONE", "No files", 0, 'F'},
                      {"FIVE", "C:\\FIVE", "  Five files  ", 0, 'F'}});
  host.WriteArea("TEN", Sized({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // With no entries the first read comes up short and the entry count stays 0, so the area gets no
  // line and no place in area_total.
  host.WriteArea("NONE", {});
  // Sizes are summed as signed numbers, so the -1 takes one away: 4 * 1000 - 1 = 3999.
  host.WriteArea("FIVE", Sized({1000, 1000, 1000, 1000, -1}));
  RecordingProgress progress;
  std::vector<std::string> lines = Gather(host, progress);
  // Three heading lines and one line for each of the two areas that hold entries.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[3], "Ten files" + std::string(31, ' ') + "\xFA [  10] " + std::string(7, ' ') +
                          std::string(13, ' ') + "55");
  // The title's leading blanks are gone, and it is padded to 40 columns.
  EXPECT_EQ(lines[4].substr(0, 40), "Five files" + std::string(30, ' '));
  EXPECT_EQ(lines[4].substr(40), "\xFA [   5] " + std::string(7, ' ') + "          3,999");
  EXPECT_EQ(host.state.area_total, 2);
  EXPECT_EQ(host.state.grand_total_files, 15);
  EXPECT_EQ(host.state.grand_total_bytes, 55 + 3999);
  EXPECT_EQ(progress.calls, std::vector<std::string>{"wait"});
}

TEST(StatisticsTest, FiltersDifferFromTheScan) {
  struct Case {
    const char* what;
    Area area;
    bool counted;
  } cases[] = {
      {"three-character path", {"A", "C:\\", "T", 0, 'F'}, false},
      {"four-character path", {"A", "C:\\A", "T", 0, 'F'}, true},
      {"network path", {"A", "\\\\SERVER\\FILES", "T", 0, 'F'}, false},
      {"relative path", {"A", "FILES\\NEW", "T", 0, 'F'}, false},
      {"colon elsewhere", {"A", "CC:\\FILES", "T", 0, 'F'}, false},
      {"type not tested", {"A", "C:\\A", "T", 0, 'x'}, true},
      {"level above", {"A", "C:\\A", "T", 6, 'F'}, false},
      {"level equal", {"A", "C:\\A", "T", 5, 'F'}, true},
      {"missing data file", {"MISSING", "C:\\A", "T", 0, 'F'}, false},
  };
  // Each case gets a fresh host, so totals cannot carry over. The .DAT file is always written for
  // base name A, which leaves MISSING without one.
  for (const Case& c : cases) {
    TestHost host;
    // The caller's level must be at least the area's: 5 admits 5 but not 6.
    host.state.caller_level = 5;
    host.WriteDatabase({c.area});
    host.WriteArea("A", Sized({7}));
    RecordingProgress progress;
    std::vector<std::string> lines = Gather(host, progress);
    // The three heading lines are written even when no area counts.
    EXPECT_EQ(lines.size(), c.counted ? 4u : 3u) << c.what;
    EXPECT_EQ(host.state.area_total, c.counted ? 1 : 0) << c.what;
    EXPECT_EQ(host.state.grand_total_bytes, c.counted ? 7 : 0) << c.what;
  }
}

TEST(StatisticsTest, TotalsBeyondThirtyTwoBits) {
  TestHost host;
  // Both records name the same .DAT, so its two entries are summed twice. Each size fits in 32
  // bits, but one area's sum of 4,000,000,000 already does not.
  host.WriteDatabase({{"BIG", "C:\\BIG", "Big", 0, 'F'}, {"BIG", "C:\\BIG", "Again", 0, 'F'}});
  host.WriteArea("BIG", Sized({2000000000, 2000000000}));
  RecordingProgress progress;
  std::vector<std::string> lines = Gather(host, progress);
  ASSERT_EQ(lines.size(), 5u);
  // The byte total is a 15-column field from column 56: 40 for the title, 9 for the count and 7
  // blanks come before it.
  EXPECT_EQ(lines[3].substr(56), "  4,000,000,000");
  EXPECT_EQ(host.state.grand_total_bytes, int64_t{8000000000});
  EXPECT_EQ(host.state.grand_total_files, 4);
}

TEST(StatisticsTest, DatabaseWithoutWholeRecordIsARunTimeError) {
  TestHost host;
  // One byte short of a 131-byte record. The pre-pass reads before it tests for the end of the
  // file, so the very first read fails.
  host.Write("DATABASE.CFG", std::string(130, 'x'));
  RecordFile database(host.paths(), AreaRecord::kSize);
  ASSERT_TRUE(database.Open("DATABASE.CFG"));
  CatalogueOutput out(host);
  RecordingProgress progress;
  try {
    GatherStatistics(database, out.catalogue(), progress, host.paths(), host.state);
    FAIL() << "no error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code(), kShortReadError);
  }
}

TEST(StatisticsTest, SumAreaEntriesLeavesTheFileAtItsStart) {
  TestHost host;
  // The seven bytes after the third record are less than a whole one and must not count as an
  // entry.
  host.Write("AREAS/A.DAT", testing::EntriesBytes(Sized({10, -1, 5})) + "partial");
  host.state.grand_total_bytes = 100;
  RecordFile dat(host.paths(), FileEntry::kSize);
  ASSERT_TRUE(dat.Open("C:\\AREAS\\A.DAT"));
  SumAreaEntries(dat, host.state);
  EXPECT_EQ(host.state.area_entry_count, 3);
  // 10 - 1 + 5 = 14. The grand total is added to rather than reset, so its 100 becomes 114.
  EXPECT_EQ(host.state.area_byte_total, 14);
  EXPECT_EQ(host.state.grand_total_bytes, 114);
  FileEntry entry;
  // Reading the entry of size 10 shows that the file stands at its first record again.
  ASSERT_EQ(dat.Read(entry.bytes.data()), FileEntry::kSize);
  EXPECT_EQ(entry.FileBytes(), 10);
}

// The whole build of the list body: pre-pass, totals and scan, with areas that only one of
// the two passes chooses.
TEST(StatisticsTest, TotalsCountThePrePassChoice) {
  TestHost host;
  // The pre-pass takes A and B, as it ignores the type but wants a drive path; the scan takes A
  // and C.
  host.WriteDatabase({{"A", "C:\\A", "Both", 0, 'F'},
                      {"B", "C:\\B", "Counted only", 0, 'x'},
                      {"C", "no drive", "Listed only", 0, 'F'}});
  host.WriteArea("A", Sized({1, 2}));
  host.WriteArea("B", Sized({4}));
  host.WriteArea("C", Sized({8}));
  RecordFile database(host.paths(), AreaRecord::kSize);
  ASSERT_TRUE(database.Open("DATABASE.CFG"));
  CatalogueOutput out(host);
  RecordingProgress progress;
  GatherStatistics(database, out.catalogue(), progress, host.paths(), host.state);
  out.catalogue().WriteTotalsLine(host.state);
  // The scan can use the same database because the pre-pass left it reopened at its first record.
  ScanAreas(database, out.catalogue(), progress, host.paths(), host.state);
  std::vector<std::string> lines = out.Lines();
  // Three heading lines, two statistics lines and two for the totals, then 12 for area A with two
  // entries and 11 for C with one.
  ASSERT_EQ(lines.size(), 3u + 2 + 2 + 12 + 11);
  EXPECT_EQ(lines[3].substr(0, 4), "Both");
  EXPECT_EQ(lines[4].substr(0, 12), "Counted only");
  // Three files and 1 + 2 + 4 = 7 bytes: B is in the totals though it is not listed, and C's 8
  // bytes are left out.
  EXPECT_EQ(lines[6], " Totals:" + std::string(29, ' ') + std::string(9, ' ') + "3" +
                          std::string(23, ' ') + "7");
  // Both counts are 2 though they stand for different pairs of areas, so the progress still ends
  // at 2/2.
  EXPECT_EQ(host.state.area_total, 2);
  EXPECT_EQ(host.state.areas_done, 2);
  EXPECT_EQ(progress.calls,
            (std::vector<std::string>{
                "wait", "area [Both" + std::string(33, ' ') + "] 2", "progress 1/2",
                "area [Listed only" + std::string(26, ' ') + "] 1", "progress 2/2"}));
}

}  // namespace
}  // namespace folio
