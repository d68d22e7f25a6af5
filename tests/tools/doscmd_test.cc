// The command interpreter as the door uses it: the built doscmd, a tiny program that
// prints its arguments, and DOS paths mapped onto a temporary drive C:.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tool_runner.h"
#include "version.h"

namespace folio::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

class DoscmdTest : public ::testing::Test {
 protected:
  // RefusedLinesRunNothing compares the directory with exactly these two names, so anything added
  // here must be added there as well.
  void SetUp() override {
    // Lower case on disk, upper case on the command line: found regardless of case.
    std::filesystem::copy_file(PRINT_ARGS_BIN, dir_ / "printargs");
    ::mkdir((dir_ / "sub").c_str(), 0755);
  }

  ToolResult Run(const std::vector<std::string>& args,
                 std::map<std::string, std::optional<std::string>> env = {}) {
    std::vector<std::string> argv = {DOSCMD_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    // emplace does not replace an existing key, so a test that passes its own DOS_DRIVE_C keeps
    // it.
    env.emplace("DOS_DRIVE_C", dir_.path());
    return RunTool(argv, dir_.path(), env);
  }

  TempDir dir_;
};

TEST_F(DoscmdTest, RunsTheProgramWithItsArguments) {
  // As the door hands it over: the whole tail as one argument, and split up.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/C PRINTARGS -a D:\\X\\NB_FO1.ZIP MASTER.1"},
        std::vector<std::string>{"/C", "PRINTARGS", "-a", "D:\\X\\NB_FO1.ZIP", "MASTER.1"}}) {
    // Both forms must give the same three arguments, with the backslashes of the DOS path
    // untouched.
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[-a]\n[D:\\X\\NB_FO1.ZIP]\n[MASTER.1]\n");
  }
}

TEST_F(DoscmdTest, HostileCharactersArePlainArguments) {
  ::mkdir((dir_ / "x").c_str(), 0755);
  // The directory x is the bait: a shell given this line would remove it and create the pwned
  // files. As plain words the line yields twelve arguments, split at blanks only, so "a b" in
  // quotes becomes two words with the quotes kept.
  ToolResult r = Run({"/C PRINTARGS ; rm -rf x $(touch pwned) `touch pwned2` \"a b\" 'c' \\"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[;]\n[rm]\n[-rf]\n[x]\n[$(touch]\n[pwned)]\n[`touch]\n[pwned2`]\n[\"a]\n[b\"]\n"
            "['c']\n[\\]\n");
  EXPECT_TRUE(Exists(dir_ / "x"));
  EXPECT_FALSE(Exists(dir_ / "pwned"));
  EXPECT_FALSE(Exists(dir_ / "pwned2"));
}

TEST_F(DoscmdTest, RefusedLinesRunNothing) {
  // The last line is refused for its missing /C, the others for a pipe, an ampersand or a batch
  // file.
  for (const char* tail : {"/C PRINTARGS a | PRINTARGS b > piped", "/C PRINTARGS a && touch amp",
                           "/C PRINTARGS a & touch amp", "/C RUN.BAT", "PRINTARGS a"}) {
    SCOPED_TRACE(tail);
    ToolResult r = Run({tail});
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, HasSubstr("doscmd: "));
  }
  // An unchanged directory shows that neither half of a refused line ran: piped and amp would
  // appear here otherwise.
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"printargs", "sub"}));
}

TEST_F(DoscmdTest, RedirectsOutputAndInput) {
  // The order of these runs matters. The first creates the file, the second adds to it, and the
  // third, with a single sign, must drop both earlier lines.
  EXPECT_EQ(Run({"/C PRINTARGS one > out.txt"}).status, 0);
  EXPECT_EQ(Run({"/C PRINTARGS two >> out.txt"}).status, 0);
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), "[one]\n[two]\n");
  EXPECT_EQ(Run({"/C PRINTARGS three >out.txt"}).status, 0);
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), "[three]\n");

  WriteFile(dir_ / "in.txt", "from the file\n");
  // The --cat option copies standard input before the arguments are printed, so the file's text
  // comes first in the output.
  ToolResult r = Run({"/C PRINTARGS --cat < in.txt"});
  EXPECT_EQ(r.out, "from the file\n[--cat]\n");

  // A DOS path for the target, mapped through drive C: and matched without case.
  EXPECT_EQ(Run({"/C PRINTARGS dos > C:\\SUB\\LOG.TXT"}).status, 0);
  // The existing directory is found as sub, while the new file keeps the upper case in which it
  // was typed.
  EXPECT_EQ(ReadFile(dir_ / "sub/LOG.TXT"), "[dos]\n");
}

