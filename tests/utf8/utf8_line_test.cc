// A caller's line set to UTF-8: the caller's UTF-8 terminal shows, cell for cell, the
// picture that a code page 437 terminal draws from the door's own bytes; ,auto chooses the
// character set from the telnet client's terminal type.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness.h"
#include "scan_picture.h"

namespace folio::e2e {
namespace {

// Waits until the caller's screen has drawn what the local one shows (rows 1 to 24; the
// local console draws whole frames), and, when `before` is given, has changed from it.
::testing::AssertionResult Drawn(Session& run, const Screen* before = nullptr) {
  return run.WaitUntil([&] {
    const Screen caller = run.CallerScreen();
    return (before == nullptr || ScreenDifferences(*before, caller) != "") &&
           ScreenDifferences(run.LocalScreen(), caller, 1, 24) == "";
  });
}

// The end of a well-formed UTF-8 prefix of `bytes`: bytes.size() when all of it is valid.
size_t ValidUtf8Length(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    size_t length = lead < 0x80                   ? 1
                    : lead >= 0xC2 && lead < 0xE0 ? 2
                    : lead >= 0xE0 && lead < 0xF0 ? 3
                                                  : 0;
    if (length == 0 || i + length > bytes.size()) return i;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) return i;
    }
    i += length;
  }
  return i;
}

// The line drawing of the boxes, C4h, in UTF-8.
constexpr std::string_view kHorizontalUtf8 = "\xE2\x94\x80";

// What a telnet line carries after the door's opening negotiation (which the test checks
// and removes); a plain line's bytes as they are.
std::string WithoutNegotiation(const std::string& received, std::string_view suffix) {
  if (suffix.find("telnet") == std::string_view::npos) return received;
  const std::string_view kOpening("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00", 12);
  const std::string_view kAskType("\xFF\xFD\x18\xFF\xFA\x18\x01\xFF\xF0", 9);
  std::string rest = received;
  EXPECT_TRUE(rest.starts_with(kOpening));
  if (rest.starts_with(kOpening)) rest.erase(0, kOpening.size());
  // ,auto: the question for the terminal type, and the request for its name after a WILL.
  if (rest.starts_with(kAskType.substr(0, 3))) rest.erase(0, 3);
  if (rest.starts_with(kAskType.substr(3))) rest.erase(0, 6);
  return rest;
}

// What the caller saw at each step of one run: the middle of the scan (held still), the
// lightbar as it comes and after a step down, and the download screen.
struct Pictures {
  Screen mid_scan;
  Screen lightbar;
  Screen lightbar_down;
  Screen download;
  std::string received;
  std::string dump;
};

// One run of the door with its caller's line set by `suffix`; `foreign_key` is typed where
// the door ignores keys and where it takes any key.
void RunThrough(const std::string& suffix, Terminal::Input input, const std::string& foreign_key,
                Pictures* out) {
  HostDir host = HostDir::FromSampleHost(LongScanHost());
  SessionOptions options = DoorOptions(host, {"/U:1", "/P:1"}, CallerLine::kConnectedDescriptor);
  options.fossil_suffix = suffix;
  options.line_buffer_bytes = kHoldableLineBytes;
  options.caller_input = input;
  Session run(options);
  ASSERT_TRUE(run.ConnectCaller());

  ASSERT_TRUE(HoldStillMidScan(run));
  out->mid_scan = run.CallerScreen();
  run.door().Signal(SIGCONT);

  ASSERT_TRUE(run.WaitForCallerText("Download"));
  ASSERT_TRUE(Drawn(run));
  out->lightbar = run.CallerScreen();
  run.caller().SendBytes(foreign_key);  // ignored by the lightbar: nothing moves
  run.caller().SendKey(Key::kDown);
  ASSERT_TRUE(Drawn(run, &out->lightbar));
  out->lightbar_down = run.CallerScreen();
  run.caller().SendKey(Key::kUp);
  run.caller().SendKey(Key::kEnter);
  ASSERT_TRUE(run.WaitForCallerText("Press a key"));
  ASSERT_TRUE(Drawn(run));
  out->download = run.CallerScreen();
  run.caller().SendBytes(foreign_key);  // one key: the door goes on
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status.code, 0) << status.ToString() << "\n" << run.Dump();
  EXPECT_TRUE(host.Exists("CLBATCHT.1"));
  out->received = run.caller().Received();
  out->dump = run.Dump();
}

class Utf8Picture : public ::testing::TestWithParam<const char*> {};

