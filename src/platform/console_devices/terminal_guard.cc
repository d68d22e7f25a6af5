#include "platform/console_devices/terminal_guard.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "platform/console_devices/frame_renderer.h"

namespace folio {

namespace {

constexpr int kSignalLimit = NSIG;     // signal numbers are below this
constexpr size_t kPathCapacity = 108;  // a Unix socket's path cannot be longer
constexpr int kGiveBackWaitMs = 200;

enum class Effect { kNone, kEnd, kStop };

// What the guard does for `sig`: the signals whose default ends or stops the process,
// less those the console handles itself and those that cannot be caught.
Effect EffectOf(int sig) {
  switch (sig) {
    case SIGKILL:
    case SIGSTOP:
    case SIGINT:
    case SIGTERM:
    case SIGHUP:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
      return Effect::kNone;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return Effect::kStop;
    default:
      // Between the classic signals and SIGRTMIN lie the C library's own.
      if (sig >= 32 && sig < SIGRTMIN) return Effect::kNone;
      return Effect::kEnd;
  }
}

// What the handlers need. A handler gets no context, so this is kept here: written while
// no guarded signal can use it half-made (fields the handlers read are set before the
// flags that make them read them), read by the handlers.
struct GuardState {
  int in_fd = -1;
  int out_fd = -1;
  struct termios saved {};
  struct termios raw {};
  bool has_raw = false;  // the terminal takes raw modes: it is one, and they were set
  char socket_path[kPathCapacity] = {};
  struct sigaction previous[kSignalLimit] = {};
  bool guarded[kSignalLimit] = {};
};
GuardState g_guard;
volatile sig_atomic_t g_guard_alive = 0;
volatile sig_atomic_t g_raw_set = 0;     // the terminal has the program's raw modes now
volatile sig_atomic_t g_screen_set = 0;  // the screen is set up (autowrap off): kScreenEnd due
volatile sig_atomic_t g_lent = 0;
volatile sig_atomic_t g_continued = 0;

// Async-signal-safe. A terminal that has stopped taking output (flow control, a reader
// that went away) is not waited for beyond kGiveBackWaitMs: the modes are put back anyway.
void GiveBackTerminal() {
  if (g_screen_set && g_guard.out_fd >= 0) {
    g_screen_set = 0;
    pollfd room{g_guard.out_fd, POLLOUT, 0};
    if (poll(&room, 1, kGiveBackWaitMs) == 1 && (room.revents & POLLOUT) != 0) {
      ssize_t ignored = write(g_guard.out_fd, kScreenEnd.data(), kScreenEnd.size());
      (void)ignored;  // best effort: the process is going down or the terminal is gone
    }
  }
  if (g_raw_set) {
    g_raw_set = 0;
    tcsetattr(g_guard.in_fd, TCSANOW, &g_guard.saved);
  }
}

void RemoveSocket() {
  if (g_guard.socket_path[0] != '\0') {
    unlink(g_guard.socket_path);
    g_guard.socket_path[0] = '\0';
  }
}

void Unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void OnEndSignal(int sig) {
  GiveBackTerminal();
  RemoveSocket();
  // The effect the signal had before the guard: the default (end, with a core where it
  // makes one), or a handler that was there first (a sanitizer's report).
  sigaction(sig, &g_guard.previous[sig], nullptr);
  Unblock(sig);
  raise(sig);
}

void InstallHandler(int sig);

void OnStopSignal(int sig) {
  int saved_errno = errno;
  GiveBackTerminal();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(sig, &stop, nullptr);
  Unblock(sig);
  raise(sig);  // stops here until continued
  InstallHandler(sig);
  g_continued = 1;
  errno = saved_errno;
}

void OnContinue(int) { g_continued = 1; }

void InstallHandler(int sig) {
  struct sigaction action {};
  action.sa_handler = EffectOf(sig) == Effect::kStop ? OnStopSignal : OnEndSignal;
  // While one runs, no other guarded signal interrupts it: a terminal write or mode change
  // made from the background then raises no SIGTTOU either.
  sigemptyset(&action.sa_mask);
  for (int other = 1; other < kSignalLimit; ++other) {
    if (g_guard.guarded[other]) sigaddset(&action.sa_mask, other);
  }
  sigaction(sig, &action, nullptr);
}

// True when the process may use `fd`'s terminal: it is in the foreground, or `fd` is no
// terminal with job control for this process (none at all, or not its controlling one).
bool InForeground(int fd) {
  if (fd < 0) return true;
  pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

}  // namespace

TerminalGuard::TerminalGuard() {
  if (g_guard_alive) throw std::logic_error("only one terminal guard at a time");
  g_guard = GuardState{};
  g_raw_set = 0;
  g_screen_set = 0;
  g_lent = 0;
  g_continued = 0;
  for (int sig = 1; sig < kSignalLimit; ++sig) {
    if (EffectOf(sig) == Effect::kNone) continue;
    if (sigaction(sig, nullptr, &g_guard.previous[sig]) != 0) continue;
    if (g_guard.previous[sig].sa_handler == SIG_IGN) continue;  // a host's choice: kept
    g_guard.guarded[sig] = true;
  }
  g_guard_alive = 1;
  for (int sig = 1; sig < kSignalLimit; ++sig) {
    if (g_guard.guarded[sig]) InstallHandler(sig);
  }
  struct sigaction cont {};
  cont.sa_handler = OnContinue;
  sigemptyset(&cont.sa_mask);
  sigaction(SIGCONT, &cont, &g_guard.previous[SIGCONT]);
}

TerminalGuard::~TerminalGuard() {
  for (int sig = 1; sig < kSignalLimit; ++sig) {
    if (g_guard.guarded[sig]) sigaction(sig, &g_guard.previous[sig], nullptr);
  }
  sigaction(SIGCONT, &g_guard.previous[SIGCONT], nullptr);
  Restore();
  g_guard_alive = 0;
}

void TerminalGuard::SetTerminal(int in_fd, int out_fd, bool raw_set, const termios& saved,
                                const termios& raw) {
  g_guard.in_fd = in_fd;
  g_guard.out_fd = out_fd;
  g_guard.saved = saved;
  g_guard.raw = raw;
  g_guard.has_raw = raw_set;
  g_raw_set = raw_set ? 1 : 0;
  g_screen_set = out_fd >= 0 ? 1 : 0;
}

void TerminalGuard::Lend(bool lent) {
  if (!g_guard.has_raw) return;
  if (lent) {
    g_lent = 1;
    if (g_raw_set) {
      g_raw_set = 0;
      tcsetattr(g_guard.in_fd, TCSANOW, &g_guard.saved);
    }
    return;
  }
  g_lent = 0;
  if (InForeground(g_guard.in_fd) && tcsetattr(g_guard.in_fd, TCSANOW, &g_guard.raw) == 0) {
    g_raw_set = 1;
  }
}

void TerminalGuard::SetSocketPath(const std::string& path) {
  g_guard.socket_path[0] = '\0';
  if (path.size() >= kPathCapacity) return;
  std::memcpy(g_guard.socket_path, path.c_str(), path.size() + 1);
}

void TerminalGuard::Restore() {
  GiveBackTerminal();
  RemoveSocket();
}

bool TerminalGuard::ContinuedWaiting() const {
  if (!g_continued || g_lent) return false;
  return InForeground(g_guard.has_raw ? g_guard.in_fd : g_guard.out_fd);
}

bool TerminalGuard::TakeContinued() {
  if (!g_continued || g_lent) return false;
  int fd = g_guard.has_raw ? g_guard.in_fd : g_guard.out_fd;
  if (!InForeground(fd)) return false;  // asked again at the next console operation
  g_continued = 0;
  if (g_guard.has_raw && !g_raw_set && tcsetattr(g_guard.in_fd, TCSANOW, &g_guard.raw) == 0) {
    g_raw_set = 1;
  }
  if (g_guard.out_fd >= 0) g_screen_set = 1;
  return true;
}

}  // namespace folio
