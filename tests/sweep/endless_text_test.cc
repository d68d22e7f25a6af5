// Text files that never end, or end only after a very long way: ZIP.TXT or an area's .BIN on
// a character device (/dev/zero), a large sparse .BIN read with a damaged length of
// 7FFFFFFFh, and a ZIP.TXT so long that reading it would take minutes. The door must
// complete (a device's text ends at its bound, a sparse file's holes cost nothing), and
// every long read must give way at once to the host's request to end and to Ctrl-Break.
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sweep.h"

namespace folio::sweep {
namespace {

namespace fs = std::filesystem;
using folio::e2e::HostDir;

constexpr uint64_t kGiB = uint64_t{1} << 30;

// A folder outside the host for files too large to be part of its snapshot; the host
// links to them.
class BigFiles {
 public:
  BigFiles() : dir_(fs::temp_directory_path() / ("folio-endless-" + std::to_string(getpid()))) {
    fs::create_directories(dir_);
  }
  ~BigFiles() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  BigFiles(const BigFiles&) = delete;
  BigFiles& operator=(const BigFiles&) = delete;

  // A sparse file of `size` bytes that starts with `head`.
  fs::path Sparse(const std::string& name, const std::string& head, uint64_t size) const {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << head;
    fs::resize_file(path, size);
    return path;
  }

 private:
  fs::path dir_;
};

void LinkInHost(const HostDir& host, const std::string& relative, const fs::path& target) {
  fs::remove(host.Path() / relative);
  fs::create_symlink(target, host.Path() / relative);
}

// Every entry of area 1 gets a description length of 7FFFFFFFh.
void HugeLengths(const HostDir& host) {
  SetEntryFields(host, "AREAS/AREA0001.DAT", {{kEntryDescriptionLength, INT32_MAX}});
}

Expectation Completes(const std::string& note) {
  Expectation e;
  e.codes = {0};
  e.window = std::vector<std::string>{};
  e.handoff = true;
  e.note = note;
  return e;
}

TEST(EndlessText, ZipTextOnTheZeroDevice) {
  HostDir host = MakeHost();
  LinkInHost(host, "FILES/ZIP.TXT", "/dev/zero");
  RunCase(host, Scenario{}, Completes("a device's text ends at its bound: a complete run, exit 0"));
  // The trailer: the line with a space, then one line of the device's bytes, cut to 255.
  const std::string catalogue = host.ReadFile("MASTER.1");
  const std::string trailer = "\r\n \r\n" + std::string(255, '\0') + "\r\n";
  ASSERT_GE(catalogue.size(), trailer.size());
  EXPECT_EQ(catalogue.substr(catalogue.size() - trailer.size()), trailer);
}

TEST(EndlessText, DescriptionFileOnTheZeroDevice) {
  for (bool huge_lengths : {false, true}) {
    HostDir host = MakeHost();
    LinkInHost(host, "AREAS/AREA0001.BIN", "/dev/zero");
    if (huge_lengths) HugeLengths(host);
    RunCase(host, Scenario{},
            Completes("descriptions from a device end at its bound: a complete run, exit 0"),
            huge_lengths ? "HugeLengths" : "SampleLengths");
  }
}

TEST(EndlessText, SparseDescriptionFileWithHugeLengths) {
  BigFiles big;
  HostDir host = MakeHost(3, 40);
  fs::path bin = big.Sparse("AREA0001.BIN", host.ReadFile("AREAS/AREA0001.BIN"), 2 * kGiB);
  LinkInHost(host, "AREAS/AREA0001.BIN", bin);
  HugeLengths(host);
  RunCase(host, Scenario{},
          Completes("a sparse file's holes are not read byte by byte: a complete run, exit 0"));
}

// A ZIP.TXT of a terabyte (sparse, one endless line) would take minutes to read through:
// the host's request to end, and Ctrl-Break, end the run at once, while the trailer is read.
TEST(EndlessText, ALongTrailerGivesWayToSignals) {
  struct Stop {
    Action action;
    int code;
    const char* name;
  };
  for (const Stop& stop :
       {Stop{Action::kSigterm, 143, "Sigterm"}, Stop{Action::kSighup, 129, "Sighup"},
        Stop{Action::kSigint, 255, "Sigint"}}) {
    BigFiles big;
    HostDir host = MakeHost();
    const fs::path zip_text = big.Sparse("ZIP.TXT", "Trailer\r\n", 1024 * kGiB);
    LinkInHost(host, "FILES/ZIP.TXT", zip_text);
    // Fired once the door reads the file: its first read shows in an inotify watch.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, zip_text.c_str(), IN_ACCESS), 0);
    Scenario s;
    s.trigger.kind = Trigger::Kind::kCondition;
    s.trigger.condition = [watch] {
      alignas(inotify_event) char events[4096];
      return read(watch, events, sizeof events) > 0;
    };
    s.action = stop.action;
    Expectation e;
    e.codes = {stop.code};
    e.handoff = false;
    e.note = "the signal ends the trailer's read at once: exit " + std::to_string(stop.code);
    RunCase(host, s, e, stop.name);
    close(watch);
  }
}

}  // namespace
}  // namespace folio::sweep
