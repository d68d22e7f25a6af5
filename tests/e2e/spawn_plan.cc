#include "spawn_plan.h"

#include <signal.h>

#include <cstring>
#include <stdexcept>
#include <utility>

namespace folio::e2e {
namespace {

// argv/envp arrays for the child.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

SpawnPlan::SpawnPlan(std::string cwd, short flags) : cwd_(std::move(cwd)) {
  posix_spawn_file_actions_init(&actions_);
  posix_spawnattr_init(&attributes_);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes_, &all);
  posix_spawnattr_setsigmask(&attributes_, &none);
  posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | flags);
}

SpawnPlan::~SpawnPlan() {
  posix_spawnattr_destroy(&attributes_);
  posix_spawn_file_actions_destroy(&actions_);
}

void SpawnPlan::Open(int fd, const char* path, int flags) {
  posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0);
}

void SpawnPlan::Dup(int from, int to) { posix_spawn_file_actions_adddup2(&actions_, from, to); }

pid_t SpawnPlan::Start(std::vector<std::string> argv, std::vector<std::string> env,
                       bool search_path) {
  // Last, so that the descriptors' paths are taken as given.
  if (!cwd_.empty()) posix_spawn_file_actions_addchdir_np(&actions_, cwd_.c_str());
  std::vector<char*> argv_c = CStrings(argv);
  std::vector<char*> envp_c = CStrings(env);
  pid_t pid = -1;
  int error =
      search_path
          ? posix_spawnp(&pid, argv_c[0], &actions_, &attributes_, argv_c.data(), envp_c.data())
          : posix_spawn(&pid, argv_c[0], &actions_, &attributes_, argv_c.data(), envp_c.data());
  if (error != 0) {
    throw std::runtime_error("cannot start " + argv[0] + ": " + strerror(error));
  }
  return pid;
}

}  // namespace folio::e2e
