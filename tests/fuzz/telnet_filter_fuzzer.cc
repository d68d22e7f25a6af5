// The telnet input filter on arbitrary client bytes, fed in two reads split where the
// input's first byte says. Output never outgrows the input, an FFh comes out only for an
// escaped IAC IAC, the split does not change the result (keys and terminal type), and
// filtering in place (as the driver does) gives the same bytes. The keys then go through
// the UTF-8 key decoder of a UTF-8 line, with the same properties.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/line/caller_charset.h"
#include "platform/line/telnet_filter.h"

using folio::TelnetInputFilter;
using folio::Utf8KeyDecoder;
using folio::fuzz::Check;

namespace {

std::vector<uint8_t> FilterInTwoReads(const uint8_t* data, size_t size, size_t split,
                                      std::string* type = nullptr) {
  TelnetInputFilter filter;
  std::vector<uint8_t> out(size);
  size_t n = filter.Filter(data, split, out.data());
  n += filter.Filter(data + split, size - split, out.data() + n);
  out.resize(n);
  Check(filter.terminal_type().size() <= TelnetInputFilter::kMaxTerminalType, "type too long");
  Check(filter.has_terminal_type() || filter.terminal_type().empty(), "type without answer");
  if (type != nullptr) *type = std::string(filter.terminal_type());
  return out;
}

std::vector<uint8_t> DecodeInTwoReads(const std::vector<uint8_t>& keys, size_t split) {
  split = std::min(split, keys.size());
  Utf8KeyDecoder decoder;
  std::vector<uint8_t> out(keys);
  size_t n = decoder.Decode(out.data(), split, out.data());
  n += decoder.Decode(out.data() + split, keys.size() - split, out.data() + n);
  out.resize(n);
  return out;
}

size_t CountFf(const uint8_t* bytes, size_t size) {
  size_t count = 0;
  for (size_t i = 0; i < size; ++i) count += bytes[i] == 0xFF;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0] % size;
  std::string whole_type;
  std::string split_type;
  std::vector<uint8_t> whole = FilterInTwoReads(data + 1, size - 1, 0, &whole_type);
  Check(whole == FilterInTwoReads(data + 1, size - 1, split, &split_type), "split changes output");
  Check(whole_type == split_type, "split changes the terminal type");
  Check(whole.size() <= size - 1, "output longer than input");
  Check(CountFf(whole.data(), whole.size()) * 2 <= CountFf(data + 1, size - 1), "IAC passed");

  std::vector<uint8_t> in_place(data + 1, data + size);
  in_place.resize(TelnetInputFilter().Filter(in_place.data(), in_place.size(), in_place.data()));
  Check(in_place == whole, "filtering in place differs");

  std::vector<uint8_t> keys = DecodeInTwoReads(whole, 0);
  Check(keys.size() <= whole.size(), "more keys than bytes");
  Check(keys == DecodeInTwoReads(whole, split), "split changes the keys");
  return 0;
}
