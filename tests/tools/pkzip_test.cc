// The archiver as the door runs it: DOS paths on a temporary drive C:, results checked
// with an independent unzip.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "tool_runner.h"
#include "version.h"

namespace folio::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Numbered lines with DOS line ends and bytes above ASCII, so a comparison shows any conversion of
// the text. The repetition makes it compress well, and a different `word` or count gives contents
// that cannot be mistaken for another's.
std::string Catalogue(int lines, const std::string& word) {
  std::string text;
  for (int i = 1; i <= lines; ++i) {
    text += std::to_string(i) + "  " + word + " \xDB\xB1\xFA catalogue line\r\n";
  }
  return text;
}

// Each test gets a fresh temporary folder, which is both the tools' working directory and drive
// C:. A bare MASTER.1 and C:\MASTER.1 therefore name the same file.
class PkzipTest : public ::testing::Test {
 protected:
  void SetUp() override { ::mkdir((dir_ / "FILES").c_str(), 0755); }

  // C: is the only drive passed on, which is what makes Q: an unmapped drive in the failure test.
  ToolResult Zip(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {PKZIP_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, dir_.path(), {{"DOS_DRIVE_C", dir_.path()}});
  }

  ToolResult Unzip(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/unzip"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, dir_.path());
  }

  // The host's path of C:\FILES\NB_FO1.ZIP, for unzip and for direct reads.
  std::string archive() const { return dir_ / "FILES/NB_FO1.ZIP"; }

  TempDir dir_;
};

TEST_F(PkzipTest, CreatesADeflatedArchiveHoldingTheFile) {
  std::string text = Catalogue(2000, "alpha");
  WriteFile(dir_ / "MASTER.1", text);
  ToolResult r = Zip({"-a", "C:\\FILES\\NB_FO1.ZIP", "MASTER.1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  Adding: MASTER.1  Deflating ("));
  EXPECT_THAT(r.out, HasSubstr("%), done."));

  // -t checks each member against its stored checksum, -Z1 lists bare names one to a line, and -p
  // writes a member's bytes with nothing added, so the output can be compared whole.
  EXPECT_EQ(Unzip({"-tq", archive()}).status, 0);
  EXPECT_EQ(Unzip({"-Z1", archive()}).out, "MASTER.1\n");
  EXPECT_THAT(Unzip({"-v", archive()}).out, HasSubstr("Defl"));
  EXPECT_EQ(Unzip({"-p", archive(), "MASTER.1"}).out, text);
}

