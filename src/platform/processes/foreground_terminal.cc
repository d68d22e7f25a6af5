#include "platform/processes/foreground_terminal.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace folio {

int ForegroundTerminal() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (isatty(fd) == 1 && tcgetpgrp(fd) == getpgrp()) return fd;
  }
  return -1;
}

void GiveForeground(int terminal, pid_t group) {
  if (terminal < 0) return;
  // Held back meanwhile: from the background the change would stop the door.
  sigset_t ttou, previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous);
  tcsetpgrp(terminal, group);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace folio
