// Tests of the end-to-end harness itself, against a small stand-in program.

#include "harness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace folio::e2e {
namespace {

namespace fs = std::filesystem;

SessionOptions Fake(std::vector<std::string> commands, CallerLine caller_line = CallerLine::kNone) {
  SessionOptions options;
  options.program = FOLIO_E2E_FAKE_DOOR;
  options.args = std::move(commands);
  options.caller_line = caller_line;
  return options;
}

// ---- code page 437 and the terminal emulators ----

TEST(Cp437, EveryByteMapsBackFromItsGlyph) {
  // Starts at 1, so byte 0 is outside the round trip.
  for (int b = 1; b < 256; ++b) {
    auto back = UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b)));
    ASSERT_TRUE(back.has_value()) << b;
    if (b == 0xFF) {
      EXPECT_EQ(*back, 0xFF);  // no-break space, not a plain blank
    } else {
      EXPECT_EQ(*back, b) << "byte " << b;
    }
  }
  EXPECT_EQ(UnicodeToCp437(U' '), ' ');
  EXPECT_FALSE(UnicodeToCp437(U'\u20AC').has_value());  // the euro sign is not in 437
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  };
  for (Case c :
       {Case{0xDB, U'\u2588'}, Case{0xB0, U'\u2591'}, Case{0xB2, U'\u2593'}, Case{0xC9, U'\u2554'},
        Case{0xCD, U'\u2550'}, Case{0xDF, U'\u2580'}, Case{0x81, U'\u00FC'}, Case{0xE1, U'\u00DF'},
        Case{0xFE, U'\u25A0'}, Case{0x10, U'\u25BA'}}) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << int(c.byte);
  }
  // Only bytes above 127 grow: "A" stays one byte and 0xDB becomes the three UTF-8 bytes of
  // U+2588.
  EXPECT_EQ(Cp437ToUtf8("A\xDB"), "A\xE2\x96\x88");
}

// ANSI numbers red 1 and blue 4, the PC palette the other way round, and bold adds 8. So 31 with
// bold is 4 + 8 = 12, 34 is 1, and 33 goes from ANSI 3 to PC 6. Inverse swaps the default 7 on 0
// into 0 on 7.
TEST(CallerTerminal, AnsiColoursAsPcColours) {
  struct Case {
    const char* sequence;
    uint8_t fg, bg;
    bool blink;
  };
  const Case cases[] = {
      {"\x1B[0;1;30;41m", 8, 4, false},  // bold black is dark grey
      {"\x1B[0;1;31;41m", 12, 4, false},
      {"\x1B[0;36;46m", 3, 3, false},
      {"\x1B[0;34m", 1, 0, false},
      {"\x1B[0;33m", 6, 0, false},  // ANSI yellow without bold is brown
      {"\x1B[0;1;33m", 14, 0, false},
      {"\x1B[0;5;32m", 2, 0, true},
      {"\x1B[0;1m", 15, 0, false},
      {"\x1B[0m", 7, 0, false},
      {"\x1B[0;7m", 0, 7, false},
      {"\x1B[0;94m", 9, 0, false},
      {"\x1B[0;38;5;13m", 13, 0, false},
  };
  for (const Case& c : cases) {
    Terminal terminal(Terminal::Input::kCp437Ansi);
    // A colour shows only on a cell that has been written, so a glyph follows the sequence and is
    // read back from the top left cell.
    terminal.Feed(std::string(c.sequence) + "\xB2");
    Screen screen = terminal.Snapshot();
    const Cell& cell = screen.CellAt(1, 1);
    // `+ 1` skips the ESC, so that a failure message prints the sequence as text instead of
    // recolouring the developer's terminal.
    EXPECT_EQ(cell.cp437, 0xB2) << c.sequence + 1;
    EXPECT_EQ(cell.fg, c.fg) << c.sequence + 1;
    EXPECT_EQ(cell.bg, c.bg) << c.sequence + 1;
    EXPECT_EQ(cell.blink, c.blink) << c.sequence + 1;
  }
}

