// Input without end: a headless door whose standard input is /dev/zero or a pipe that is
// kept full (`yes ''`), a watcher that floods keys, a telnet client whose terminal-type
// answer never ends, and a host's log that takes the port line late or not at all. The
// door keeps its memory whatever comes, leaves what it cannot take where it is, goes on
// where the input lets it, and takes the host's request to end in every state.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "spawn_plan.h"
#include "stdio_door.h"
#include "sweep.h"

namespace folio::sweep {
namespace {

namespace fs = std::filesystem;
using folio::e2e::ExitStatus;
using folio::e2e::HostDir;
using Clock = std::chrono::steady_clock;

constexpr int64_t kMiB = 1 << 20;
constexpr char kLightbar[] = "  Download  ";
constexpr char kPressAKey[] = "Press a key";

// A number from one of a process's /proc files: the first one after `key` ("VmHWM:" in
// status, in kB; "rchar:" in io, in bytes); -1 when it cannot be read.
int64_t ProcNumber(pid_t pid, const char* file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string word;
  while (in >> word) {
    if (word == key) {
      int64_t value = -1;
      in >> value;
      return value;
    }
  }
  return -1;
}

int64_t PeakMemoryBytes(pid_t pid) { return ProcNumber(pid, "status", "VmHWM:") * 1024; }
int64_t BytesRead(pid_t pid) { return ProcNumber(pid, "io", "rchar:"); }

// 'S' while the process sleeps in a wait of its own, 'R' while it runs.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Writes `fill` to the non-blocking `fd` until it takes no more; the bytes written.
int64_t FillUp(int fd, char fill) {
  const std::string block(4096, fill);
  int64_t total = 0;
  for (;;) {
    const ssize_t n = write(fd, block.data(), block.size());
    if (n <= 0) return total;
    total += n;
  }
}

// The door with no terminal: standard output on /dev/null, standard input and standard
// error as the case gives them (standard error by default on a pipe the test reads: the
// host's log), in a session of its own as a service manager starts it.
class HeadlessDoor {
 public:
  struct Options {
    std::string fossil = "idle";
    std::string input_path = "/dev/null";  ///< standard input, unless `input_fd` >= 0
    int input_fd = -1;
    std::string error_path;  ///< standard error on this file instead of the test's pipe
    int error_fd = -1;       ///< or on this descriptor of the test's
    /// The test's pipe is full when the door starts, and the door's end of it does not
    /// block: the door cannot write to its log until the test reads.
    bool log_full = false;
    std::vector<std::string> env;
  };

  HeadlessDoor(const HostDir& host, const Options& options) {
    int log[2] = {-1, -1};
    if (options.error_path.empty() && options.error_fd < 0) {
      EXPECT_EQ(pipe2(log, O_CLOEXEC | O_NONBLOCK), 0);
      log_fd_ = log[0];
      if (options.log_full) log_filler_ = FillUp(log[1], '.');
    }
    std::vector<std::string> env = host.Env();
    env.push_back("FOSSIL_COM1=" + options.fossil);
    env.push_back("COMSPEC=" + folio::e2e::BinPath("doscmd").string());
    env.insert(env.end(), options.env.begin(), options.env.end());
    folio::e2e::SpawnPlan plan(host.Path().string(), POSIX_SPAWN_SETSID);
    if (options.input_fd >= 0) {
      plan.Dup(options.input_fd, 0);
    } else {
      plan.Open(0, options.input_path.c_str(), O_RDONLY);
    }
    plan.Open(1, "/dev/null", O_WRONLY);
    if (!options.error_path.empty()) {
      plan.Open(2, options.error_path.c_str(), O_WRONLY);
    } else {
      plan.Dup(options.error_fd >= 0 ? options.error_fd : log[1], 2);
    }
    child_ = folio::e2e::ChildProcess(
        plan.Start({folio::e2e::BinPath("folioscope").string(), "/U:1", "/P:1"},
                   folio::e2e::DoorEnvironment(env), false));
    if (log[1] >= 0) close(log[1]);
  }
  ~HeadlessDoor() {
    if (!child_.ended()) child_.Kill();
    if (log_fd_ >= 0) close(log_fd_);
  }
  HeadlessDoor(const HeadlessDoor&) = delete;
  HeadlessDoor& operator=(const HeadlessDoor&) = delete;

