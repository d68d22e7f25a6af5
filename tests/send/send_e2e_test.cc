// The door and folioscope-send on one connection, as a node's script runs them: the caller
// chooses Download, and lrzsz's rz at the caller's end receives the archive of this run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "caller.h"
#include "harness.h"
#include "host_dir.h"
#include "send_test_support.h"
#include "terminal.h"
#include "zmodem_caller.h"

namespace folio::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kLightbar[] = "  Download  ";
constexpr char kPressAKey[] = "Press a key";

struct LineCase {
  const char* name;
  const char* setting;  // FOSSIL_COM1
  int line_fd;          // 0: standard input and output; else an inherited descriptor
  bool telnet;
  Terminal::Input input;
};

// The node's script: the door, then the send, both with the door's environment; their
// exit statuses land in the host's folder.
fs::path WriteNodeScript(const HostDir& host, const std::string& setting) {
  fs::path script = host.Path() / "node1.sh";
  std::ofstream out(script);
  out << "#!/bin/sh\ncd '" << host.Path().string() << "' || exit 1\n";
  for (const std::string& entry : SendEnvironment(host, setting))
    out << "export '" << entry << "'\n";
  out << "'" << BinPath("folioscope").string() << "' /U:1 /P:1 2>>node1.log\n"
      << "echo $? > door.status\n"
      << "'" << BinPath("folioscope-send").string() << "' /P:1 2>>node1.log\n"
      << "echo $? > send.status\n";
  return script;
}

std::string Status(const HostDir& host, const char* file) {
  std::string code;
  std::ifstream(host.Path() / file) >> code;
  return code;
}

class SendRecipeTest : public testing::TestWithParam<LineCase> {};

// The caller drives the door to Download on the line, then receives the archive on the
// same line: byte for byte the host's archive, holding this run's catalogue.
TEST_P(SendRecipeTest, TheCallerReceivesThisRunsArchive) {
  const LineCase& c = GetParam();
  HostDir host = SmallSendHost();
  HostDir received;
  fs::path script = WriteNodeScript(host, c.setting);
  LineProgram node({"/bin/sh", script.string()}, {}, host.Path(), c.line_fd,
                   host.Path() / "script.err");
  Caller caller(0, c.input);
  caller.set_telnet(c.telnet);
  caller.Adopt(node.TakeCallerEnd());
  ASSERT_TRUE(WaitUntil(
      {&caller}, [&] { return caller.CallerScreen().Contains(kLightbar); }, kWaitLimit))
      << caller.CallerScreen().Dump() << FileBytes(host.Path() / "node1.log");
  caller.SendBytes("\r");
  ASSERT_TRUE(WaitUntil(
      {&caller}, [&] { return caller.CallerScreen().Contains(kPressAKey); }, kWaitLimit))
      << caller.CallerScreen().Dump();
  caller.SendBytes("x");
  // From the key on, the line is the caller's transfer program's.
  ZmodemCaller receiver(caller.Release(), received.Path(), {.telnet = c.telnet});
  ASSERT_TRUE(receiver.Run(kExitLimit)) << FileBytes(host.Path() / "node1.log");
  ExitStatus script_end = node.Wait(kExitLimit);
  EXPECT_TRUE(script_end.exited) << script_end.ToString();
  EXPECT_EQ(Status(host, "door.status"), "0");
  EXPECT_EQ(Status(host, "send.status"), "0") << FileBytes(host.Path() / "node1.log");
  EXPECT_EQ(receiver.rz_status().code, 0) << receiver.rz_status().ToString();

  const std::string archive = FileBytes(host.Path() / "FILES" / "NB_FO1.ZIP");
  ASSERT_FALSE(archive.empty());
  EXPECT_TRUE(FileBytes(received.Path() / "NB_FO1.ZIP") == archive)
      << "the received archive differs from the host's";
  const std::string catalogue = FileBytes(host.Path() / "MASTER.1");
  ASSERT_FALSE(catalogue.empty());
  EXPECT_TRUE(CommandOutput("unzip -p '" + (received.Path() / "NB_FO1.ZIP").string() +
                            "' MASTER.1 2>/dev/null") == catalogue)
      << "the received archive does not hold this run's MASTER.1";
  EXPECT_FALSE(fs::exists(host.Path() / "CLBATCHT.1")) << "the hand-off was not taken";
  EXPECT_EQ(FileBytes(host.Path() / "node1.log"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SendRecipeTest,
    testing::Values(LineCase{"PlainTcp", "stdio", 0, false, Terminal::Input::kCp437Ansi},
                    LineCase{"Telnet", "stdio,telnet", 0, true, Terminal::Input::kCp437Ansi},
                    LineCase{"TelnetUtf8", "stdio,telnet,utf8", 0, true, Terminal::Input::kUtf8},
                    LineCase{"InheritedDescriptor", "fd:3,telnet", 3, true,
                             Terminal::Input::kCp437Ansi}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace folio::e2e
