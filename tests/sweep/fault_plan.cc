/*
 * Counts libc calls by kind and decides, call by call, whether the planned one fails. A
 * constructor fills one process-wide state from the environment and maps the counters that forked
 * children share; Arm then opens the gate for Decide, which counts the call and compares it with
 * the plan. Refused works apart from this: it judges a path against the root, even before Arm.
 * Reentry marks the thread as busy so that the code's own work passes uncounted. The counts go to
 * the log when the program exits or is about to exec, and not from a forked child.
 */
#include "fault_plan.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A preloaded library that stands in for libc's calls has no owner to pass its state to:
// the plan and the counts are this library's own process-wide state, which is why this one
// file of the project keeps globals.
namespace folio::testing::fault {
namespace {

// The order must match enum Kind, because ParsePlan turns an index here into a Kind and the log
// lines go the other way. A name too few would leave a null pointer at the end, which ParsePlan
// hands to strcmp.
constexpr const char* kKindNames[kKinds] = {
    "open",   "read",        "write", "close", "rename", "unlink", "stat",  "getcwd",   "poll",
    "accept", "getsockname", "mmap",  "alloc", "fork",   "exec",   "flock", "ftruncate"};

struct ErrorName {
  const char* name;
  int value;
};
constexpr ErrorName kErrors[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC},   {"EINTR", EINTR},
                                 {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM},   {"EACCES", EACCES},
                                 {"EMFILE", EMFILE}, {"ENOBUFS", ENOBUFS}, {"ENOLCK", ENOLCK},
                                 {"short", 0}};

// Shared by a program and the children it forks, so that a call made between fork and
// exec counts in the same sequence as the parent's.
struct Shared {
  long all[kKinds];
  long nonblocking[kKinds];
  int fired;
};

struct Plan {
  bool inject = false;
  char program[64] = {};
  Kind kind = Kind::kOpen;
  long k = 0;
  int error = 0;  // 0 with `shorten`
  const char* error_name = "";
  bool shorten = false;
};

struct State {
  // True once `shared` is mapped. Arm copies it to `armed`, so Decide can use `shared` without a
  // null check.
  bool ready = false;
  bool armed = false;
  bool counts_written = false;
  // The process that ran Start. A forked child inherits the value but has another pid, which keeps
  // WriteCounts silent there and avoids logging the shared counts twice.
  pid_t owner = 0;
  char program[64] = {};
  char exe[1024] = {};
  char log[1024] = {};
  char root[4096] = {};
  Plan plan;
  Shared* shared = nullptr;
};

State g_state;
thread_local bool t_busy = false;

// The shim writes with the system calls themselves: nothing it does passes through what
// it stands in for.
void AppendToLog(const char* line, size_t length) {
  if (g_state.log[0] == '\0') return;
  int fd = static_cast<int>(
      syscall(SYS_openat, AT_FDCWD, g_state.log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd < 0) return;
  syscall(SYS_write, fd, line, length);
  syscall(SYS_close, fd);
}

void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogLine(const char* format, ...) {
  char line[4096];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length it wanted, not what fitted. A line of 5000 characters is cut to
  // 4094, which leaves room for the newline and keeps the log at one event a line.
  size_t length =
      static_cast<size_t>(n) < sizeof line - 1 ? static_cast<size_t>(n) : sizeof line - 2;
  line[length++] = '\n';
  AppendToLog(line, length);
}

bool ParsePlan(const char* text, Plan* plan) {
  char kind[32] = {}, error[32] = {};
  // Each string width is one less than its buffer, for the terminator, and an empty field makes
  // the match fail. "pkzip:write:3:ENOSPC" gives program pkzip, kind kWrite, k 3 and error ENOSPC.
  if (std::sscanf(text, "%63[^:]:%31[^:]:%ld:%31s", plan->program, kind, &plan->k, error) != 4) {
    return false;
  }
  bool kind_known = false;
  for (int i = 0; i < kKinds; ++i) {
    if (std::strcmp(kind, kKindNames[i]) == 0) {
      plan->kind = static_cast<Kind>(i);
      kind_known = true;
    }
  }
  for (const ErrorName& e : kErrors) {
    if (kind_known && std::strcmp(error, e.name) == 0) {
      plan->error = e.value;
      plan->error_name = e.name;
      plan->shorten = e.value == 0;
      plan->inject = plan->k > 0;
      return plan->inject;
    }
  }
  return false;
}

void ReadOwnName() {
  ssize_t n =
      syscall(SYS_readlinkat, AT_FDCWD, "/proc/self/exe", g_state.exe, sizeof g_state.exe - 1);
  g_state.exe[n > 0 ? n : 0] = '\0';
  const char* slash = std::strrchr(g_state.exe, '/');
  const char* name = slash != nullptr ? slash + 1 : g_state.exe;
  size_t length =
      std::strlen(name) < sizeof g_state.program ? std::strlen(name) : sizeof g_state.program - 1;
  std::memcpy(g_state.program, name, length);
  g_state.program[length] = '\0';
}

void CopySetting(const char* name, char* out, size_t size) {
  const char* value = std::getenv(name);
  std::snprintf(out, size, "%s", value != nullptr ? value : "");
}

void WriteCounts() {
  if (g_state.counts_written || getpid() != g_state.owner || g_state.shared == nullptr) return;
  g_state.counts_written = true;
  for (int i = 0; i < kKinds; ++i) {
    if (g_state.shared->all[i] == 0) continue;
    LogLine("count %s %d %s %ld %ld", g_state.program, static_cast<int>(getpid()), kKindNames[i],
            g_state.shared->all[i], g_state.shared->nonblocking[i]);
  }
}

__attribute__((constructor)) void Start() {
  Reentry busy;
  ReadOwnName();
  CopySetting("FOLIO_FAULT_LOG", g_state.log, sizeof g_state.log);
  CopySetting("FOLIO_FAULT_ROOT", g_state.root, sizeof g_state.root);
  const char* plan = std::getenv("FOLIO_FAULT");
  // A malformed plan is logged and leaves `inject` false, so the program runs on and is merely
  // counted. The name and log path are read before this because the message needs both.
  if (plan != nullptr && *plan != '\0' && !ParsePlan(plan, &g_state.plan)) {
    LogLine("error %s bad FOLIO_FAULT: %s", g_state.program, plan);
  }
  void* shared =
      reinterpret_cast<void*>(syscall(SYS_mmap, nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                                      MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  // The anonymous mapping starts zeroed, so the counts begin at 0, and MAP_SHARED lets a forked
  // child add to the same numbers.
  if (shared != MAP_FAILED) g_state.shared = static_cast<Shared*>(shared);
  g_state.owner = getpid();
  // The unwinder loads what it needs now, not in the middle of a failing call.
  void* frames[4];
  backtrace(frames, 4);
  g_state.ready = g_state.shared != nullptr;
}

// Runs on a normal exit. A program ended by a signal or _exit does not come here, so its counts
// are missing from the log unless BeforeExec wrote them.
__attribute__((destructor)) void Stop() {
  Reentry busy;
  WriteCounts();
}

// A descriptor that answers EAGAIN rather than wait: one set not to block, of a kind that
// can make one wait (a file or a folder never does).
bool NonBlocking(int fd) {
  long flags = syscall(SYS_fcntl, fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) == 0) return false;
  struct stat st;
  return syscall(SYS_fstat, fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Whether a signal could interrupt the call: a handler is installed, and it does not ask
// for the call to be restarted (poll never is).
bool Interruptible(Kind kind) {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action;
    if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &action) != 0) continue;
    if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN) continue;
    if (kind == Kind::kPoll || (action.sa_flags & SA_RESTART) == 0) return true;
  }
  return false;
}

// The calls that led here, as "module+0xoffset" (the return address less one, for
// addr2line).
void Stack(char* out, size_t size) {
  void* frames[16];
  int n = backtrace(frames, 16);
  size_t used = 0;
  out[0] = '\0';
  for (int i = 2; i < n && used + 1 < size; ++i) {  // past Decide and the interposer
    Dl_info info;
    if (dladdr(frames[i], &info) == 0 || info.dli_fbase == nullptr) continue;
    const char* module =
        info.dli_fname != nullptr && info.dli_fname[0] == '/' ? info.dli_fname : g_state.exe;
    auto offset = static_cast<unsigned long>(static_cast<char*>(frames[i]) -
                                             static_cast<char*>(info.dli_fbase) - 1);
    int w = std::snprintf(out + used, size - used, " %s+0x%lx", module, offset);
    if (w < 0) break;
    // When an entry is cut, the returned length takes `used` past `size`; the loop test then stops
    // before `size - used` could wrap.
    used += static_cast<size_t>(w);
  }
}

// Joins `path` to the folder it is relative to and folds "." and ".." away, in `out`.
void Absolute(int dir_fd, const char* path, char* out, size_t size) {
  char joined[8192];
  if (path[0] == '/') {
    std::snprintf(joined, sizeof joined, "%s", path);
  } else {
    char base[4096] = {};
    if (dir_fd == AT_FDCWD) {
      if (syscall(SYS_getcwd, base, sizeof base) < 0) base[0] = '\0';
    } else {
      char link[64];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir_fd);
      ssize_t n = syscall(SYS_readlinkat, AT_FDCWD, link, base, sizeof base - 1);
      base[n > 0 ? n : 0] = '\0';
    }
    std::snprintf(joined, sizeof joined, "%s/%s", base, path);
  }
  size_t used = 0;
  // Works on the text alone, so the file need not exist yet. For /srv/main/a/../b.txt, `out` grows
  // to /srv/main/a, the ".." cuts it back to /srv/main, and the last part makes /srv/main/b.txt. A
  // ".." at the root changes nothing.
  for (char* part = std::strtok(joined, "/"); part != nullptr; part = std::strtok(nullptr, "/")) {
    if (std::strcmp(part, ".") == 0) continue;
    if (std::strcmp(part, "..") == 0) {
      while (used > 0 && out[used - 1] != '/') --used;
      if (used > 0) --used;
      continue;
    }
    int w = std::snprintf(out + used, size - used, "/%s", part);
    if (w < 0 || used + static_cast<size_t>(w) >= size) break;
    used += static_cast<size_t>(w);
  }
  out[used] = '\0';
  if (used == 0) std::snprintf(out, size, "/");
}

