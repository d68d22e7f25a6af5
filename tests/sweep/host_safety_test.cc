// The host's files and folders are never the door's output, whatever the door is started
// with: its standard descriptors closed, a main directory whose path is too long to learn,
// too little memory, or a temporary left by a door that died. Each case starts the door
// itself (fork and exec), since these are starts no terminal harness makes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_text.h"
#include "sweep.h"

namespace folio::sweep {
namespace {

namespace fs = std::filesystem;
using folio::e2e::HostDir;
using Clock = std::chrono::steady_clock;

constexpr auto kRunLimit = std::chrono::seconds(60);
constexpr char kHandOff[] = "C:\\FILES\\NB_FO1.ZIP\r\n";

/// How a case starts the door.
struct Launch {
  std::vector<std::string> args = {"/U:1", "/P:1"};
  std::vector<std::string> env;
  std::string cwd;
  int cwd_fd = -1;          ///< when >= 0, the working directory instead of `cwd`
  std::vector<int> closed;  ///< standard descriptors closed at the start
  rlim_t address_space = RLIM_INFINITY;
  /// Runs in the child just before exec (async-signal-safe calls only).
  std::function<void()> before_exec;
};

struct Ended {
  folio::e2e::ExitStatus status;
  std::string errors;  ///< what the door wrote to standard error (unless that was closed)
};

bool IsClosed(const Launch& launch, int fd) {
  for (int closed : launch.closed) {
    if (closed == fd) return true;
  }
  return false;
}

[[noreturn]] void StartInChild(const Launch& launch, int error_fd, char** argv, char** envp) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
  if (launch.cwd_fd >= 0 ? fchdir(launch.cwd_fd) != 0 : chdir(launch.cwd.c_str()) != 0) _exit(120);
  int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  dup2(error_fd >= 0 ? error_fd : null_fd, 2);
  for (int fd = 0; fd <= 2; ++fd) {
    if (IsClosed(launch, fd)) close(fd);
  }
  rlimit limit{launch.address_space, launch.address_space};
  if (launch.address_space != RLIM_INFINITY) setrlimit(RLIMIT_AS, &limit);
  if (launch.before_exec) launch.before_exec();
  execve(argv[0], argv, envp);
  _exit(127);
}

/// Runs the door to its end (killed after kRunLimit), its standard error gathered.
Ended RunDoor(const Launch& launch) {
  std::vector<std::string> args = {folio::e2e::BinPath("folioscope").string()};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = launch.env;
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  if (!IsClosed(launch, 2) && pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) StartInChild(launch, pipe_fds[1], argv.data(), envp.data());
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  Ended ended;
  int wait_status = 0;
  bool reaped = false;
  const Clock::time_point deadline = Clock::now() + kRunLimit;
  while (!reaped || pipe_fds[0] >= 0) {
    if (pipe_fds[0] >= 0) {
      pollfd p{pipe_fds[0], POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char buffer[4096];
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) ended.errors.append(buffer, static_cast<size_t>(n));
        if (n == 0) {
          close(pipe_fds[0]);
          pipe_fds[0] = -1;
        }
      }
    } else {
      usleep(5'000);
    }
    if (!reaped && waitpid(pid, &wait_status, WNOHANG) == pid) reaped = true;
    if (Clock::now() > deadline) {
      if (!reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, &wait_status, 0);
        ended.status.timed_out = true;
      }
      break;
    }
  }
  if (pipe_fds[0] >= 0) close(pipe_fds[0]);
  const bool timed_out = ended.status.timed_out;
  ended.status = folio::e2e::ExitStatus::FromWait(wait_status);
  ended.status.timed_out = timed_out;
  return ended;
}

using folio::e2e::CommandOutput;

std::vector<std::string> DoorEnv(const std::string& drive_c, const std::string& line) {
  return {"DOS_DRIVE_C=" + drive_c, "COMSPEC=" + folio::e2e::BinPath("doscmd").string(),
          "FOSSIL_COM1=" + line, "PATH=/usr/bin:/bin"};
}

void ExpectCode(const Ended& ended, int code, std::vector<std::string>& faults) {
  if (!ended.status.exited || ended.status.code != code) {
    faults.push_back("ended " + ended.status.ToString() + ", expected exit " +
                     std::to_string(code) + "; standard error: " + ended.errors);
  }
}