// The clear-screen sequence arrives in three pieces, "ESC [", "2" and "J", so the parser has to
// keep its state between calls of Feed. The X lands at (1,1) only if the clear also homes the
// cursor, which stood after "abc" in row 10.
TEST(CallerTerminal, ClearScreenHomesTheCursorEvenWhenSplit) {
  Terminal terminal(Terminal::Input::kCp437Ansi);
  terminal.Feed("\x1B[10;20Habc\x1B[");
  terminal.Feed("2");
  terminal.Feed("JX\x1B[5;5H\x1B[JY");
  Screen screen = terminal.Snapshot();
  EXPECT_EQ(screen.CellAt(1, 1).ch, U'X') << screen.Dump();
  EXPECT_EQ(screen.CellAt(5, 5).ch, U'Y') << screen.Dump();  // ESC [ J alone keeps the cursor
  EXPECT_FALSE(screen.Contains("abc"));
}

TEST(LocalTerminal, CursorAndScreenModes) {
  Terminal terminal(Terminal::Input::kUtf8);
  // The escape sequence names the row first, while CellAt and Position take the column first: ESC
  // [3;7H is CellAt(7, 3). Writing one glyph there moves the cursor on to column 8.
  terminal.Feed("\x1B[?25l\x1B[3;7H\xE2\x95\x94");
  Screen screen = terminal.Snapshot();
  EXPECT_FALSE(screen.cursor_visible);
  EXPECT_FALSE(screen.altscreen);
  EXPECT_EQ(screen.CellAt(7, 3).cp437, 0xC9);
  EXPECT_EQ(screen.cursor, (Position{8, 3}));
  EXPECT_EQ(screen.RowText(3).substr(0, 8), std::string(6, ' ') + "\xC9 ");
  terminal.Feed("\x1B[?1049h\x1B[?25h");
  screen = terminal.Snapshot();
  EXPECT_TRUE(screen.altscreen);
  EXPECT_TRUE(screen.cursor_visible);
  EXPECT_FALSE(screen.Contains("\xC9"));  // the alternate screen starts empty
}

TEST(ScreenDifferences, CharactersAndColoursOfTheComparedRows) {
  Screen a, b;
  EXPECT_EQ(ScreenDifferences(a, b), "");
  b.CellAt(80, 25).ch = U'x';  // row 25 is the local status line: not compared by default
  EXPECT_EQ(ScreenDifferences(a, b), "");
  // With rows 1 to 25 given explicitly, the same status line difference counts.
  EXPECT_NE(ScreenDifferences(a, b, 1, 25), "");
  b.CellAt(3, 2).fg = 14;  // the foreground of a blank cannot be seen
  EXPECT_EQ(ScreenDifferences(a, b), "");
  // Unlike its foreground, the background of a blank is visible, so this must be reported, with
  // the position as (column,row).
  b.CellAt(3, 2).bg = 1;
  EXPECT_NE(ScreenDifferences(a, b).find("(3,2)"), std::string::npos);
  Screen c, d;
  c.CellAt(5, 4).ch = U'A';
  d.CellAt(5, 4).ch = U'A';
  d.CellAt(5, 4).fg = 12;
  EXPECT_NE(ScreenDifferences(c, d).find("(5,4)"), std::string::npos);
  d.CellAt(5, 4).fg = 7;
  d.CellAt(6, 4).ch = U'B';
  EXPECT_NE(ScreenDifferences(c, d).find("(6,4)"), std::string::npos);
}

// ---- the program on its pseudo-terminal ----

