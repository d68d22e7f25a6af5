#include "platform/console_factory.h"

#include <unistd.h>

#include "platform/headless_console.h"
#include "platform/terminal_console.h"

namespace folio {

std::unique_ptr<ConsoleDevice> MakeConsoleDevice(IdleGate& gate) {
  if (isatty(STDOUT_FILENO)) {
    return std::make_unique<TerminalConsole>(gate, STDIN_FILENO, STDOUT_FILENO);
  }
  // A terminal on standard input without one on the output would only give keys after
  // Enter and echo them into the output: the headless console then has no keys.
  int key_fd = isatty(STDIN_FILENO) ? -1 : STDIN_FILENO;
  return std::make_unique<HeadlessConsole>(gate, key_fd);
}

}  // namespace folio
