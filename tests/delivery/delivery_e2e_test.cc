// The completion screen and the download hand-off, run as the host runs the door: the
// lightbar, the archiver through the command interpreter with the door swapped out, the
// archive in path 1's folder and the hand-off file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

namespace folio::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kArchive[] = "FILES/NB_FO1.ZIP";  // path 1 of the sample host is C:\FILES
constexpr char kHandOff[] = "C:\\FILES\\NB_FO1.ZIP\r\n";

// Puts a comma before a digit when the number of digits still to come, itself included, is a
// multiple of three. For 1234567 that is at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567;
// the i > 0 test keeps 123 from becoming ,123.
std::string GroupedSize(uintmax_t size) {
  std::string digits = std::to_string(size);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// Checks two things at once: the files that were there before are expected to be kept, and the new
// names are returned for the test to compare. The expectation is not fatal, so the names come back
// even when it fails. A set makes the comparison independent of the order of the diff.
std::set<std::string> Added(const Snapshot& before, const Snapshot& after) {
  SnapshotDiff diff = CompareSnapshots(before, after);
  EXPECT_TRUE(diff.KeptAll()) << diff.ToString();
  return {diff.added.begin(), diff.added.end()};
}

class DeliveryTest : public testing::Test {
 protected:
  DeliveryTest() : host_(HostDir::FromSampleHost(Options())), before_(host_.TakeSnapshot()) {}

  // Static because the constructor calls it while host_ is still being built.
  static SampleHostOptions Options() {
    return SampleHostOptions::With(/*seed=*/11, /*areas=*/3, /*entries=*/12);
  }

  /// The door's options with COMSPEC naming a probe that notes whether the swap file
  /// exists while the child runs, then hands over to the real interpreter.
  SessionOptions ProbedOptions(CallerLine caller_line) {
    SessionOptions options = DoorOptions(host_, {"/U:1", "/P:1"}, caller_line);
    fs::path probe = scratch_.Path() / "probe.sh";
    std::ofstream(probe) << "#!/bin/sh\n"
                         << "if [ -e 'SWAP.$$$' ]; then echo disk; else echo none; fi > '"
                         << (scratch_.Path() / "swap-seen").string() << "'\n"
                         << "exec '" << BinPath("doscmd").string() << "' \"$@\"\n";
    fs::permissions(probe, fs::perms::owner_all);
    SetEnv(options, "COMSPEC", probe.string());
    return options;
  }
  static void SetEnv(SessionOptions& options, const std::string& name, const std::string& value) {
    std::erase_if(options.env, [&](const std::string& e) { return e.starts_with(name + "="); });
    options.env.push_back(name + "=" + value);
  }
  std::string SwapSeen() {
    return scratch_.Exists("swap-seen") ? scratch_.ReadFile("swap-seen") : "";
  }

  /// Enter on the preselected Download, then waits for the archive's name and size.
  ::testing::AssertionResult ChooseDownload(Session& run) {
    // Enter is sent only once the menu is on screen, and a menu that never shows is returned as
    // the failure.
    if (auto shown = run.WaitForLocalText("  Download  "); !shown) return shown;
    run.door().SendKey(Key::kEnter);
    return run.WaitForLocalText("Press a key");
  }

  std::vector<std::string> Unzip(const std::vector<std::string>& args, CommandResult* result) {
    std::vector<std::string> argv = {"unzip"};
    argv.insert(argv.end(), args.begin(), args.end());
    *result = RunCommand(argv, kWaitLimit);
    return argv;
  }

  // Keep host_ above before_: members are initialised in the order of their declaration, and
  // before_ is a snapshot of host_ before any door has run in it.
  HostDir host_;
  Snapshot before_;
  HostDir scratch_;  // outside the host: the probe and its note
};

TEST_F(DeliveryTest, DownloadPacksTheListIntoPathOnesFolderAndLeavesTheHandOff) {
  Session run(ProbedOptions(CallerLine::kNone));
  ASSERT_TRUE(ChooseDownload(run));
  Screen screen = run.LocalScreen();
  ASSERT_TRUE(host_.Exists(kArchive)) << run.Dump();
  std::string size = GroupedSize(fs::file_size(host_.Path() / kArchive));
  EXPECT_TRUE(screen.Contains("Please Wait - Compressing Folioscope ... Finished Compressing"))
      << run.Dump();
  EXPECT_TRUE(screen.Contains(" FileName \xFE NB_FO1.ZIP")) << run.Dump();
  EXPECT_TRUE(screen.Contains(" FileSize \xFE " + size + " ")) << size << "\n" << run.Dump();
  EXPECT_TRUE(screen.Contains("This has been a Nimbrook Release - Press a key")) << run.Dump();
  EXPECT_FALSE(host_.Exists("CLBATCHT.1"));

  run.door().SendKey(Key::kEnter);
  ExitStatus status = run.WaitForExit();
  ASSERT_TRUE(status.exited) << status.ToString();
  EXPECT_EQ(status.code, 0);

  CommandResult tested;
  Unzip({"-t", (host_.Path() / kArchive).string()}, &tested);
  EXPECT_EQ(tested.status.code, 0) << tested.out << tested.err;
  CommandResult member;
  Unzip({"-p", (host_.Path() / kArchive).string(), "MASTER.1"}, &member);
  EXPECT_EQ(member.status.code, 0) << member.err;
  EXPECT_EQ(member.out, host_.ReadFile("MASTER.1"));
  EXPECT_GT(member.out.size(), 1000u);

  EXPECT_EQ(host_.ReadFile("CLBATCHT.1"), kHandOff);
  EXPECT_NE(host_.ReadFile("NULL").find("MASTER.1"), std::string::npos) << host_.ReadFile("NULL");
  EXPECT_EQ(SwapSeen(), "disk\n");  // the image was on disk while the archiver ran
  EXPECT_FALSE(host_.Exists("SWAP.$$$"));
  EXPECT_EQ(Added(before_, host_.TakeSnapshot()),
            (std::set<std::string>{"MASTER.1", "NULL", "CLBATCHT.1", kArchive}));
}

TEST_F(DeliveryTest, WithEmsTheImageGoesThereAndNoSwapFileIsMade) {
  SessionOptions options = ProbedOptions(CallerLine::kNone);
  SetEnv(options, "EMS_PAGES", "64");
  Session run(options);
  ASSERT_TRUE(ChooseDownload(run));
  run.door().SendKey(Key::kEnter);
  EXPECT_EQ(run.WaitForExit().code, 0);
  EXPECT_EQ(SwapSeen(), "none\n");
  EXPECT_EQ(host_.ReadFile("CLBATCHT.1"), kHandOff);
  CommandResult tested;
  Unzip({"-t", (host_.Path() / kArchive).string()}, &tested);
  EXPECT_EQ(tested.status.code, 0) << tested.out << tested.err;
  EXPECT_EQ(Added(before_, host_.TakeSnapshot()),
            (std::set<std::string>{"MASTER.1", "NULL", "CLBATCHT.1", kArchive}));
}

TEST_F(DeliveryTest, WithoutComspecNothingRunsAndNothingIsHandedOff) {
  SessionOptions options = DoorOptions(host_, {"/U:1", "/P:1"}, CallerLine::kNone);
  std::erase_if(options.env, [](const std::string& e) { return e.starts_with("COMSPEC="); });
  Session run(options);
  ASSERT_TRUE(ChooseDownload(run));
  EXPECT_TRUE(run.LocalScreen().Contains("Finished Compressing")) << run.Dump();
  EXPECT_TRUE(run.LocalScreen().Contains(" FileSize \xFE 0 ")) << run.Dump();
  run.door().SendKey(Key::kEnter);
  EXPECT_EQ(run.WaitForExit().code, 252);
  EXPECT_TRUE(run.LocalScreen().Contains(
      "No hand-off: the command interpreter could not be started (DOS error 2)"))
      << run.Dump();
  EXPECT_EQ(Added(before_, host_.TakeSnapshot()), (std::set<std::string>{"MASTER.1"}));
}

// An archive of an earlier run is in place: an earlier caller's list, maybe of a higher
// security level. Whatever keeps this run's archive from being made, the hand-off never
// names that one: the run ends with 252, the reason on the local console and, headless, in
// the host's log, and the earlier archive stays as it was.
TEST_F(DeliveryTest, AnArchiveThisRunDidNotMakeIsNeverHandedOff) {
  host_.WriteFile("OLD/MASTER.1", "an earlier caller's list\r\n");
  CommandResult packed =
      RunCommand({BinPath("pkzip").string(), "-a", "C:\\FILES\\NB_FO1.ZIP", "MASTER.1"}, kWaitLimit,
                 host_.Env(), (host_.Path() / "OLD").string());
  ASSERT_EQ(packed.status.code, 0) << packed.err;
  fs::remove_all(host_.Path() / "OLD");
  const std::string earlier = host_.ReadFile(kArchive);
  before_ = host_.TakeSnapshot();

  struct Case {
    std::string name;
    std::string interpreter;  // the script COMSPEC names; empty: COMSPEC empty, as unset
    std::string reason;
  };
  const Case cases[] = {
      {"ArchiverFails", "exit 3", "the archiver ended with exit status 3"},
      {"ArchiverKilled", "kill -KILL $$", "the archiver was ended by signal 9"},
      {"ArchiverDoesNothing", "exit 0",
       "NB_FO1.ZIP is not this run's: the archiver left it as it was"},
      {"NoComspec", "", "the command interpreter could not be started (DOS error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = host_.Env();
    env.push_back("FOSSIL_COM1=idle");
    std::string comspec;
    if (!c.interpreter.empty()) {
      const fs::path script = scratch_.Path() / (c.name + ".sh");
      std::ofstream(script) << "#!/bin/sh\n" << c.interpreter << "\n";
      fs::permissions(script, fs::perms::owner_all);
      comspec = script.string();
    }
    env.push_back("COMSPEC=" + comspec);
    // Headless, keys from an input that has ended: every prompt takes Enter (Download).
    CommandResult run = RunCommand({BinPath("folioscope").string(), "/U:1", "/P:1"}, kExitLimit,
                                   env, host_.Path().string());
    EXPECT_EQ(run.status.code, 252) << run.status.ToString() << run.err;
    EXPECT_EQ(run.err, "folioscope: exit code 252: No hand-off: " + c.reason + "\n");
    EXPECT_EQ(host_.ReadFile(kArchive), earlier);
    std::set<std::string> added = Added(before_, host_.TakeSnapshot());
    EXPECT_EQ(added.count("CLBATCHT.1"), 0u);
    for (const std::string& file : added) fs::remove_all(host_.Path() / file);
  }
}

TEST_F(DeliveryTest, CallerSeesTheSameScreenAndDrivesTheDownload) {
  Session run(ProbedOptions(CallerLine::kHandedListener));
  ASSERT_TRUE(run.ConnectCaller());
  ASSERT_TRUE(run.WaitForCallerText("  Download  "));
  ASSERT_TRUE(run.WaitUntil([&] { return run.LocalScreen().Contains("    Exit    "); }));
  // The frame, the texts and the lightbar, colours included.
  // Both sides show their frames as they arrive: wait until they have caught up.
  run.WaitUntil(
      [&] { return ScreenDifferences(run.LocalScreen(), run.CallerScreen(), 9, 16).empty(); });
  EXPECT_EQ(ScreenDifferences(run.LocalScreen(), run.CallerScreen(), 9, 16), "") << run.Dump();
  Screen caller = run.CallerScreen();
  EXPECT_EQ(caller.CellAt(16, 11).Attr(), 0x3B) << run.Dump();
  EXPECT_EQ(caller.CellAt(16, 12).Attr(), 0x0B) << run.Dump();

  // Down and up again with the caller's arrows, then Enter on Download.
  run.caller().SendKey(Key::kDown);
  ASSERT_TRUE(run.WaitUntil([&] { return run.CallerScreen().CellAt(16, 12).Attr() == 0x3B; }));
  run.caller().SendKey(Key::kUp);
  ASSERT_TRUE(run.WaitUntil([&] { return run.CallerScreen().CellAt(16, 11).Attr() == 0x3B; }));
  run.caller().SendKey(Key::kEnter);
  ASSERT_TRUE(run.WaitForCallerText("Press a key"));
  ASSERT_TRUE(run.WaitForLocalText("Press a key"));
  EXPECT_TRUE(run.CallerScreen().Contains(" FileName \xFE NB_FO1.ZIP")) << run.Dump();
  // Both sides show their frames as they arrive: wait until they have caught up.
  run.WaitUntil(
      [&] { return ScreenDifferences(run.LocalScreen(), run.CallerScreen(), 9, 16).empty(); });
  EXPECT_EQ(ScreenDifferences(run.LocalScreen(), run.CallerScreen(), 9, 16), "") << run.Dump();

  run.caller().SendBytes("x");
  EXPECT_EQ(run.WaitForExit().code, 0);
  EXPECT_EQ(host_.ReadFile("CLBATCHT.1"), kHandOff);
  EXPECT_FALSE(run.CallerScreen().Contains("Press a key")) << run.Dump();  // cleared
}

TEST_F(DeliveryTest, ASecondRunAddsToTheArchiveReplacingTheList) {
  // An archive from earlier: an old list and another member.
  host_.WriteFile("OLD/MASTER.1", "an old list\r\n");
  host_.WriteFile("OLD/OTHER.TXT", "kept\r\n");
  CommandResult packed = RunCommand(
      {BinPath("pkzip").string(), "-a", "C:\\FILES\\NB_FO1.ZIP", "MASTER.1", "OTHER.TXT"},
      kWaitLimit, host_.Env(), (host_.Path() / "OLD").string());
  ASSERT_EQ(packed.status.code, 0) << packed.err;
  fs::remove_all(host_.Path() / "OLD");

  Session run(DoorOptions(host_, {"/U:1", "/P:1"}, CallerLine::kNone));
  ASSERT_TRUE(ChooseDownload(run));
  run.door().SendKey(Key::kEnter);
  EXPECT_EQ(run.WaitForExit().code, 0);

  std::string archive = (host_.Path() / kArchive).string();
  CommandResult other;
  Unzip({"-p", archive, "OTHER.TXT"}, &other);
  EXPECT_EQ(other.out, "kept\r\n");
  CommandResult list;
  Unzip({"-p", archive, "MASTER.1"}, &list);
  EXPECT_EQ(list.out, host_.ReadFile("MASTER.1"));
  CommandResult listing;
  Unzip({"-Z1", archive}, &listing);
  EXPECT_EQ(listing.out, "MASTER.1\nOTHER.TXT\n");
}

TEST_F(DeliveryTest, ExitLeavesNeitherArchiveNorHandOff) {
  Session run(ProbedOptions(CallerLine::kNone));
  ASSERT_TRUE(run.WaitForLocalText("  Download  "));
  run.door().SendKey(Key::kDown);
  ASSERT_TRUE(run.WaitUntil([&] { return run.LocalScreen().CellAt(16, 12).Attr() == 0x3B; }))
      << run.Dump();
  run.door().SendKey(Key::kEnter);
  EXPECT_EQ(run.WaitForExit().code, 0);
  EXPECT_EQ(SwapSeen(), "");  // no child ran
  EXPECT_EQ(Added(before_, host_.TakeSnapshot()), std::set<std::string>{"MASTER.1"});
}

}  // namespace
}  // namespace folio::e2e
