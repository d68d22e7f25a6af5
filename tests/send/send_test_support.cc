/*
 * Starts a program with one end of a loopback connection as its line and keeps the other end for
 * the test. LineProgram closes its own copy of the program's end once the child runs, and a test
 * then takes the caller's end and waits for the exit. ProcessesIn afterwards looks through /proc
 * for anything still working in the host's folder.
 */
#include "send_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>

#include "loopback.h"

namespace folio::e2e {

namespace fs = std::filesystem;

HostDir SmallSendHost() { return HostDir::FromSampleHost(SampleHostOptions::With(1, 3, 10)); }

std::vector<std::string> SendEnvironment(const HostDir& host, const std::string& setting) {
  std::vector<std::string> env;
  for (const std::string& entry : host.Env()) {
    if (!entry.starts_with("FOSSIL_COM1=") && !entry.starts_with("COMSPEC=")) env.push_back(entry);
  }
  if (!setting.empty()) env.push_back("FOSSIL_COM1=" + setting);
  env.push_back("COMSPEC=" + BinPath("doscmd").string());
  env.push_back("PATH=" + BinPath("doscmd").parent_path().string() + ":/usr/bin:/bin");
  return env;
}

LineProgram::LineProgram(std::vector<std::string> argv, std::vector<std::string> env,
                         const fs::path& cwd, int line_fd, const fs::path& error_file) {
  auto [door_end, caller_end] = LoopbackConnection();
  caller_end_ = caller_end;
  std::ofstream(error_file).flush();  // made here, so that the child opens it for writing only
  SpawnPlan plan(cwd.string());
  if (line_fd == 0) {
    plan.Dup(door_end, 0);
    plan.Dup(door_end, 1);
  } else {
    plan.Open(0, "/dev/null", O_RDONLY);
    plan.Open(1, "/dev/null", O_WRONLY);
    plan.Dup(door_end, line_fd);
  }
  plan.Open(2, error_file.c_str(), O_WRONLY | O_APPEND);
  try {
    child_ = ChildProcess(plan.Start(std::move(argv), std::move(env), false));
  } catch (...) {
    // A destructor does not run when its constructor throws, so both ends are closed here.
    close(door_end);
    close(caller_end_);
    throw;
  }
  // If this copy stayed open, the caller would see no end of the line after the child exits.
  close(door_end);
}

LineProgram::~LineProgram() {
  child_.Kill();
  // After TakeCallerEnd this is -1, so a descriptor that now belongs to the test is not closed
  // twice.
  if (caller_end_ >= 0) close(caller_end_);
}

int LineProgram::TakeCallerEnd() { return std::exchange(caller_end_, -1); }

ExitStatus LineProgram::Wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!child_.ended()) {
    // Reaping comes before the deadline check, so a child that has just ended keeps its own
    // status.
    child_.Reap(WNOHANG);
    if (child_.ended()) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      child_.KillForTime();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return child_.status();
}

std::vector<int> ProcessesIn(const fs::path& folder) {
  std::vector<int> found;
  // The slash is added on both sides, so /tmp/a matches itself and /tmp/a/b but not /tmp/ab.
  const std::string prefix = fs::weakly_canonical(folder).string() + "/";
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::error_code error;
    const fs::path cwd = fs::read_symlink("/proc/" + std::string(entry->d_name) + "/cwd", error);
    if (!error && (cwd.string() + "/").starts_with(prefix)) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

}  // namespace folio::e2e