TEST_F(PkzipTest, StoresMembersUnderUpperCaseDosNames) {
  WriteFile(dir_ / "master.1", "lower case on disk\r\n");
  ::mkdir((dir_ / "sub").c_str(), 0755);
  // The name on disk is lower case and the argument below is C:\SUB\Notes.Txt: the lookup must
  // ignore case, and the member must lose its folder.
  WriteFile(dir_ / "sub/notes.txt", "in a directory\r\n");
  // No extension on the archive: it gets .ZIP, as on DOS.
  ToolResult r = Zip({"-a", "C:\\FILES\\NB_FO1", "master.1", "C:\\SUB\\Notes.Txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Unzip({"-Z1", archive()}).out, "MASTER.1\nNOTES.TXT\n");
  EXPECT_EQ(Unzip({"-p", archive(), "NOTES.TXT"}).out, "in a directory\r\n");
}

TEST_F(PkzipTest, ReplacesAMemberOfTheSameName) {
  WriteFile(dir_ / "MASTER.1", Catalogue(50, "first"));
  WriteFile(dir_ / "MASTER.2", Catalogue(30, "other"));
  ASSERT_EQ(Zip({"-a", "C:\\FILES\\NB_FO1.ZIP", "MASTER.1", "MASTER.2"}).status, 0);

  // MASTER.2 is not named in the second run, so it must survive from the old archive, and MASTER.1
  // must keep its place as the first member.
  std::string second = Catalogue(70, "second");
  WriteFile(dir_ / "MASTER.1", second);
  ToolResult r = Zip({"-a", "C:\\FILES\\NB_FO1.ZIP", "MASTER.1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Updating: MASTER.1"));
  EXPECT_EQ(Unzip({"-tq", archive()}).status, 0);
  EXPECT_EQ(Unzip({"-Z1", archive()}).out, "MASTER.1\nMASTER.2\n");
  EXPECT_EQ(Unzip({"-p", archive(), "MASTER.1"}).out, second);
  EXPECT_EQ(Unzip({"-p", archive(), "MASTER.2"}).out, Catalogue(30, "other"));
}

TEST_F(PkzipTest, AFailedUpdateLeavesTheOldArchive) {
  WriteFile(dir_ / "MASTER.1", Catalogue(50, "kept"));
  ASSERT_EQ(Zip({"-a", "C:\\FILES\\NB_FO1.ZIP", "MASTER.1"}).status, 0);
  std::string before = ReadFile(archive());

  // MASTER.1 can be read and comes first, so the failure arrives after a good member; even then
  // nothing of the run may reach the archive.
  ToolResult missing = Zip({"-a", "C:\\FILES\\NB_FO1.ZIP", "MASTER.1", "MASTER.9"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("cannot read MASTER.9"));

  ToolResult unmapped = Zip({"-a", "C:\\FILES\\NB_FO1.ZIP", "Q:\\MASTER.1"});
  EXPECT_EQ(unmapped.status, 2);
  EXPECT_THAT(unmapped.err, HasSubstr("drive not mapped: Q:\\MASTER.1"));

  ToolResult directory = Zip({"-a", "C:\\FILES\\NB_FO1.ZIP", "C:\\FILES"});
  EXPECT_EQ(directory.status, 2);

  // One look after all three failures is enough: a change by any of them would show in the bytes,
  // and a leftover file in the listing.
  EXPECT_EQ(ReadFile(archive()), before);
  EXPECT_EQ(ListDir(dir_ / "FILES"), std::vector<std::string>{"NB_FO1.ZIP"});
}

// Bytes that do not compress: deflating them keeps the archiver busy writing for a while.
std::string Noise(size_t size) {
  // The fixed seed gives the same bytes on each run. Only whole 8-byte words are filled: a size of
  // 20 gets 16 random bytes and 4 zeros.
  std::mt19937_64 random(24);
  std::string bytes(size, '\0');
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t word = random();
    std::memcpy(&bytes[i], &word, 8);
  }
  return bytes;
}

/// Starts the archiver as the door's interpreter does: the ending signals at their defaults.
pid_t StartZip(const std::string& dir, const std::vector<std::string>& args) {
  // Returns while the archiver still runs, so that the caller can signal it; the caller must also
  // reap it with waitpid.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec. If the test was itself started with SIGHUP
  // ignored, the archiver would otherwise never be ended by it.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The signal mask is inherited too, and a blocked signal would stay pending instead of ending
  // the archiver.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags the two sets above are stored but have no effect.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> argv = {PKZIP_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  // Pointers are taken only once argv is complete, since a vector that grows may move its strings.
  // argv must also outlive the spawn call.
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::string drive = "DOS_DRIVE_C=" + dir;
  char* envp[] = {drive.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno; any failure becomes -1 here.
  int error = posix_spawn(&pid, PKZIP_BIN, &actions, &attributes, argp.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? pid : -1;
}

/// Whether `pid` came to hold open a file of `folder` other than `archive`: the new
/// archive, being written. Gives up after a few seconds or when the process ends.
bool WaitUntilWriting(pid_t pid, const std::string& folder, const std::string& archive) {
  namespace fs = std::filesystem;
  // The links under /proc hold resolved paths, so the folder must be resolved before comparing.
  // The slash keeps a sibling such as FILES2 from matching FILES.
  const std::string real_folder = fs::canonical(folder).string() + "/";
  const std::string real_archive = fs::weakly_canonical(archive).string();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fds, ec)) {
      std::error_code link_ec;
      // A descriptor may close between the listing and this read; link_ec lets the scan pass over
      // it.
      const std::string target = fs::read_symlink(entry.path(), link_ec).string();
      // The old archive may be open for reading, which does not count. A file without a name still
      // matches, as its link shows a path in the folder with " (deleted)" after it.
      if (!link_ec && target.starts_with(real_folder) && target != real_archive) return true;
    }
    if (ec) return false;  // ended
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}

// An archiver ended while it writes (the door passing on the host's SIGTERM or SIGHUP,
// Ctrl-C at the terminal, or a SIGKILL) leaves the old archive as it was and nothing
// beside it: no temporary piles up, run after run.
TEST_F(PkzipTest, ASignalWhileWritingLeavesTheOldArchiveAndNoTemporary) {
  WriteFile(dir_ / "MASTER.1", Catalogue(50, "kept"));
  ASSERT_EQ(Zip({"-a", "C:\\FILES\\NB_FO1.ZIP", "MASTER.1"}).status, 0);
  const std::string before = ReadFile(archive());
  // 48 << 20 is 50,331,648 bytes, enough to leave time to catch the archiver in the middle of its
  // work. The archive made above from the small list is the one that must survive.
  WriteFile(dir_ / "MASTER.1", Noise(48 << 20));
  // SIGKILL cannot be caught, so removing a temporary in a signal handler would not pass this
  // round. All rounds share one old archive, so each also depends on the earlier ones having left
  // it intact.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    const char* name = strsignal(signal_number);
    pid_t pid = StartZip(dir_.path(), {"-a", "C:\\FILES\\NB_FO1.ZIP", "MASTER.1"});
    ASSERT_GT(pid, 0);
    // The result is checked only after waitpid, so the child is signalled and reaped even when it
    // was never seen writing.
    const bool writing = WaitUntilWriting(pid, dir_ / "FILES", archive());
    ::kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(writing) << name << ": the archiver was never seen writing";
    // The archiver must die of the signal itself; an exit with a code of its own, even after
    // cleaning up, fails.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << name;
    EXPECT_EQ(ListDir(dir_ / "FILES"), std::vector<std::string>{"NB_FO1.ZIP"}) << name;
    EXPECT_EQ(ReadFile(archive()), before) << name;
  }
}

// Status 3 is for an archive that is there but refused, apart from 2 for a bad input file and 4
// for an archive that cannot be written.
TEST_F(PkzipTest, RefusesToOverwriteWhatIsNotAnArchive) {
  WriteFile(dir_ / "MASTER.1", "list\r\n");
  WriteFile(archive(), "this is not a zip archive, and must survive\r\n");
  ToolResult r = Zip({"-a", "C:\\FILES\\NB_FO1.ZIP", "MASTER.1"});
  EXPECT_EQ(r.status, 3);
  EXPECT_THAT(r.err, HasSubstr("cannot open archive C:\\FILES\\NB_FO1.ZIP"));
  EXPECT_EQ(ReadFile(archive()), "this is not a zip archive, and must survive\r\n");
}

TEST_F(PkzipTest, RefusesALinkInTheArchivesPlace) {
  WriteFile(dir_ / "MASTER.1", Catalogue(10, "alpha"));
  WriteFile(dir_ / "USERFILE.DAT", "the host's records");
  ::symlink((dir_ / "USERFILE.DAT").c_str(), archive().c_str());
  ToolResult r = Zip({"-a", "C:\\FILES\\NB_FO1.ZIP", "MASTER.1"});
  EXPECT_EQ(r.status, 3);
  EXPECT_THAT(r.err, HasSubstr("symbolic link"));
  EXPECT_EQ(ReadFile(dir_ / "USERFILE.DAT"), "the host's records");
  // lstat looks at the link itself; stat would follow it and report the file behind it.
  struct stat st;
  ASSERT_EQ(::lstat(archive().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is left as it was";
}

TEST_F(PkzipTest, ReportsAnArchiveThatCannotBeWritten) {
  WriteFile(dir_ / "MASTER.1", "list\r\n");
  ToolResult r = Zip({"-a", "C:\\NODIR\\NB_FO1.ZIP", "MASTER.1"});
  EXPECT_EQ(r.status, 4);
  EXPECT_THAT(r.err, HasSubstr("cannot write archive C:\\NODIR\\NB_FO1.ZIP"));
}

// The script gets the mount point as $1, the archiver as $2 and this test's folder as $3. Its
// notes go to $3, outside the small file system, so they can be written when that is full and read
// after the namespace is gone. FILLER takes the space left beside the 150000 random bytes, and set
// +e lets the script go on past the archiver's expected failure.
TEST_F(PkzipTest, AFullDiskLeavesTheOldArchive) {
  // A tiny file system of its own, in a private mount namespace; needs root.
  std::string script =
      "set -e\n"
      "mount -t tmpfs -o size=256k tmpfs \"$1\" 2>/dev/null || exit 77\n"
      "cd \"$1\"\n"
      "printf 'old list\\r\\n' > MASTER.1\n"
      "DOS_DRIVE_C=\"$1\" \"$2\" -a C:\\\\OLD.ZIP MASTER.1 > /dev/null\n"
      "cp OLD.ZIP \"$3/before.zip\"\n"
      "head -c 150000 /dev/urandom > MASTER.1\n"
      "head -c 1000000 /dev/zero > FILLER 2>/dev/null || true\n"
      "set +e\n"
      "DOS_DRIVE_C=\"$1\" \"$2\" -a C:\\\\OLD.ZIP MASTER.1 > /dev/null 2> \"$3/err\"\n"
      "echo $? > \"$3/status\"\n"
      "cp OLD.ZIP \"$3/after.zip\"\n"
      "ls > \"$3/names\"\n";
  TempDir mount_point;
  WriteFile(dir_ / "script.sh", script);
  ToolResult r = RunTool({"/usr/bin/unshare", "-m", "/bin/sh", dir_ / "script.sh",
                          mount_point.path(), PKZIP_BIN, dir_.path()},
                         dir_.path());
  // 77 is the script's own code for a failed mount; a failure of unshare itself is known by its
  // name in the error text.
  if (r.status == 77 || r.err.find("unshare") != std::string::npos) {
    GTEST_SKIP() << "no private tmpfs here (needs root): " << r.err;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_ / "status"), "4\n");
  EXPECT_THAT(ReadFile(dir_ / "err"), HasSubstr("cannot write archive C:\\OLD.ZIP"));
  EXPECT_EQ(ReadFile(dir_ / "after.zip"), ReadFile(dir_ / "before.zip"));
  EXPECT_EQ(ReadFile(dir_ / "names"), "FILLER\nMASTER.1\nOLD.ZIP\n");  // no temporary left
}

TEST_F(PkzipTest, RefusesOtherOptions) {
  WriteFile(dir_ / "MASTER.1", "list\r\n");
  // In turn: no arguments, another option, no option, no file to add, and an option too many.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"-d", "A.ZIP", "MASTER.1"},
                                               {"A.ZIP", "MASTER.1"},
                                               {"-a", "A.ZIP"},
                                               {"-a", "-ex", "A.ZIP", "MASTER.1"}}) {
    ToolResult r = Zip(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Usage: pkzip -a ARCHIVE FILE..."));
  }
  EXPECT_FALSE(Exists(dir_ / "A.ZIP"));

  // Help that was asked for goes to standard output with status 0; the same text after a mistake
  // goes to standard error with status 1.
  ToolResult help = Zip({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("Usage: pkzip -a ARCHIVE FILE..."));
  ToolResult version = Zip({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, HasSubstr(FOLIO_VERSION));
}

}  // namespace
}  // namespace folio::testing
