// A full disk while the door writes the catalogue, the archive, the hand-off file and the
// swap file: the host folder (or the archive's folder) on a tmpfs of a chosen size, in a
// private mount namespace of this process. Skipped where that cannot be had (not root, no
// namespaces).
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "sweep.h"

namespace folio::sweep {
namespace {

namespace fs = std::filesystem;
using folio::e2e::HostDir;

bool PrivateMounts() {
  static const bool ok = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return ok;
}

/// A tmpfs over `dir` holding what `dir` held, with room for `spare` bytes more (whole
/// pages). Unmounted when it goes, before the host folder is removed.
class Tmpfs {
 public:
  Tmpfs(const fs::path& dir, size_t spare) : dir_(dir) {
    fs::path keep = dir.string() + ".kept";
    fs::copy(dir, keep, fs::copy_options::recursive);
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64m") == 0;
    if (!mounted_) return;
    fs::copy(keep, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::permissions(dir, fs::status(keep).permissions());
    fs::remove_all(keep);
    struct statvfs info {};
    statvfs(dir.c_str(), &info);
    size_t used = (info.f_blocks - info.f_bfree) * info.f_frsize;
    std::string size = "size=" + std::to_string(used + spare);
    resized_ = mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT, size.c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool ok() const { return mounted_ && resized_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
  bool resized_ = false;
};

Expectation RunTimeErrorOnWrite(const std::string& what) {
  Expectation e;
  e.codes = {ENOSPC, 101};  // no byte written, or a short write
  e.window = std::vector<std::string>{};
  e.local_text = "Run-time error ";
  e.note = what + ": run-time error (28 ENOSPC, or 101 for a short write), no window";
  return e;
}

#define REQUIRE_PRIVATE_MOUNTS() \
  if (!PrivateMounts()) GTEST_SKIP() << "needs root and a private mount namespace"

TEST(DiskFull, CatalogueWithNoRoomAtAll) {
  REQUIRE_PRIVATE_MOUNTS();
  HostDir host = MakeHost();
  Tmpfs disk(host.Path(), 0);
  ASSERT_TRUE(disk.ok());
  Expectation e = RunTimeErrorOnWrite("MASTER.1 on a full disk");
  e.handoff = false;
  RunCase(host, Scenario{}, e);
}

TEST(DiskFull, CatalogueWithRoomForPartOfIt) {
  REQUIRE_PRIVATE_MOUNTS();
  HostDir host = MakeHost(3, 60);  // a catalogue of several pages
  Tmpfs disk(host.Path(), 8192);
  ASSERT_TRUE(disk.ok());
  Expectation e = RunTimeErrorOnWrite("MASTER.1 outgrows the disk");
  e.handoff = false;
  RunCase(host, Scenario{}, e);
}

TEST(DiskFull, ArchiveFolderFull) {
  REQUIRE_PRIVATE_MOUNTS();
  HostDir host = MakeHost();
  Tmpfs disk(host.Path() / "FILES", 0);
  ASSERT_TRUE(disk.ok());
  Expectation e;
  e.codes = {252};
  e.window = std::vector<std::string>{};
  e.handoff = false;
  e.local_text = "No hand-off: the archiver ended with exit status";
  e.note = "the archiver fails; the door goes on, but hands nothing off: exit 252";
  RunCase(host, Scenario{}, e);
}

TEST(DiskFull, HandOffFile) {
  REQUIRE_PRIVATE_MOUNTS();
  HostDir host = MakeHost();
  Tmpfs disk(host.Path(), 1 << 20);
  ASSERT_TRUE(disk.ok());
  Scenario s;
  s.trigger = When(Trigger::Kind::kLocalText, "Press a key");  // after the archiver
  s.action = Action::kFillDisk;
  s.keys_after_action = true;
  Expectation e = RunTimeErrorOnWrite("CLBATCHT.1 on a disk filled after the archiver");
  e.handoff = false;  // no empty or partial hand-off for the host to take
  e.note += "; no CLBATCHT.1 left, not even an empty one";
  RunCase(host, s, e);
}

TEST(DiskFull, NoRoomForTheSwapFile) {
  REQUIRE_PRIVATE_MOUNTS();
  HostDir host = MakeHost();
  Tmpfs disk(host.Path(), 1 << 20);
  ASSERT_TRUE(disk.ok());
  Scenario s;
  s.trigger = When(Trigger::Kind::kLocalText, "  Download  ");  // the catalogue is closed
  s.action = Action::kFillDisk;
  s.keys_after_action = true;
  bool message = false;
  s.on_swap_message = [&] {
    message = true;
    fs::remove(host.Path() / "FILLER.TMP");  // room again for what follows
  };
  Expectation e;
  e.codes = {252};
  e.window = std::vector<std::string>{};
  e.handoff = false;
  e.local_text = "No hand-off: the archiver was not run";
  e.note = "no swap space: the local message, nothing run, nothing handed off: exit 252";
  RunCase(host, s, e);
  EXPECT_TRUE(message) << "the no-swap-space message did not show";
}

}  // namespace
}  // namespace folio::sweep
