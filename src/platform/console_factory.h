#ifndef FOLIO_PLATFORM_CONSOLE_FACTORY_H_
#define FOLIO_PLATFORM_CONSOLE_FACTORY_H_

#include <memory>

#include "platform/console_device.h"
#include "platform/idle_gate.h"

namespace folio {

/// The local console device for this process: the terminal backend when standard output
/// is a terminal (keys from standard input), otherwise the headless one, which takes keys
/// from standard input only when that is a pipe or a file. `gate` must outlive the device.
std::unique_ptr<ConsoleDevice> MakeConsoleDevice(IdleGate& gate);

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_FACTORY_H_
