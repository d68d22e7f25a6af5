// A crowded main directory: the nine nodes of one host running the door at once, a second
// door started for a node that is busy, links to the host's files in the place of the
// door's own files, a host that ends the door while its archiver hangs, and the
// archiver's messages, which must not land on the door's picture.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "file_text.h"
#include "sweep.h"

namespace folio::sweep {
namespace {

namespace fs = std::filesystem;
using folio::e2e::HostDir;
using folio::e2e::Session;
using folio::e2e::SessionOptions;
using folio::e2e::Snapshot;
using Clock = std::chrono::steady_clock;

constexpr int kNodes = 9;
constexpr int kRounds = 3;
constexpr auto kRoundLimit = std::chrono::seconds(120);
constexpr char kLightbar[] = "  Download  ";
constexpr char kPressAKey[] = "Press a key";
// CHANNELS.CFG: records of 64 bytes, the FOSSIL port a 16-bit number at offset 48.
constexpr size_t kChannelRecordSize = 64;
constexpr size_t kChannelPortOffset = 48;

/// A folder outside the host for a case's scripts and marks, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "folio-nodes-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }
  /// An interpreter for COMSPEC: `body`, then the built doscmd with the door's arguments.
  std::string Interpreter(const std::string& name, const std::string& body) const {
    fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n"
                        << body << "\nexec '" << folio::e2e::BinPath("doscmd").string()
                        << "' \"$@\"\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

 private:
  fs::path dir_;
};

using folio::e2e::CommandOutput;

/// What changed in the host's files since `before`: its files may be added to, never
/// changed or removed.
void CheckHostKept(const HostDir& host, const Snapshot& before, std::vector<std::string>& faults) {
  folio::e2e::SnapshotDiff diff = folio::e2e::CompareSnapshots(before, host.TakeSnapshot());
  if (!diff.KeptAll()) faults.push_back("host files changed: " + diff.ToString());
}

void CheckNothingLeft(const HostDir& host, std::vector<std::string>& faults) {
  if (SwapFileLeft(host.Path())) faults.push_back("a swap file was left behind");
  std::vector<int> left = LeftoverChildren();
  if (!left.empty()) faults.push_back(std::to_string(left.size()) + " child process(es) left");
}

/// The archive of node `n` holds exactly its catalogue, byte for byte, and its hand-off
/// names it.
void CheckDelivery(const HostDir& host, int n, std::vector<std::string>& faults) {
  const std::string node = std::to_string(n);
  const std::string label = "node " + node + ": ";
  fs::path archive = host.Path() / "FILES" / ("NB_FO" + node + ".ZIP");
  std::string members = CommandOutput("unzip -Z1 '" + archive.string() + "' 2>&1");
  if (members != "MASTER." + node + "\n") {
    faults.push_back(label + "the archive holds \"" + members + "\"");
  }
  std::string packed =
      CommandOutput("unzip -p '" + archive.string() + "' MASTER." + node + " 2>/dev/null");
  std::string catalogue = folio::e2e::FileBytes(host.Path() / ("MASTER." + node));
  if (catalogue.empty() || packed != catalogue) {
    faults.push_back(label + "the archive does not hold the node's catalogue byte for byte");
  }
  std::string handoff = folio::e2e::FileBytes(host.Path() / ("CLBATCHT." + node));
  if (handoff != "C:\\FILES\\NB_FO" + node + ".ZIP\r\n") {
    faults.push_back(label + "the hand-off reads \"" + handoff + "\"");
  }
}

/// A host with nine nodes: channel k on FOSSIL port k.
void WriteNineChannels(const HostDir& host) {
  std::string records(kNodes * kChannelRecordSize, '\0');
  for (int k = 1; k <= kNodes; ++k) {
    records[(k - 1) * kChannelRecordSize + kChannelPortOffset] = static_cast<char>(k);
  }
  host.WriteFile("CHANNELS.CFG", records);
}

/// One node's door and its caller, driven through the lightbar to the end.
struct Node {
  int n = 0;
  std::unique_ptr<Session> run;
  bool chosen = false;
  bool pressed = false;
};

/// Pumps every door and caller, answering each node's prompts, until all have ended.
void DriveToTheEnd(std::vector<Node>& nodes) {
  std::vector<folio::e2e::PumpSource*> sources;
  for (Node& node : nodes) {
    sources.push_back(&node.run->door());
    sources.push_back(&node.run->caller());
  }
  const Clock::time_point start = Clock::now();
  auto all_ended = [&] {
    for (Node& node : nodes) {
      if (node.run->door().Running()) return false;
    }
    return true;
  };
  while (!all_ended() && Clock::now() - start < kRoundLimit) {
    folio::e2e::WaitUntil(sources, all_ended, std::chrono::milliseconds(20));
    for (Node& node : nodes) {
      if (!node.run->door().Running() || !node.run->caller().Connected()) continue;
      folio::e2e::Screen screen = node.run->CallerScreen();
      if (!node.chosen && screen.Contains(kLightbar)) {
        node.run->caller().SendBytes("\r");
        node.chosen = true;
      } else if (node.chosen && !node.pressed && screen.Contains(kPressAKey)) {
        node.run->caller().SendBytes("x");
        node.pressed = true;
      }
    }
  }
}

// All nine nodes of one host at once, every caller downloading. The interpreter holds each
// archiver until all nine are running, so that the nine doors are swapped out at the same
// moment, and notes how many swap files then stand in the main directory.
TEST(Nodes, NineNodesDownloadingAtOnceForSeveralRounds) {
  HostDir host = MakeHost();
  WriteNineChannels(host);
  const Snapshot before = host.TakeSnapshot();
  Scratch scratch;
  fs::create_directory(scratch.dir() / "arrived");
  fs::create_directory(scratch.dir() / "seen");
  const std::string arrived = (scratch.dir() / "arrived").string();
  const std::string seen = (scratch.dir() / "seen").string();
  const std::string comspec = scratch.Interpreter(
      "barrier", ": > '" + arrived + "/'$$\n" + "i=0\n" + "while [ \"$(ls '" + arrived +
                     "' | wc -l)\" -lt " + std::to_string(kNodes) +
                     " ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n" +
                     "ls -a | grep -c '^SWAP.*\\.\\$\\$\\$$' > '" + seen + "/'$$");

  std::vector<std::string> faults;
  for (int round = 1; round <= kRounds; ++round) {
    const std::string in_round = "round " + std::to_string(round) + ": ";
    for (const fs::path& dir : {scratch.dir() / "arrived", scratch.dir() / "seen"}) {
      for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    }
    std::vector<Node> nodes(kNodes);
    for (int k = 1; k <= kNodes; ++k) {
      // Users of every level, so that neighbouring nodes build different catalogues.
      std::string user = std::to_string((k - 1) % 5 + 1);
      SessionOptions options = folio::e2e::DoorOptions(
          host, {"/U:" + user, "/P:" + std::to_string(k)}, folio::e2e::CallerLine::kHandedListener);
      options.fossil_variable = "FOSSIL_COM" + std::to_string(k);
      std::erase_if(options.env, [](const std::string& e) { return e.starts_with("COMSPEC="); });
      options.env.push_back("COMSPEC=" + comspec);
      nodes[k - 1].n = k;
      nodes[k - 1].run = std::make_unique<Session>(options);
    }
    for (Node& node : nodes) {
      if (!node.run->ConnectCaller())
        faults.push_back(in_round + "no call on node " + std::to_string(node.n));
    }
    DriveToTheEnd(nodes);
    for (Node& node : nodes) {
      folio::e2e::ExitStatus status =
          node.run->door().WaitForExit(std::chrono::milliseconds(2000), {&node.run->caller()});
      if (!status.exited || status.code != 0) {
        faults.push_back(in_round + "node " + std::to_string(node.n) + " ended " +
                         status.ToString());
      }
    }
    nodes.clear();
    int most = 0;
    for (const auto& entry : fs::directory_iterator(scratch.dir() / "seen")) {
      most = std::max(most, std::atoi(folio::e2e::FileBytes(entry.path()).c_str()));
    }
    if (most != kNodes) {
      faults.push_back(in_round + "at most " + std::to_string(most) +
                       " swap files stood side by side, not one per node");
    }
    for (int k = 1; k <= kNodes; ++k) CheckDelivery(host, k, faults);
    CheckHostKept(host, before, faults);
    CheckNothingLeft(host, faults);
  }
  EXPECT_TRUE(Record(CaseName(), faults,
                     "nine nodes download at once, " + std::to_string(kRounds) +
                         " rounds: every door exits 0, nine swap files side by side, every "
                         "archive holds its node's catalogue, every hand-off names its "
                         "archive, host files kept, nothing left"));
}

// A second door for a node whose door is running its archiver ends at once with run-time
// error 16 and harms nothing of the first run.
TEST(Nodes, ASecondDoorForABusyNodeEndsAtOnce) {
  HostDir host = MakeHost();
  const Snapshot before = host.TakeSnapshot();
  Scratch scratch;
  const std::string held = (scratch.dir() / "held").string();
  const std::string go = (scratch.dir() / "go").string();
  SessionOptions options =
      folio::e2e::DoorOptions(host, {"/U:1", "/P:1"}, folio::e2e::CallerLine::kNone);
  std::erase_if(options.env, [](const std::string& e) { return e.starts_with("COMSPEC="); });
  options.env.push_back("COMSPEC=" +
                        scratch.Interpreter("hold", ": > '" + held + "'\ni=0\nwhile [ ! -e '" + go +
                                                        "' ] && [ $i -lt 1200 ]; do sleep 0.05; "
                                                        "i=$((i+1)); done"));
  std::vector<std::string> faults;
  {
    Session first(options);
    if (!first.WaitForLocalText(kLightbar)) faults.push_back("the first door shows no lightbar");
    first.door().SendBytes("\r");
    if (!first.WaitUntil([&] { return fs::exists(held); })) {
      faults.push_back("the first door's archiver did not start");
    }
    std::string catalogue = folio::e2e::FileBytes(host.Path() / "MASTER.1");

    Session second(options);
    folio::e2e::ExitStatus status = second.WaitForExit();
    if (!status.exited || status.code != 16) {
      faults.push_back("the second door ended " + status.ToString() + ", not with 16");
    }
    if (!second.LocalScreen().Contains("Run-time error 16: Device or resource busy on MASTER.1")) {
      faults.push_back("the second door's screen lacks its run-time error");
    }
    if (folio::e2e::FileBytes(host.Path() / "MASTER.1") != catalogue) {
      faults.push_back("the second door changed the first one's catalogue");
    }

    std::ofstream(go).flush();
    if (!first.WaitForLocalText(kPressAKey)) faults.push_back("the first door did not go on");
    first.door().SendBytes("x");
    status = first.WaitForExit();
    if (!status.exited || status.code != 0) {
      faults.push_back("the first door ended " + status.ToString());
    }
  }
  CheckDelivery(host, 1, faults);
  CheckHostKept(host, before, faults);
  CheckNothingLeft(host, faults);
  EXPECT_TRUE(Record(CaseName(), faults,
                     "second door for a busy node: run-time error 16 on MASTER.1 at once; "
                     "the first run completes with its own catalogue"));
}

// A link to the host's user file in the place of each file the door or its tools write.
struct LinkCase {
  const char* label;
  const char* name;  // in the host folder
  int code;
  bool handoff;
  const char* note;
};

const LinkCase kLinkCases[] = {
    {"Master", "MASTER.1", 40, false, "MASTER.1 a link: run-time error 40 (ELOOP) at its create"},
    {"Handoff", "CLBATCHT.1", 40, false,
     "CLBATCHT.1 a link: run-time error 40 (ELOOP), nothing written"},
    {"Swap", "SWAP.$$$", 0, true, "SWAP.$$$ a link: the door's own SWAP<pid>.$$$, exit 0"},
    {"Null", "NULL", 252, false,
     "NULL a link: the interpreter refuses the redirection; no archive, no hand-off, 252"},
    {"Archive", "FILES/NB_FO1.ZIP", 252, false,
     "the archive a link: the archiver refuses it; no hand-off, exit 252"},
};

class Links : public testing::TestWithParam<LinkCase> {};

TEST_P(Links, AreNeverWrittenThrough) {
  const LinkCase& c = GetParam();
  HostDir host = MakeHost();
  fs::create_symlink(host.Path() / "DATA/USERFILE.DAT", host.Path() / c.name);
  Expectation e;
  e.codes = {c.code};
  e.window = std::vector<std::string>{};
  e.handoff = c.handoff;
  if (c.code == 252) {
    e.local_text = "No hand-off: the archiver ended with exit status";
  } else if (c.code != 0) {
    e.local_text = "Run-time error " + std::to_string(c.code);
  }
  e.note = c.note;
  RunCase(host, Scenario{}, e);
}

INSTANTIATE_TEST_SUITE_P(Sweep, Links, testing::ValuesIn(kLinkCases),
                         [](const testing::TestParamInfo<LinkCase>& info) {
                           return std::string(info.param.label);
                         });

// An archiver that ignores the host's request to end: the door passes the request on,
// kills the archiver after the grace and ends with the request's code.
TEST(Nodes, AHangingArchiverIsKilledWhenTheHostEndsTheDoor) {
  for (Action action : {Action::kSigterm, Action::kSighup}) {
    Scratch scratch;
    const std::string hanging = (scratch.dir() / "hanging").string();
    Scenario s;
    s.comspec =
        scratch.Interpreter("hang", "trap '' TERM HUP\n: > '" + hanging + "'\nexec sleep 600");
    s.trigger = When(Trigger::Kind::kFile, hanging);
    s.action = action;
    Expectation e;
    e.codes = {action == Action::kSighup ? 129 : 143};
    e.window = std::vector<std::string>{};
    e.handoff = false;
    e.note =
        "archiver ignores the request: killed after the grace, the door ends through "
        "its hooks (no swap file, no child)";
    HostDir host = MakeHost();
    RunCase(host, s, e, action == Action::kSighup ? "Sighup" : "Sigterm");
  }
}

// A watchdog that kills the door outright while its archiver hangs: the archiver goes with
// the door. (The swap file stays, as after any end that runs no exit hooks.)
TEST(Nodes, ADoorKilledWhileItsArchiverHangsTakesTheArchiverWithIt) {
  HostDir host = MakeHost();
  const Snapshot before = host.TakeSnapshot();
  Scratch scratch;
  const std::string hanging = (scratch.dir() / "hanging").string();
  SessionOptions options =
      folio::e2e::DoorOptions(host, {"/U:1", "/P:1"}, folio::e2e::CallerLine::kNone);
  std::erase_if(options.env, [](const std::string& e) { return e.starts_with("COMSPEC="); });
  options.env.push_back(
      "COMSPEC=" +
      scratch.Interpreter("hang", "trap '' TERM HUP INT\n: > '" + hanging + "'\nexec sleep 600"));
  std::vector<std::string> faults;
  {
    Session run(options);
    if (!run.WaitForLocalText(kLightbar)) faults.push_back("no lightbar");
    run.door().SendBytes("\r");
    if (!run.WaitUntil([&] { return fs::exists(hanging); })) {
      faults.push_back("the archiver did not start");
    }
    run.door().Kill();
  }
  std::vector<int> left = LeftoverChildren();
  if (!left.empty()) faults.push_back(std::to_string(left.size()) + " child process(es) left");
  CheckHostKept(host, before, faults);
  EXPECT_TRUE(Record(CaseName(), faults,
                     "door killed (SIGKILL) while the archiver hangs: the archiver is killed "
                     "with it; host files kept"));
}

// The interpreter's and the archiver's complaints go to NULL beside the archiver's output,
// never onto the door's picture.
TEST(Nodes, TheArchiversMessagesGoToNullNotOntoTheScreen) {
  HostDir host = MakeHost();
  fs::remove_all(host.Path() / "FILES");  // the archiver cannot make the archive
  const Snapshot before = host.TakeSnapshot();
  Scratch scratch;
  SessionOptions options =
      folio::e2e::DoorOptions(host, {"/U:1", "/P:1"}, folio::e2e::CallerLine::kNone);
  std::erase_if(options.env, [](const std::string& e) { return e.starts_with("COMSPEC="); });
  options.env.push_back("COMSPEC=" +
                        scratch.Interpreter("complain", "echo 'interpreter complaint' >&2"));
  std::vector<std::string> faults;
  {
    Session run(options);
    if (!run.WaitForLocalText(kLightbar)) faults.push_back("no lightbar");
    run.door().SendBytes("\r");
    if (!run.WaitForLocalText(kPressAKey)) faults.push_back("the run did not go on");
    run.door().SendBytes("x");
    folio::e2e::ExitStatus status = run.WaitForExit();
    // The archive cannot be made: nothing to hand off.
    if (!status.exited || status.code != 252) faults.push_back("ended " + status.ToString());
    const std::string& picture = run.door().Output();
    if (picture.find("complaint") != std::string::npos ||
        picture.find("pkzip") != std::string::npos) {
      faults.push_back("a child's message reached the door's terminal");
    }
  }
  // The interpreter's line came before "> NULL" emptied the file; the archiver's own
  // output and its error both stand there whole.
  std::string null_file = folio::e2e::FileBytes(host.Path() / "NULL");
  if (null_file.find("Creating archive: C:\\FILES\\NB_FO1.ZIP\n") == std::string::npos ||
      null_file.find("pkzip: cannot write archive C:\\FILES\\NB_FO1.ZIP") == std::string::npos) {
    faults.push_back("NULL lacks the archiver's lines: \"" + null_file + "\"");
  }
  CheckHostKept(host, before, faults);
  CheckNothingLeft(host, faults);
  EXPECT_TRUE(Record(CaseName(), faults,
                     "the children's standard error is appended to NULL; nothing of it on the "
                     "door's terminal; the run goes on to its end, 252 with no archive"));
}

}  // namespace
}  // namespace folio::sweep
