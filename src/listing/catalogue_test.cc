/*
 * Checks the catalogue's output byte for byte, one kind of section to a test. A test builds a
 * TestHost in a temporary directory, writes through the Catalogue held by a CatalogueOutput into
 * MASTER.1, then reads the file back as lines. Lines() closes the writer first, so it comes after
 * the last write. Expected text is assembled from column widths, with box and shade characters
 * given as single-byte hex escapes, so one byte is one column.
 */
#include "listing/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "listing/listing_test_fixture.h"
#include "platform/host_files/record_file.h"
#include "platform/host_files/text_file.h"
#include "platform/host_files/text_writer.h"

namespace folio {
namespace {

using testing::CatalogueOutput;
using testing::Entry;
using testing::EntryBytes;
using testing::RecordingProgress;
using testing::TestHost;

std::string Spaces(size_t n) { return std::string(n, ' '); }

// True when every byte of `text` is one of `allowed`.
bool OnlyChars(std::string_view text, std::string_view allowed) {
  // Empty text passes too, so callers check the line widths separately.
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

// 43 columns; with a corner at each end the box edge takes 45, columns 18 to 62 of a 79-column
// line.
constexpr std::string_view kBoxEdgeMiddle =
    "\xFA\xFA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xFA\xFA";
constexpr std::string_view kArtChars = "\xDB\xDC\xDD\xDE\xDF\xFE\xFA:.| ";

TEST(CatalogueTest, ListHeaderLines) {
  TestHost host;
  CatalogueOutput out(host);
  const std::string date = "Folioscope compiled on Monday \xFA March, 7/2022";  // 45 chars
  out.catalogue().WriteListHeader("TESTBBS!", date);
  std::vector<std::string> lines = out.Lines();
  // An ASSERT, because the indexing below would run past the vector if lines were missing.
  ASSERT_EQ(lines.size(), 15u);
  for (const std::string& line : lines) EXPECT_EQ(line.size(), 79u) << line;

  const std::string rule = "\xFA" + std::string(77, '\xC4') + "\xFA";
  EXPECT_EQ(lines[0], rule);
  // The text is 58 wide, leaving 21 blanks: 10 go left and the odd one goes right.
  EXPECT_EQ(lines[1], Spaces(10) +
                          "\xFA\xFA\xFA The Nimbrook Crew \xFA Folioscope Creator \xFE "
                          "Brassmoth \xFA\xFA\xFA" +
                          Spaces(11));
  EXPECT_EQ(lines[2], rule);
  EXPECT_TRUE(OnlyChars(lines[3], "\xDB\xDF ")) << lines[3];
  EXPECT_EQ(lines[4].substr(18, 45), "\xDA" + std::string(kBoxEdgeMiddle) + "\xBF");
  EXPECT_EQ(lines[6].substr(18, 45), "\xC0" + std::string(kBoxEdgeMiddle) + "\xD9");
  for (int i : {4, 6}) {
    EXPECT_TRUE(OnlyChars(lines[i].substr(0, 18), kArtChars)) << i;
    EXPECT_TRUE(OnlyChars(lines[i].substr(63), kArtChars)) << i;
  }
  // The art takes 20 columns on the left and 18 on the right, leaving 41 for the name. "TESTBBS!"
  // leaves 33 blanks there, 16 before it and 17 after.
  EXPECT_EQ(lines[5], "\xDD:   \xDB\xDB : : \xDE\xDB\xDB\xDD \xDB: " + Spaces(16) + "TESTBBS!" +
                          Spaces(17) + " :  : \xDE\xDB\xDB\xDD:\xDE\xDB\xDB   \xDB");
  for (int i = 7; i <= 11; ++i) EXPECT_TRUE(OnlyChars(lines[i], kArtChars)) << lines[i];
  EXPECT_EQ(lines[12], Spaces(8) + "\xFE" + Spaces(70));
  EXPECT_EQ(lines[13], Spaces(8) + "\xFA" + Spaces(70));
  // 17 + 45 + 17 = 79, so this date centres evenly.
  EXPECT_EQ(lines[14], Spaces(17) + date + Spaces(17));
}

TEST(CatalogueTest, BoardNameAlreadyCentredStaysPut) {
  TestHost host;
  CatalogueOutput out(host);
  // 16 + 8 + 17 fills the 41-column name field exactly. Centring it again must not shift it, just
  // as a 79-character date must come out without padding.
  const std::string centred = Spaces(16) + "TESTBBS!" + Spaces(17);
  out.catalogue().WriteListHeader(centred, std::string(79, 'x'));
  std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[5].substr(20, 41), centred);
  EXPECT_EQ(lines[14], std::string(79, 'x'));
}

TEST(CatalogueTest, StatisticsSection) {
  TestHost host;
  CatalogueOutput out(host);
  Catalogue& c = out.catalogue();
  c.WriteStatisticsHeading();
  c.WriteStatisticsLine("  General Files                 ", 12, 2000000);
  // The count column holds four characters and keeps the first ones, so 12345 prints as 1234. The
  // name fills its 32 characters and is still padded to 40.
  c.WriteStatisticsLine(std::string(32, 'T'), 12345, -1);
  // 3,000,000,000 does not fit in a signed 32-bit integer, so this needs the sum to stay 64-bit
  // all the way to the printed digits.
  c.WriteStatisticsLine("Big", 3, 3000000000);
  std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "\xDA\xFA\xFA File Statistics ");
  EXPECT_EQ(lines[2],
            "\xC0\xC4\xC4\xC4\xFA Area Name \xFA" + std::string(23, '\xC4') +
                "\xFA Total Files \xFA\xC4\xC4\xC4\xC4\xFA Total Megs \xFA\xC4\xC4\xC4\xFA");
  EXPECT_EQ(lines[2].size(), 77u);
  // The title's leading blanks are dropped before it is padded to 40 columns. Then come 9 for the
  // bracketed count, 7 blanks and 15 for the right-aligned bytes, 71 in all.
  EXPECT_EQ(lines[3],
            "General Files" + Spaces(27) + "\xFA [  12] " + Spaces(7) + Spaces(6) + "2,000,000");
  EXPECT_EQ(lines[4],
            std::string(32, 'T') + Spaces(8) + "\xFA [1234] " + Spaces(7) + Spaces(13) + "-1");
  // Sums beyond the 32-bit range are printed as they are.
  EXPECT_EQ(lines[5].substr(56), "  3,000,000,000");
  for (int i = 3; i <= 5; ++i) EXPECT_EQ(lines[i].size(), 71u);
}

TEST(CatalogueTest, TotalsLine) {
  TestHost host;
  ListingState small, big;
  small.grand_total_files = 15;
  small.grand_total_bytes = 2000000;
  big.grand_total_files = 2500000;
  // Starting from int64_t keeps the multiplication in 64 bits; plain int factors would overflow.
  big.grand_total_bytes = int64_t{5} * 1000 * 1000 * 1000 + 7;
  CatalogueOutput out(host);
  out.catalogue().WriteTotalsLine(small);
  out.catalogue().WriteTotalsLine(big);
  std::vector<std::string> lines = out.Lines();
  // Each call writes two lines, a rule and the totals, so the totals stand at 1 and 3.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "\xFA" + std::string(75, '\xC4') + "\xFA");
  // 37 columns of label, 10 for the files and 24 for the bytes end at column 71, level with the
  // statistics lines.
  EXPECT_EQ(lines[1], " Totals:" + Spaces(29) + Spaces(8) + "15" + Spaces(15) + "2,000,000");
  EXPECT_EQ(lines[3], " Totals:" + Spaces(29) + " 2,500,000" + Spaces(11) + "5,000,000,007");
  EXPECT_EQ(lines[1].size(), 71u);
  EXPECT_EQ(lines[3].size(), 71u);
}

TEST(CatalogueTest, AreaBlockLines) {
  TestHost host;
  CatalogueOutput out(host);
  constexpr char kTitle[] = " Uploads \0 of the week          ";
  // The explicit length keeps the NUL inside the title; building from the bare pointer would stop
  // after " Uploads ".
  const std::string title(kTitle, sizeof(kTitle) - 1);
  ASSERT_EQ(title.size(), 32u);
  out.catalogue().WriteAreaBlock(title);
  std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2],
            "   FSR v1.1\xE1      \xDC\xDB\xDF\xDF\xDF\xDF \xDF\xDF\xDF \xDF \xDF\xDF\xDF\xDF\xDF "
            "\xDF \xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDC \xFA\xFA The Nimbrook Crew \xFA\xFA");
  // The title goes in as its full 32 bytes, with outer blanks and NUL kept, unlike the trimmed
  // name of a statistics line.
  EXPECT_EQ(lines[5], " \xB1 " + std::string(14, '\xDB') +
                          " \xDB\xDB \xDB\xDF   Current Area \xFE " + title + Spaces(5) + "\xB1");
  EXPECT_EQ(lines[8],
            "\xB3 #   FileName    \xB0\xB1     FileSize Uploader/Description" + Spaces(24) + ":");
  for (int i = 3; i <= 9; ++i) EXPECT_EQ(lines[i].size(), 79u) << i;
  // The shapes of the art lines.
  EXPECT_EQ(lines[3].substr(0, 2), " \xDC");
  EXPECT_EQ(lines[3].back(), '\xDC');
  EXPECT_NE(lines[3].find(" \xDB\xDB "), std::string::npos);
  EXPECT_NE(lines[3].find(" \xDE "), std::string::npos);
  EXPECT_EQ(lines[4].substr(0, 3), " \xB2 ");
  EXPECT_EQ(lines[4].back(), '\xB2');
  EXPECT_EQ(lines[6].substr(0, 3), " \xB0 ");
  EXPECT_EQ(lines[6].back(), '\xB0');
  EXPECT_EQ(lines[7].front(), '\xDA');
  EXPECT_EQ(lines[7].back(), '\xBF');
  EXPECT_NE(lines[7].find("\xB1\xB2"), std::string::npos);
  EXPECT_EQ(lines[9].substr(0, 3), "\xC0\xFA\xFA");
  EXPECT_EQ(lines[9].substr(76), "\xFA\xFA\xD9");
  EXPECT_NE(lines[9].find(" \xB0 "), std::string::npos);
  EXPECT_NE(lines[9].find("\xFA \xFA"), std::string::npos);
}