void ExpectHostKept(const HostDir& host, const folio::e2e::Snapshot& before,
                    std::vector<std::string>& faults) {
  folio::e2e::SnapshotDiff diff = folio::e2e::CompareSnapshots(before, host.TakeSnapshot());
  if (!diff.KeptAll()) faults.push_back("host files changed: " + diff.ToString());
  for (const std::string& added : diff.added) {
    if (added.find(".tmp") != std::string::npos || added.starts_with("FILES/NB_FO1.ZIP.")) {
      faults.push_back("a temporary was left: " + added);
    }
  }
  if (SwapFileLeft(host.Path())) faults.push_back("a swap file was left");
  if (!LeftoverChildren().empty()) faults.push_back("a child process was left");
}

// A complete run's outputs: the catalogue, nothing but the catalogue, packed, and the
// hand-off naming the archive.
void ExpectDelivered(const HostDir& host, std::vector<std::string>& faults) {
  const std::string catalogue = host.ReadFile("MASTER.1");
  if (catalogue.empty() || catalogue.find('\x1B') != std::string::npos ||
      catalogue.find("FOSSIL_COM") != std::string::npos) {
    faults.push_back("MASTER.1 is not the catalogue alone (" + std::to_string(catalogue.size()) +
                     " bytes)");
  }
  if (!host.Exists("CLBATCHT.1") || host.ReadFile("CLBATCHT.1") != kHandOff) {
    faults.push_back("no hand-off naming the archive");
  }
  if (!host.Exists("FILES/NB_FO1.ZIP")) faults.push_back("no archive");
}

struct ClosedCase {
  const char* name;
  const char* line;
  std::vector<int> closed;
  int code;
  const char* log_text;  ///< must stand in the host's log ("" not looked at)
};

// Closed standard descriptors are the null device before the door opens anything: its
// files never take their numbers (the host's log line overwrote DATABASE.CFG, the
// caller's screen went into MASTER.1), and a line named on one of them is no line.
TEST(HostSafety, ClosedStandardDescriptorsAreNeverTheDoorsFiles) {
  const ClosedCase cases[] = {
      {"AllClosedIdleLine", "idle", {0, 1, 2}, 0, ""},
      {"AllClosedLineNotOpen", "fd:9", {0, 1, 2}, 1, ""},
      {"OutputClosedStdioLine",
       "stdio",
       {1},
       1,
       "FOSSIL_COM1=stdio: standard output was closed when the door started"},
      {"InputClosedFd0Line",
       "fd:0",
       {0},
       1,
       "FOSSIL_COM1=fd:0: standard input was closed when the door started"},
  };
  for (const ClosedCase& c : cases) {
    HostDir host = MakeHost();
    const folio::e2e::Snapshot before = host.TakeSnapshot();
    Launch launch;
    launch.env = DoorEnv(host.Path().string(), c.line);
    launch.cwd = host.Path().string();
    launch.closed = c.closed;
    const Ended ended = RunDoor(launch);
    std::vector<std::string> faults;
    ExpectCode(ended, c.code, faults);
    ExpectHostKept(host, before, faults);
    if (c.code == 0) {
      ExpectDelivered(host, faults);
    } else if (host.ReadFile("MASTER.1") != "") {
      faults.push_back("MASTER.1 holds bytes that are not the catalogue's");
    }
    if (*c.log_text != '\0' && ended.errors.find(c.log_text) == std::string::npos) {
      faults.push_back("the host's log reads \"" + ended.errors + "\"");
    }
    EXPECT_TRUE(Record(CaseName() + "_" + c.name, faults,
                       std::string("closed ") + c.line + ": exit " + std::to_string(c.code)))
        << c.name;
  }
}

