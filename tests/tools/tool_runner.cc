/*
 * Runs a command-line tool to completion for a test and hands back its exit status and captured
 * output, next to small file helpers that throw on failure. RunTool merges the caller's changes
 * into the current environment, spawns the child with its output directed to files in a temporary
 * directory, waits for it, then reads those files back before the directory goes away.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace folio::testing {

// mkdtemp replaces the X's in place, so it needs a writable buffer, and path_ is set only once the
// directory exists.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/folio-tools-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Flushing here brings out errors that buffering would otherwise delay until the destructor,
  // where they would be lost.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, so sorting makes comparisons repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Starts the tool with standard input from /dev/null and its output into the two files, in
// `cwd`, with every signal at its default and none blocked (whatever the test runner set).
pid_t Spawn(char* const* argv, char* const* envp, const std::string& cwd,
            const std::string& out_path, const std::string& err_path) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // File actions run in the order added: relative output paths are opened before the directory
  // changes, while a relative argv[0] is looked up after it, from `cwd`.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags the signal set and mask stored above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno.
  int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(error));
  }
  return pid;
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& argv, const std::string& cwd,
                   const std::map<std::string, std::optional<std::string>>& env) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    // Splits at the first '=' only, so "A=b=c" gives the name A and the value "b=c".
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : vars) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only after env_strings is complete, because growing the vector could move
  // the strings and leave them dangling.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  // Output goes to files, not pipes, so a chatty tool can never block on a full pipe.
  TempDir capture;
  std::string out_path = capture / "out";
  std::string err_path = capture / "err";
  pid_t pid = Spawn(argp.data(), envp.data(), cwd, out_path, err_path);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    // A signal handled by the test process can interrupt the wait, which is then simply repeated.
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  ToolResult result;
  // An exit code of 3 gives 3; death by SIGKILL (9) gives 137, the shell's convention.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

}  // namespace folio::testing