TEST(DoorProcess, LocalScreenShowsTextAndColours) {
  // The block is given as raw UTF-8 because the local terminal takes UTF-8; its cells still report
  // the code page 437 byte, 0xDB.
  Session run(Fake({"print:\\e[2J\\e[H\\e[1;33;44mHello \xE2\x96\x88\\e[0m\\r\\n",
                    "print:\\e[5;10H\\e[31mred"}));
  // "red" is the last text printed, so once it shows, the first line has been rendered too.
  ASSERT_TRUE(run.WaitForLocalText("red"));
  Screen screen = run.LocalScreen();
  EXPECT_EQ(screen.RowText(1).substr(0, 7), "Hello \xDB");
  // Attr packs the background into the high four bits: blue is 1 and bold yellow is 6 + 8 = 14,
  // which gives 0x1E.
  EXPECT_EQ(screen.CellAt(1, 1).Attr(), 0x1E) << screen.Dump(true);
  EXPECT_EQ(screen.CellAt(7, 1).cp437, 0xDB);
  EXPECT_EQ(screen.CellAt(10, 5).Attr(), 0x04);
  EXPECT_EQ(screen.Find("red"), (Position{10, 5}));
  EXPECT_EQ(run.WaitForExit().code, 0);
}

TEST(DoorProcess, RunsInItsFolderWithOnlyTheGivenEnvironment) {
  HostDir host;
  // Set in the test's own environment before the program starts, so it would show up there if the
  // environment were inherited.
  ASSERT_EQ(setenv("FOLIO_E2E_LEAK", "leaked", 1), 0);
  SessionOptions options = Fake({"cwd", "env:FOLIO_E2E_LEAK", "env:FOLIO_E2E_GIVEN", "env:TERM"});
  options.cwd = host.Path().string();
  options.env = {"FOLIO_E2E_GIVEN=yes", "TERM=ansi"};
  Session run(options);
  EXPECT_EQ(run.WaitForExit().code, 0);
  // The variable belongs to the whole test process, so it is taken out again before later tests
  // run.
  unsetenv("FOLIO_E2E_LEAK");
  Screen screen = run.LocalScreen();
  EXPECT_TRUE(screen.Contains("cwd=" + host.Path().string())) << screen.Dump();
  EXPECT_TRUE(screen.Contains("FOLIO_E2E_LEAK=(unset)")) << screen.Dump();
  EXPECT_TRUE(screen.Contains("FOLIO_E2E_GIVEN=yes")) << screen.Dump();
  EXPECT_TRUE(screen.Contains("TERM=ansi")) << screen.Dump();
}

TEST(DoorProcess, ExitCodes) {
  // 255 is the largest code that an exit status carries, as only its low eight bits reach the
  // parent.
  for (int code : {0, 1, 5, 101, 255}) {
    Session run(Fake({"exit:" + std::to_string(code)}));
    ExitStatus status = run.WaitForExit();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, code);
  }
}

TEST(DoorProcess, MissingProgramIsReported) {
  SessionOptions options = Fake({});
  options.program = "/nonexistent/folio-e2e-program";
  // Braces are needed here: `Session(options);` as a statement would declare a variable named
  // options instead of constructing a session from it.
  EXPECT_THROW(Session{options}, std::runtime_error);
}

TEST(DoorProcess, LocalKeysArriveAsTerminalBytes) {
  // The 14 bytes are a (1), Up (3), Down (3), Enter (1), Ctrl-C (1) and F10 (5); a new key below
  // means a new count. Raw mode comes before "ready", so no key is sent while the terminal would
  // still turn 0D into a newline or 03 into a signal.
  Session run(Fake({"raw", "print:ready\\r\\n", "keys:14"}));
  ASSERT_TRUE(run.WaitForLocalText("ready"));
  run.door().SendBytes("a");
  run.door().SendKey(Key::kUp);
  run.door().SendKey(Key::kDown);
  run.door().SendKey(Key::kEnter);
  run.door().SendKey(Key::kCtrlC);
  run.door().SendKey(Key::kF10);
  EXPECT_EQ(run.WaitForExit().code, 0);
  EXPECT_TRUE(run.LocalScreen().Contains("local keys: 61 1B 5B 41 1B 5B 42 0D 03 1B 5B 32 31 7E"))
      << run.LocalScreen().Dump();
}

