// The door's run from its command line to its first screen or its end, as the host starts
// it: every error exit of the start-up with its exit code and window, the files it names
// after the channel, and the host's files left as they were.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "door/fatal_window_check.h"
#include "harness.h"

namespace folio::e2e {
namespace {

namespace fs = std::filesystem;

const char kFix[] = "Fix the Problem and run again";
const char kMainDir[] = "Please Run from Main VBBS Directory";
constexpr std::chrono::seconds kLimit{30};

using test_support::Visible;

// The fatal-error window's three lines, centred on rows 7 to 9 (colour codes count in the
// centring), and its exit code on row 13.
::testing::AssertionResult ShowsWindow(const Screen& screen, const std::vector<std::string>& lines,
                                       int code) {
  const std::string_view three[] = {lines[0], lines[1], lines[2]};
  const auto mismatch =
      test_support::FatalWindowMismatch([&](int row) { return screen.RowText(row); }, three, code);
  if (!mismatch) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "row " << mismatch->row << " shows \"" << Cp437ToUtf8(mismatch->actual)
         << "\", expected \"" << Cp437ToUtf8(mismatch->expected) << "\"\n"
         << screen.Dump();
}

SampleHostOptions SmallHost() {
  SampleHostOptions options;
  options.areas = 2;
  options.entries = 3;
  return options;
}

// One run of the door in a small sample host; the host's snapshot is taken just before the
// run, after the test has changed the host.
class RunSequenceTest : public ::testing::Test {
 protected:
  RunSequenceTest() : host_(HostDir::FromSampleHost(SmallHost())) {}

  // Options for a local-only run; `fossil` lists the FOSSIL_COM<n> settings of the run.
  SessionOptions Options(std::vector<std::string> args,
                         const std::vector<std::string>& fossil = {"FOSSIL_COM1=idle"},
                         CallerLine caller_line = CallerLine::kNone) {
    SessionOptions options = DoorOptions(host_, std::move(args), caller_line);
    std::erase_if(options.env,
                  [](const std::string& entry) { return entry.starts_with("FOSSIL_COM"); });
    options.env.insert(options.env.end(), fossil.begin(), fossil.end());
    return options;
  }

  // Runs the door to its end without touching a key; the local screen it leaves.
  Screen RunToEnd(const SessionOptions& options, ExitStatus& status) {
    before_ = host_.TakeSnapshot();
    Session run(options);
    status = run.WaitForExit();
    return run.LocalScreen();
  }

  // Runs the door to its end without touching a key: it must end with `code` and the fatal
  // window of `lines`, and leave the host's files as they were.
  ::testing::AssertionResult EndsWithWindow(const SessionOptions& options,
                                            const std::vector<std::string>& lines, int code) {
    ExitStatus status;
    const Screen screen = RunToEnd(options, status);
    if (status.code != code) {
      return ::testing::AssertionFailure()
             << status.ToString() << ", expected exit code " << code << "\n"
             << screen.Dump();
    }
    ::testing::AssertionResult shown = ShowsWindow(screen, lines, code);
    return shown ? KeptHost() : shown;
  }

  // Runs the door up to the completion screen, chooses Exit, and returns the local screen
  // as it was while the lightbar waited.
  // Waits until the local row 25 carries all five of the status line's separators: the
  // frame that holds the line can arrive in pieces, and the first separator alone leaves
  // the columns after it unread.
  static ::testing::AssertionResult StatusLineDrawn(Session& run) {
    return run.WaitUntil([&run] {
      const std::string row = run.LocalScreen().RowText(25);
      int separators = 0;
      for (size_t at = row.find("\xDE\xDB\xDD"); at != std::string::npos;
           at = row.find("\xDE\xDB\xDD", at + 3)) {
        ++separators;
      }
      return separators == 5;
    });
  }

  Screen RunToCompletion(const SessionOptions& options, ExitStatus& status) {
    before_ = host_.TakeSnapshot();
    Session run(options);
    EXPECT_TRUE(run.WaitForLocalText("    Exit    "));
    // The lightbar can show before the rest of the frame it came in has been read.
    EXPECT_TRUE(StatusLineDrawn(run));
    Screen screen = run.LocalScreen();
    run.door().SendKey(Key::kDown);
    run.door().SendKey(Key::kEnter);
    status = run.WaitForExit();
    return screen;
  }

