// folioscope-send on its own, against callers that do not take the file and against bad
// input: it ends within its bound with the status that says why, leaves the hand-off in
// place, and leaves nothing running.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "host_dir.h"
#include "send_test_support.h"
#include "zmodem_caller.h"

namespace folio::e2e {
namespace {

namespace fs = std::filesystem;

// ExpectNothingTaken compares the hand-off with this text byte for byte, so the CR LF counts as
// much as the path.
constexpr char kHandOff[] = "C:\\FILES\\NB_FO1.ZIP\r\n";
// The NeverAnswers case expects this number spelled out in the send's message ("within 2
// seconds"), so the two must change together.
constexpr int kWaitSeconds = 2;
// Far beyond the bound (the wait, then sz's 2 seconds to end): only a hung send reaches it.
constexpr std::chrono::seconds kBoundLimit{kWaitSeconds + 20};

// A host with an archive large enough to be cut off mid-transfer, and its hand-off.
struct SendHost {
  // Members are initialised in the order they are declared, and env is built from host, so host
  // has to stay first.
  HostDir host = SmallSendHost();
  std::vector<std::string> env = SendEnvironment(host, "stdio");
  std::vector<std::string> args = {"/P:1", "--wait=" + std::to_string(kWaitSeconds)};

  // Writes 4 << 20 bytes, that is 4,194,304, from a generator with a fixed seed, so each run of
  // the tests sends the same archive.
  SendHost() {
    std::mt19937 random(7);
    std::string archive(4 << 20, '\0');
    for (char& c : archive) c = static_cast<char>(random());
    host.WriteFile("FILES/NB_FO1.ZIP", archive);
    host.WriteFile("CLBATCHT.1", kHandOff);
    fs::create_directory(Temp());
    // The send's temporary folder is moved inside the host, where it starts out empty;
    // ExpectNothingTaken can then detect leftovers by checking that it is empty again.
    env.push_back("TMPDIR=" + Temp().string());
  }
  fs::path Temp() const { return host.Path() / "tmp"; }
  // Replaces a variable rather than adding a second entry for it. The "=" in the prefix keeps a
  // longer name that begins the same way from being erased. An empty value leaves the variable
  // unset, which is how the NoLine case removes FOSSIL_COM1.
  void SetEnv(const std::string& name, const std::string& value) {
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
    if (!value.empty()) env.push_back(name + "=" + value);
  }
};

struct SendEnd {
  ExitStatus status;
  std::string errors;    // the send's standard error
  std::string received;  // what reached the caller
};

// `caller_has` names a file the caller's folder already holds, which rz then skips.
SendEnd RunSend(const SendHost& setup, ZmodemCaller::Behaviour behaviour,
                const std::string& caller_has = "") {
  HostDir received;
  if (!caller_has.empty()) received.WriteFile(caller_has, "the caller's own file");
  std::vector<std::string> argv = {BinPath("folioscope-send").string()};
  argv.insert(argv.end(), setup.args.begin(), setup.args.end());
  // This file lies inside the host folder, so a snapshot taken after the run holds it as an added
  // file.
  const fs::path errors = setup.host.Path() / "send.err";
  LineProgram send(argv, setup.env, setup.host.Path(), 0, errors);
  // The caller takes over the descriptor and is run before the send is waited for: the send needs
  // somebody at the other end of its line while it works. Each of the two waits has its own limit
  // of 22 seconds.
  ZmodemCaller caller(send.TakeCallerEnd(), received.Path(), {.behaviour = behaviour});
  EXPECT_TRUE(caller.Run(kBoundLimit)) << "the line was not given up";
  // Braced initialisers are evaluated from left to right, so the error file is read after the send
  // has ended and its text is complete. Moving the status out of first place would lose that.
  return SendEnd{send.Wait(kBoundLimit), FileBytes(errors), caller.received()};
}

// What every end but a complete one leaves: the hand-off as it was, no sz running, no
// folder of the send's.
void ExpectNothingTaken(const SendHost& setup, const std::string& hand_off) {
  // RunSend starts the send with the host folder as its working directory. The process check
  // relies on this, since ProcessesIn finds a process by its working directory.
  EXPECT_EQ(setup.host.ReadFile("CLBATCHT.1"), hand_off) << "the hand-off was touched";
  EXPECT_TRUE(ProcessesIn(setup.host.Path()).empty()) << "a process was left running";
  EXPECT_TRUE(fs::is_empty(setup.Temp())) << "the send's folder was left";
}

// Counts line feeds, so text without a final newline counts one line fewer; a message that is cut
// short before its newline gives 0 and fails the tests that ask for 1.
size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

struct CallerCase {
  const char* name;
  ZmodemCaller::Behaviour behaviour;
  int status;
  const char* reason;
  const char* caller_has = "";
};

class SendCallerTest : public testing::TestWithParam<CallerCase> {};

// A terminal without ZMODEM, a cancel, a hang-up mid-transfer, a terminal that skips the
// file: each ends the send within its bound, with its own status and one line that says
// why, and takes nothing.
TEST_P(SendCallerTest, EndsWithinTheBound) {
  const CallerCase& c = GetParam();
  SendHost setup;
  SendEnd end = RunSend(setup, c.behaviour, c.caller_has);
  EXPECT_FALSE(end.status.timed_out) << "the send did not end by itself";
  EXPECT_EQ(end.status.code, c.status) << end.status.ToString() << ": " << end.errors;
  EXPECT_NE(end.errors.find(c.reason), std::string::npos) << end.errors;
  EXPECT_EQ(Lines(end.errors), 1u) << end.errors;
  // The literal is split after \x18 because B, 0 and 0 are hexadecimal digits too and would
  // otherwise be read as part of the escape.
  EXPECT_TRUE(
      end.received.starts_with("rz\r**\x18"
                               "B00"))
      << "no ZMODEM start";
  ExpectNothingTaken(setup, kHandOff);
}

// Status 4 stands for a caller who did not take the file and 5 for a lost line. The last case uses
// a caller that does receive: RunSend first puts NB_FO1.ZIP in its folder, so rz declines the file
// and the send must still report failure.
INSTANTIATE_TEST_SUITE_P(
    Callers, SendCallerTest,
    testing::Values(CallerCase{"NeverAnswers", ZmodemCaller::Behaviour::kNeverAnswer, 4,
                               "did not start a ZMODEM download within 2 seconds"},
                    CallerCase{"Cancels", ZmodemCaller::Behaviour::kCancel, 4, "cancelled"},
                    CallerCase{"HangsUp", ZmodemCaller::Behaviour::kHangUp, 5,
                               "hung up during the transfer"},
                    CallerCase{"SkipsAFileItHas", ZmodemCaller::Behaviour::kReceive, 4,
                               "skipped the file (sz: skipped: NB_FO1.ZIP)", "NB_FO1.ZIP"}),
    [](const testing::TestParamInfo<CallerCase>& info) { return std::string(info.param.name); });

// A caller whose terminal never answers is also told to stop: ZMODEM's abort follows.
TEST(SendCallerTest, ANeverAnsweredStartIsCancelled) {
  SendHost setup;
  SendEnd end = RunSend(setup, ZmodemCaller::Behaviour::kNeverAnswer);
  // Eight CAN bytes in a row cannot be mistaken for the ZMODEM start, which has a single one
  // between "**" and "B00".
  EXPECT_NE(end.received.find("\x18\x18\x18\x18\x18\x18\x18\x18"), std::string::npos);
}

struct BadInput {
  const char* name;
  // Runs on a finished SendHost that would otherwise work, and spoils one thing in it. It may
  // change files, env or args, because RunSend reads them afterwards.
  std::function<void(SendHost&)> make;
  int status;
  const char* reason;
};

class SendRefusalTest : public testing::TestWithParam<BadInput> {};

// Bad input: a clear line, a status that says so, nothing sent and nothing harmed.
TEST_P(SendRefusalTest, RefusesAndHarmsNothing) {
  const BadInput& c = GetParam();
  SendHost setup;
  c.make(setup);
  // Kept apart from the text below because an empty hand-off also reads as "". Of the inputs
  // listed, NoHandOff alone makes this false.
  const bool has_hand_off =
      fs::is_symlink(setup.host.Path() / "CLBATCHT.1") || setup.host.Exists("CLBATCHT.1");
  const std::string hand_off = has_hand_off ? setup.host.ReadFile("CLBATCHT.1") : "";
  // Taken after the input has been spoiled, so that the comparison shows just what the send itself
  // changed.
  const Snapshot before = setup.host.TakeSnapshot();
  SendEnd end = RunSend(setup, ZmodemCaller::Behaviour::kNeverAnswer);
  EXPECT_EQ(end.status.code, c.status) << end.status.ToString() << ": " << end.errors;
  EXPECT_NE(end.errors.find(c.reason), std::string::npos) << end.errors;
  EXPECT_EQ(Lines(end.errors), 1u) << end.errors;
  // Even the ZMODEM start must be absent: the input has to be refused before the first byte goes
  // to the caller.
  EXPECT_EQ(end.received, "") << "something was sent";
  SnapshotDiff diff = CompareSnapshots(before, setup.host.TakeSnapshot());
  // RunSend creates this file after the first snapshot, so it is the one addition allowed.
  std::erase(diff.added, "send.err");
  EXPECT_TRUE(diff.Empty()) << diff.ToString();
  if (has_hand_off) ExpectNothingTaken(setup, hand_off);
}

// The target is stored as given and resolved from the link's own folder: "NB_FO1.ZIP" in
// FILES/LINK.ZIP leads to FILES/NB_FO1.ZIP.
void Link(SendHost& s, const std::string& target, const std::string& name) {
  fs::create_symlink(target, s.host.Path() / name);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SendRefusalTest,
    testing::Values(
        BadInput{"NoHandOff", [](SendHost& s) { fs::remove(s.host.Path() / "CLBATCHT.1"); }, 1,
                 "nothing to send: no CLBATCHT.1"},
        BadInput{"EmptyHandOff", [](SendHost& s) { s.host.WriteFile("CLBATCHT.1", ""); }, 3,
                 "CLBATCHT.1: damaged: it is empty"},
        BadInput{"PartialLine",
                 [](SendHost& s) { s.host.WriteFile("CLBATCHT.1", "C:\\FILES\\NB_FO1.ZIP"); }, 3,
                 "no CR LF"},
        BadInput{"ControlCharacter",
                 [](SendHost& s) { s.host.WriteFile("CLBATCHT.1", "C:\\FILES\\\x1bNB.ZIP\r\n"); },
                 3, "control character"},
        BadInput{"Oversized",
                 [](SendHost& s) { s.host.WriteFile("CLBATCHT.1", std::string(5000, 'A')); }, 3,
                 "larger than 4096 bytes"},
        BadInput{"HandOffIsALink",
                 [](SendHost& s) {
                   // The link leads to a valid hand-off, so being a link is the sole ground for
                   // refusal. The old file is removed first because a symbolic link cannot be
                   // created over an existing name.
                   s.host.WriteFile("OTHER.TXT", kHandOff);
                   fs::remove(s.host.Path() / "CLBATCHT.1");
                   Link(s, "OTHER.TXT", "CLBATCHT.1");
                 },
                 3, "CLBATCHT.1: a symbolic link"},
        BadInput{"EarlierCallersHandOff",
                 [](SendHost& s) {
                   s.host.WriteFile("MASTER.1", "this run's catalogue\r\n");
                   // The time is set from that of MASTER.1, 60 seconds earlier, because two files
                   // written one after the other may carry equal times.
                   fs::last_write_time(
                       s.host.Path() / "CLBATCHT.1",
                       fs::last_write_time(s.host.Path() / "MASTER.1") - std::chrono::seconds(60));
                 },
                 3, "older than MASTER.1"},
        BadInput{"UnmappedDrive",
                 [](SendHost& s) { s.host.WriteFile("CLBATCHT.1", "Q:\\NB_FO1.ZIP\r\n"); }, 3,
                 "Q:\\NB_FO1.ZIP: its drive is not mapped (DOS_DRIVE_Q is not set)"},
        BadInput{"MissingArchive",
                 [](SendHost& s) { s.host.WriteFile("CLBATCHT.1", "C:\\FILES\\NB_FO2.ZIP\r\n"); },
                 3, "No such file"},
        BadInput{"ArchiveIsALink",
                 [](SendHost& s) {
                   Link(s, "NB_FO1.ZIP", "FILES/LINK.ZIP");
                   s.host.WriteFile("CLBATCHT.1", "C:\\FILES\\LINK.ZIP\r\n");
                 },
                 3, "a symbolic link, not sent"},
        BadInput{"ArchiveIsADirectory",
                 [](SendHost& s) {
                   fs::create_directory(s.host.Path() / "FILES" / "DIR.ZIP");
                   s.host.WriteFile("CLBATCHT.1", "C:\\FILES\\DIR.ZIP\r\n");
                 },
                 3, "a directory, not sent"},
        BadInput{"ArchiveIsADevice",
                 [](SendHost& s) {
                   // Maps drive D to /dev, so that the hand-off names the zero device, which would
                   // never come to an end if it were read as an archive.
                   s.SetEnv("DOS_DRIVE_D", "/dev");
                   s.host.WriteFile("CLBATCHT.1", "D:\\ZERO\r\n");
                 },
                 3, "a device, not sent"},
        BadInput{"SzMissing", [](SendHost& s) { s.SetEnv("PATH", "/nonexistent"); }, 3,
                 "install the Debian package lrzsz"},
        BadInput{"ListenLine", [](SendHost& s) { s.SetEnv("FOSSIL_COM1", "listen:127.0.0.1:0"); },
                 3, "ended with the door"},
        BadInput{"IdleLine", [](SendHost& s) { s.SetEnv("FOSSIL_COM1", "idle"); }, 3,
                 "no caller on an idle line"},
        BadInput{"NoLine", [](SendHost& s) { s.SetEnv("FOSSIL_COM1", ""); }, 3,
                 "FOSSIL_COM1 is not set"},
        BadInput{"NoChannel", [](SendHost& s) { s.args = {"--wait=2"}; }, 2,
                 "the channel is missing"}),
    [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace folio::e2e