TEST(DoorProcess, SignalsReachTheProgram) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    Session run(Fake({"trap", "print:ready\\r\\n", "hang"}));
    ASSERT_TRUE(run.WaitForLocalText("ready"));
    run.door().Signal(sig);
    EXPECT_EQ(run.WaitForExit().code, 100 + sig);
    EXPECT_TRUE(run.LocalScreen().Contains("caught signal " + std::to_string(sig)));
  }
}

TEST(DoorProcess, CtrlCOnACookedTerminalIsSigint) {
  // There is no "raw" step here, so the terminal driver itself turns byte 03 into SIGINT for the
  // program in the foreground.
  Session run(Fake({"trap", "print:ready\\r\\n", "hang"}));
  ASSERT_TRUE(run.WaitForLocalText("ready"));
  run.door().SendKey(Key::kCtrlC);
  EXPECT_EQ(run.WaitForExit().code, 100 + SIGINT);
}

TEST(DoorProcess, TimeLimitKillsAndFails) {
  Session run(Fake({"print:ready\\r\\n", "hang"}));
  ASSERT_TRUE(run.WaitForLocalText("ready"));
  ExitStatus status;
  // WaitForExit records a test failure when time runs out; the macro catches that expected failure
  // and checks its text. "ready" was awaited first, so the 200 ms are spent in "hang" and not in
  // starting up.
  EXPECT_NONFATAL_FAILURE(status = run.WaitForExit(std::chrono::milliseconds(200)), "did not end");
  EXPECT_TRUE(status.timed_out);
  EXPECT_FALSE(status.exited);
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_FALSE(run.door().Running());
}

TEST(DoorProcess, LargeOutputIsNotLostWhenTheProgramEnds) {
  std::string text = "print:";
  for (int i = 1; i <= 400; ++i) text += "line " + std::to_string(i) + "\\r\\n";
  Session run(Fake({text, "print:the end"}));
  EXPECT_EQ(run.WaitForExit().code, 0);
  EXPECT_EQ(run.LocalScreen().RowUtf8(25), "the end");
  EXPECT_EQ(run.LocalScreen().RowUtf8(24), "line 400");
}

TEST(RunCommand, CapturesOutputAndStatus) {
  CommandResult result =
      RunCommand({"sh", "-c", "echo out; echo err >&2; exit 3"}, std::chrono::seconds(30));
  EXPECT_EQ(result.out, "out\n");
  EXPECT_EQ(result.err, "err\n");
  EXPECT_EQ(result.status.code, 3);
  // Running out of time is reported only in the status here; no test failure is recorded, unlike
  // with Session::WaitForExit.
  CommandResult hung = RunCommand({"sleep", "100"}, std::chrono::milliseconds(100));
  EXPECT_TRUE(hung.status.timed_out);
  EXPECT_EQ(hung.status.signal, SIGKILL);
  EXPECT_THROW(RunCommand({"/nonexistent/folio-e2e"}, std::chrono::seconds(5)), std::runtime_error);
}

// ---- the caller ----

