// The end of a run leaves both terminals clean: what a caller's client or the sysop's shell
// prints next lands on an empty row in the terminal's own colours, not over the art and
// not in the door's last colour.

#include <string>

#include "harness.h"

namespace folio::e2e {
namespace {

// What a telnet client prints once the door's side of the connection has closed.
constexpr std::string_view kClientNotice = "Connection closed by foreign host.";

// Whether row `y` of `screen` shows nothing: blanks on black.
bool RowBlank(const Screen& screen, int y) {
  for (int x = 1; x <= kColumns; ++x) {
    const Cell& cell = screen.CellAt(x, y);
    if (cell.ch != U' ' || cell.bg != 0) return false;
  }
  return true;
}

// The door's whole run with a caller who chooses `download` (else Exit) at the lightbar.
void RunToTheEnd(Session& run, bool download) {
  ASSERT_TRUE(run.ConnectCaller());
  ASSERT_TRUE(run.WaitForCallerText("  Download  "));
  if (download) {
    run.caller().SendKey(Key::kEnter);
    ASSERT_TRUE(run.WaitForCallerText("Press a key"));
    run.caller().SendBytes("x");
  } else {
    run.caller().SendKey(Key::kDown);
    run.caller().SendKey(Key::kEnter);
  }
  const ExitStatus status = run.WaitForExit();
  ASSERT_EQ(status.code, 0) << status.ToString() << "\n" << run.Dump();
}

// The caller's client, fed all the door sent and then its own notice: after Download the
// notice stands at the top of the cleared screen (a UTF-8 terminal does not home the cursor
// on ESC [2J by itself), and on every line, after either choice, in the terminal's own light
// grey on black.
TEST(RunEnd, TheCallersClientWritesOnAClearScreenInItsOwnColours) {
  const struct {
    const char* suffix;
    Terminal::Input input;
    bool download;
  } cases[] = {
      {"", Terminal::Input::kCp437Ansi, true},
      {"", Terminal::Input::kCp437Ansi, false},
      {",utf8", Terminal::Input::kUtf8, true},
      {",utf8", Terminal::Input::kUtf8, false},
  };
  HostDir host = HostDir::FromSampleHost(SampleHostOptions());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("line '") + c.suffix + (c.download ? "', Download" : "', Exit"));
    SessionOptions options = DoorOptions(host, {"/U:1", "/P:1"}, CallerLine::kConnectedDescriptor);
    options.fossil_suffix = c.suffix;
    options.caller_input = c.input;
    Session run(options);
    ASSERT_NO_FATAL_FAILURE(RunToTheEnd(run, c.download));

    Terminal client(c.input);
    client.Feed(run.caller().Received());
    client.Feed("\r\n");
    client.Feed(kClientNotice);
    const Screen screen = client.Snapshot();
    const auto notice = screen.Find(kClientNotice);
    ASSERT_TRUE(notice.has_value()) << screen.Dump();
    if (c.download) {
      EXPECT_EQ(*notice, (Position{1, 2})) << screen.Dump();
    }
    const Cell& first = screen.CellAt(notice->x, notice->y);
    EXPECT_EQ(first.Attr(), 0x07) << screen.Dump(true);
    EXPECT_FALSE(first.bold) << screen.Dump(true);
  }
}

// The sysop's terminal after Exit keeps the picture and has its cursor at the start of an
// empty row below it, so the shell's next line is written under the art.
TEST(RunEnd, TheLocalTerminalsCursorIsBelowThePictureAfterExit) {
  HostDir host = HostDir::FromSampleHost(SampleHostOptions());
  Session run(DoorOptions(host, {"/U:1", "/P:1"}, CallerLine::kNone));
  ASSERT_TRUE(run.WaitForLocalText("    Exit    "));
  run.door().SendKey(Key::kDown);
  run.door().SendKey(Key::kEnter);
  const ExitStatus status = run.WaitForExit();
  ASSERT_EQ(status.code, 0) << status.ToString() << "\n" << run.Dump();

  const Screen screen = run.LocalScreen();
  EXPECT_TRUE(screen.Contains("Folioscope Creation Complete!")) << screen.Dump();
  EXPECT_TRUE(screen.Contains("    Exit    ")) << screen.Dump();
  int last_drawn = kRows;
  while (last_drawn > 0 && RowBlank(screen, last_drawn)) --last_drawn;
  EXPECT_EQ(screen.cursor.x, 1) << screen.Dump();
  EXPECT_GT(screen.cursor.y, last_drawn) << screen.Dump();
}

}  // namespace
}  // namespace folio::e2e
