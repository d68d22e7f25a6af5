// A catalogue that does not fit on the disk: the door runs in a host whose main folder is a
// small tmpfs, mounted in a private mount namespace (root only; skipped elsewhere). The
// host's area, data and files folders are bind-mounted into it from a normal folder, so
// only the door's own outputs in the main folder are short of room.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "catalogue_check.h"

namespace folio::catalogue_test {
namespace {

namespace fs = std::filesystem;
using e2e::Key;

constexpr int kCannotMount = 77;
constexpr const char* kConfigFiles[] = {"MAIN.CFG", "CHANNELS.CFG", "SYSPATHS.CFG", "DATABASE.CFG"};

// $1 tmpfs mount point, $2 host, $3 folder for copies of what the door left, $4 the door,
// $5 tmpfs size, $6 bytes to leave free (-1: no filler), the rest: the door's options.
constexpr const char* kScript = R"(
mp=$1 host=$2 out=$3 door=$4 size=$5 leave=$6
shift 6
mount -t tmpfs -o size="$size" tmpfs "$mp" || exit 77
for f in MAIN.CFG CHANNELS.CFG SYSPATHS.CFG DATABASE.CFG; do cp "$host/$f" "$mp/" || exit 77; done
for d in AREAS DATA FILES; do
  mkdir "$mp/$d" && mount --bind "$host/$d" "$mp/$d" || exit 77
done
if [ "$leave" -ge 0 ]; then
  avail=$(( $(stat -f -c %a "$mp") * $(stat -f -c %S "$mp") ))
  head -c $((avail - leave)) /dev/zero > "$mp/FILLER" 2>/dev/null
fi
cd "$mp"
"$door" "$@"
code=$?
for f in "$mp"/*; do [ -f "$f" ] && [ "${f##*/}" != FILLER ] && cp "$f" "$out/"; done
exit $code
)";

struct SmallDisk {
  e2e::HostDir scratch;  // holds the mount point and the copies
  fs::path mount_point() const { return scratch.Path() / "mnt"; }
  fs::path out() const { return scratch.Path() / "out"; }
};

e2e::SessionOptions OnSmallDisk(const e2e::HostDir& host, const SmallDisk& disk,
                                const std::string& size, int64_t leave, e2e::CallerLine caller_line,
                                const std::vector<std::string>& extra_env = {}) {
  fs::create_directories(disk.mount_point());
  fs::create_directories(disk.out());
  e2e::SessionOptions options = e2e::DoorOptions(host, {}, caller_line);
  options.program = "/usr/bin/unshare";
  options.args = {"-m",
                  "sh",
                  "-c",
                  kScript,
                  "sh",
                  disk.mount_point().string(),
                  host.Path().string(),
                  disk.out().string(),
                  e2e::BinPath("folioscope").string(),
                  size,
                  std::to_string(leave),
                  "/U:1",
                  "/P:1"};
  for (std::string& entry : options.env) {
    if (entry.starts_with("DOS_DRIVE_C=")) entry = "DOS_DRIVE_C=" + disk.mount_point().string();
  }
  options.env.insert(options.env.end(), extra_env.begin(), extra_env.end());
  return options;
}

e2e::HostDir SampleHost() {
  return e2e::HostDir::FromSampleHost(
      e2e::SampleHostOptions::With(/*seed=*/5, /*areas=*/6, /*entries=*/800));
}

void ExpectConfigCopiesUnchanged(const e2e::HostDir& host, const SmallDisk& disk) {
  for (const char* name : kConfigFiles) {
    ASSERT_TRUE(fs::exists(disk.out() / name)) << name;
    EXPECT_EQ(ReadAll(disk.out() / name), host.ReadFile(name)) << name;
  }
}

struct FullCase {
  const char* name;
  int64_t leave;  // bytes left free after the host's files: -1 a 64 KiB disk as it comes
  int code;
};

class CatalogueOnFullDisk : public ::testing::TestWithParam<FullCase> {};

