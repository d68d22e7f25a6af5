/*
 * Runs the area scan against a temporary host tree and checks which areas end up in the catalogue,
 * in what order and with what progress reports. Most tests write a DATABASE.CFG and some .DAT
 * files, set the caller's level or the area total in host.state, and go through RunScan, which
 * leaves the catalogue lines and the recorded progress calls in a ScanResult. The counters
 * areas_done and area_index are read back from host.state, which the scan changes in place. The
 * last two tests call the counting and file test helpers directly.
 */
#include "listing/area_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "listing/listing_test_fixture.h"
#include "platform/host_files/record_file.h"

namespace folio {
namespace {

using testing::Area;
using testing::CatalogueOutput;
using testing::Entry;
using testing::RecordingProgress;
using testing::TestHost;

// Runs the scan over `areas` and returns the catalogue's lines.
struct ScanResult {
  std::vector<std::string> lines;
  RecordingProgress progress;
};

// Fills `result` instead of returning it because ASSERT_TRUE needs a void function. A failed open
// leaves only this function, so the calling test goes on with empty lines.
void RunScan(TestHost& host, ScanResult& result, int key_after_area = -1) {
  result.progress.key_after_area = key_after_area;
  RecordFile database(host.paths(), AreaRecord::kSize);
  ASSERT_TRUE(database.Open("DATABASE.CFG"));
  CatalogueOutput out(host);
  ScanAreas(database, out.catalogue(), result.progress, host.paths(), host.state);
  database.Close();
  result.lines = out.Lines();
}

// The titles of the area blocks in `lines`, from line 6 of each block.
std::vector<std::string> ListedTitles(const std::vector<std::string>& lines) {
  std::vector<std::string> titles;
  for (const std::string& line : lines) {
    size_t at = line.find("Current Area \xFE ");
    if (at != std::string::npos) {
      // The marker is 15 bytes long, so the title starts at `at` + 15. Only 32 of the field's 37
      // columns are taken, so titles used here must be no longer than that.
      std::string field = line.substr(at + 15, 32);
      // Leading blanks stay. For an all-blank field find_last_not_of gives npos, and npos + 1
      // wraps to 0, which yields an empty title.
      titles.push_back(field.substr(0, field.find_last_not_of(' ') + 1));
    }
  }
  return titles;
}

TEST(AreaScanTest, FiltersAreasByTypeFileAndLevel) {
  TestHost host;
  host.state.caller_level = 10;
  host.WriteDatabase({
      {"A", "C:\\A", "Equal level", 10, 'F'},
      {"B", "C:\\B", "Level above", 11, 'F'},
      {"C", "C:\\C", "Lower case type", 0, 'f'},
      {"D", "C:\\D", "Other type", 0, 'M'},
      {"E", "C:\\E", "No data file", 0, 'F'},
      {"F", "C:\\F", "Empty data file", 0, 'F'},
      {"G", "C:\\G", "Partial record", 0, 'F'},
      {"H", "C:\\H", "One whole entry", 0, 'F'},
      {"I", "C:\\I", "Read only", 0, 'F'},
      {"J", "not checked here", "Negative level", -5, 'F'},
  });
  for (const char* base : {"A", "B", "C", "D", "I", "J"}) host.WriteArea(base, {Entry{}});
  host.Write("AREAS/F.DAT", "");
  // One byte short of a 582-byte entry, so the count is 0 and no block is written.
  host.Write("AREAS/G.DAT", std::string(581, 'x'));
  host.Write("AREAS/H.DAT", testing::EntryBytes({}) + std::string(418, 'x'));  // 1000 bytes
  std::filesystem::permissions(host.root() + "/AREAS/I.DAT", std::filesystem::perms::owner_read);
  ScanResult result;
  RunScan(host, result);
  EXPECT_EQ(ListedTitles(result.lines),
            (std::vector<std::string>{"Equal level", "One whole entry", "Negative level"}));
  EXPECT_EQ(host.state.areas_done, 3);
  // The index moves past filtered records as well, so it ends at 10 although three areas are
  // listed.
  EXPECT_EQ(host.state.area_index, 10);
  // Each listed area: its block of 10 lines and one entry line (no descriptions).
  EXPECT_EQ(result.lines.size(), 33u);
}

// Compared as unsigned, -5 would be 65531 and shut out caller level 0. The extreme pairs would
// also go wrong if the levels were subtracted in 16 bits.
TEST(AreaScanTest, NegativeLevelsCompareSigned) {
  struct Case {
    int16_t caller;
    int16_t area;
    bool listed;
  } cases[] = {
      {0, -5, true}, {-5, 0, false}, {-1, -1, true}, {32767, -32768, true}, {-32768, 32767, false}};
  for (const Case& c : cases) {
    TestHost host;
    host.state.caller_level = c.caller;
    host.WriteDatabase({{"A", "C:\\A", "Area", c.area, 'F'}});
    host.WriteArea("A", {Entry{}});
    ScanResult result;
    RunScan(host, result);
    EXPECT_EQ(host.state.areas_done, c.listed ? 1 : 0) << c.caller << " " << c.area;
  }
}

TEST(AreaScanTest, ReportsAreasAndProgress) {
  TestHost host;
  host.state.area_total = 4;
  host.WriteDatabase({{"A", "C:\\A", "  First area", 0, 'F'}, {"B", "C:\\B", "Second", 0, 'F'}});
  host.WriteArea("A", {Entry{}, Entry{}, Entry{}});
  host.WriteArea("B", {Entry{}});
  ScanResult result;
  RunScan(host, result);
  // 12 characters and 25 blanks make the 37-column title field; the leading blanks belong to the
  // title.
  std::string first_field = "  First area" + std::string(25, ' ');
  std::string second_field = "Second" + std::string(31, ' ');
  EXPECT_EQ(result.progress.calls,
            (std::vector<std::string>{"area [" + first_field + "] 3", "progress 1/4",
                                      "area [" + second_field + "] 1", "progress 2/4"}));
  // The index is reported before its entry is written, so three entries give 0 to 2 and never 3/3.
  EXPECT_EQ(result.progress.entries, (std::vector<std::string>{"0/3", "1/3", "2/3", "0/1"}));
  EXPECT_EQ(result.progress.key_tests, 1);  // not after the last record
}

// The end test must already hold after the third record with 50 bytes left over; one more read
// would come up short and end the run with an I/O error.
TEST(AreaScanTest, PartialDatabaseRecordIsNeverRead) {
  TestHost host;
  host.WriteDatabase(
      {{"A", "", "One", 0, 'F'}, {"A", "", "Two", 0, 'F'}, {"A", "", "Three", 0, 'F'}},
      std::string(50, 'F'));
  host.WriteArea("A", {Entry{}});
  ScanResult result;
  RunScan(host, result);
  EXPECT_EQ(ListedTitles(result.lines), (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_EQ(host.state.area_index, 3);
}

TEST(AreaScanTest, LocalKeyStopsAfterTheCurrentArea) {
  struct Case {
    int key_after_area;
    std::vector<std::string> titles;
    int32_t area_index;
  } cases[] = {
      {2, {"Area 1", "Area 2"}, 2},  // pressed while the second of five is written
      {0, {"Area 1"}, 1},            // waiting before the scan started
  };
  for (const Case& c : cases) {
    TestHost host;
    std::vector<Area> areas;
    for (int i = 1; i <= 5; ++i)
      areas.push_back({"A", "C:\\A", "Area " + std::to_string(i), 0, 'F'});
    host.WriteDatabase(areas);
    host.WriteArea("A", {Entry{}, Entry{}});
    ScanResult result;
    RunScan(host, result, c.key_after_area);
    EXPECT_EQ(ListedTitles(result.lines), c.titles);
    EXPECT_EQ(host.state.area_index, c.area_index);
    // The key is asked for once after each record, including the one at which the scan stops.
    EXPECT_EQ(result.progress.key_tests, c.area_index);
    // The last area written is complete: its two entry lines follow its block.
    ASSERT_GE(result.lines.size(), 2u);
    EXPECT_EQ(result.lines[result.lines.size() - 1].substr(0, 2), "2 ");
  }
}

TEST(AreaScanTest, SameBaseNameListsTheEntriesTwice) {
  TestHost host;
  // The blank-padded name must be trimmed to reach the same SAME.DAT as the second record.
  host.WriteDatabase({{"SAME    ", "C:\\S", "First", 0, 'F'}, {"SAME", "C:\\S", "Second", 0, 'F'}});
  host.WriteArea("SAME", {{"ONE.ZIP", 1, "U", 0, 0}, {"TWO.ZIP", 2, "U", 0, 0}});
  ScanResult result;
  RunScan(host, result);
  // Two areas, each with 10 block lines and 2 entry lines; the first entries are therefore at 10
  // and 22.
  ASSERT_EQ(result.lines.size(), 24u);
  EXPECT_EQ(result.lines[10].substr(6, 7), "ONE.ZIP");
  EXPECT_EQ(result.lines[11].substr(6, 7), "TWO.ZIP");
  EXPECT_EQ(result.lines[22].substr(6, 7), "ONE.ZIP");
  EXPECT_EQ(result.lines[23].substr(6, 7), "TWO.ZIP");
}

TEST(AreaScanTest, ListedAreaWithoutPrePassCountKeepsTotalZero) {
  TestHost host;
  host.WriteDatabase({{"A", "relative", "Listed, not counted", 0, 'F'}});
  host.WriteArea("A", {Entry{}});
  ScanResult result;
  RunScan(host, result);
  // The scan raises areas_done but leaves area_total alone, so the total can be smaller than the
  // number done, and PercentDone has to cope with a zero total.
  EXPECT_EQ(result.progress.calls.back(), "progress 1/0");
  EXPECT_EQ(PercentDone(1, 0), 100);
}

TEST(AreaScanTest, CountEntriesCountsWholeRecords) {
  struct Case {
    size_t bytes;
    int32_t count;
  } cases[] = {{0, 0}, {581, 0}, {582, 1}, {1000, 1}, {1164, 2}, {1745, 2}, {1746, 3}};
  for (const Case& c : cases) {
    TestHost host;
    host.Write("AREAS/A.DAT", std::string(c.bytes, 'e'));
    RecordFile dat(host.paths(), FileEntry::kSize);
    ASSERT_TRUE(dat.Open("C:\\AREAS\\A.DAT"));
    // Moves off the first record, so that the read below shows that CountEntries goes back to it.
    dat.Seek(1);
    EXPECT_EQ(CountEntries(dat), c.count) << c.bytes;
    uint8_t buffer[FileEntry::kSize];
    EXPECT_EQ(dat.Read(buffer), std::min<size_t>(c.bytes, FileEntry::kSize)) << "not at start";
  }
}

TEST(AreaScanTest, DataFileExistsNeedsReadAndWrite) {
  TestHost host;
  host.Write("AREAS/RW.DAT", "x");
  host.Write("AREAS/RO.DAT", "x");
  // Taking away write permission is enough, as the test opens for both. This relies on running as
  // a user whom file permissions bind.
  std::filesystem::permissions(host.root() + "/AREAS/RO.DAT", std::filesystem::perms::owner_read);
  EXPECT_TRUE(DataFileExists(host.paths(), "C:\\AREAS\\RW.DAT"));
  EXPECT_TRUE(DataFileExists(host.paths(), "c:\\areas\\rw.dat"));
  EXPECT_FALSE(DataFileExists(host.paths(), "C:\\AREAS\\RO.DAT"));
  EXPECT_FALSE(DataFileExists(host.paths(), "C:\\AREAS\\NONE.DAT"));
  EXPECT_FALSE(DataFileExists(host.paths(), "Q:\\AREAS\\RW.DAT"));
}

}  // namespace
}  // namespace folio
