// A real telnet client in a UTF-8 terminal: the Debian telnet program inside tmux calls the
// door, whose line is handed over by the host as fd:3 with ,telnet,auto. What tmux shows of
// the caller's window is what the local console shows.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace folio::e2e {
namespace {

using std::chrono::milliseconds;

// A tmux server of the test's own, on a socket in the host folder, with one 80x25 window.
class Tmux {
 public:
  explicit Tmux(const std::filesystem::path& folder) : socket_((folder / "tmux.sock").string()) {}
  ~Tmux() { Run({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  CommandResult Run(std::vector<std::string> args) const {
    std::vector<std::string> argv = {"tmux", "-u", "-f", "/dev/null", "-S", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, milliseconds(10'000), {"LANG=C.UTF-8", "TERM=xterm-256color"});
  }
  /// The window's rows as tmux shows them, trailing blanks removed.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    std::istringstream lines(Run({"capture-pane", "-p", "-t", "caller"}).out);
    for (std::string line; std::getline(lines, line);) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      rows.push_back(line);
    }
    rows.resize(kRows);
    return rows;
  }

 private:
  std::string socket_;
};

std::vector<std::string> Rows(const Screen& screen) {
  std::vector<std::string> rows;
  for (int y = 1; y <= kRows; ++y) rows.push_back(screen.RowUtf8(y));
  return rows;
}

std::string Shown(const std::vector<std::string>& rows) {
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) out += std::to_string(i + 1) + "|" + rows[i] + "\n";
  return out;
}

TEST(TelnetClient, InATmuxWindowSeesTheLocalPicture) {
  HostDir host = HostDir::FromSampleHost(SampleHostOptions());
  // Held open for the test's whole life.
  const auto [listener, port] = LoopbackListener();
  Tmux tmux(host.Path());
  const CommandResult started = tmux.Run({"new-session", "-d", "-s", "caller", "-x", "80", "-y",
                                          "25", "telnet 127.0.0.1 " + std::to_string(port)});
  ASSERT_EQ(started.status.code, 0) << started.err;

  pollfd call{listener, POLLIN, 0};
  ASSERT_EQ(poll(&call, 1, static_cast<int>(kWaitLimit.count())), 1) << "telnet never called";
  const int line = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  ASSERT_GE(line, 0);

  SessionOptions door = DoorOptions(host, {"/U:1", "/P:1"}, CallerLine::kNone);
  LaunchOptions launch;
  launch.program = door.program;
  launch.args = door.args;
  launch.env = door.env;
  launch.env.erase(std::remove(launch.env.begin(), launch.env.end(), "FOSSIL_COM1=idle"),
                   launch.env.end());
  launch.env.push_back("FOSSIL_COM1=fd:3,telnet,auto");
  launch.cwd = door.cwd;
  launch.line_fd = line;
  DoorProcess run(launch);
  close(line);

  // The lightbar on the local console; then tmux must show the same rows, title art
  // included. Both are looked at again whenever the door has written something or a moment
  // has passed, until the pictures agree or the time is up.
  ASSERT_TRUE(WaitUntil(
      {&run}, [&] { return run.LocalScreen().Contains("Download"); }, kWaitLimit))
      << run.LocalScreen().Dump(true);
  std::vector<std::string> local;
  std::vector<std::string> shown;
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    shown = tmux.Rows();
    local = Rows(run.LocalScreen());
    if (std::equal(local.begin(), local.begin() + 24, shown.begin())) break;
    WaitUntil(
        {&run}, [] { return false; }, milliseconds(50));
  }
  EXPECT_EQ(Shown({shown.begin(), shown.begin() + 24}), Shown({local.begin(), local.begin() + 24}));
  EXPECT_TRUE(run.LocalScreen().Contains("Exit")) << run.LocalScreen().Dump(true);
  EXPECT_NE(Shown(shown).find("The Nimbrook Crew"), std::string::npos) << Shown(shown);
  EXPECT_NE(Shown(shown).find("\xE2\x94\x80"), std::string::npos) << Shown(shown);  // box lines

  // Keys from the real client: a character beyond ASCII is one key the lightbar ignores, then
  // down to the second item and Enter: the door ends without a download.
  tmux.Run({"send-keys", "-t", "caller", "\xC3\xA9"});
  tmux.Run({"send-keys", "-t", "caller", "Down"});
  tmux.Run({"send-keys", "-t", "caller", "Enter"});
  const ExitStatus status = run.WaitForExit(kExitLimit);
  EXPECT_EQ(status.code, 0) << status.ToString() << "\n" << run.LocalScreen().Dump(true);
  EXPECT_FALSE(host.Exists("CLBATCHT.1"));
}

}  // namespace
}  // namespace folio::e2e