  ::testing::AssertionResult KeptHost() const {
    SnapshotDiff diff = CompareSnapshots(before_, host_.TakeSnapshot());
    if (diff.KeptAll()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diff.ToString();
  }
  // Files the run added to the host folder.
  std::vector<std::string> Added() const {
    return CompareSnapshots(before_, host_.TakeSnapshot()).added;
  }

  void Remove(const std::string& relative) { fs::remove_all(host_.Path() / relative); }

  HostDir host_;
  Snapshot before_;
};

using Files = std::vector<std::string>;

TEST_F(RunSequenceTest, DatabaseMissingAfterTheCatalogueIsCreated) {
  Remove("DATABASE.CFG");
  ExitStatus status;
  Screen screen = RunToEnd(Options({"/U:1", "/P:1"}), status);
  EXPECT_EQ(status.code, 5) << status.ToString();
  EXPECT_TRUE(ShowsWindow(screen, {"Cannot Find DATABASE.CFG", kMainDir, kFix}, 5));
  EXPECT_EQ(Added(), Files{"MASTER.1"});
  EXPECT_EQ(host_.ReadFile("MASTER.1"), "");
  EXPECT_TRUE(KeptHost());
}

TEST_F(RunSequenceTest, MainConfigMissing) {
  Remove("MAIN.CFG");
  EXPECT_TRUE(
      EndsWithWindow(Options({"/U:1", "/P:1"}), {"Cannot Find MAIN.CFG", kMainDir, kFix}, 5));
}

TEST_F(RunSequenceTest, ShortMainConfigIsARunTimeErrorBeforeTheChannelIsRead) {
  host_.WriteFile("MAIN.CFG", host_.ReadFile("MAIN.CFG").substr(0, 355));
  Remove("CHANNELS.CFG");  // reading it would end the run with its own window
  ExitStatus status;
  Screen screen = RunToEnd(Options({"/U:1", "/P:1"}), status);
  EXPECT_EQ(status.code, 100) << status.ToString();
  std::optional<Position> at = screen.Find("Run-time error 100");
  ASSERT_TRUE(at.has_value()) << screen.Dump();
  EXPECT_NE(screen.RowText(at->y).find("MAIN.CFG"), std::string::npos);
  EXPECT_FALSE(screen.Contains("CHANNELS.CFG")) << screen.Dump();
  EXPECT_FALSE(screen.Contains("Fatal Error")) << screen.Dump();
  EXPECT_EQ(Added(), Files{"MASTER.1"});
  EXPECT_TRUE(KeptHost());
}

TEST_F(RunSequenceTest, ChannelsMissingOrChannelBeyondTheLastRecord) {
  const std::vector<std::string> lines = {
      "PROC: Read_Channels \xFE Error (Dealing with |YCHANNELS.CFG|w)",
      "Possible Read Error, OR CHANNELS.CFG Not in This Dir",
      "Attempt to Fix Problem and run again"};
  {
    SCOPED_TRACE("channel 5 of four");
    EXPECT_TRUE(EndsWithWindow(Options({"/U:1", "/P:5"}, {"FOSSIL_COM5=idle"}), lines, 1));
  }
  {
    SCOPED_TRACE("missing");
    Remove("CHANNELS.CFG");
    EXPECT_TRUE(EndsWithWindow(Options({"/U:1", "/P:1"}), lines, 1));
  }
}

TEST_F(RunSequenceTest, SysPathsMissingOrShort) {
  const std::vector<std::string> lines = {
      "PROC: Read_Path \xFE Error (Dealing with |YSYSPATHS.CFG|w)",
      "Possible Read Error, OR SYSPATHS.CFG Not in This Dir",
      "Attempt to Fix Problem and run again"};
  const std::string whole = host_.ReadFile("SYSPATHS.CFG");
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "missing" : "short");
    if (missing) {
      Remove("SYSPATHS.CFG");
    } else {
      host_.WriteFile("SYSPATHS.CFG", whole.substr(0, 359));
    }
    EXPECT_TRUE(EndsWithWindow(Options({"/U:1", "/P:1"}), lines, 1));
  }
}

TEST_F(RunSequenceTest, UserFileMissing) {
  Remove("DATA/USERFILE.DAT");
  EXPECT_TRUE(EndsWithWindow(Options({"/U:1", "/P:1"}),
                             {"Cannot Find USERFILE.DAT", "Should be in \\DATA PatH!", kFix}, 5));
}

TEST_F(RunSequenceTest, UserPastTheEndOfTheUserFile) {
  // The host has five users.
  EXPECT_TRUE(EndsWithWindow(Options({"/U:6", "/P:1"}),
                             {"Error in Reading UserFile", "Contact Brassmoth", ""}, 5));
}

TEST_F(RunSequenceTest, NoFossilDriver) {
  ExitStatus status;
  Screen screen = RunToEnd(Options({"/U:1", "/P:1"}, {}), status);
  EXPECT_EQ(status.code, 1) << status.ToString();
  EXPECT_TRUE(screen.Contains("Please load a fossil driver!")) << screen.Dump();
  EXPECT_FALSE(screen.Contains("Fatal Error")) << screen.Dump();
  EXPECT_TRUE(KeptHost());
}

TEST_F(RunSequenceTest, CatalogueCannotBeCreated) {
  fs::create_directory(host_.Path() / "MASTER.1");
  ExitStatus status;
  Screen screen = RunToEnd(Options({"/U:1", "/P:1"}), status);
  EXPECT_EQ(status.code, EISDIR) << status.ToString();
  std::optional<Position> at = screen.Find("Run-time error " + std::to_string(EISDIR));
  ASSERT_TRUE(at.has_value()) << screen.Dump();
  EXPECT_NE(screen.RowText(at->y).find("MASTER.1"), std::string::npos);
  EXPECT_FALSE(screen.Contains("Fatal Error")) << screen.Dump();
  EXPECT_TRUE(KeptHost());
}

// A host file that cannot be opened for reading and writing counts as missing.
struct UnopenableCase {
  const char* file;
  bool directory;  // a directory in its place; otherwise the file made read-only
  int code;
  const char* line1;
};

void PrintTo(const UnopenableCase& c, std::ostream* out) {
  *out << c.file << (c.directory ? " as a directory" : " read-only");
}

class UnopenableHostFileTest : public RunSequenceTest,
                               public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(UnopenableHostFileTest, CountsAsMissing) {
  const UnopenableCase& c = GetParam();
  const fs::path path = host_.Path() / c.file;
  if (c.directory) {
    fs::remove(path);
    fs::create_directory(path);
  } else {
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  ExitStatus status;
  Screen screen = RunToEnd(Options({"/U:1", "/P:1"}), status);
  EXPECT_EQ(status.code, c.code) << status.ToString();
  EXPECT_TRUE(screen.Find(Visible(c.line1)).has_value()) << screen.Dump();
  EXPECT_TRUE(screen.Contains("Error/Exit Code \xFE " + std::to_string(c.code))) << screen.Dump();
  EXPECT_TRUE(KeptHost());
}

std::string UnopenableName(const ::testing::TestParamInfo<UnopenableCase>& info) {
  std::string name = info.param.file;
  std::erase_if(name, [](char ch) { return ch == '.' || ch == '/'; });
  return name + (info.param.directory ? "Directory" : "ReadOnly");
}

const UnopenableCase kUnopenable[] = {
    {"DATABASE.CFG", false, 5, "Cannot Find DATABASE.CFG"},
    {"DATABASE.CFG", true, 5, "Cannot Find DATABASE.CFG"},
    {"MAIN.CFG", false, 5, "Cannot Find MAIN.CFG"},
    {"MAIN.CFG", true, 5, "Cannot Find MAIN.CFG"},
    {"CHANNELS.CFG", false, 1, "PROC: Read_Channels \xFE Error (Dealing with |YCHANNELS.CFG|w)"},
    {"CHANNELS.CFG", true, 1, "PROC: Read_Channels \xFE Error (Dealing with |YCHANNELS.CFG|w)"},
    {"SYSPATHS.CFG", false, 1, "PROC: Read_Path \xFE Error (Dealing with |YSYSPATHS.CFG|w)"},
    {"SYSPATHS.CFG", true, 1, "PROC: Read_Path \xFE Error (Dealing with |YSYSPATHS.CFG|w)"},
    {"DATA/USERFILE.DAT", false, 5, "Cannot Find USERFILE.DAT"},
    {"DATA/USERFILE.DAT", true, 5, "Cannot Find USERFILE.DAT"},
};
INSTANTIATE_TEST_SUITE_P(HostFiles, UnopenableHostFileTest, ::testing::ValuesIn(kUnopenable),
                         UnopenableName);

TEST_F(RunSequenceTest, FifthUserOnTheSecondChannel) {
  // Only the second channel's port has a driver: reading the first channel's record
  // would end the run without one.
  ExitStatus status;
  Screen screen = RunToCompletion(Options({"/U:5", "/P:2"}, {"FOSSIL_COM2=idle"}), status);
  EXPECT_EQ(status.code, 0) << status.ToString();
  const std::string status_line = screen.RowText(25);
  EXPECT_EQ(status_line.substr(0, 8), "Co-Sysop") << screen.Dump();
  EXPECT_EQ(status_line.substr(59, 3), "100") << screen.Dump();
  EXPECT_EQ(screen.CellAt(1, 25).Attr(), 0x70);
  EXPECT_EQ(Added(), Files{"MASTER.2"});
  EXPECT_FALSE(host_.ReadFile("MASTER.2").empty());
  EXPECT_TRUE(KeptHost());
}

TEST_F(RunSequenceTest, WithoutAChannelTheListIsNumberedZero) {
  ExitStatus status;
  Screen screen = RunToCompletion(Options({"/U:2"}), status);
  EXPECT_EQ(status.code, 0) << status.ToString();
  EXPECT_EQ(screen.RowText(25).substr(0, 14), "Regular Caller") << screen.Dump();
  EXPECT_EQ(Added(), Files{"MASTER.0"});
  EXPECT_FALSE(host_.ReadFile("MASTER.0").empty());
  EXPECT_TRUE(KeptHost());
}

TEST_F(RunSequenceTest, StatusLineStaysOffTheCallersScreen) {
  before_ = host_.TakeSnapshot();
  Session run(Options({"/U:1", "/P:1"}, {}, CallerLine::kHandedListener));
  ASSERT_TRUE(run.ConnectCaller());
  ASSERT_TRUE(run.WaitForCallerText("    Exit    "));
  ASSERT_TRUE(run.WaitForLocalText("    Exit    "));
  ASSERT_TRUE(StatusLineDrawn(run));
  EXPECT_EQ(run.LocalScreen().RowText(25).substr(0, 5), "Sysop") << run.Dump();
  EXPECT_EQ(run.CallerScreen().RowText(25), std::string(80, ' ')) << run.Dump();
  run.caller().SendKey(Key::kDown);
  run.caller().SendKey(Key::kEnter);
  EXPECT_EQ(run.WaitForExit().code, 0);
  EXPECT_EQ(Added(), Files{"MASTER.1"});
  EXPECT_TRUE(KeptHost());
}

// The only options a Linux user may type besides the door's own: plain text on standard
// output, exit 0, nothing drawn and no file touched.
TEST_F(RunSequenceTest, HelpAndVersionOptionsPrintAndTouchNothing) {
  before_ = host_.TakeSnapshot();
  CommandResult help =
      RunCommand({BinPath("folioscope").string(), "--help"}, kLimit, {}, host_.Path().string());
  EXPECT_EQ(help.status.code, 0) << help.status.ToString();
  EXPECT_EQ(help.out.rfind("Usage: folioscope /U:<user> /P:<channel>", 0), 0u) << help.out;
  for (const char* word :
       {"DOS_DRIVE_", "FOSSIL_COM", "EMS_PAGES", "COMSPEC", "CONSOLE_SOCKET", "MASTER.<n>"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  CommandResult version =
      RunCommand({BinPath("folioscope").string(), "--version"}, kLimit, {}, host_.Path().string());
  EXPECT_EQ(version.status.code, 0);
  EXPECT_EQ(version.out.rfind("folioscope ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.find('\x1B'), std::string::npos) << "no screen drawn";
  EXPECT_TRUE(CompareSnapshots(before_, host_.TakeSnapshot()).Empty());
}

TEST_F(RunSequenceTest, HelpScreenWithoutParametersOrWithQuestionMark) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"/?"}}) {
    SCOPED_TRACE(args.empty() ? "no parameters" : "/?");
    ExitStatus status;
    Screen screen = RunToEnd(Options(args, {}), status);  // no driver needed either
    EXPECT_EQ(status.code, 0) << status.ToString();
    EXPECT_EQ(screen.RowText(2).substr(29, 24), "\xFA\xFA Folioscope Creator \xFA\xFA")
        << screen.Dump();
    EXPECT_TRUE(screen.Contains("No Parameters given \xFE Help Screen")) << screen.Dump();
    EXPECT_TRUE(screen.Contains("/U \xFE User Number \xFE Example /U:23 [User # 23]"));
    EXPECT_TRUE(screen.Contains("/P \xFE Port Number \xFE Example /P:1"));
    EXPECT_TRUE(CompareSnapshots(before_, host_.TakeSnapshot()).Empty()) << "no file created";
  }
}

TEST_F(RunSequenceTest, BadOptionsEndBeforeAnyFileIsCreated) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> lines;
  } cases[] = {
      {{"/U:1", "/x"}, 1, {" Invalid Parameter \xFE /x", "", ""}},
      {{"/U:1", "/p"},
       5,
       {"Error in Parameter /P - Please Select", "A Channel Number that you use.. Example /P:1",
        "Parameter Given was \xFA /P"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ExitStatus status;
    Screen screen = RunToEnd(Options(c.args), status);
    EXPECT_EQ(status.code, c.code) << status.ToString();
    EXPECT_TRUE(ShowsWindow(screen, c.lines, c.code));
    EXPECT_TRUE(CompareSnapshots(before_, host_.TakeSnapshot()).Empty()) << "no file created";
  }
}

}  // namespace
}  // namespace folio::e2e
