/*
 * Checks PortSetting::Parse with two tables, one of values it must accept and one of values it
 * must refuse. Accepted rows compare the kind, the telnet flag and a text made from the fields
 * that belong to that kind; refused rows need both an empty result and an error message.
 */
#include "platform/line/port_setting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace folio {
namespace {

using namespace std::string_literals;

// The rows reach the edges of the grammar: ports 0 and 65535 both pass, the address may be empty,
// and an IPv6 address loses its brackets, so listen:[::1]:23 gives ::1 and 23.
TEST(PortSettingTest, ParsesEveryForm) {
  struct Case {
    std::string value;
    PortSetting::Kind kind;
    std::string detail;  // path, fd, or address|service
    bool telnet;
  } cases[] = {
      {"idle", PortSetting::Kind::kIdle, "", false},
      {"/dev/ttyS1", PortSetting::Kind::kDevice, "/dev/ttyS1", false},
      {"fd:0", PortSetting::Kind::kDescriptor, "0", false},
      {"fd:17,telnet", PortSetting::Kind::kDescriptor, "17", true},
      {"stdio", PortSetting::Kind::kDescriptor, "0>1", false},
      {"stdio,telnet", PortSetting::Kind::kDescriptor, "0>1", true},
      {"listen:127.0.0.1:2323", PortSetting::Kind::kListen, "127.0.0.1|2323", false},
      {"listen:[::1]:23,telnet", PortSetting::Kind::kListen, "::1|23", true},
      {"listen::65535", PortSetting::Kind::kListen, "|65535", false},
      {"listen:127.0.0.1:0", PortSetting::Kind::kListen, "127.0.0.1|0", false},
      {"listen:bbs.example:23", PortSetting::Kind::kListen, "bbs.example|23", false},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<PortSetting> setting = PortSetting::Parse(c.value, &error);
    // Stops the test here on failure, since the lines below dereference the optional.
    ASSERT_TRUE(setting) << c.value << ": " << error;
    EXPECT_EQ(setting->kind, c.kind) << c.value;
    EXPECT_EQ(setting->telnet, c.telnet) << c.value;
    // stdio sets fd 0 and out_fd 1, which reads 0>1, while fd:17 leaves out_fd negative and reads
    // just 17.
    std::string detail =
        setting->kind == PortSetting::Kind::kDevice ? setting->path
        : setting->kind == PortSetting::Kind::kDescriptor
            ? std::to_string(setting->fd) +
                  (setting->out_fd >= 0 ? ">" + std::to_string(setting->out_fd) : "")
        : setting->kind == PortSetting::Kind::kListen ? setting->address + "|" + setting->service
                                                      : "";
    EXPECT_EQ(detail, c.detail) << c.value;
  }
}

// Near misses of the accepted forms: port 65536 is one too high, keywords are case-sensitive, and
// idle and device lines take no telnet suffix.
TEST(PortSettingTest, RejectsBadValues) {
  for (const char* value : {"",
                            "IDLE",
                            "com1",
                            "/dev/",
                            "/tmp/ttyS0",
                            "fd:",
                            "fd:x",
                            "fd:-1",
                            "fd:3x",
                            "fd:99999999999",
                            "listen:",
                            "listen:127.0.0.1",
                            "listen:127.0.0.1:65536",
                            "listen:127.0.0.1:ab",
                            "idle,telnet",
                            "/dev/ttyS0,telnet",
                            "fd:3,telnt",
                            "fd:3,",
                            "fd:3,telnet,raw",
                            "stdio:0",
                            "STDIO"}) {
    // A fresh string for each value, so a message left by an earlier one cannot satisfy the check
    // below.
    std::string error;
    EXPECT_FALSE(PortSetting::Parse(value, &error)) << value;
    EXPECT_FALSE(error.empty()) << value;
  }
}

}  // namespace
}  // namespace folio
