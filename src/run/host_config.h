#ifndef FOLIO_RUN_HOST_CONFIG_H_
#define FOLIO_RUN_HOST_CONFIG_H_

#include <string>

#include "door/door_kit.h"
#include "platform/dos_path.h"
#include "run/run_state.h"

namespace folio {

// Host record layouts, as far as the door reads them. Every file is a file of fixed-size
// records without header; numbers are little-endian; character fields are blank-padded
// and taken at full width.
//
// SYSPATHS.CFG, 360-byte records, record 0 only: nine 40-character paths, path k at
//   offset (k - 1) * 40. Path 1: ZIP.TXT and the archive; path 3: USERFILE.DAT; path 8:
//   the areas' .DAT and .BIN files.
// CHANNELS.CFG, 64-byte records, record ChannelNumber - 1:
//   48  int16  the channel's serial port, 1 for the first.
// MAIN.CFG, 356-byte records, record 0:
//   0   40 chars  board name.
// USERFILE.DAT, 1048-byte records, record UserIndex:
//   0   40 chars  status text 1        152  3 chars  status text 4
//   165 12 chars  status text 2        177 12 chars  status text 3
//   373 int16     security level
inline constexpr size_t kSysPathsRecordSize = 360;
inline constexpr size_t kSysPathWidth = 40;
inline constexpr size_t kChannelRecordSize = 64;
inline constexpr size_t kChannelPortOffset = 48;
inline constexpr size_t kBoardNameWidth = 40;
inline constexpr size_t kUserStatusText1Offset = 0;
inline constexpr size_t kUserStatusText4Offset = 152;
inline constexpr size_t kUserStatusText2Offset = 165;
inline constexpr size_t kUserStatusText3Offset = 177;
inline constexpr size_t kUserSecurityLevelOffset = 373;

/// Little-endian 16-bit signed value at `offset` of a record.
int16_t RecordInt16(const uint8_t* record, size_t offset);

/// Readers of SYSPATHS.CFG and CHANNELS.CFG in the current directory. Each lookup opens,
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
