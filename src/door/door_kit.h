#ifndef FOLIO_DOOR_DOOR_KIT_H_
#define FOLIO_DOOR_DOOR_KIT_H_

#include "console/local_console.h"
#include "door/ansi_interpreter.h"
#include "door/carrier_watch.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/link.h"
#include "door/windows.h"
#include "platform/line/fossil_driver.h"

namespace folio {

/// The door I/O kit: everything the sysop and the caller see passes through its parts, and
/// the caller's connection is watched here. The kit builds the parts in order, each over the
/// ones before it (the link, the carrier watch on it, the two local ANSI interpreters, the
/// output, the input, the windows), and owns the carrier's loss: it opens the carrier-loss
/// window, which ends the run with exit code 5. The rest of the program holds one DoorKit
/// and calls its parts.
class DoorKit {
 public:
  DoorKit(LocalConsole& console, FossilDriver& driver);
  DoorKit(const DoorKit&) = delete;
  DoorKit& operator=(const DoorKit&) = delete;

  LocalConsole& console() { return console_; }
  Link& link() { return link_; }
  CarrierWatch& carrier() { return carrier_; }
  /// The interpreter DoorWrite feeds; its form-feed and bell hooks may be set.
  AnsiInterpreter& door_ansi() { return door_ansi_; }
  /// Output to both sides with pipe and control-C colour codes, and the local-only writes.
  DoorOutput& output() { return output_; }
  /// Keys from both sides, with the carrier watched while waiting.
  DoorInput& input() { return input_; }
  /// Boxes, fading texts and the fatal-error window (drawn with local cursor placing).
  Windows& windows() { return windows_; }

 private:
  LocalConsole& console_;
  Link link_;
  CarrierWatch carrier_;
  AnsiInterpreter door_ansi_;
  // The status-line writer never reaches the caller, not even with the position report
  // that an ESC [ 6 n in a user record's text would ask of its interpreter.
  AnsiInterpreter local_ansi_;
  DoorOutput output_;
  DoorInput input_;
  Windows windows_;
};

}  // namespace folio

#endif  // FOLIO_DOOR_DOOR_KIT_H_
