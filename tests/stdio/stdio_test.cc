// The door as Linux hosts start it: the caller's connection (a socket, a pipe each way, a
// pseudo-terminal) as its standard input and output, or passed on another descriptor,
// and a telnet listener made with socat that starts one door and its send per call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "caller.h"
#include "harness.h"
#include "host_dir.h"
#include "stdio_door.h"
#include "zmodem_caller.h"

namespace folio::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kLightbar[] = "  Download  ";
constexpr char kPressAKey[] = "Press a key";
// What the local console's terminal backend writes first (autowrap off): never the caller's.
constexpr char kLocalConsoleStart[] = "\x1b[?7l";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

HostDir SmallHost() {
  SampleHostOptions options;
  options.areas = 3;
  options.entries = 10;
  return HostDir::FromSampleHost(options);
}

LaunchOptions DoorLaunch(const HostDir& host) {
  LaunchOptions launch;
  launch.program = BinPath("folioscope").string();
  launch.args = {"/U:1", "/P:1"};
  launch.env = host.Env();
  launch.env.push_back("COMSPEC=" + BinPath("doscmd").string());
  launch.env.push_back("PATH=" + BinPath("doscmd").parent_path().string() + ":/usr/bin:/bin");
  launch.cwd = host.Path().string();
  return launch;
}

struct LineCase {
  const char* name;
  StdioLine line;
  int line_fd;
  const char* setting;  // "" : stdio, or fd:N for another descriptor
};

class StdioRunTest : public testing::TestWithParam<LineCase> {};