// The code page 437 picture, from a plain line, against the same run on a UTF-8 line.
TEST_P(Utf8Picture, IsTheCodePage437PictureCellForCell) {
  Pictures cp437;
  ASSERT_NO_FATAL_FAILURE(RunThrough("", Terminal::Input::kCp437Ansi, "x", &cp437));
  Pictures utf8;
  ASSERT_NO_FATAL_FAILURE(
      RunThrough(GetParam(), Terminal::Input::kUtf8, "\xC3\xA9", &utf8));  // e with acute

  EXPECT_EQ(
      ScreenDifferences(WithoutMovingFields(cp437.mid_scan), WithoutMovingFields(utf8.mid_scan)),
      "")
      << utf8.dump;
  EXPECT_TRUE(utf8.mid_scan.Contains("Total DataBase(s)")) << utf8.dump;
  EXPECT_EQ(ScreenDifferences(cp437.lightbar, utf8.lightbar), "") << utf8.dump;
  EXPECT_EQ(ScreenDifferences(cp437.lightbar_down, utf8.lightbar_down), "") << utf8.dump;
  EXPECT_NE(ScreenDifferences(utf8.lightbar, utf8.lightbar_down), "");  // the bar moved
  EXPECT_EQ(ScreenDifferences(cp437.download, utf8.download), "") << utf8.dump;
  EXPECT_TRUE(utf8.download.Contains("FileName")) << utf8.dump;

  const std::string text = WithoutNegotiation(utf8.received, GetParam());
  EXPECT_EQ(ValidUtf8Length(text), text.size());
  // Box drawing arrives as UTF-8, never as its code page 437 byte.
  EXPECT_NE(text.find(kHorizontalUtf8), std::string::npos);
  EXPECT_EQ(text.find('\xC4'), std::string::npos);
  EXPECT_NE(cp437.received.find('\xC4'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lines, Utf8Picture, ::testing::Values(",utf8", ",telnet,utf8"),
                         [](const auto& info) {
                           return std::string(info.param[1] == 'u' ? "Plain" : "Telnet");
                         });

// The client side of a telnet terminal-type exchange, on a caller's socket: answers the
// door's DO TERMINAL-TYPE with WILL and its SEND with `type`.
bool AnswerTerminalType(Session& run, const std::string& type) {
  const std::string kDo = "\xFF\xFD\x18";
  const std::string kSend = std::string("\xFF\xFA\x18\x01\xFF\xF0", 6);
  if (!run.WaitUntil([&] { return run.caller().Received().find(kDo) != std::string::npos; })) {
    return false;
  }
  run.caller().SendBytes("\xFF\xFB\x18");
  if (!run.WaitUntil([&] { return run.caller().Received().find(kSend) != std::string::npos; })) {
    return false;
  }
  return run.caller().SendBytes(std::string("\xFF\xFA\x18\x00", 4) + type + "\xFF\xF0");
}

// ,auto: the caller's terminal type chooses; with no answer, code page 437 after a short
// wait. In every case the exchange leaves no key behind: the lightbar is where it was.
TEST(AutoCharset, ChoosesFromTheTerminalType) {
  const struct {
    const char* type;  // nullptr: the client never answers
    bool utf8;
  } cases[] = {
      {"xterm-256color", true}, {"ANSI-BBS", false}, {"syncterm", false}, {nullptr, false}};
  HostDir host = HostDir::FromSampleHost(SampleHostOptions());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type ? c.type : "silent client");
    SessionOptions options = DoorOptions(host, {"/U:1", "/P:1"}, CallerLine::kConnectedDescriptor);
    options.fossil_suffix = ",telnet,auto";
    options.caller_input = c.utf8 ? Terminal::Input::kUtf8 : Terminal::Input::kCp437Ansi;
    Session run(options);
    ASSERT_TRUE(run.ConnectCaller());
    if (c.type) {
      ASSERT_TRUE(AnswerTerminalType(run, c.type));
    }
    ASSERT_TRUE(run.WaitForCallerText("Download"));
    ASSERT_TRUE(Drawn(run)) << run.Dump();
    const std::string received = WithoutNegotiation(run.caller().Received(), ",telnet");
    EXPECT_EQ(received.find(kHorizontalUtf8) != std::string::npos, c.utf8) << run.Dump();
    EXPECT_EQ(received.find('\xC4') != std::string::npos, !c.utf8) << run.Dump();
    if (c.utf8) {
      EXPECT_EQ(ValidUtf8Length(received), received.size());
    }
    run.caller().SendKey(Key::kDown);
    run.caller().SendKey(Key::kEnter);  // the second item: leave without a download
    EXPECT_EQ(run.WaitForExit().code, 0) << run.Dump();
    EXPECT_FALSE(host.Exists("CLBATCHT.1"));
  }
}

}  // namespace
}  // namespace folio::e2e
