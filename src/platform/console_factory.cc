#include "platform/console_factory.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console_socket.h"
#include "platform/headless_console.h"
#include "platform/terminal_console.h"
#include "platform/watch_console.h"

namespace folio {

namespace {

// The sysop's view on the socket at `path`, or null when the socket cannot be made.
std::unique_ptr<ConsoleDevice> MakeWatchConsole(IdleGate& gate, const char* path) {
  std::string error;
  std::unique_ptr<ConsoleSocket> socket = ConsoleSocket::Open(path, error);
  if (socket == nullptr) {
    std::fprintf(stderr, "folioscope: %s=%s: %s; the local console is headless\n",
                 kConsoleSocketVariable, path, error.c_str());
    return nullptr;
  }
  return std::make_unique<WatchConsole>(gate, std::move(socket));
}

}  // namespace

std::unique_ptr<ConsoleDevice> MakeConsoleDevice(IdleGate& gate) {
  const char* socket_path = std::getenv(kConsoleSocketVariable);
  if (socket_path != nullptr && *socket_path != '\0') {
    if (std::unique_ptr<ConsoleDevice> watch = MakeWatchConsole(gate, socket_path)) return watch;
    return std::make_unique<HeadlessConsole>(gate, -1);
  }
  if (isatty(STDOUT_FILENO)) {
    return std::make_unique<TerminalConsole>(gate, STDIN_FILENO, STDOUT_FILENO);
  }
  // A terminal on standard input without one on the output would only give keys after
  // Enter and echo them into the output: the headless console then has no keys.
  int key_fd = isatty(STDIN_FILENO) ? -1 : STDIN_FILENO;
  return std::make_unique<HeadlessConsole>(gate, key_fd);
}

}  // namespace folio