// The columns are number 5, blank 1, name 12, size 15, blank 1 and uploader 25, together 59.
// Overlong values lose their tail: 123456 becomes 12345, and 30 letters of uploader become 25.
TEST(CatalogueTest, EntryLines) {
  struct Case {
    int32_t number;
    Entry entry;
    std::string line;
  } cases[] = {
      {1,
       {"FILE.ZIP", 2000000, "Sam Sysop", 0, 0},
       "1    " + Spaces(1) + "FILE.ZIP    " + Spaces(8) + "2000000" + " " + "Sam Sysop" +
           Spaces(16)},
      {12,
       {"LONGNAME.TXT", -1, std::string(30, 'U'), 0, 0},
       "12   " + Spaces(1) + "LONGNAME.TXT" + Spaces(13) + "-1" + " " + std::string(25, 'U')},
      {123456,
       {"A", 0, "", 0, 0},
       "12345" + Spaces(1) + "A" + Spaces(11) + Spaces(14) + "0" + " " + Spaces(25)},
  };
  for (const Case& c : cases) {
    TestHost host;
    CatalogueOutput out(host);
    FileEntry entry;
    std::string bytes = EntryBytes(c.entry);
    // EntryBytes returns exactly FileEntry::kSize bytes, so the copy fills the array and cannot
    // overrun it.
    std::copy(bytes.begin(), bytes.end(), entry.bytes.begin());
    out.catalogue().WriteEntryLine(c.number, entry);
    std::vector<std::string> lines = out.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.line);
    EXPECT_EQ(lines[0].size(), 59u);
  }
}