TEST(Caller, ReceivesCp437RenderedWithColours) {
  const std::string sent = "\x1B[0;1;30;41m\xB2\x1B[0;36m\xDB\x1B[0m\r\n\xC9\xCD\xBB \x81";
  std::string escaped;
  // Unsigned matters: 0xB2 as a negative char would be widened and print as FFFFFFB2. Each byte
  // becomes four characters, such as \xB2, for the program to decode.
  for (unsigned char c : sent) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    escaped += hex;
  }
  // "keys:1" keeps the program and the line open until the q below, so the screen is examined
  // during a live call.
  Session run(Fake({"listen", "send:" + escaped, "keys:1"}, CallerLine::kHandedListener));
  ASSERT_TRUE(run.ConnectCaller());
  // Compares the raw bytes, so anything added to or altered on the line would keep this from
  // coming true.
  ASSERT_TRUE(run.WaitUntil([&] { return run.caller().Received() == sent; }));
  Screen screen = run.CallerScreen();
  EXPECT_EQ(screen.CellAt(1, 1).cp437, 0xB2);
  // Bold black is 8 and the red background 4, hence 0x48; plain cyan on black in the next cell is
  // 0x03.
  EXPECT_EQ(screen.CellAt(1, 1).Attr(), 0x48) << screen.Dump(true);
  EXPECT_EQ(screen.CellAt(2, 1).ch, U'\u2588');
  EXPECT_EQ(screen.CellAt(2, 1).Attr(), 0x03);
  EXPECT_EQ(screen.RowText(2).substr(0, 5), "\xC9\xCD\xBB \x81");
  EXPECT_EQ(screen.RowUtf8(2), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC3\xBC");
  run.caller().SendBytes("q");
  EXPECT_EQ(run.WaitForExit().code, 0);
}

TEST(Caller, KeysFromBothSidesReachTheProgram) {
  // The first count fits the caller's Down and Enter (3 + 1 bytes), the second the local Up (3).
  Session run(
      Fake({"listen", "raw", "send:ready\\r\\n", "keys:4", "keys:3"}, CallerLine::kHandedListener));
  ASSERT_TRUE(run.ConnectCaller());
  ASSERT_TRUE(run.WaitForCallerText("ready"));
  run.caller().SendKey(Key::kDown);
  run.caller().SendKey(Key::kEnter);
  // The local key is held back until the first count has been met and reported; sent earlier, it
  // could be taken as part of that count.
  ASSERT_TRUE(run.WaitForLocalText("remote keys: 1B 5B 42 0D"));
  run.door().SendKey(Key::kUp);
  ASSERT_TRUE(run.WaitForCallerText("local keys: 1B 5B 41"));
  EXPECT_EQ(run.WaitForExit().code, 0);
}

TEST(Caller, TerminalAnswersCursorPositionQueries) {
  // Nobody types the seven bytes: the caller's terminal emulator answers ESC [6n by itself with
  // ESC [5;10R, the row and column just set. WaitForExit pumps the caller, which lets the answer
  // go out.
  Session run(Fake({"listen", "send:\\e[5;10H\\e[6n", "keys:7"}, CallerLine::kHandedListener));
  ASSERT_TRUE(run.ConnectCaller());
  EXPECT_EQ(run.WaitForExit().code, 0);
  EXPECT_TRUE(run.LocalScreen().Contains("remote keys: 1B 5B 35 3B 31 30 52"))
      << run.LocalScreen().Dump();
}

TEST(Caller, ProgramSeesTheCallerHangUp) {
  for (Caller::Drop how : {Caller::Drop::kClose, Caller::Drop::kReset}) {
    Session run(
        Fake({"listen", "send:hello\\r\\n", "wait-drop", "exit:7"}, CallerLine::kHandedListener));
    ASSERT_TRUE(run.ConnectCaller());
    // Seeing "hello" proves that the call was answered, so the drop hits an established line.
    ASSERT_TRUE(run.WaitForCallerText("hello"));
    run.caller().DropNow(how);
    EXPECT_TRUE(run.caller().Dropped());
    EXPECT_FALSE(run.caller().SendBytes("x"));
    EXPECT_EQ(run.WaitForExit().code, 7);
    EXPECT_TRUE(run.LocalScreen().Contains("caller dropped"));
  }
}

TEST(Caller, DropAfterReceivingSomeBytes) {
  for (Caller::Drop how : {Caller::Drop::kClose, Caller::Drop::kReset}) {
    Session run(Fake({"listen", "flood:2000000"}, CallerLine::kHandedListener));
    // Armed before the call is made, so that the flood cannot outrun the limit.
    run.caller().DropAfter(1000, how);
    ASSERT_TRUE(run.ConnectCaller());
    EXPECT_EQ(run.WaitForExit().code, 3);
    EXPECT_TRUE(run.LocalScreen().Contains("send failed"));
    // Exactly 1000 bytes count as received, however large the chunks they arrived in. That fills
    // twelve rows of 80 and half of another, so a full row must be on the screen.
    EXPECT_EQ(run.caller().Received(), std::string(1000, '\xDB'));
    EXPECT_TRUE(run.CallerScreen().Contains(std::string(80, '\xDB')));
  }
}

