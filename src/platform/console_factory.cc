#include "platform/console_factory.h"

#include <unistd.h>

#include <algorithm>

#include "platform/headless_console.h"
#include "platform/terminal_console.h"

namespace folio {

std::unique_ptr<ConsoleDevice> MakeConsoleDevice(IdleGate& gate,
                                                 const std::vector<int>& caller_fds) {
  auto callers = [&](int fd) {
    return std::find(caller_fds.begin(), caller_fds.end(), fd) != caller_fds.end();
  };
  const bool caller_on_standard_line = callers(STDIN_FILENO) || callers(STDOUT_FILENO);
  if (!caller_on_standard_line && isatty(STDOUT_FILENO)) {
    return std::make_unique<TerminalConsole>(gate, STDIN_FILENO, STDOUT_FILENO);
  }
  // A terminal on standard input without one on the output would only give keys after
  // Enter and echo them into the output: the headless console then has no keys.
  int key_fd = callers(STDIN_FILENO) || isatty(STDIN_FILENO) ? -1 : STDIN_FILENO;
  return std::make_unique<HeadlessConsole>(gate, key_fd);
}

}  // namespace folio