TEST(CatalogueTest, EntryFieldsKeepNulBytes) {
  TestHost host;
  CatalogueOutput out(host);
  FileEntry entry;
  std::string bytes = EntryBytes({std::string("A\0B.ZIP", 7), 5, std::string("Jo\0", 3), 0, 0});
  std::copy(bytes.begin(), bytes.end(), entry.bytes.begin());
  out.catalogue().WriteEntryLine(1, entry);
  std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(6, 12), std::string("A\0B.ZIP     ", 12));
  // The uploader starts at 5 + 1 + 12 + 15 + 1 = 34. Its NUL counts as a character, so 22 blanks
  // complete the 25.
  EXPECT_EQ(lines[0].substr(34), std::string("Jo\0", 3) + Spaces(22));
}

TEST(CatalogueTest, WritesEveryEntryOfAnArea) {
  TestHost host;
  std::vector<Entry> entries;
  std::string bin;
  for (int i = 1; i <= 12; ++i) {
    std::string text = "About file " + std::to_string(i) + "\r\n";
    // The stored offset is two more than the text's zero-based place in the .BIN: the first text,
    // at 0, gets 2, and the second, after 14 bytes, gets 16. The length includes the CR LF.
    entries.push_back({"F" + std::to_string(i) + ".ZIP", i * 10, "Up", int32_t(bin.size()) + 2,
                       int32_t(text.size())});
    bin += text;
  }
  host.WriteArea("FILES", entries);
  host.Write("AREAS/FILES.BIN", bin);
  // No area scan runs here, so the base name and entry count it would supply are set by hand and
  // must match the files just written.
  host.state.base_name = "FILES";
  host.state.area_entry_count = 12;

  RecordFile dat(host.paths(), FileEntry::kSize);
  ASSERT_TRUE(dat.Open("C:\\AREAS\\FILES.DAT"));
  RecordingProgress progress;
  CatalogueOutput out(host);
  out.catalogue().WriteAreaEntries(dat, host.state, progress);
  dat.Close();

  std::vector<std::string> lines = out.Lines();
  // Twelve entries give two lines each, the entry and its one-line description, which is indented
  // to the uploader column.
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0].substr(0, 12), "1     F1.ZIP");
  EXPECT_EQ(lines[1], Spaces(34) + "About file 1");
  EXPECT_EQ(lines[22].substr(0, 13), "12    F12.ZIP");
  EXPECT_EQ(lines[22].substr(18, 15), Spaces(12) + "120");
  EXPECT_EQ(lines[23], Spaces(34) + "About file 12");
  ASSERT_EQ(progress.entries.size(), 12u);
  // Progress reports a zero-based index, so the last of twelve is 11/12.
  EXPECT_EQ(progress.entries.front(), "0/12");
  EXPECT_EQ(progress.entries.back(), "11/12");
}

