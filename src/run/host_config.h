#ifndef FOLIO_RUN_HOST_CONFIG_H_
#define FOLIO_RUN_HOST_CONFIG_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/host_records.h"
#include "platform/host_files/dos_path.h"
#include "run/run_failure.h"
#include "run/user_record.h"

namespace folio {

/// The paths of SYSPATHS.CFG that the door reads, by their number in the file (1 to 9).
enum class SysPath {
  kArchives = 1,  // ZIP.TXT and the archive NB_FO<n>.ZIP
  kUserData = 3,  // USERFILE.DAT
  kAreaData = 8,  // the areas' .DAT and .BIN files
};

/// MAIN.CFG's record.
using MainConfigRecord = std::array<uint8_t, host::kMainConfigSize>;

// Readers of the host's configuration files in the current directory (base/host_records.h
// has their layout). Each opens, reads and closes its file afresh at every call, asking for
// read and write access as every host record file is opened.

/// `which` of SYSPATHS.CFG without trailing blanks; kSysPathsUnreadable when the file cannot
/// be opened or holds no whole record.
ReadResult<std::string> ReadSysPath(const DosPaths& paths, SysPath which);

/// The port of channel `channel_number` (1 or more) in CHANNELS.CFG; nullopt when the file
/// cannot be opened, holds no whole record for the channel, or names a negative port. The
/// door and folioscope-send find the caller's line through it.
std::optional<uint16_t> ReadChannelPort(const DosPaths& paths, int16_t channel_number);

/// The caller's channel as CHANNELS.CFG gives it.
struct ChannelConfig {
  int16_t channel_number = 1;  // the one asked for, raised to 1 when below it
  uint16_t port = 0;           // 1-based serial port
};

/// The channel `channel_number` (raised to 1 when below it) of CHANNELS.CFG;
/// kChannelsUnreadable where ReadChannelPort finds no port.
ReadResult<ChannelConfig> ReadChannelConfig(const DosPaths& paths, int16_t channel_number);

/// MAIN.CFG's record 0; kNoMainConfig when the file cannot be opened. A file too short for
/// the record, or a failed close, is a run-time error (RunTimeError is thrown).
ReadResult<MainConfigRecord> ReadMainConfig(const DosPaths& paths);

/// Record `user_index` of USERFILE.DAT in `data_dir` (path kUserData): kNoUserFile when the
/// file cannot be opened, kUserSeekFailed when the record cannot be reached, and
/// kUserReadFailed when it cannot be read whole (a user past the end of the file).
ReadResult<UserRecord> ReadUserRecord(const DosPaths& paths, const std::string& data_dir,
                                      int32_t user_index);

}  // namespace folio

#endif  // FOLIO_RUN_HOST_CONFIG_H_
