// The injection sweep: for each scenario, program and kind of call, the k-th call fails
// (fault_case.h says what every such run must keep). One test per scenario, program and
// kind; in `make test` a sample of k and errors, with FOLIO_FAULTS=full (`make
// test-faults`) every k with every error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "fault_case.h"
#include "sweep.h"

namespace folio::sweep::faults {
namespace {

struct Entry {
  const FaultScenario* scenario;
  std::string program;
  std::string kind;
};

void PrintTo(const Entry& entry, std::ostream* out) {
  *out << entry.scenario->name << " " << entry.program << " " << entry.kind;
}

// The kinds of call each program makes in a run (a kind it never makes has no case).
std::vector<Entry> Entries() {
  const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
      {"folioscope",
       {"open", "read", "write", "close", "rename", "unlink", "stat", "getcwd", "poll", "accept",
        "getsockname", "mmap", "alloc", "fork", "exec", "flock", "ftruncate"}},
      {"doscmd", {"open", "close", "stat", "getcwd", "alloc", "exec", "ftruncate"}},
      {"pkzip", {"open", "read", "write", "close", "rename", "stat", "getcwd", "alloc"}},
  };
  std::vector<Entry> entries;
  for (const FaultScenario& scenario : kScenarios) {
    for (const auto& [program, kinds] : programs) {
      for (const std::string& kind : kinds) {
        const bool socket_call = kind == "accept" || kind == "getsockname";
        if (socket_call && scenario.line == Line::kNone) continue;
        entries.push_back(Entry{&scenario, program, kind});
      }
    }
  }
  return entries;
}

class Injection : public ::testing::TestWithParam<Entry> {};

TEST_P(Injection, EveryRunHolds) {
  const Entry& entry = GetParam();
  // The full sweep takes long (every k with every error): a plain ctest run, which lists
  // its entries too, passes over them unless `make test-faults` asks for them.
  if (FullSweep() && std::getenv("FOLIO_FAULTS_RUN") == nullptr) {
    GTEST_SKIP() << "the full injection sweep runs with make test-faults";
  }
  FaultBench bench(*entry.scenario);
  ASSERT_TRUE(bench.ReferenceHeld()) << entry.scenario->name;
  const std::vector<Fault> cases = Cases(bench.Reference(), entry.program, entry.kind, FullSweep());
  if (cases.empty()) GTEST_SKIP() << entry.program << " makes no " << entry.kind << " call here";
  for (const Fault& fault : cases) {
    const std::string name = CaseName() + "." + fault.Name();
    EXPECT_TRUE(bench.Try(fault, name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, Injection, ::testing::ValuesIn(Entries()),
                         [](const ::testing::TestParamInfo<Entry>& info) {
                           return std::string(info.param.scenario->name) + "_" +
                                  info.param.program + "_" + info.param.kind;
                         });

}  // namespace
}  // namespace folio::sweep::faults
