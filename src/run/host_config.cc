#include "run/host_config.h"

#include <array>

#include "base/host_records.h"
#include "base/text_format.h"
#include "platform/record_file.h"

namespace folio {

std::string HostConfig::ReadSysPath(int k) {
  RecordFile file(paths_, host::kSysPathsSize);
  if (!file.Open("SYSPATHS.CFG")) SysPathsFailed();
  std::array<uint8_t, host::kSysPathsSize> record{};
  if (file.Read(record.data()) != record.size()) {
    file.Close();
    SysPathsFailed();
  }
  std::string path(reinterpret_cast<const char*>(record.data()) + (k - 1) * host::kSysPathWidth,
                   host::kSysPathWidth);
  file.Close();
  return TrimRight(path);
}

std::optional<uint16_t> ReadChannelPort(const DosPaths& paths, int16_t channel_number) {
  RecordFile file(paths, host::kChannelSize);
  if (!file.Open("CHANNELS.CFG")) return std::nullopt;
  std::array<uint8_t, host::kChannelSize> record{};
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

void HostConfig::ReadChannelConfig(RunState& state) {
  kit_.console().Clear();
  state.channel_port = 0;
  if (state.channel_number < 1) state.channel_number = 1;
  std::optional<uint16_t> port = ReadChannelPort(paths_, state.channel_number);
  if (!port) ChannelsFailed();
  state.channel_port = *port;
}

void HostConfig::SysPathsFailed() {
  kit_.windows().FatalErrorWindow("PROC: Read_Path \xFE Error (Dealing with |YSYSPATHS.CFG|w)",
                                  "Possible Read Error, OR SYSPATHS.CFG Not in This Dir",
                                  "Attempt to Fix Problem and run again", 1, 50);
}

void HostConfig::ChannelsFailed() {
  kit_.windows().FatalErrorWindow("PROC: Read_Channels \xFE Error (Dealing with |YCHANNELS.CFG|w)",
                                  "Possible Read Error, OR CHANNELS.CFG Not in This Dir",
                                  "Attempt to Fix Problem and run again", 1, 50);
}

}  // namespace folio