TEST(Caller, SeesTheProgramHangUp) {
  Session run(Fake({"listen", "send:bye", "exit:0"}, CallerLine::kHandedListener));
  ASSERT_TRUE(run.ConnectCaller());
  EXPECT_EQ(run.WaitForExit().code, 0);
  // The program's end and the closing of the line are noticed separately, so the caller is pumped
  // on until it has seen the close.
  ASSERT_TRUE(run.WaitUntil([&] { return run.caller().PeerClosed(); }));
  EXPECT_EQ(run.caller().Received(), "bye");
}

// The listener the harness hands over takes the call while the program still runs; a
// program that ends without answering it leaves the caller with a closed line.
TEST(Caller, ACallThatTheProgramNeverAnswersIsClosedWhenItEnds) {
  Session run(Fake({"raw", "keys:1", "exit:1"}, CallerLine::kHandedListener));
  // Succeeds although no "listen" step runs: the system completes the connection for a listening
  // socket before anyone accepts it.
  ASSERT_TRUE(run.ConnectCaller());
  run.door().SendBytes("q");
  EXPECT_EQ(run.WaitForExit().code, 1);
  ASSERT_TRUE(run.WaitUntil([&] { return run.caller().PeerClosed(); }));
  EXPECT_EQ(run.caller().Received(), "");
}

TEST(Caller, ConnectGivesUpWhenTheProgramEndsWithoutReportingAPort) {
  SessionOptions options = Fake({"exit:1"}, CallerLine::kProgramListens);
  Session run(options);
  // Must come back because the program has ended, not by sitting out the whole wait limit.
  EXPECT_FALSE(run.ConnectCaller());
  EXPECT_EQ(run.WaitForExit().code, 1);
}

// ---- host folders and snapshots ----

TEST(HostDir, SnapshotSeesEveryKindOfChange) {
  struct Case {
    const char* what;
    std::function<void(const HostDir&)> change;
    bool added, removed, changed;
  };
  // "abcdeX" is as long as "abcdef", so only the content hash tells them apart, and the read-only
  // case differs in nothing but its permission bits. Deleting GAMES.DAT must not mark its parent
  // AREAS as changed.
  const Case cases[] = {
      {"one byte flipped", [](const HostDir& h) { h.WriteFile("AREAS/GAMES.DAT", "abcdeX"); },
       false, false, true},
      {"truncated", [](const HostDir& h) { h.WriteFile("MAIN.CFG", ""); }, false, false, true},
      {"made read-only", [](const HostDir& h) { chmod((h.Path() / "MAIN.CFG").c_str(), 0444); },
       false, false, true},
      {"deleted", [](const HostDir& h) { fs::remove(h.Path() / "AREAS/GAMES.DAT"); }, false, true,
       false},
      {"new file", [](const HostDir& h) { h.WriteFile("MASTER.1", "list"); }, true, false, false},
      {"untouched", [](const HostDir&) {}, false, false, false},
  };
  for (const Case& c : cases) {
    HostDir host([](const fs::path& dir) {
      fs::create_directories(dir / "AREAS");
      // The explicit length 5 keeps the NUL and the byte after it; from the literal alone the
      // string would end after "cfg".
      std::ofstream(dir / "MAIN.CFG", std::ios::binary) << std::string("cfg\0\xFF", 5);
      std::ofstream(dir / "AREAS/GAMES.DAT", std::ios::binary) << "abcdef";
    });
    Snapshot before = host.TakeSnapshot();
    // The folder AREAS counts as an entry of its own beside the two files.
    ASSERT_EQ(before.size(), 3u);
    c.change(host);
    SnapshotDiff diff = CompareSnapshots(before, host.TakeSnapshot());
    EXPECT_EQ(!diff.added.empty(), c.added) << c.what << "\n" << diff.ToString();
    EXPECT_EQ(!diff.removed.empty(), c.removed) << c.what << "\n" << diff.ToString();
    EXPECT_EQ(!diff.changed.empty(), c.changed) << c.what << "\n" << diff.ToString();
    // New files do not count against KeptAll, so it holds for the "new file" case as well.
    EXPECT_EQ(diff.KeptAll(), !c.removed && !c.changed) << c.what;
  }
}

