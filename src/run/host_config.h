#ifndef FOLIO_RUN_HOST_CONFIG_H_
#define FOLIO_RUN_HOST_CONFIG_H_

#include <cstdint>
#include <optional>
#include <string>

#include "door/door_kit.h"
#include "platform/dos_path.h"
#include "run/run_state.h"

namespace folio {

/// The port of channel `channel_number` (1 or more) in CHANNELS.CFG of the current
/// directory, opened read-write as every host record file; nullopt when the file cannot be
/// opened so, holds no whole record for the channel, or names a negative port. The door and
/// folioscope-send find the caller's line through it.
std::optional<uint16_t> ReadChannelPort(const DosPaths& paths, int16_t channel_number);

/// Readers of SYSPATHS.CFG and CHANNELS.CFG (base/host_records.h has their layout) in the
/// current directory. Each lookup opens,
/// reads and closes the file afresh; an unreadable file ends the run with its window.
class HostConfig {
 public:
  HostConfig(const DosPaths& paths, DoorKit& kit) : paths_(paths), kit_(kit) {}

  /// Path k (1 to 9) of SYSPATHS.CFG without trailing blanks.
  std::string ReadSysPath(int k);
  /// Clears the local console, raises the channel number to 1 when below it, and sets the
  /// channel's port from CHANNELS.CFG.
  void ReadChannelConfig(RunState& state);

 private:
  [[noreturn]] void SysPathsFailed();
  [[noreturn]] void ChannelsFailed();

  const DosPaths& paths_;
  DoorKit& kit_;
};

}  // namespace folio

#endif  // FOLIO_RUN_HOST_CONFIG_H_