  pid_t pid() const { return child_.pid(); }
  bool Running() {
    child_.Reap(WNOHANG);
    return !child_.ended();
  }
  void Signal(int sig) { child_.Signal(sig); }
  // What the door wrote to its standard error so far.
  const std::string& Log() {
    char buffer[4096];
    ssize_t n;
    while (log_fd_ >= 0 && (n = read(log_fd_, buffer, sizeof buffer)) > 0) log_.append(buffer, n);
    return log_;
  }
  int ReportedPort() { return folio::e2e::ReportedListenPort(Log()); }
  /// With `log_full`: what the door wrote after the test's filler.
  std::string OwnLog() {
    const std::string& log = Log();
    return log.size() > static_cast<size_t>(log_filler_) ? log.substr(log_filler_) : "";
  }

  // Until `done()`, or the door has ended; false after `limit`.
  bool WaitUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = folio::e2e::kWaitLimit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
      if (!Running() || Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // The door's end; killed, and its status says so, after the limit.
  ExitStatus WaitForExit(std::chrono::milliseconds limit = folio::e2e::kExitLimit) {
    const auto deadline = Clock::now() + limit;
    while (Running() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (Running()) child_.KillForTime();
    Log();
    return child_.status();
  }

 private:
  folio::e2e::ChildProcess child_;
  int log_fd_ = -1;
  int64_t log_filler_ = 0;
  std::string log_;
};

// The host ends the door: 143 and the log line that says so, in time.
void EndsBySigterm(HeadlessDoor& door, std::vector<std::string>& faults) {
  door.Signal(SIGTERM);
  const ExitStatus status = door.WaitForExit();
  if (!status.exited || status.code != 143) {
    faults.push_back("SIGTERM did not end the door with 143: " + status.ToString());
  }
  if (door.Log().find("exit code 143") == std::string::npos) {
    faults.push_back("no log line for the end: " + testing::PrintToString(door.Log()));
  }
}

// The door's reading and memory since a moment of the run.
struct Since {
  explicit Since(pid_t pid) : pid(pid), read(BytesRead(pid)), peak(PeakMemoryBytes(pid)) {}
  void Check(int64_t most_read, int64_t most_growth, std::vector<std::string>& faults) const {
    const int64_t more_read = BytesRead(pid) - read;
    const int64_t growth = PeakMemoryBytes(pid) - peak;
    if (more_read > most_read) {
      faults.push_back("the door read " + std::to_string(more_read) + " bytes of keys");
    }
    if (growth > most_growth) {
      faults.push_back("the door's memory grew by " + std::to_string(growth) + " bytes");
    }
  }
  pid_t pid;
  int64_t read;
  int64_t peak;
};

// A pipe the test keeps full of `yes ''`'s lines, bigger than the default; the door gets
// its read end.
struct FullPipe {
  FullPipe() {
    EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(kMiB));
    filled = FillUp(fds[1], '\n');
  }
  ~FullPipe() {
    for (int fd : fds) close(fd);
  }
  int64_t Waiting() const {
    int n = -1;
    ioctl(fds[1], FIONREAD, &n);
    return n;
  }
  int fds[2] = {-1, -1};
  int64_t filled = 0;
};

// While the door waits for a call, keys without end wait where they are: the door takes
// a keyboard buffer's worth and sleeps, its memory as it was, until the host ends it.
TEST(EndlessInput, KeysWithoutEndWaitInTheirPipeWhileTheDoorWaitsForACall) {
  for (bool zero_device : {true, false}) {
    HostDir host = MakeHost();
    FullPipe pipe;
    HeadlessDoor::Options options;
    options.fossil = "listen:127.0.0.1:0";
    if (zero_device) {
      options.input_path = "/dev/zero";
    } else {
      options.input_fd = pipe.fds[0];
    }
    HeadlessDoor door(host, options);
    std::vector<std::string> faults;
    if (!door.WaitUntil([&] { return door.ReportedPort() > 0; })) {
      faults.push_back("no port reported: " + testing::PrintToString(door.Log()));
    }
    const Since reported(door.pid());
    if (!door.WaitUntil([&] { return ProcessState(door.pid()) == 'S'; })) {
      faults.push_back("the door never went to sleep in the wait for a call");
    }
    reported.Check(64 * 1024, 4 * kMiB, faults);
    if (!zero_device && pipe.Waiting() < pipe.filled - 64 * 1024) {
      faults.push_back("the pipe was drained: " + std::to_string(pipe.Waiting()) + " of " +
                       std::to_string(pipe.filled) + " bytes left");
    }
    EndsBySigterm(door, faults);
    EXPECT_TRUE(Record(CaseName() + (zero_device ? ".ZeroDevice" : ".FullPipe"), faults,
                       "keys beyond the buffer wait in the input; the door sleeps; SIGTERM 143"));
  }
}

// At the lightbar the door takes every key /dev/zero gives (none of them chooses): its
// memory stays as it is however much it reads, and the host's SIGTERM still ends it.
TEST(EndlessInput, KeysWithoutEndAtThePromptKeepTheMemoryAndTheSignals) {
  HostDir host = MakeHost();
  HeadlessDoor::Options options;
  options.input_path = "/dev/zero";
  HeadlessDoor door(host, options);
  std::vector<std::string> faults;
  if (!door.WaitUntil([&] { return BytesRead(door.pid()) > kMiB; })) {
    faults.push_back("the door does not read its input");
  }
  const Since reading(door.pid());
  if (!door.WaitUntil([&] { return BytesRead(door.pid()) > reading.read + 16 * kMiB; })) {
    faults.push_back("the door stopped reading its input");
  }
  reading.Check(INT64_MAX, 4 * kMiB, faults);
  EndsBySigterm(door, faults);
  EXPECT_TRUE(
      Record(CaseName(), faults, "16 MiB of keys cost no memory; SIGTERM ends the door, 143"));
}

// A watcher that floods the door with keys while it waits for a call: its keys wait in
// its socket beyond a keyboard buffer's worth.
TEST(EndlessInput, AWatcherFloodingKeysWaitsInItsSocket) {
  HostDir host = MakeHost();
  HostDir sockets;
  const fs::path socket_path = sockets.Path() / "node1.sock";
  HeadlessDoor::Options options;
  options.fossil = "listen:127.0.0.1:0";
  options.env = {"CONSOLE_SOCKET=" + socket_path.string()};
  HeadlessDoor door(host, options);
  std::vector<std::string> faults;
  if (!door.WaitUntil([&] { return door.ReportedPort() > 0; })) {
    faults.push_back("no port reported: " + testing::PrintToString(door.Log()));
  }
  const Since reported(door.pid());
  int watcher = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  if (connect(watcher, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    faults.push_back(std::string("cannot attach: ") + std::strerror(errno));
  }
  // A watcher greets the door as folioscope-watch does before it types a key.
  constexpr std::string_view kGreeting = "folioscope-watch 1\n";
  if (write(watcher, kGreeting.data(), kGreeting.size()) !=
      static_cast<ssize_t>(kGreeting.size())) {
    faults.push_back(std::string("cannot greet the door: ") + std::strerror(errno));
  }
  fcntl(watcher, F_SETFL, O_NONBLOCK);
  const int64_t first = FillUp(watcher, 'y');
  if (!door.WaitUntil([&] {
        return BytesRead(door.pid()) > reported.read && ProcessState(door.pid()) == 'S';
      })) {
    faults.push_back("the door did not take the watcher's keys and go back to sleep");
  }
  const int64_t more = FillUp(watcher, 'y');
  if (more > 4096) {
    faults.push_back("the door drained the watcher's socket: " + std::to_string(more) +
                     " bytes went in after " + std::to_string(first));
  }
  reported.Check(64 * 1024, 4 * kMiB, faults);
  EndsBySigterm(door, faults);
  close(watcher);
  EXPECT_TRUE(Record(CaseName(), faults,
                     "a flooding watcher's keys wait in its socket; SIGTERM ends the door, 143"));
}

// A telnet client that starts a terminal-type answer and never ends it: past the bound of
// a subnegotiation the caller's keys are keys again, and the run goes to its end.
TEST(EndlessInput, AnEndlessTerminalTypeAnswerLetsTheKeysThrough) {
  HostDir host = MakeHost();
  folio::e2e::StdioDoor::Options options;
  options.launch.program = folio::e2e::BinPath("folioscope").string();
  options.launch.args = {"/U:1", "/P:1"};
  options.launch.env = host.Env();
  options.launch.env.push_back("COMSPEC=" + folio::e2e::BinPath("doscmd").string());
  options.launch.cwd = host.Path().string();
  options.setting = "stdio,telnet";
  folio::e2e::StdioDoor door(options);
  folio::e2e::LineCaller& caller = door.caller();
  std::vector<std::string> faults;
  if (!door.WaitUntil([&] { return caller.CallerScreen().Contains(kLightbar); })) {
    faults.push_back("no lightbar");
  }
  caller.SendBytes(std::string("\xFF\xFA\x18\x00", 4) + std::string(1000, 'x'));
  caller.SendBytes("\r");
  if (!door.WaitUntil([&] { return caller.CallerScreen().Contains(kPressAKey); })) {
    faults.push_back("the caller's Enter after the endless answer was swallowed");
  }
  caller.SendBytes("\r");
  const ExitStatus status = door.WaitForExit();
  if (!status.exited || status.code != 0) faults.push_back("ended " + status.ToString());
  if (!host.Exists("CLBATCHT.1")) faults.push_back("no hand-off");
  EXPECT_TRUE(Record(CaseName(), faults,
                     "keys after 256 bytes of an unended subnegotiation are keys: exit 0"));
}

// A host that lets the system choose the port learns it from the log line alone: a log
// that is full for a while gets the line whole once it has room, and one that cannot
// take it at all (no reader, no room on its disk) ends the run at once with the fossil
// driver's exit 1, instead of a wait for a call that nobody can make.
TEST(EndlessInput, ThePortLineArrivesWholeOrTheRunEnds) {
  for (const char* log : {"NoReader", "DiskFull"}) {
    HostDir host = MakeHost();
    int fds[2] = {-1, -1};
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    HeadlessDoor::Options options;
    options.fossil = "listen:127.0.0.1:0";
    if (std::string(log) == "NoReader") {
      options.error_fd = fds[1];
      close(fds[0]);
      fds[0] = -1;
    } else {
      options.error_path = "/dev/full";
    }
    HeadlessDoor door(host, options);
    std::vector<std::string> faults;
    const ExitStatus status = door.WaitForExit();
    if (!status.exited || status.code != 1) faults.push_back("ended " + status.ToString());
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
    EXPECT_TRUE(Record(CaseName() + "." + log, faults,
                       "a port line that cannot be written ends the run: exit 1"));
  }
  HostDir host = MakeHost();
  HeadlessDoor::Options options;
  options.fossil = "listen:127.0.0.1:0";
  options.log_full = true;
  HeadlessDoor door(host, options);
  std::vector<std::string> faults;
  if (!door.WaitUntil([&] { return ProcessState(door.pid()) == 'S'; })) {
    faults.push_back("the door did not wait for room in its log");
  }
  door.WaitUntil([&] { return door.OwnLog().ends_with('\n'); });
  const std::string line = door.OwnLog();
  const int port = folio::e2e::ReportedListenPort(line);
  if (port <= 0 || line.rfind("FOSSIL_COM1=listen:127.0.0.1:0: waiting for a call on port ", 0)) {
    faults.push_back("the port line: " + testing::PrintToString(line));
  }
  EndsBySigterm(door, faults);
  EXPECT_TRUE(Record(CaseName() + ".FullForAWhile", faults,
                     "the port line waits for room in the log and arrives whole"));
}

}  // namespace
}  // namespace folio::sweep
