// The host record decoders on arbitrary bytes: DATABASE.CFG and .DAT records decode their
// numbers as little-endian values and their character fields at full width, the base name
// loses only trailing blanks; then the bytes after the first (which picks the channel)
// serve as CHANNELS.CFG for the channel reader, which sets the channel's port from it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/host_records.h"
#include "fuzz_support.h"
#include "listing/area_record.h"
#include "listing/area_scan.h"
#include "listing/file_entry.h"
#include "run/host_config.h"

using namespace folio;
using fuzz::Check;

namespace {

template <typename T>
T LittleEndian(const uint8_t* bytes) {
  using Unsigned = std::make_unsigned_t<T>;
  Unsigned value = 0;
  for (size_t i = sizeof(T); i-- > 0;) value = static_cast<Unsigned>(value << 8 | bytes[i]);
  return static_cast<T>(value);
}

bool SameBytes(std::string_view field, const uint8_t* bytes, size_t width) {
  return field.size() == width && std::memcmp(field.data(), bytes, width) == 0;
}

void CheckAreaRecord(const AreaRecord& area) {
  const uint8_t* b = area.bytes.data();
  Check(SameBytes(area.BaseNameField(), b, 8) && SameBytes(area.Path(), b + 8, 32) &&
            SameBytes(area.Title(), b + 40, 32),
        "area field not taken at full width");
  Check(area.AccessLevel() == LittleEndian<int16_t>(b + 77), "area level");
  Check(area.Type() == b[103], "area type");
  std::string base = AreaBaseName(area);
  std::string_view field = area.BaseNameField();
  Check(field.substr(0, base.size()) == base && (base.empty() || base.back() != ' ') &&
            field.find_first_not_of(' ', base.size()) == std::string_view::npos,
        "base name is not the field without trailing blanks");
}

void CheckFileEntry(const FileEntry& entry) {
  const uint8_t* b = entry.bytes.data();
  Check(SameBytes(entry.UploaderName(), b + 8, 40) && SameBytes(entry.EntryFileName(), b + 382, 12),
        "entry field not taken at full width");
  Check(entry.FileBytes() == LittleEndian<int32_t>(b + 378) &&
            entry.DescriptionOffset() == LittleEndian<int32_t>(b + 478) &&
            entry.DescriptionLength() == LittleEndian<int32_t>(b + 482),
        "entry number");
}

// `channels` holds the record of `channel_number` (or of channel 1 below 1), whose port is
// made non-negative: the reader must find it.
void ReadChannel(std::string channels, int16_t channel_number) {
  const size_t record_start = (std::max<int16_t>(channel_number, 1) - 1) * host::kChannelSize;
  channels[record_start + host::kChannelPort + 1] &= 0x7F;
  fuzz::FuzzHost& host = fuzz::FuzzHost::Get();
  host.Put("CHANNELS.CFG", channels);
  ReadResult<ChannelConfig> read = ReadChannelConfig(host.paths(), channel_number);
  Check(std::holds_alternative<ChannelConfig>(read), "no port in a whole record");
  const ChannelConfig& channel = std::get<ChannelConfig>(read);
  Check(channel.channel_number >= 1, "channel number below 1");
  size_t record = static_cast<size_t>(channel.channel_number - 1) * host::kChannelSize;
  Check(record + host::kChannelSize <= channels.size(), "port read from a partial record");
  Check(channel.port ==
            LittleEndian<uint16_t>(reinterpret_cast<const uint8_t*>(channels.data()) + record + 48),
        "channel port");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AreaRecord area;
  FileEntry entry;
  if (size > 0) {
    std::memcpy(area.bytes.data(), data, std::min(size, area.bytes.size()));
    std::memcpy(entry.bytes.data(), data, std::min(size, entry.bytes.size()));
  }
  CheckAreaRecord(area);
  CheckFileEntry(entry);
  Check(host::Int16At(entry.bytes.data(), 48) == LittleEndian<int16_t>(entry.bytes.data() + 48),
        "Int16At");
  // Channels from -1 to 10.
  const int16_t channel = size >= 1 ? static_cast<int16_t>(data[0] % 12 - 1) : 0;
  if (size >= 1 + static_cast<size_t>(std::max<int16_t>(channel, 1)) * host::kChannelSize) {
    ReadChannel(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), channel);
  }
  return 0;
}