TEST(CatalogueTest, ZipTrailer) {
  struct Case {
    const char* what;
    // nullopt leaves the file out, and nothing is written; an empty string creates an empty file,
    // which still yields a line of one blank and an empty line.
    std::optional<std::string> zip_text;
    std::vector<std::string> lines;
  } cases[] = {
      {"three lines", "A\r\n\r\nB\r\n", {" ", "A", "", "B"}},
      {"empty file", "", {" ", ""}},
      {"missing file", std::nullopt, {}},
      {"1Ah ends it",
       "A\r\nB\x1A"
       "C\r\nD\r\n",
       {" ", "A", "B"}},
      {"long line cut", std::string(300, 'L') + "\r\nE", {" ", std::string(255, 'L'), "E"}},
  };
  for (const Case& c : cases) {
    TestHost host;
    // Needed before Write, since opening an ofstream does not create directories. It also means
    // the missing-file case lacks only the file.
    std::filesystem::create_directory(host.root() + "/VBBS");
    if (c.zip_text) host.Write("VBBS/ZIP.TXT", *c.zip_text);
    CatalogueOutput out(host);
    out.catalogue().AppendZipTrailer("C:\\VBBS");
    EXPECT_EQ(out.Lines(), c.lines) << c.what;
  }
}

}  // namespace
}  // namespace folio
