// The command line on arbitrary arguments (the input split at NUL bytes). SplitParameters
// yields non-empty words without blanks or tabs that together hold every other byte;
// TextToNumber agrees with a parse by std::from_chars; ParseCommandLine leaves a user index
// that is not negative and a channel of one digit, and a failure only with the option that
// caused it.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "run/command_line.h"

using namespace folio;
using fuzz::Check;

namespace {

// Leading blanks, an optional sign, then decimal digits in the 32-bit signed range or "$"
// and one to eight hexadecimal digits as a 32-bit pattern; anything else is 0.
int32_t ReferenceNumber(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  const bool hex = !text.empty() && text[0] == '$';
  if (hex) text.remove_prefix(1);
  if (text.empty() || (hex && text.size() > 8) || text[0] == '-' || text[0] == '+') return 0;
  uint64_t magnitude = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, hex ? 16 : 10);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  if (hex)
    return static_cast<int32_t>(negative ? 0u - static_cast<uint32_t>(magnitude)
                                         : static_cast<uint32_t>(magnitude));
  if (magnitude > (negative ? 2147483648u : 2147483647u)) return 0;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                       : static_cast<int64_t>(magnitude));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"folioscope", ""};
  for (char c : std::string_view(reinterpret_cast<const char*>(data), size)) {
    if (c == '\0')
      args.emplace_back();
    else
      args.back() += c;
  }
  std::vector<const char*> argv;
  std::string joined;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  for (size_t i = 1; i < args.size(); ++i) {
    Check(TextToNumber(args[i]) == ReferenceNumber(args[i]),
          "TextToNumber differs from the reference");
    joined += args[i];
  }
  std::erase_if(joined, [](char c) { return c == ' ' || c == '\t'; });
  std::vector<std::string> parameters = SplitParameters(static_cast<int>(argv.size()), argv.data());
  std::string rejoined;
  for (const std::string& p : parameters) {
    Check(!p.empty() && p.find_first_of(" \t") == std::string::npos, "parameter not one word");
    // The parameter as a whole, and from its fourth character on, as /U reads it.
    std::string_view number = p.size() < 4 ? "" : std::string_view(p).substr(3, 10);
    Check(TextToNumber(p) == ReferenceNumber(p) && TextToNumber(number) == ReferenceNumber(number),
          "TextToNumber differs from the reference");
    rejoined += p;
  }
  Check(rejoined == joined, "SplitParameters lost or added bytes");

  const CommandLine line = ParseCommandLine(parameters);
  Check(!line.help || (!line.failure && line.m_options == 0), "help with more than help");
  Check(
      !line.failure ||
          std::find(parameters.begin(), parameters.end(), line.failed_option) != parameters.end() ||
          line.failure == RunFailure::kBadChannelOption,
      "a failure names an option not given");
  Check(line.user_index >= 0 && line.channel_number >= 0 && line.channel_number <= 9 &&
            line.list_number == line.channel_number,
        "parsed values out of range");
  return 0;
}
