// The sweep's entry point. Besides the cases (gtest), two chores for ctest's fixtures:
//   folio_sweep --reset    empties the results folder before the cases run;
//   folio_sweep --summary  reads every case's record and prints "sweep: N cases tried,
//                          M held", with the cases that did not hold; fails unless all held.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sweep.h"

namespace {

namespace fs = std::filesystem;

int Reset() {
  std::error_code ec;
  fs::remove_all(folio::sweep::ResultsDir(), ec);
  fs::create_directories(folio::sweep::ResultsDir(), ec);
  return ec ? 1 : 0;
}

int Summary() {
  int tried = 0, held = 0;
  std::vector<std::string> failed;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folio::sweep::ResultsDir(), ec)) {
    if (entry.path().extension() != ".txt") continue;
    std::ifstream record(entry.path());
    std::string line;
    bool ok = false;
    while (std::getline(record, line)) {
      if (line == "held: yes") ok = true;
      if (line.starts_with("fault: ")) failed.push_back(entry.path().stem().string() + ": " + line);
    }
    ++tried;
    held += ok ? 1 : 0;
  }
  for (const std::string& line : failed) std::printf("%s\n", line.c_str());
  std::printf("sweep: %d cases tried, %d held (records in %s)\n", tried, held,
              folio::sweep::ResultsDir().c_str());
  return tried > 0 && held == tried ? 0 : 1;
}

// Prints this process's own count at its end, for a run of the binary by hand.
class SummaryPrinter : public testing::EmptyTestEventListener {
  void OnTestProgramEnd(const testing::UnitTest&) override {
    std::printf("sweep: %d cases tried, %d held\n", folio::sweep::TriedInThisProcess(),
                folio::sweep::HeldInThisProcess());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--reset") == 0) return Reset();
  if (argc == 2 && std::strcmp(argv[1], "--summary") == 0) return Summary();
  // Whatever a run of the door leaves running is re-parented here, where a case finds it.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new SummaryPrinter);
  return RUN_ALL_TESTS();
}