// With room for part of a buffer the write comes up short, which is a full disk as on DOS
// (101); with no room at all the system refuses the write (ENOSPC, 28).
TEST_P(CatalogueOnFullDisk, EndsWithTheRunTimeErrorOnTheLocalConsoleOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private tmpfs";
  const FullCase c = GetParam();
  e2e::HostDir host = SampleHost();
  e2e::Snapshot before = host.TakeSnapshot();
  SmallDisk disk;
  e2e::Session run(OnSmallDisk(host, disk, "64k", c.leave, e2e::CallerLine::kHandedListener));
  ::testing::AssertionResult connected = run.ConnectCaller();
  e2e::ExitStatus status = run.WaitForExit();
  if (status.exited && status.code == kCannotMount) GTEST_SKIP() << "cannot mount a tmpfs here";
  ASSERT_TRUE(connected);
  ASSERT_TRUE(status.exited) << status.ToString();
  EXPECT_EQ(status.code, c.code) << run.Dump();

  e2e::Screen local = run.LocalScreen();
  EXPECT_TRUE(local.Contains("Run-time error " + std::to_string(c.code) + ": ")) << local.Dump();
  EXPECT_TRUE(local.Contains("MASTER.1")) << local.Dump();
  const std::string& received = run.caller().Received();
  EXPECT_FALSE(received.empty());  // the caller was connected and saw the run
  EXPECT_EQ(received.find("Run-time error"), std::string::npos);
  EXPECT_EQ(received.find("MASTER.1"), std::string::npos);

  EXPECT_TRUE(e2e::CompareSnapshots(before, host.TakeSnapshot()).Empty());
  ExpectConfigCopiesUnchanged(host, disk);

  // What did reach the disk is the start of the whole catalogue, cut where the room ran out.
  ASSERT_TRUE(fs::exists(disk.out() / "MASTER.1"));
  std::string cut = ReadAll(disk.out() / "MASTER.1");
  EXPECT_EQ(cut.empty(), c.leave == 0);
  ASSERT_EQ(RunToExit(host, 1).code, 0);
  std::string whole = host.ReadFile("MASTER.1");
  EXPECT_LT(cut.size(), whole.size());
  EXPECT_EQ(whole.compare(0, cut.size(), cut), 0) << "the cut catalogue is not a prefix";
}

INSTANTIATE_TEST_SUITE_P(Room, CatalogueOnFullDisk,
                         ::testing::Values(FullCase{"PartOfABuffer", -1, 101},
                                           FullCase{"None", 0, 28}),
                         [](const ::testing::TestParamInfo<FullCase>& info) {
                           return info.param.name;
                         });

int64_t Pages(const fs::path& file) {
  return fs::exists(file) ? (static_cast<int64_t>(fs::file_size(file)) + 4095) / 4096 * 4096 : 0;
}

// Runs Download to its end: the archive, the key after its size is shown, the hand-off.
e2e::ExitStatus Download(e2e::Session& run) {
  EXPECT_TRUE(run.WaitForLocalText("Download"));
  run.door().SendKey(Key::kEnter);
  EXPECT_TRUE(run.WaitForLocalText("NB_FO1.ZIP"));
  run.door().SendKey(Key::kEnter);
  return run.WaitForExit();
}

// Room for the catalogue and the archiver's redirected output, none for the hand-off
// file: found by a run on a twin host with room to spare. The swap goes to EMS.
TEST(FullDisk, HandOffFileWriteEndsWithTheRunTimeError) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private tmpfs";
  const char* path = getenv("PATH");
  const std::vector<std::string> env = {
      "PATH=" + e2e::BinPath("").string() + ":" + (path ? path : "/usr/bin:/bin"),
      "EMS_PAGES=1024"};
  e2e::HostDir twin = SampleHost();
  e2e::SessionOptions twin_options =
      e2e::DoorOptions(twin, {"/U:1", "/P:1"}, e2e::CallerLine::kNone);
  twin_options.env.insert(twin_options.env.end(), env.begin(), env.end());
  e2e::Session twin_run(twin_options);
  ASSERT_EQ(Download(twin_run).code, 0) << twin_run.Dump();
  ASSERT_TRUE(twin.Exists("CLBATCHT.1"));
  int64_t room = Pages(twin.Path() / "MASTER.1") + Pages(twin.Path() / "NULL");

  e2e::HostDir host = SampleHost();
  e2e::Snapshot before = host.TakeSnapshot();
  SmallDisk disk;
  e2e::Session run(OnSmallDisk(host, disk, "8m", room, e2e::CallerLine::kNone, env));
  e2e::ExitStatus status = Download(run);
  if (status.exited && status.code == kCannotMount) GTEST_SKIP() << "cannot mount a tmpfs here";
  ASSERT_TRUE(status.exited) << status.ToString();
  EXPECT_EQ(status.code, 28) << run.Dump();
  EXPECT_TRUE(run.LocalScreen().Contains("Run-time error 28: ")) << run.Dump();
  EXPECT_TRUE(run.LocalScreen().Contains("CLBATCHT.1")) << run.Dump();
  EXPECT_EQ(ReadAll(disk.out() / "MASTER.1"), twin.ReadFile("MASTER.1"));
  e2e::SnapshotDiff diff = e2e::CompareSnapshots(before, host.TakeSnapshot());
  EXPECT_TRUE(diff.KeptAll()) << diff.ToString();
  EXPECT_EQ(diff.added, std::vector<std::string>{"FILES/NB_FO1.ZIP"});
  ExpectConfigCopiesUnchanged(host, disk);
}

}  // namespace
}  // namespace folio::catalogue_test
