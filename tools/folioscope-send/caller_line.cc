/*
 * Works out which descriptors lead to the caller: the channel's port gives a variable's name, its
 * value is parsed as a port setting, and only a connection that was open at start is accepted. The
 * refusals inside the switch leave their reason in `error` and meet at the one failure at the end,
 * so `*line` is written only on success.
 */
#include "caller_line.h"

#include <optional>

#include "platform/line/call_listener.h"
#include "platform/line/fossil_drivers.h"
#include "platform/line/port_setting.h"

namespace folio::send {
namespace {

constexpr char kOwnLines[] = "folioscope-send takes stdio or fd:N";
constexpr char kCallEnded[] =
    "the call it waited for has ended with the door; the node's script hands the door and "
    "folioscope-send the call's own connection (stdio or fd:N)";

// The variable of the FOSSIL port that the door opens for a channel's port: ports are
// 1-based in CHANNELS.CFG, FOSSIL ports 0-based bytes, FOSSIL_COM<n> 1-based again.
std::string VariableFor(uint16_t channel_port) {
  // The port is cut to a byte before 1 is added back: port 1 gives FOSSIL_COM1, port 0 wraps to
  // 255 and gives FOSSIL_COM256, and port 257 gives FOSSIL_COM1 again.
  const auto fossil_port = static_cast<uint8_t>(channel_port - 1);
  return "FOSSIL_COM" + std::to_string(fossil_port + 1);
}

}  // namespace

bool FindCallerLine(const EnvironmentLookup& env, uint16_t channel_port,
                    ClosedStandardDescriptors closed, CallerLine* line, Failure* failure) {
  const std::string name = VariableFor(channel_port);
  const std::optional<std::string> value = env(name);
  if (!value) {
    *failure = Failure{kCannotSend, name + " is not set: this channel has no caller's line"};
    return false;
  }
  const std::string setting_name = name + "=" + *value;
  std::string error;
  std::optional<PortSetting> setting = PortSetting::Parse(*value, &error);
  if (setting) {
    switch (setting->kind) {
      case PortSetting::Kind::kIdle:
        error = "no caller on an idle line";
        break;
      case PortSetting::Kind::kDevice:
        error = std::string("a serial line; ") + kOwnLines;
        break;
      case PortSetting::Kind::kListen:
        error = kCallEnded;
        break;
      case PortSetting::Kind::kDescriptor:
        // The listening test comes first, so that such a socket gets its own message and is not
        // taken for a connection. It applies only when the setting has no separate output
        // descriptor.
        if (setting->out_fd < 0 && Listening(setting->fd)) {
          error = std::string("a listening socket: ") + kCallEnded;
        } else if (auto fds = LineDescriptors(*setting, &error)) {
          // The descriptor's number is valid again by now, so without this test the null device
          // would pass for the caller. When both are closed, the message names the input.
          if (closed.Has(fds->first) || closed.Has(fds->second)) {
            error = StandardDescriptorName(closed.Has(fds->first) ? fds->first : fds->second) +
                    " was closed when folioscope-send started";
            break;
          }
          *line = CallerLine{fds->first, fds->second, setting->telnet, setting_name};
          return true;
        }
        break;
    }
  }
  *failure = Failure{kCannotSend, setting_name + ": " + error};
  return false;
}

}  // namespace folio::send
