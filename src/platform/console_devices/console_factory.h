#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_FACTORY_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_FACTORY_H_

#include <memory>
#include <vector>

#include "platform/console_devices/console_device.h"
#include "platform/runtime/environment.h"
#include "platform/runtime/idle_gate.h"

namespace folio {

/// The environment variable that puts the local console on a socket for the sysop's
/// watcher (the sysop's view) instead of the terminal.
inline constexpr char kConsoleSocketVariable[] = "CONSOLE_SOCKET";

/// The local console device for this process. With CONSOLE_SOCKET set in `env`: the sysop's view on
/// that socket (when it cannot be made, a line in the host's log says why and the console
/// is headless). `caller_fds` are the standard descriptors that carry the caller's line
/// (CallerStandardDescriptors): the console never reads keys from them nor draws on them,
/// so with the caller on standard input or output (and no sysop's view) it is headless.
/// Otherwise: the terminal backend when standard output is a terminal (keys from standard
/// input), else the headless one, which takes keys from standard input only when that is
/// a pipe or a file. `gate` must outlive the device.
std::unique_ptr<ConsoleDevice> MakeConsoleDevice(IdleGate& gate, const EnvironmentLookup& env,
                                                 const std::vector<int>& caller_fds);

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_FACTORY_H_