// A whole run that downloads, the caller answering every prompt on the line.
TEST_P(StdioRunTest, ACompleteRunWithDownload) {
  const LineCase& c = GetParam();
  HostDir host = SmallHost();
  StdioDoor::Options options;
  options.launch = DoorLaunch(host);
  options.line = c.line;
  options.line_fd = c.line_fd;
  options.setting = c.setting;
  StdioDoor door(options);
  LineCaller& caller = door.caller();
  ASSERT_TRUE(door.WaitUntil([&] { return caller.CallerScreen().Contains(kLightbar); }))
      << caller.CallerScreen().Dump() << door.ErrorOutput();
  caller.SendBytes("\r");
  ASSERT_TRUE(door.WaitUntil([&] { return caller.CallerScreen().Contains(kPressAKey); }))
      << caller.CallerScreen().Dump();
  caller.SendBytes("x");
  ExitStatus status = door.WaitForExit();
  EXPECT_TRUE(status.exited && status.code == 0) << status.ToString() << door.ErrorOutput();
  std::string handoff;
  std::getline(std::ifstream(host.Path() / "CLBATCHT.1"), handoff);
  EXPECT_NE(handoff.find("NB_FO1.ZIP"), std::string::npos) << "hand-off: " << handoff;
  EXPECT_EQ(caller.Received().find(kLocalConsoleStart), std::string::npos)
      << "the local console drew on the caller's line";
  EXPECT_EQ(door.ErrorOutput(), "");
  if (std::string(c.setting).find("telnet") != std::string::npos) {
    EXPECT_EQ(caller.Received().rfind("\xFF", 0), 0u) << "no telnet negotiation";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StdioRunTest,
    testing::Values(LineCase{"SocketStdio", StdioLine::kSocket, 0, ""},
                    LineCase{"SocketStdioTelnet", StdioLine::kSocket, 0, "stdio,telnet"},
                    LineCase{"SocketFd0", StdioLine::kSocket, 0, "fd:0"},
                    LineCase{"PipePairStdio", StdioLine::kPipePair, 0, ""},
                    LineCase{"PipePairFd0", StdioLine::kPipePair, 0, "fd:0"},
                    LineCase{"TerminalStdio", StdioLine::kTerminal, 0, ""},
                    LineCase{"TerminalFd0", StdioLine::kTerminal, 0, "fd:0"},
                    LineCase{"InheritedSocket", StdioLine::kSocket, 3, ""},
                    LineCase{"InheritedSocketTelnet", StdioLine::kSocket, 7, "fd:7,telnet"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// On standard input, the caller's keys are the caller's: Ctrl-C is an ordinary key (no
// Ctrl-Break), and the cursor keys move the lightbar as the caller's terminal sends them.
TEST(StdioKeysTest, TheCallersKeysFollowTheCallersRules) {
  for (StdioLine line : {StdioLine::kSocket, StdioLine::kTerminal}) {
    HostDir host = SmallHost();
    StdioDoor::Options options;
    options.launch = DoorLaunch(host);
    options.line = line;
    StdioDoor door(options);
    LineCaller& caller = door.caller();
    ASSERT_TRUE(door.WaitUntil([&] { return caller.CallerScreen().Contains(kLightbar); }));
    caller.SendBytes("\x03");
    caller.SendBytes("\x1b[B");  // down: Exit
    caller.SendBytes("\r");
    ExitStatus status = door.WaitForExit();
    EXPECT_TRUE(status.exited && status.code == 0) << LineName(line) << ": " << status.ToString();
    EXPECT_FALSE(fs::exists(host.Path() / "CLBATCHT.1")) << LineName(line);
  }
}

// inetd and a systemd unit without StandardError= put standard error on the connection
// too: the run-time error line and the host's log then reach nobody, least of all the
// caller.
TEST(StdioKeysTest, NothingMeantForTheSysopReachesTheCaller) {
  HostDir host = SmallHost();
  fs::create_directory(host.Path() / "MASTER.1");  // the catalogue cannot be created
  StdioDoor::Options options;
  options.launch = DoorLaunch(host);
  options.error_on_line = true;
  StdioDoor door(options);
  ExitStatus status = door.WaitForExit();
  EXPECT_TRUE(status.exited && status.code == EISDIR) << status.ToString();
  door.caller().Pump();
  EXPECT_EQ(door.caller().Received().find("Run-time error"), std::string::npos);
  EXPECT_EQ(door.caller().Received().find("folioscope"), std::string::npos);
}

// ---- The socat recipe ----

// socat as a telnet listener, started as the README shows it: it picks the port (0) and
// says which in its log, and starts one door per call through the node's script.
class SocatListener {
 public:
  explicit SocatListener(const fs::path& node_script) {
    int log[2];
    if (pipe2(log, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    std::string exec = "EXEC:" + node_script.string() + ",nofork";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(log[1], 2);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      execlp("socat", "socat", "-d", "-d",
             "TCP-LISTEN:0,bind=127.0.0.1,reuseaddr,fork,max-children=1", exec.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(log[1]);
    log_fd_ = log[0];
  }
  ~SocatListener() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    close(log_fd_);
  }

  /// The port socat listens on, read from its log; 0 when it says none.
  int Port() {
    const std::regex listening("listening on AF=2 127\\.0\\.0\\.1:([0-9]+)");
    std::smatch match;
    char buffer[512];
    while (!std::regex_search(log_, match, listening)) {
      ssize_t n = read(log_fd_, buffer, sizeof buffer);
      if (n <= 0) return 0;
      log_.append(buffer, static_cast<size_t>(n));
    }
    return std::stoi(match[1]);
  }
  const std::string& log() const { return log_; }

 private:
  pid_t pid_ = -1;
  int log_fd_ = -1;
  std::string log_;
};

// One call through the listener: the caller downloads, and receives the archive with rz
// once the door has handed the line to the send; the send's exit status and both programs'
// log land in the node's folder, where the script puts them.
void CallAndDownload(int port, const HostDir& host) {
  Caller caller(port);
  caller.set_telnet(true);
  ASSERT_TRUE(caller.Connect(kWaitLimit));
  ASSERT_TRUE(WaitUntil(
      {&caller}, [&] { return caller.CallerScreen().Contains(kLightbar); }, kWaitLimit))
      << caller.CallerScreen().Dump();
  caller.SendBytes("\r");
  ASSERT_TRUE(WaitUntil(
      {&caller}, [&] { return caller.CallerScreen().Contains(kPressAKey); }, kWaitLimit));
  caller.SendBytes("x");
  EXPECT_EQ(caller.Received().rfind("\xFF", 0), 0u) << "no telnet negotiation";
  HostDir received;
  ZmodemCaller receiver(caller.Release(), received.Path(), {.telnet = true});
  ASSERT_TRUE(receiver.Run(kExitLimit)) << "the line was not given up";
  fs::path status = host.Path() / "node1.status";
  ASSERT_TRUE(WaitUntil(
      {}, [&] { return fs::exists(status); }, kWaitLimit));
  std::string code;
  std::ifstream(status) >> code;
  EXPECT_EQ(code, "0") << ReadAll(host.Path() / "node1.log");
  EXPECT_EQ(receiver.rz_status().code, 0) << receiver.rz_status().ToString();
  EXPECT_TRUE(ReadAll(received.Path() / "NB_FO1.ZIP") == ReadAll(host.Path() / "FILES/NB_FO1.ZIP"))
      << "the caller did not receive this run's archive";
  EXPECT_FALSE(fs::exists(host.Path() / "CLBATCHT.1")) << "the hand-off was not taken";
  fs::remove(status);
}

TEST(SocatRecipeTest, ATelnetListenerStartsOneDoorPerCall) {
  HostDir host = SmallHost();
  // The node's script, as the README gives it (the test's own paths filled in).
  fs::path script = host.Path() / "node1.sh";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "# One caller on node 1: the connection is standard input and output.\n"
        << "cd '" << host.Path().string() << "' || exit 1\n";
    for (const std::string& entry : host.Env()) out << "export '" << entry << "'\n";
    out << "export COMSPEC='" << BinPath("doscmd").string() << "'\n"
        << "export PATH='" << BinPath("doscmd").parent_path().string() << ":/usr/bin:/bin'\n"
        << "export FOSSIL_COM1=stdio,telnet\n"
        << "'" << BinPath("folioscope").string() << "' /U:1 /P:1 2>>node1.log\n"
        << "'" << BinPath("folioscope-send").string() << "' /P:1 2>>node1.log\n"
        << "echo $? > node1.status.new && mv node1.status.new node1.status\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  SocatListener socat(script);
  int port = socat.Port();
  ASSERT_GT(port, 0) << socat.log();
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE("call " + std::to_string(call + 1));
    CallAndDownload(port, host);
  }
}

}  // namespace
}  // namespace folio::e2e
