// A DATABASE.CFG of 100,000 message areas around one file area. The scan tests the local
// keyboard once per record; those tests must not wait like idle polls, or the run would
// take minutes. The wall time is reported, not asserted.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "catalogue_check.h"

namespace folio::catalogue_test {
namespace {

constexpr int kMessageAreas = 100'000;

std::string MessageArea(int n) {
  std::string record(131, '\0');
  char text[40];
  std::snprintf(text, sizeof(text), "MSG%05d", n);
  record.replace(0, 8, PadRight(text, 8));
  record.replace(8, 32, PadRight("C:\\MSGS", 32));
  std::snprintf(text, sizeof(text), "Message Base %d", n);
  record.replace(40, 32, PadRight(text, 32));
  record[103] = 'M';
  return record;
}

TEST(LargeDatabase, HundredThousandMessageAreasAroundOneFileArea) {
  e2e::SampleHostOptions options;
  options.seed = 3;
  options.areas = 1;
  options.entries = 25;
  e2e::HostDir host = e2e::HostDir::FromSampleHost(options);
  std::string file_area = host.ReadFile("DATABASE.CFG");
  ASSERT_EQ(file_area.size(), 131u);
  std::string database;
  database.reserve(131u * (kMessageAreas + 2));
  for (int n = 0; n < kMessageAreas; ++n) {
    if (n == kMessageAreas / 2) database += file_area;
    database += MessageArea(n);
  }
  database += file_area;  // the last record: the scan must get this far
  host.WriteFile("DATABASE.CFG", database);
  e2e::Snapshot before = host.TakeSnapshot();

  auto start = std::chrono::steady_clock::now();
  e2e::ExitStatus status = RunToExit(host, 1, std::chrono::minutes(4));
  auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  std::cout << "[ wall     ] " << kMessageAreas << " message areas: " << wall.count() << " s\n";
  RecordProperty("wall_seconds", std::to_string(wall.count()));
  ASSERT_TRUE(status.exited) << status.ToString();
  ASSERT_EQ(status.code, 0);
  EXPECT_TRUE(e2e::CompareSnapshots(before, host.TakeSnapshot()).KeptAll());

  Expected expected = ExpectCatalogue(host.Path(), 255);
  ASSERT_EQ(expected.areas.size(), 2u);
  std::vector<std::string> lines;
  ASSERT_TRUE(SplitCatalogue(host.ReadFile("MASTER.1"), &lines));
  CheckCatalogue(lines, expected, host.ReadFile("MAIN.CFG").substr(0, 40));
}

}  // namespace
}  // namespace folio::catalogue_test
