/*
 * Turns one configuration string into a PortSetting, or a refusal with its reason. Parse splits
 * the value at the first comma: TakeOptions reads what follows, TakeLine (with TakeListen for
 * listening addresses) reads the head, and OptionsFit checks the two against each other. All of
 * them fill the same PortSetting, and the first to fail writes the error and ends the parse.
 */
#include "platform/line/port_setting.h"

#include <unistd.h>

#include <climits>

namespace folio {
namespace {

constexpr std::string_view kDevicePrefix = "/dev/";
constexpr std::string_view kDescriptorPrefix = "fd:";
constexpr std::string_view kListenPrefix = "listen:";
constexpr std::string_view kStandardLine = "stdio";

/// A decimal number without sign in [min, max], or nullopt.
std::optional<long> ParseNumber(std::string_view text, long min, long max) {
  // Ten digits hold INT_MAX, the largest bound used, and keep the sum within a 64-bit long.
  // Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// `options`: empty, or each option after its comma.
bool TakeOptions(std::string_view options, PortSetting& setting, std::string* error) {
  for (std::string_view rest = options; !rest.empty();) {
    // Each pass starts at a comma: `,telnet,utf8` yields `telnet`, then `utf8`. A trailing comma
    // yields an empty option, which is refused as unknown.
    rest.remove_prefix(1);  // the comma
    const std::string_view option = rest.substr(0, rest.find(','));
    rest.remove_prefix(option.size());
    if (option == "telnet") {
      setting.telnet = true;
    } else if (option == "utf8" || option == "auto") {
      const LineCharset chosen = option == "utf8" ? LineCharset::kUtf8 : LineCharset::kAuto;
      // kCp437 is the default and stands for no choice yet, so repeating `utf8` passes while
      // `utf8,auto` is refused in either order.
      if (setting.charset != LineCharset::kCp437 && setting.charset != chosen) {
        *error = "utf8 and auto exclude each other";
        return false;
      }
      setting.charset = chosen;
    } else {
      *error = "unknown option " + Quoted(option);
      return false;
    }
  }
  return true;
}

bool TakeListen(std::string_view head, PortSetting& setting, std::string* error) {
  const std::string_view where = head.substr(kListenPrefix.size());
  // The last colon separates the port, since an IPv6 address has colons of its own: `[::1]:2323`
  // splits into `[::1]` and 2323.
  const size_t colon = where.rfind(':');
  const std::optional<long> port = colon == std::string_view::npos
                                       ? std::nullopt
                                       : ParseNumber(where.substr(colon + 1), 0, 65535);
  if (!port) {
    *error = Quoted(head) + " needs ADDRESS:PORT with a port from 0 to 65535";
    return false;
  }
  std::string_view name = where.substr(0, colon);
  // The brackets only set the address apart from the port, so `[::1]` is stored as `::1`. An empty
  // name stays empty.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  setting.kind = PortSetting::Kind::kListen;
  setting.address = std::string(name);
  // Written back from the number, so `0080` becomes `80`.
  setting.service = std::to_string(*port);
  return true;
}

bool TakeLine(std::string_view head, PortSetting& setting, std::string* error) {
  if (head == "idle") {
    setting.kind = PortSetting::Kind::kIdle;
  } else if (head == kStandardLine) {
    setting.kind = PortSetting::Kind::kDescriptor;
    setting.fd = STDIN_FILENO;
    // Only `stdio` sets `out_fd` here; `fd:N` leaves it at -1. A bare `/dev/` names no device and
    // ends as an unknown driver.
    setting.out_fd = STDOUT_FILENO;
  } else if (head.starts_with(kDevicePrefix) && head.size() > kDevicePrefix.size()) {
    setting.kind = PortSetting::Kind::kDevice;
    setting.path = std::string(head);
  } else if (head.starts_with(kDescriptorPrefix)) {
    const std::optional<long> number =
        ParseNumber(head.substr(kDescriptorPrefix.size()), 0, INT_MAX);
    if (!number) {
      *error = Quoted(head) + " does not name a descriptor";
      return false;
    }
    setting.kind = PortSetting::Kind::kDescriptor;
    setting.fd = static_cast<int>(*number);
  } else if (head.starts_with(kListenPrefix)) {
    return TakeListen(head, setting, error);
  } else {
    *error =
        "unknown driver " + Quoted(head) + " (idle, /dev/..., fd:N, stdio or listen:ADDR:PORT)";
    return false;
  }
  return true;
}

// Runs last, because it needs both the kind of line and the full set of options, whatever order
// they came in.
bool OptionsFit(const PortSetting& setting, std::string* error) {
  if (setting.telnet && setting.kind != PortSetting::Kind::kDescriptor &&
      setting.kind != PortSetting::Kind::kListen) {
    *error = "telnet applies to fd: and listen: only";
    return false;
  }
  if (setting.charset == LineCharset::kUtf8 && setting.kind == PortSetting::Kind::kIdle) {
    *error = "utf8 applies to a caller's line: a device, fd: or listen:";
    return false;
  }
  // Together with the first check this limits `auto` to descriptors and listeners, as `telnet` is
  // refused elsewhere.
  if (setting.charset == LineCharset::kAuto && !setting.telnet) {
    *error = "auto asks the telnet client for its terminal type: add telnet";
    return false;
  }
  return true;
}

}  // namespace

std::optional<PortSetting> PortSetting::Parse(std::string_view value, std::string* error) {
  PortSetting setting;
  // Without a comma the head is the whole value and the options are empty.
  const std::string_view head = value.substr(0, value.find(','));
  // Options are read before the head, so a value wrong in both reports its option. `error` is
  // written without a null check, so callers must pass a string.
  if (!TakeOptions(value.substr(head.size()), setting, error) || !TakeLine(head, setting, error) ||
      !OptionsFit(setting, error)) {
    return std::nullopt;
  }
  return setting;
}

}  // namespace folio
