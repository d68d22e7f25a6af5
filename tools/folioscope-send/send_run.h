#ifndef FOLIO_TOOLS_FOLIOSCOPE_SEND_SEND_RUN_H_
#define FOLIO_TOOLS_FOLIOSCOPE_SEND_SEND_RUN_H_

// One send: the hand-off read, its files checked and opened, the caller's line found, sz
// run on it through the relay, and the hand-off taken once everything has gone.

#include <functional>

#include "platform/host_files/dos_path.h"
#include "platform/runtime/environment.h"
#include "platform/runtime/standard_descriptors.h"
#include "send_options.h"
#include "send_status.h"

namespace folio::send {

/// Runs the send in the current directory. `end_signal` gives the signal that asked the
/// send to end, or 0; such signals are expected blocked, and are taken in the waits.
/// Returns {kSent, ""} when every file went, else the status and the reason; a signal's
/// end is status 128 + the signal.
/// `closed` are the standard descriptors that were closed at start.
Failure RunSend(const SendOptions& options, const DosPaths& paths, const EnvironmentLookup& env,
                ClosedStandardDescriptors closed, const std::function<int()>& end_signal);

}  // namespace folio::send

#endif  // FOLIO_TOOLS_FOLIOSCOPE_SEND_SEND_RUN_H_
