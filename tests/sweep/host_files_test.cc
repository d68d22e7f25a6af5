// Every error exit for the host's files: each file missing, empty, short, read-only, or a
// directory in its place; a directory in place of the catalogue; no FOSSIL driver.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sweep.h"

namespace folio::sweep {
namespace {

namespace fs = std::filesystem;
using folio::e2e::HostDir;

// These fall into two groups that end the run differently: kMissing, kReadOnly and kDirectory make
// the door's open fail, while kEmpty and kShort leave a file that opens but holds no whole record.
enum class Damage { kMissing, kEmpty, kShort, kReadOnly, kDirectory };

// The label becomes part of a googletest case name, so it may hold only letters, digits and
// underscores; that is why MAIN.CFG is labelled MainCfg.
struct HostFile {
  const char* label;  // for the case name
  const char* path;   // in the host folder
  size_t short_size;  // less than the one record the door needs
};

// Unopenable and Unreadable recognise these five objects by address, so pass them on by reference
// or pointer and never as copies.
const HostFile kMain{"MainCfg", "MAIN.CFG", 100};
const HostFile kChannels{"ChannelsCfg", "CHANNELS.CFG", 30};
const HostFile kSysPaths{"SysPathsCfg", "SYSPATHS.CFG", 100};
const HostFile kDatabase{"DatabaseCfg", "DATABASE.CFG", 60};
const HostFile kUsers{"UserfileDat", "DATA/USERFILE.DAT", 500};

// Expects the file to exist, as it does in a fresh host: resize_file throws on a missing path.
void Apply(const HostDir& host, const HostFile& file, Damage damage) {
  fs::path path = host.Path() / file.path;
  switch (damage) {
    case Damage::kMissing:
      fs::remove(path);
      break;
    case Damage::kEmpty:
      fs::resize_file(path, 0);
      break;
    case Damage::kShort:
      fs::resize_file(path, file.short_size);
      break;
    case Damage::kReadOnly:
      // No write bit at all: the door's read-write open must fail, also for root.
      fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      break;
    case Damage::kDirectory:
      // The file has to go first, because create_directory fails where a regular file holds the
      // name.
      fs::remove(path);
      fs::create_directory(path);
      break;
  }
}

// An end through the door's error window: the exit code, the window's exact lines and no hand-off
// file.
Expectation WindowEnd(int code, std::vector<std::string> lines, std::string note) {
  Expectation e;
  e.codes = {code};
  e.window = std::move(lines);
  e.handoff = false;
  e.note = std::move(note);
  return e;
}

// The code is checked twice, as the exit status and in the local text: 100 must give exit 100 and
// "Run-time error 100:". The empty vector demands that no window shows, which is stricter than
// leaving the field unset.
Expectation RunTimeErrorEnd(int code, const std::string& file) {
  Expectation e;
  e.codes = {code};
  e.window = std::vector<std::string>{};
  e.local_text = "Run-time error " + std::to_string(code) + ":";
  e.handoff = false;
  e.note = "run-time error " + std::to_string(code) + " on " + file + ", no window";
  return e;
}

// The end when the open itself fails. A file that matches none of the four addresses gets the
// USERFILE.DAT window, so a sixth file needs its own branch before the last return.
Expectation Unopenable(const HostFile& file) {
  if (&file == &kMain) {
    return WindowEnd(5,
                     Window("Cannot Find MAIN.CFG", "Please Run from Main VBBS Directory",
                            "Fix the Problem and run again"),
                     "MAIN.CFG window, exit 5");
  }
  if (&file == &kChannels) {
    return WindowEnd(1,
                     Window("PROC: Read_Channels \xFE Error (Dealing with |YCHANNELS.CFG|w)",
                            "Possible Read Error, OR CHANNELS.CFG Not in This Dir",
                            "Attempt to Fix Problem and run again"),
                     "CHANNELS.CFG window, exit 1");
  }
  if (&file == &kSysPaths) {
    return WindowEnd(1,
                     Window("PROC: Read_Path \xFE Error (Dealing with |YSYSPATHS.CFG|w)",
                            "Possible Read Error, OR SYSPATHS.CFG Not in This Dir",
                            "Attempt to Fix Problem and run again"),
                     "SYSPATHS.CFG window, exit 1");
  }
  if (&file == &kDatabase) {
    return WindowEnd(5,
                     Window("Cannot Find DATABASE.CFG", "Please Run from Main VBBS Directory",
                            "Fix the Problem and run again"),
                     "DATABASE.CFG window, exit 5");
  }
  return WindowEnd(5,
                   Window("Cannot Find USERFILE.DAT", "Should be in \\DATA PatH!",
                          "Fix the Problem and run again"),
                   "USERFILE.DAT window, exit 5");
}

// The end when the file opens but its record is not whole. MAIN.CFG and DATABASE.CFG then end in
// run-time error 100 instead of their window, and USERFILE.DAT shows a different window from the
// one for a failed open.
Expectation Unreadable(const HostFile& file) {
  if (&file == &kMain) return RunTimeErrorEnd(100, "MAIN.CFG");
  if (&file == &kUsers) {
    return WindowEnd(5, Window("Error in Reading UserFile", "Contact Brassmoth", ""),
                     "caller's record not whole: window, exit 5");
  }
  // The pre-pass's first read of an area record comes up short.
  if (&file == &kDatabase) return RunTimeErrorEnd(100, "DATABASE.CFG");
  return Unopenable(file);  // the two readers show their window for a missing record too
}

struct HostFileCase {
  std::string name;
  // Empty when the case leaves the host's files alone and only the scenario differs; the test
  // checks for this before the call.
  std::function<void(const HostDir&)> damage;
  Scenario scenario;
  Expectation expected;
};

// googletest finds this by argument-dependent lookup and prints the name instead of the object's
// raw bytes.
void PrintTo(const HostFileCase& c, std::ostream* out) { *out << c.name; }

// Builds the five files times five damages, 25 cases such as MainCfgMissing, then adds four single
// ones.
std::vector<HostFileCase> Cases() {
  std::vector<HostFileCase> cases;
  const struct {
    Damage damage;
    const char* label;
  } damages[] = {{Damage::kMissing, "Missing"},
                 {Damage::kEmpty, "Empty"},
                 {Damage::kShort, "Short"},
                 {Damage::kReadOnly, "ReadOnly"},
                 {Damage::kDirectory, "Directory"}};
  for (const HostFile* file : {&kMain, &kChannels, &kSysPaths, &kDatabase, &kUsers}) {
    for (const auto& d : damages) {
      // Chooses the expectation: ChannelsCfgShort goes through Unreadable, ChannelsCfgReadOnly
      // through Unopenable.
      bool whole_but_unreadable = d.damage == Damage::kEmpty || d.damage == Damage::kShort;
      cases.push_back(
          {std::string(file->label) + d.label,
           [file, damage = d.damage](const HostDir& host) { Apply(host, *file, damage); },
           Scenario{}, whole_but_unreadable ? Unreadable(*file) : Unopenable(*file)});
    }
  }
  // The user file stays whole, but user 99 lies past its last record, so the read fails as it does
  // for a short file.
  Scenario beyond_users;
  beyond_users.args = {"/U:99", "/P:1"};
  cases.push_back({"UserBeyondTheEnd", nullptr, beyond_users, Unreadable(kUsers)});
  // Channel 9 likewise has no record in the sample CHANNELS.CFG, and the reader shows the same
  // window as for a missing file.
  Scenario beyond_channels;
  beyond_channels.args = {"/U:1", "/P:9"};
  cases.push_back({"ChannelBeyondTheEnd", nullptr, beyond_channels, Unopenable(kChannels)});

  Expectation is_directory;
  // The run-time error number is the errno itself, so the expected code and text are both built
  // from EISDIR.
  is_directory.codes = {EISDIR};
  is_directory.window = std::vector<std::string>{};
  is_directory.local_text = "Run-time error " + std::to_string(EISDIR) + ":";
  is_directory.note = "MASTER.1 cannot be created: run-time error with errno EISDIR";
  cases.push_back({"CatalogueIsADirectory",
                   [](const HostDir& host) { fs::create_directory(host.Path() / "MASTER.1"); },
                   Scenario{}, is_directory});

  // The files are untouched here; the scenario withholds the driver, and the door must stop with a
  // plain message and no window.
  Scenario no_driver;
  no_driver.no_fossil = true;
  Expectation no_fossil;
  no_fossil.codes = {1};
  no_fossil.window = std::vector<std::string>{};
  no_fossil.local_text = "Please load a fossil driver!";
  no_fossil.handoff = false;
  no_fossil.note = "the yellow driver message, exit 1";
  cases.push_back({"NoFossilDriver", nullptr, no_driver, no_fossil});
  return cases;
}

class HostFiles : public testing::TestWithParam<HostFileCase> {};

// Each case gets a new host, damaged before the door starts, so no damage carries over to the next
// case.
TEST_P(HostFiles, EndAsDocumented) {
  const HostFileCase& c = GetParam();
  HostDir host = MakeHost();
  if (c.damage) c.damage(host);
  RunCase(host, c.scenario, c.expected);
}

// The generator uses the case's own name in place of an index, so names must be unique across the
// whole list.
INSTANTIATE_TEST_SUITE_P(Sweep, HostFiles, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<HostFileCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace folio::sweep
