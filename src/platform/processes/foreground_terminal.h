#ifndef FOLIO_PLATFORM_PROCESSES_FOREGROUND_TERMINAL_H_
#define FOLIO_PLATFORM_PROCESSES_FOREGROUND_TERMINAL_H_

#include <sys/types.h>

namespace folio {

/// The door's controlling terminal (one of its standard descriptors) when the door is in
/// its foreground, else -1: a child then gets the terminal's foreground while it runs.
int ForegroundTerminal();

/// Hands the foreground of `terminal` (-1: none, nothing happens) to the process group
/// `group`, also from the background, where it would otherwise stop the door (SIGTTOU).
void GiveForeground(int terminal, pid_t group);

}  // namespace folio

#endif  // FOLIO_PLATFORM_PROCESSES_FOREGROUND_TERMINAL_H_