bool Within(const char* path, const char* folder) {
  size_t n = std::strlen(folder);
  // The next character decides: /tmp/run holds /tmp/run and /tmp/run/a but not /tmp/run2. The
  // folder must come without a trailing slash for this to work.
  return std::strncmp(path, folder, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

}  // namespace

// Keeps the earlier value for the destructor to restore, so an inner guard does not clear the mark
// of an outer one.
Reentry::Reentry() : nested_(t_busy) { t_busy = true; }
Reentry::~Reentry() { t_busy = nested_; }

void Arm() { g_state.armed = g_state.ready; }

void BeforeExec() {
  Reentry busy;
  WriteCounts();
}

bool Writes(int flags) {
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

bool Writes(const char* mode) { return std::strpbrk(mode, "wa+") != nullptr; }

Verdict Decide(Kind kind, const char* function, int fd, size_t bytes) {
  if (!g_state.armed || t_busy) return Verdict::kPass;
  Reentry busy;
  const int i = static_cast<int>(kind);
  const long all = __atomic_add_fetch(&g_state.shared->all[i], 1, __ATOMIC_SEQ_CST);
  const bool nonblocking = fd >= 0 && NonBlocking(fd);
  const long nb =
      nonblocking ? __atomic_add_fetch(&g_state.shared->nonblocking[i], 1, __ATOMIC_SEQ_CST) : 0;
  const Plan& plan = g_state.plan;
  if (!plan.inject || plan.kind != kind || std::strcmp(plan.program, g_state.program) != 0) {
    return Verdict::kPass;
  }
  const bool would_block = plan.error == EAGAIN &&
                           (kind == Kind::kRead || kind == Kind::kWrite || kind == Kind::kAccept);
  // With EAGAIN the number among non-blocking calls counts. For reads on a file, a socket, a file
  // and a socket, the sockets set not to block, K=2 picks the fourth read.
  if ((would_block ? nb : all) != plan.k || (would_block && !nonblocking)) return Verdict::kPass;
  // Taken before the moot test, so a moot call also uses up the one chance.
  if (__atomic_exchange_n(&g_state.shared->fired, 1, __ATOMIC_SEQ_CST) != 0) return Verdict::kPass;
  const bool moot = (plan.error == EINTR && !Interruptible(kind)) || (plan.shorten && bytes < 2);
  if (moot) {
    LogLine("moot %s %d %s %ld %s %s", g_state.program, static_cast<int>(getpid()), kKindNames[i],
            plan.k, plan.error_name, function);
    return Verdict::kPass;
  }
  char stack[2048];
  Stack(stack, sizeof stack);
  LogLine("fired %s %d %s %ld %s %s%s", g_state.program, static_cast<int>(getpid()), kKindNames[i],
          plan.k, plan.error_name, function, stack);
  if (plan.shorten) return Verdict::kShort;
  // Set last, because the stack walk and the log's system calls can change errno.
  errno = plan.error;
  return Verdict::kFail;
}

bool Refused(const char* function, int dir_fd, const char* path) {
  // Not tied to Arm, so start-up code is checked too. No root means no check, and a null path is
  // left to the real call.
  if (g_state.root[0] == '\0' || path == nullptr || t_busy) return false;
  Reentry busy;
  char absolute[4096];
  Absolute(dir_fd, path, absolute, sizeof absolute);
  if (Within(absolute, g_state.root) || Within(absolute, "/dev") || Within(absolute, "/proc")) {
    return false;
  }
  LogLine("outside %s %d %s %s", g_state.program, static_cast<int>(getpid()), function, absolute);
  errno = EACCES;
  return true;
}

}  // namespace folio::testing::fault