TEST(HostDir, RemovedWithEverythingInIt) {
  fs::path path;
  {
    HostDir host;
    // A copy, since the path is still needed after the HostDir is gone.
    path = host.Path();
    host.WriteFile("RO/FILE", "x");
    // Without write permission on the folder an ordinary user cannot delete the file in it, so the
    // cleanup has to restore the permission first.
    fs::permissions(path / "RO", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(host.Env(), std::vector<std::string>{"DOS_DRIVE_C=" + path.string()});
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(HostDir, FromGeneratorTakesItsFilesAndEnvironment) {
  // Serves only as a temporary place for the generator scripts. In them "$2" is the new host's
  // folder, because the arguments begin with "--out <folder>".
  HostDir tools;
  tools.WriteFile("gen.sh",
                  "#!/bin/sh\n"
                  "echo \"$*\" > \"$2/ARGS\"\n"
                  "echo \"generated host in $2\"\n"
                  "echo \"DOS_DRIVE_C=$2\"\n"
                  "echo \"DOS_DRIVE_D=$2/AREAS\"\n");
  fs::permissions(tools.Path() / "gen.sh", fs::perms::owner_all);
  SampleHostOptions options;
  options.seed = 9;
  options.areas = 2;
  options.entries = 1000;
  options.awkward = true;
  options.program = (tools.Path() / "gen.sh").string();
  HostDir host = HostDir::FromSampleHost(options);
  EXPECT_EQ(host.ReadFile("ARGS"),
            "--out " + host.Path().string() + " --seed 9 --areas 2 --entries 1000 --awkward\n");
  // The "generated host in" line is not NAME=VALUE and is left out, and the printed DOS_DRIVE_C
  // stands once, not beside a default entry.
  EXPECT_EQ(host.Env(),
            (std::vector<std::string>{"DOS_DRIVE_C=" + host.Path().string(),
                                      "DOS_DRIVE_D=" + host.Path().string() + "/AREAS"}));

  tools.WriteFile("fail.sh", "#!/bin/sh\necho broken >&2\nexit 2\n");
  fs::permissions(tools.Path() / "fail.sh", fs::perms::owner_all);
  options.program = (tools.Path() / "fail.sh").string();
  // The script's exit status 2 has to surface as an exception, not as an empty host.
  EXPECT_THROW(HostDir::FromSampleHost(options), std::runtime_error);
}

TEST(HostDir, FromTheBuiltSampleHost) {
  if (!fs::exists(BinPath("sample-host"))) GTEST_SKIP() << "sample-host is not built";
  HostDir host =
      HostDir::FromSampleHost(SampleHostOptions::With(/*seed=*/3, /*areas=*/2, /*entries=*/5));
  EXPECT_TRUE(host.Exists("MAIN.CFG"));
  EXPECT_TRUE(host.Exists("DATABASE.CFG"));
  EXPECT_FALSE(host.Env().empty());
  Snapshot snapshot = host.TakeSnapshot();
  // Taking a snapshot must not itself alter anything that a snapshot records.
  EXPECT_TRUE(CompareSnapshots(snapshot, host.TakeSnapshot()).Empty());
}

}  // namespace
}  // namespace folio::e2e
