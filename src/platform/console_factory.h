#ifndef FOLIO_PLATFORM_CONSOLE_FACTORY_H_
#define FOLIO_PLATFORM_CONSOLE_FACTORY_H_

#include <memory>
#include <vector>

#include "platform/console_device.h"
#include "platform/idle_gate.h"

namespace folio {

/// The local console device for this process. `caller_fds` are the standard descriptors
/// that carry the caller's line (CallerStandardDescriptors): the console never reads keys
/// from them nor draws on them, so with the caller on standard input or output it is
/// headless. Otherwise: the terminal backend when standard output is a terminal (keys from
/// standard input), else the headless one, which takes keys from standard input only when
/// that is a pipe or a file. `gate` must outlive the device.
std::unique_ptr<ConsoleDevice> MakeConsoleDevice(IdleGate& gate,
                                                 const std::vector<int>& caller_fds);

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_FACTORY_H_