TEST_F(DoscmdTest, NulIsTheNullDeviceButNullIsAFile) {
  for (const char* tail : {"/C PRINTARGS gone > NUL", "/C PRINTARGS gone > nul"}) {
    ToolResult r = Run({tail});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, IsEmpty());
  }
  // Output sent to the device must not leave a file of that name behind, in either spelling.
  EXPECT_FALSE(Exists(dir_ / "NUL"));
  EXPECT_FALSE(Exists(dir_ / "nul"));

  // One more letter makes it an ordinary name: the output has to land in a file instead of being
  // discarded.
  ToolResult r = Run({"/C PRINTARGS kept > NULL"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_EQ(ReadFile(dir_ / "NULL"), "[kept]\n");
}

// NULL is a symbolic link to USERFILE.DAT and OUT.TXT is a second hard link to it, so writing to
// either would change the host's file. The refusal has to come before any truncation: an error
// reported after the file was emptied would still fail the content check.
TEST_F(DoscmdTest, OutputIsNeverWrittenThroughALinkNorIntoAFileOfOtherNames) {
  WriteFile(dir_ / "USERFILE.DAT", "the host's records");
  ::symlink((dir_ / "USERFILE.DAT").c_str(), (dir_ / "NULL").c_str());
  ::link((dir_ / "USERFILE.DAT").c_str(), (dir_ / "OUT.TXT").c_str());
  for (const char* line :
       {"/C PRINTARGS x > NULL", "/C PRINTARGS x >> NULL", "/C PRINTARGS x > OUT.TXT"}) {
    SCOPED_TRACE(line);
    ToolResult r = Run({line});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("doscmd: cannot open"));
    EXPECT_EQ(ReadFile(dir_ / "USERFILE.DAT"), "the host's records");
  }
}

TEST_F(DoscmdTest, ReportsFailuresWithTheirOwnStatus) {
  // The statuses tell the causes apart: 127 for a program that is not found, 1 for a redirection
  // that cannot be set up, and otherwise the status of the program itself, as with the 7 below.
  ToolResult missing = Run({"/C NOSUCHPROG a"});
  EXPECT_EQ(missing.status, 127);
  EXPECT_THAT(missing.err, HasSubstr("program not found: NOSUCHPROG"));

  ToolResult unmapped = Run({"/C PRINTARGS a > Q:\\OUT.TXT"}, {{"DOS_DRIVE_Q", std::nullopt}});
  EXPECT_EQ(unmapped.status, 1);
  EXPECT_THAT(unmapped.err, HasSubstr("Q:\\OUT.TXT"));
  // Nothing printed means the program did not run with its output left on the caller's stream.
  EXPECT_THAT(unmapped.out, IsEmpty());

  ToolResult no_dir = Run({"/C PRINTARGS a > C:\\NODIR\\OUT.TXT"});
  EXPECT_EQ(no_dir.status, 1);
  // The message repeats the DOS path as typed, not the mapped path on disk.
  EXPECT_THAT(no_dir.err, HasSubstr("cannot open C:\\NODIR\\OUT.TXT"));

  EXPECT_EQ(Run({"/C PRINTARGS --exit=7"}).status, 7);
}

TEST_F(DoscmdTest, SearchesPathAndItsOwnDirectory) {
  TempDir elsewhere;
  std::filesystem::copy_file(PRINT_ARGS_BIN, elsewhere / "Lister");
  // The first PATH entry does not exist and must be passed over. The program stands in the second
  // as Lister, so the search there has to ignore case too.
  ToolResult r = Run({"/C LISTER x"}, {{"PATH", "/nonexistent:" + elsewhere.path()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[x]\n");

  // The archiver stands beside the interpreter, as in the build.
  ToolResult pkzip = Run({"/C PKZIP -h"}, {{"PATH", "/nonexistent"}});
  EXPECT_EQ(pkzip.status, 0) << pkzip.err;
  EXPECT_THAT(pkzip.out, HasSubstr("Usage: pkzip -a ARCHIVE FILE..."));
}

TEST(DoscmdOptionsTest, HelpAndVersion) {
  TempDir dir;
  ToolResult help = RunTool({DOSCMD_BIN, "--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("Usage: doscmd /C"));
  ToolResult version = RunTool({DOSCMD_BIN, "--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, HasSubstr(FOLIO_VERSION));
}

}  // namespace
}  // namespace folio::testing
