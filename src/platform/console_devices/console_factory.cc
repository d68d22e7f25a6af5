#include "platform/console_devices/console_factory.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/console_devices/console_socket.h"
#include "platform/console_devices/headless_console.h"
#include "platform/console_devices/terminal_console.h"
#include "platform/console_devices/watch_console.h"
#include "platform/host_files/host_log.h"

namespace folio {

namespace {

// The sysop's view on the socket at `path`, or null when the socket cannot be made (the
// reason goes to the host's log).
std::unique_ptr<ConsoleDevice> MakeWatchConsole(IdleGate& gate, const char* path,
                                                const HostLog& log) {
  std::string error;
  std::unique_ptr<ConsoleSocket> socket = ConsoleSocket::Open(path, error);
  if (socket == nullptr) {
    log.Line(std::string("folioscope: ") + kConsoleSocketVariable + "=" + path + ": " + error +
             "; the local console is headless");
    return nullptr;
  }
  return std::make_unique<WatchConsole>(gate, std::move(socket));
}

}  // namespace

std::unique_ptr<ConsoleDevice> MakeConsoleDevice(IdleGate& gate, const EnvironmentLookup& env,
                                                 const std::vector<int>& caller_fds) {
  auto callers = [&](int fd) {
    return std::find(caller_fds.begin(), caller_fds.end(), fd) != caller_fds.end();
  };
  const std::optional<std::string> socket_path = env(kConsoleSocketVariable);
  if (socket_path && !socket_path->empty()) {
    HostLog log(callers(STDERR_FILENO) ? -1 : STDERR_FILENO);
    if (std::unique_ptr<ConsoleDevice> watch = MakeWatchConsole(gate, socket_path->c_str(), log)) {
      return watch;
    }
    return std::make_unique<HeadlessConsole>(gate, -1);
  }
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