/// A folder chain deeper than PATH_MAX below `top`, made and opened one component at a
/// time; the deepest folder's descriptor.
int MakeDeepFolder(const fs::path& top) {
  const std::string component(200, 'd');
  int fd = open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (int depth = 0; fd >= 0 && depth * (component.size() + 1) <= PATH_MAX + 400; ++depth) {
    mkdirat(fd, component.c_str(), 0755);
    const int next = openat(fd, component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

/// A path the test can hand to other programs for a file below the folder `fd`.
std::string ThroughDescriptor(int fd, const std::string& relative) {
  return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd) + "/" + relative;
}

/// What stands at the root for `names`: absent, or its size and time.
std::vector<std::string> RootState(const std::vector<std::string>& names) {
  std::vector<std::string> state;
  for (const std::string& name : names) {
    struct stat st;
    state.push_back(lstat(("/" + name).c_str(), &st) != 0
                        ? name + ": absent"
                        : name + ": " + std::to_string(st.st_size) + " " +
                              std::to_string(st.st_mtim.tv_sec) + "." +
                              std::to_string(st.st_mtim.tv_nsec));
  }
  return state;
}

// A main directory deeper than PATH_MAX: getcwd fails, and the door, the interpreter and
// the archiver still work in the directory itself (they created /MASTER.1 and /NULL,
// packed the empty /MASTER.1 and handed that off).
TEST(HostSafety, AMainDirectoryDeeperThanPathMaxIsStillTheMainDirectory) {
  const std::vector<std::string> at_root = {"MASTER.1", "NULL", "CLBATCHT.1", "DATABASE.CFG",
                                            "FILES"};
  const std::vector<std::string> root_before = RootState(at_root);
  HostDir top;
  HostDir host = MakeHost();
  const int deep = MakeDeepFolder(top.Path());
  ASSERT_GE(deep, 0);
  // The host moves down there whole; a HostDir of its own is made again above it.
  ASSERT_EQ(renameat(AT_FDCWD, host.Path().c_str(), deep, "host"), 0) << std::strerror(errno);
  fs::create_directory(host.Path());
  const int main_dir = openat(deep, "host", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(main_dir, 0);

  Launch launch;
  launch.env = DoorEnv(".", "idle");  // C: is the main directory, named relative to itself
  launch.cwd_fd = main_dir;
  const Ended ended = RunDoor(launch);

  std::vector<std::string> faults;
  ExpectCode(ended, 0, faults);
  const std::string catalogue = folio::e2e::FileBytes(ThroughDescriptor(main_dir, "MASTER.1"));
  if (catalogue.size() < 1000) faults.push_back("no catalogue in the main directory");
  if (folio::e2e::FileBytes(ThroughDescriptor(main_dir, "CLBATCHT.1")) != kHandOff) {
    faults.push_back("no hand-off in the main directory");
  }
  const std::string packed = CommandOutput(
      "unzip -p '" + ThroughDescriptor(main_dir, "FILES/NB_FO1.ZIP") + "' MASTER.1 2>/dev/null");
  if (packed != catalogue) faults.push_back("the archive does not hold the catalogue");
  const std::vector<std::string> root_after = RootState(at_root);
  for (size_t i = 0; i < at_root.size(); ++i) {
    if (root_after[i] != root_before[i]) {
      faults.push_back("written at the root: " + root_before[i] + " -> " + root_after[i]);
    }
  }
  close(main_dir);
  close(deep);
  // Too deep for a path: removed by rm, which walks down with descriptors.
  EXPECT_EQ(CommandOutput("rm -rf '" + top.Path().string() + "' 2>&1; echo $?"), "0\n");
  fs::create_directory(top.Path());
  EXPECT_TRUE(Record(CaseName(), faults, "the run completes in the deep directory, nothing at /"));
}

// Memory that runs out ends the run as a run-time error with its line in the host's log,
// through the exit hooks, never as SIGABRT and a core. Every limit from the least the
// program loads with up to one it completes with is tried.
TEST(HostSafety, MemoryRunningOutEndsAsARunTimeError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
#else
  HostDir host = MakeHost();
  const folio::e2e::Snapshot before = host.TakeSnapshot();
  std::vector<std::string> faults;
  int out_of_memory = 0;
  bool completed = false;
  for (rlim_t kib = 2048; kib <= 65536 && !completed; kib += 16) {
    Launch launch;
    launch.env = DoorEnv(host.Path().string(), "idle");
    launch.cwd = host.Path().string();
    launch.address_space = kib * 1024;
    const Ended ended = RunDoor(launch);
    const std::string at = "at " + std::to_string(kib) + " KiB: ";
    if (ended.status.exited && ended.status.code == 0) {
      completed = true;
    } else if (ended.status.exited && ended.status.code == 12) {
      ++out_of_memory;
    } else if (ended.status.exited && ended.status.code == 252 &&
               ended.errors.find("No hand-off: the archiver ended with exit status") !=
                   std::string::npos) {
      // The door had room, the archiver under the same limit did not: no hand-off.
      if (host.Exists("CLBATCHT.1")) faults.push_back(at + "a hand-off after the archiver failed");
    } else if (ended.status.exited && ended.status.code == 127 && out_of_memory == 0) {
      // The system's loader could not map the program: the door never ran.
    } else {
      faults.push_back(at + "ended " + ended.status.ToString() + ": " + ended.errors);
    }
    const bool logged =
        ended.errors.find("folioscope: exit code 12: Run-time error 12: ") != std::string::npos;
    if (ended.status.code == 12 && !logged &&
        ended.errors.find("folioscope") != std::string::npos) {
      faults.push_back(at + "exit 12 with the log reading \"" + ended.errors + "\"");
    }
    if (ended.status.code == 12 && host.Exists("SWAP.$$$")) faults.push_back(at + "swap file left");
  }
  if (out_of_memory == 0) faults.push_back("no limit made the door run out of memory");
  if (!completed) faults.push_back("no limit let the door complete");
  ExpectHostKept(host, before, faults);
  EXPECT_TRUE(Record(CaseName(), faults, "exit 12 and its log line below the memory needed"));
#endif
}

// A hand-off temporary named with the door's own process id was left by a door that died:
// no live process but this door has that id, so it is replaced (the run ended with 17).
TEST(HostSafety, AStaleHandOffTemporaryOfTheDoorsOwnPidIsReplaced) {
  HostDir host = MakeHost();
  const folio::e2e::Snapshot before = host.TakeSnapshot();
  const std::string prefix = (host.Path() / "CLBATCHT.1.").string();
  Launch launch;
  launch.env = DoorEnv(host.Path().string(), "idle");
  launch.cwd = host.Path().string();
  launch.before_exec = [&prefix] {
    // The process id is the door's across exec; the name is built without allocating.
    char name[PATH_MAX];
    size_t at = prefix.copy(name, sizeof name - 32);
    char digits[16];
    size_t count = 0;
    for (pid_t pid = getpid(); pid > 0; pid /= 10)
      digits[count++] = static_cast<char>('0' + pid % 10);
    while (count > 0) name[at++] = digits[--count];
    std::memcpy(name + at, ".tmp", 5);
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
    const char stale[] = "C:\\FILES\\NB_FO1.ZIP\r\n";
    if (fd >= 0 && write(fd, stale, sizeof stale - 1) >= 0) close(fd);
  };
  const Ended ended = RunDoor(launch);
  std::vector<std::string> faults;
  ExpectCode(ended, 0, faults);
  ExpectHostKept(host, before, faults);
  ExpectDelivered(host, faults);
  EXPECT_TRUE(Record(CaseName(), faults, "exit 0, the hand-off written, no temporary left"));
}

/// Whether some process holds a file of the folder `folder` open other than the archive
/// itself: the archiver writing the new archive.
bool ArchiverWritesIn(const std::string& folder) {
  std::error_code ec;
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fd_ec;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
      std::error_code link_ec;
      const std::string target = fs::read_symlink(fd.path(), link_ec).string();
      if (!link_ec && target.starts_with(folder) && target != folder + "NB_FO1.ZIP") return true;
    }
  }
  return false;
}

// The host ends the door while the archiver writes a catalogue of some megabytes: the
// archiver, passed the SIGTERM, ends at its next block without a temporary beside the
// archive (libzip's own NB_FO1.ZIP.XXXXXX stayed, a new one every time), and the door ends
// with 143.
TEST(HostSafety, TheHostEndingTheDoorWhileTheArchiverWritesLeavesNoTemporary) {
  HostDir host = MakeHost(60, 200000);
  const std::string files = fs::canonical(host.Path() / "FILES").string() + "/";
  Scenario s;
  s.trigger.kind = Trigger::Kind::kCondition;
  s.trigger.condition = [files] { return ArchiverWritesIn(files); };
  s.action = Action::kSigterm;
  Expectation e;
  e.codes = {143};
  e.handoff = false;
  e.note = "exit 143, no temporary of the archive, no swap file, no child left";
  RunCase(host, s, e);
}

}  // namespace
}  // namespace folio::sweep
