/*
 * Reads the host's configuration and user files, one record per call. Each reader opens a
 * RecordFile sized to its record, moves to the record where the file holds several, and demands a
 * whole one. Most problems come back as a RunFailure inside the ReadResult, but a short or badly
 * closed MAIN.CFG is thrown as an I/O error. ReadChannelConfig builds on ReadChannelPort and turns
 * its empty result into a failure.
 */
#include "run/host_config.h"

#include "base/text_format.h"
#include "platform/host_files/record_file.h"
#include "platform/runtime/program_end.h"

namespace folio {

ReadResult<std::string> ReadSysPath(const DosPaths& paths, SysPath which) {
  RecordFile file(paths, host::kSysPathsSize);
  if (!file.Open("SYSPATHS.CFG")) return RunFailure::kSysPathsUnreadable;
  std::array<uint8_t, host::kSysPathsSize> record{};
  if (file.Read(record.data()) != record.size()) {
    file.Close();
    return RunFailure::kSysPathsUnreadable;
  }
  // The paths are numbered from 1, so path 3 begins two field widths into the record.
  const size_t offset = (static_cast<size_t>(which) - 1) * host::kSysPathWidth;
  std::string path(reinterpret_cast<const char*>(record.data()) + offset, host::kSysPathWidth);
  file.Close();
  return TrimRight(path);
}

std::optional<uint16_t> ReadChannelPort(const DosPaths& paths, int16_t channel_number) {
  RecordFile file(paths, host::kChannelSize);
  if (!file.Open("CHANNELS.CFG")) return std::nullopt;
  std::array<uint8_t, host::kChannelSize> record{};
  // Channel numbers start at 1 and records at 0: channel 2 is record 1.
  if (!file.Seek(channel_number - 1) || file.Read(record.data()) != record.size()) {
    file.Close();
    return std::nullopt;
  }
  int16_t port = host::Int16At(record.data(), host::kChannelPort);
  file.Close();
  // A negative port names no serial port at all: the channel record is unusable.
  if (port < 0) return std::nullopt;
  return static_cast<uint16_t>(port);
}

ReadResult<ChannelConfig> ReadChannelConfig(const DosPaths& paths, int16_t channel_number) {
  ChannelConfig channel;
  // With no /P the channel number is 0, which must become 1 before it is turned into a record
  // number.
  channel.channel_number = channel_number < 1 ? int16_t{1} : channel_number;
  std::optional<uint16_t> port = ReadChannelPort(paths, channel.channel_number);
  if (!port) return RunFailure::kChannelsUnreadable;
  channel.port = *port;
  return channel;
}

ReadResult<MainConfigRecord> ReadMainConfig(const DosPaths& paths) {
  RecordFile main_config(paths, host::kMainConfigSize);
  if (!main_config.Open("MAIN.CFG")) return RunFailure::kNoMainConfig;
  MainConfigRecord record{};
  // The file exists but its record is incomplete, which is thrown and not returned as
  // kNoMainConfig.
  if (main_config.Read(record.data()) != host::kMainConfigSize) {
    ThrowIoError(main_config.last_error(), false, "MAIN.CFG");
  }
  if (!main_config.Close()) ThrowIoError(main_config.last_error(), false, "MAIN.CFG");
  return record;
}

ReadResult<UserRecord> ReadUserRecord(const DosPaths& paths, const std::string& data_dir,
                                      int32_t user_index) {
  RecordFile users(paths, UserRecord::kSize);
  if (!users.Open(data_dir + "\\USERFILE.DAT")) return RunFailure::kNoUserFile;
  UserRecord user;
  if (!users.Seek(user_index)) return RunFailure::kUserSeekFailed;
  // An index past the end of the file shows up here as a short read.
  if (users.Read(user.bytes.data()) != UserRecord::kSize) return RunFailure::kUserReadFailed;
  users.Close();
  return user;
}

}  // namespace folio
