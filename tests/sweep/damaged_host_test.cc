// A host whose files other programs have damaged: truncated records, garbage, wild
// offsets and lengths in the entries, a description file shorter than its offsets, and a
// very large area database. The door must complete (or end as documented), never crash
// or hang, and change nothing.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sweep.h"

namespace folio::sweep {
namespace {

namespace fs = std::filesystem;
using folio::e2e::HostDir;

// The cases that build whole records use multiples of this, so only the contents are wrong there:
// 40 * 131 = 5240 bytes of garbage leave no partial record at the end.
constexpr size_t kAreaRecordSize = 131;

// The C++ standard fixes the sequence mt19937 gives for a seed, so a failing case sees the same
// bytes on each run. Each byte is the low eight bits of one draw.
std::string Garbage(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Sets the fields of every entry of area 1 to `offset`, `length` and `size`.
void SetEntries(const HostDir& host, int32_t offset, int32_t length, int32_t size) {
  // A description starts two bytes before its offset, taken as unsigned 32 bits: offset 2 is the
  // file's first byte, 1000000 is byte 999998, and -1 becomes 4294967293, far past the end.
  SetEntryFields(host, "AREAS/AREA0001.DAT",
                 {{kEntryDescriptionOffset, offset},
                  {kEntryDescriptionLength, length},
                  {kEntryFileBytes, size}});
}

struct DamageCase {
  std::string name;
  std::function<void(const HostDir&)> damage;
  int areas = 3;
  int entries = 10;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DamageCase; without it a failure would print the parameter as raw bytes.
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

// Building the list touches no host: each `damage` runs later, in the test body, on a host made
// for that case alone.
std::vector<DamageCase> Cases() {
  std::vector<DamageCase> cases = {
      {"DatabaseWithATrailingPartialRecord",
       [](const HostDir& h) {
         // 50 bytes are fewer than the 131 of a record, so the tail can never pass for a whole
         // area.
         h.WriteFile("DATABASE.CFG", h.ReadFile("DATABASE.CFG") + std::string(50, 'X'));
       }},
      {"DataFileWithATrailingPartialRecord",
       [](const HostDir& h) {
         std::string dat = h.ReadFile("AREAS/AREA0001.DAT");
         h.WriteFile("AREAS/AREA0001.DAT", dat.substr(0, dat.size() - kEntrySize / 2));
       }},
      {"DataFileShorterThanOneRecord",
       [](const HostDir& h) {
         // The cut falls before the entry's numbers, the first of which, the file size, starts at
         // byte 378.
         h.WriteFile("AREAS/AREA0001.DAT", h.ReadFile("AREAS/AREA0001.DAT").substr(0, 100));
       }},
      {"GarbageDatabase",
       [](const HostDir& h) { h.WriteFile("DATABASE.CFG", Garbage(40 * kAreaRecordSize, 7)); }},
      {"GarbageDataFiles",
       [](const HostDir& h) {
         for (const char* name : {"AREAS/AREA0001.DAT", "AREAS/AREA0002.DAT"}) {
           h.WriteFile(name, Garbage(20 * kEntrySize, 11));
         }
       }},
      {"GarbageDescriptionFile",
       [](const HostDir& h) { h.WriteFile("AREAS/AREA0001.BIN", Garbage(5000, 13)); }},
      {"GarbageConfigAndUserRecord",
       [](const HostDir& h) {
         h.WriteFile("MAIN.CFG", Garbage(356, 17));
         std::string users = h.ReadFile("DATA/USERFILE.DAT");
         std::string garbage = Garbage(1048, 19);
         // As many bytes go in as come out, so whatever follows the first 1048 keeps its offset.
         users.replace(0, 1048, garbage);
         h.WriteFile("DATA/USERFILE.DAT", users);
       }},
      {"HugeOffsets", [](const HostDir& h) { SetEntries(h, INT32_MAX, 200, 1000); }},
      {"NegativeOffsets", [](const HostDir& h) { SetEntries(h, -1, 200, 1000); }},
      {"MostNegativeOffsets", [](const HostDir& h) { SetEntries(h, INT32_MIN, 200, 1000); }},
      {"HugeLengths", [](const HostDir& h) { SetEntries(h, 2, INT32_MAX, 1000); }},
      {"HugeLengthsPastTheEnd", [](const HostDir& h) { SetEntries(h, 1000000, INT32_MAX, 1); }},
      {"NegativeLengths", [](const HostDir& h) { SetEntries(h, 2, -5, 1000); }},
      {"HugeAndNegativeSizes",
       [](const HostDir& h) {
         // Two sizes of 2147483647 already add up to more than a signed 32-bit number holds.
         SetEntries(h, 2, 20, INT32_MAX);
         SetEntryFields(h, "AREAS/AREA0002.DAT", {{kEntryFileBytes, INT32_MIN}});
       }},
      {"DescriptionFileShorterThanItsOffsets",
       [](const HostDir& h) {
         h.WriteFile("AREAS/AREA0001.BIN", h.ReadFile("AREAS/AREA0001.BIN").substr(0, 10));
       }},
      {"DescriptionFileEmpty", [](const HostDir& h) { h.WriteFile("AREAS/AREA0001.BIN", ""); }},
      {"DescriptionFileIsADirectory",
       [](const HostDir& h) {
         // The file must go first, as create_directory fails on a name a plain file holds. Linux
         // lets a directory be opened for reading and fails the read with EISDIR, a later failure
         // than a missing file gives.
         fs::remove(h.Path() / "AREAS/AREA0001.BIN");
         fs::create_directory(h.Path() / "AREAS/AREA0001.BIN");
       }},
      {"DataFileIsADirectory",
       [](const HostDir& h) {
         fs::remove(h.Path() / "AREAS/AREA0001.DAT");
         fs::create_directory(h.Path() / "AREAS/AREA0001.DAT");
       }},
      {"AMillionNonFileAreas",
       [](const HostDir& h) {
         // The sample's own areas first, then a million records that are not file areas.
         std::string record(kAreaRecordSize, ' ');
         // Byte 103 is the area's type.
         record[103] = 'M';
         // Without `app`, opening would empty the file and lose the sample's areas. The stream
         // closes as the lambda returns, so all 131,000,000 bytes are handed over before the door
         // starts.
         std::ofstream out(h.Path() / "DATABASE.CFG", std::ios::binary | std::ios::app);
         for (int i = 0; i < 1000000; ++i) out.write(record.data(), record.size());
       }},
  };
  return cases;
}

class DamagedHost : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedHost, CompletesAndChangesNothing) {
  const DamageCase& c = GetParam();
  HostDir host = MakeHost(c.areas, c.entries);
  c.damage(host);
  // All cases share this one expectation, so damage that should end the run with another exit code
  // or without a hand-off needs a test of its own.
  Expectation e;
  e.codes = {0};
  e.window = std::vector<std::string>{};
  e.handoff = true;
  e.note = "damaged data is passed over: a complete run, exit 0";
  RunCase(host, Scenario{}, e);
}

INSTANTIATE_TEST_SUITE_P(Sweep, DamagedHost, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                           // GoogleTest makes this part of the test's name, so case names must be
                           // unique and free of blanks and punctuation.
                           return info.param.name;
                         });

// Area files that are there but cannot be read are passed over as before, and the host's
// log names each one once: a sysop learns why entries are missing. A missing file stays
// silent. The door runs headless (its log is standard error), every prompt taking Enter.
TEST(DamagedHostRead, UnreadableAreaFilesAreNamedInTheLog) {
  HostDir host = MakeHost();
  fs::permissions(host.Path() / "AREAS/AREA0001.DAT", fs::perms::owner_read);  // read-only
  fs::remove(host.Path() / "AREAS/AREA0002.BIN");
  fs::create_directory(host.Path() / "AREAS/AREA0002.BIN");
  fs::remove(host.Path() / "AREAS/AREA0003.DAT");  // missing: no line
  fs::remove(host.Path() / "FILES/ZIP.TXT");
  fs::create_directory(host.Path() / "FILES/ZIP.TXT");
  const folio::e2e::Snapshot before = host.TakeSnapshot();
  std::vector<std::string> env = host.Env();
  env.push_back("FOSSIL_COM1=idle");
  env.push_back("COMSPEC=" + folio::e2e::BinPath("doscmd").string());
  const folio::e2e::CommandResult run =
      folio::e2e::RunCommand({folio::e2e::BinPath("folioscope").string(), "/U:1", "/P:1"},
                             folio::e2e::kExitLimit, env, host.Path().string());
  std::vector<std::string> faults;
  if (run.status.code != 0) faults.push_back("ended " + run.status.ToString());
  const std::string expected =
      "folioscope: passed over C:\\AREAS\\AREA0001.DAT: Permission denied\n"
      "folioscope: passed over C:\\AREAS\\AREA0002.BIN: Is a directory\n"
      "folioscope: passed over C:\\FILES\\ZIP.TXT: Is a directory\n";
  if (run.err != expected) faults.push_back("the log reads \"" + run.err + "\"");
  if (!host.Exists("CLBATCHT.1")) faults.push_back("no hand-off");
  const folio::e2e::SnapshotDiff diff = folio::e2e::CompareSnapshots(before, host.TakeSnapshot());
  if (!diff.KeptAll()) faults.push_back("host files changed: " + diff.ToString());
  EXPECT_TRUE(Record(CaseName(), faults,
                     "unreadable .DAT, .BIN and ZIP.TXT: passed over, one log line each; a "
                     "complete run, exit 0"));
}

// A read of DATABASE.CFG that fails (EIO) in the pre-pass (its first read) or in the scan
// (the second: the scan reads the file afresh) is a run-time error naming the file, never
// a catalogue that stops short of the areas its statistics count.
TEST(DamagedHostRead, AFailedReadOfTheAreaDatabaseIsARunTimeError) {
  for (int k : {1, 2}) {
    HostDir host = MakeHost();
    Scenario s;
    s.env = FailingRead("DATABASE.CFG", k);
    Expectation e;
    e.codes = {EIO};
    e.window = std::vector<std::string>{};
    e.handoff = false;
    e.local_text = "Run-time error 5: Input/output error on DATABASE.CFG";
    e.note = "a read of DATABASE.CFG fails: run-time error 5 naming it, no hand-off";
    RunCase(host, s, e, k == 1 ? "InThePrePass" : "InTheScan");
  }
}

}  // namespace
}  // namespace folio::sweep
