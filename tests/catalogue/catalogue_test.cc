// The whole catalogue of a sample host, read back line by line and compared with what an
// independent reading of the host's files says it must hold.

#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue_check.h"

namespace folio::catalogue_test {
namespace {

namespace fs = std::filesystem;

bool HasStatisticsLine(const Expected& expected, std::string_view title) {
  return std::any_of(expected.statistics.begin(), expected.statistics.end(),
                     [&](const std::string& line) { return line.starts_with(title); });
}

bool IsListed(const Expected& expected, std::string_view title) {
  return std::any_of(expected.areas.begin(), expected.areas.end(),
                     [&](const Expected::Area& area) { return area.title.starts_with(title); });
}

struct Caller {
  int user;
  int16_t level;
};

class CatalogueTest : public ::testing::TestWithParam<Caller> {};

TEST_P(CatalogueTest, MatchesTheHostFiles) {
  const Caller caller = GetParam();
  e2e::SampleHostOptions options;
  options.seed = 11;
  options.areas = 20;
  options.entries = 3000;
  options.awkward = true;
  e2e::HostDir host = e2e::HostDir::FromSampleHost(options);
  e2e::Snapshot before = host.TakeSnapshot();

  e2e::ExitStatus status = RunToExit(host, caller.user);
  ASSERT_TRUE(status.exited) << status.ToString();
  ASSERT_EQ(status.code, 0);

  e2e::SnapshotDiff diff = e2e::CompareSnapshots(before, host.TakeSnapshot());
  EXPECT_TRUE(diff.KeptAll()) << diff.ToString();
  EXPECT_EQ(diff.added, std::vector<std::string>{"MASTER.1"});

  Expected expected = ExpectCatalogue(host.Path(), caller.level);
  std::vector<std::string> lines;
  ASSERT_TRUE(SplitCatalogue(host.ReadFile("MASTER.1"), &lines));
  std::string board = host.ReadFile("MAIN.CFG").substr(0, 40);
  CheckCatalogue(lines, expected, board);
}

// The awkward areas, seen by a caller of level 10: the expectation itself is checked here,
// so that a reading that shared a fault with the door could not pass unnoticed.
TEST(CatalogueExpectation, AwkwardAreasForLevelTen) {
  e2e::SampleHostOptions options;
  options.seed = 11;
  options.areas = 2;
  options.entries = 20;
  options.awkward = true;
  e2e::HostDir host = e2e::HostDir::FromSampleHost(options);
  Expected expected = ExpectCatalogue(host.Path(), 10);
  struct Case {
    std::string_view title;
    bool counted;
    bool listed;
  };
  for (const Case& c : {
           Case{"Type f (lower case)", true, false},
           Case{"Type M (message area)", true, false},
           Case{"Level 10 Area", true, true},
           Case{"Level 11 Area", false, false},
           Case{"Level 32767 Area", false, false},
           Case{"Level -5 Area", true, true},
           Case{"Missing Data File", false, false},
           Case{"Empty Data File", false, false},
           Case{"Data File Under One Record", false, false},
           Case{"Trailing Partial Record", true, true},
           Case{"Three-Character Area Path", false, true},
           Case{"Missing Description File", true, true},
           Case{"Odd Entries", true, true},
       }) {
    EXPECT_EQ(HasStatisticsLine(expected, c.title), c.counted) << c.title;
    // Titles with leading spaces are listed with them.
    std::string listed_title = c.title == "Odd Entries" ? "   Odd Entries" : std::string(c.title);
    EXPECT_EQ(IsListed(expected, listed_title), c.listed) << c.title;
  }
  // The base name PARTIAL has two records: its one entry is listed twice.
  EXPECT_TRUE(IsListed(expected, "Same Base Name Again"));
  // The trailer stops at the 1Ah mark and cuts the 300-character line.
  ASSERT_GE(expected.trailer.size(), 2u);
  EXPECT_EQ(expected.trailer.front(), " ");
  std::string digits;
  for (int i = 0; i < 30; ++i) digits += "0123456789";
  EXPECT_EQ(expected.trailer.back(), digits.substr(0, 255));
}

INSTANTIATE_TEST_SUITE_P(Callers, CatalogueTest,
                         ::testing::Values(Caller{2, 10}, Caller{4, -1}, Caller{1, 255}),
                         [](const ::testing::TestParamInfo<Caller>& info) {
                           return "User" + std::to_string(info.param.user);
                         });

}  // namespace
}  // namespace folio::catalogue_test
