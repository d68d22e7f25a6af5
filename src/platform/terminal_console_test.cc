/*
 * Tests the console in three layers: drawing, key decoding and the whole device on a
 * pseudo-terminal. The drawing tests compare exact output for small changes, then apply random
 * differences to a model terminal and check that the new picture results. The decoder tests feed
 * bytes with made-up times, so no test there has to wait. The device tests play the user at the
 * master end of a Pty while the console uses the slave end; those where a signal ends the program
 * run it in a forked child and inspect the terminal from the parent.
 */
#include "platform/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "console/local_console.h"
#include "platform/program_end.h"

namespace folio {
namespace {

using Keys = std::vector<uint8_t>;

// ---- Rendering ----

TEST(RenderTest, SgrForColours) {
  // The low three bits choose the foreground and bit 3 makes it bright (90 to 97 instead of 30 to
  // 37); bits 4 to 6 choose the background and bit 7 adds blinking, 5. So CFh is blinking, bright
  // white on red: 0;5;97;41.
  const struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},   {0x00, "\x1b[0;30;40m"},   {0x01, "\x1b[0;34;40m"},
      {0x06, "\x1b[0;33;40m"},   {0x08, "\x1b[0;90;40m"},   {0x0C, "\x1b[0;91;40m"},
      {0x1E, "\x1b[0;93;44m"},   {0x2C, "\x1b[0;91;42m"},   {0x70, "\x1b[0;30;47m"},
      {0x4F, "\x1b[0;97;41m"},   {0x5B, "\x1b[0;96;45m"},   {0x63, "\x1b[0;36;43m"},
      {0xCF, "\x1b[0;5;97;41m"}, {0x87, "\x1b[0;5;37;40m"},
  };
  // The braces turn the attribute into an int, so a failure prints a number and not a character.
  for (const auto& c : cases) EXPECT_EQ(SgrFor(c.attr), c.sgr) << int{c.attr};
}

// The cursor keeps its default place, which the expected strings below take to be (1,1).
TerminalFrame BlankFrame() {
  TerminalFrame f;
  f.cells.fill(Cell{' ', 0x07});
  return f;
}

// Coordinates count from 1, so (5,3) is cell 2 * 80 + 4 = 164. The text must fit in its row, as x
// simply runs on.
void Put(TerminalFrame& f, int x, int y, std::string_view text, uint8_t attr) {
  for (char c : text) {
    f.cells[(y - 1) * kScreenColumns + (x - 1)] = Cell{static_cast<uint8_t>(c), attr};
    ++x;
  }
}

TEST(RenderTest, DrawsOnlyTheDifference) {
  TerminalFrame last = BlankFrame();
  EXPECT_EQ(Render(last, last), "");

  TerminalFrame cur = last;
  Put(cur, 5, 3, "Hi", 0x1E);
  // Writing "Hi" leaves the terminal's cursor at column 7, so a last move takes it back to (1,1),
  // where the frame wants it.
  EXPECT_EQ(Render(last, cur), "\x1b[3;5H\x1b[0;93;44mHi\x1b[1;1H");

  cur.cursor_x = 7;
  cur.cursor_y = 3;
  EXPECT_EQ(Render(last, cur), "\x1b[3;5H\x1b[0;93;44mHi");  // cursor already there

  TerminalFrame moved = cur;
  moved.cursor_x = 20;
  EXPECT_EQ(Render(cur, moved), "\x1b[3;20H");
}

TEST(RenderTest, ChangesAttributeOnlyWhereItChanges) {
  TerminalFrame last = BlankFrame();
  TerminalFrame cur = last;
  Put(cur, 1, 1, "ab", 0x0F);
  Put(cur, 3, 1, "c", 0x4F);
  // Three glyphs from column 1 leave the cursor in column 4, so no closing move is expected.
  cur.cursor_x = 4;
  EXPECT_EQ(Render(last, cur), "\x1b[0;97;40mab\x1b[0;97;41mc");  // already at (1,1)
}

TEST(RenderTest, ShortGapInSameAttributeIsRedrawnLongGapIsSkipped) {
  TerminalFrame last = BlankFrame();
  Put(last, 1, 1, "..........", 0x07);
  TerminalFrame cur = last;
  Put(cur, 1, 1, "A", 0x07);
  Put(cur, 4, 1, "B", 0x07);   // gap of two: redrawn
  Put(cur, 10, 1, "C", 0x07);  // gap of five: skipped
  cur.cursor_x = 11;
  // Redrawing the two dots takes 2 bytes where a move would take 6. Only gaps of two and five are
  // checked, so the exact limit between them is left open.
  EXPECT_EQ(Render(last, cur), "\x1b[0;37;40mA..B\x1b[1;10HC");
}

TEST(RenderTest, MovesExplicitlyAfterColumn80) {
  TerminalFrame last = BlankFrame();
  TerminalFrame cur = last;
  Put(cur, 80, 1, "x", 0x07);
  Put(cur, 1, 2, "y", 0x07);
  cur.cursor_x = 2;
  cur.cursor_y = 2;
  // With autowrap off the cursor stays in column 80 after "x", so the first cell of row 2 needs a
  // move although it comes next in the grid.
  EXPECT_EQ(Render(last, cur), "\x1b[1;80H\x1b[0;37;40mx\x1b[2;1Hy");
}

TEST(RenderTest, ControlBytesInCellsBecomeGlyphs) {
  TerminalFrame last = BlankFrame();
  TerminalFrame cur = last;
  // The length is given because the text contains a NUL. Sent as they are, the first four bytes
  // would clear the screen; as glyphs they are an arrow and "[2J".
  Put(cur, 1, 1, std::string("\x1b[2J\x07\x08\x0d\x0a\x00\x9b", 10), 0x07);
  cur.cursor_x = 11;
  EXPECT_EQ(Render(last, cur), "\x1b[0;37;40m\u2190[2J\u2022\u25D8\u266A\u25D9 \u00A2");
}

TEST(RenderTest, HidesAndShowsTheCursor) {
  TerminalFrame shown = BlankFrame();
  TerminalFrame hidden = shown;
  hidden.cursor_hidden = true;
  EXPECT_EQ(Render(shown, hidden), "\x1b[?25l");
  EXPECT_EQ(Render(hidden, hidden), "");
  EXPECT_EQ(Render(hidden, shown), "\x1b[?25h");
}

// A small interpreter of exactly what the renderer may send (cursor position, SGR of the
// form 0[;5];fg;bg, cursor visibility, UTF-8 glyphs, autowrap off), to check that applying
// a rendered difference to the old frame gives the new one.
class MiniTerminal {
 public:
  explicit MiniTerminal(const TerminalFrame& start) : frame_(start) {}

  // A failed ASSERT only leaves this function, so the caller has to ask for fatal failures itself.
  void Apply(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
      if (s[i] == '\x1b') {
        ASSERT_EQ(s[i + 1], '[');
        size_t end = s.find_first_of("HmlhJ", i + 2);
        ASSERT_NE(end, std::string_view::npos);
        std::string params(s.substr(i + 2, end - i - 2));
        Control(params, s[end]);
        i = end + 1;
        continue;
      }
      auto lead = static_cast<uint8_t>(s[i]);
      ASSERT_GE(lead, 0x20);
      // The lead byte gives the length of the UTF-8 glyph; code page 437 has none longer than
      // three bytes. U+2554 starts with E2h, so three are taken.
      size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
      std::string glyph(s.substr(i, len));
      i += len;
      int ch = -1;
      // Looks the glyph up backwards by trying all 256 bytes. The last match wins, so a blank,
      // which several bytes may share, is set to 20h afterwards.
      for (int b = 0; b < 256; ++b) {
        if (Cp437ToUtf8(static_cast<uint8_t>(b)) == glyph) ch = b == 0x20 ? 0x20 : b;
      }
      if (glyph == " ") ch = ' ';
      ASSERT_GE(ch, 0) << "unknown glyph";
      ASSERT_LE(x_, kScreenColumns);
      frame_.cells[(y_ - 1) * kScreenColumns + (x_ - 1)] = Cell{static_cast<uint8_t>(ch), attr_};
      if (x_ < kScreenColumns) ++x_;  // autowrap off: the cursor stays in column 80
    }
    frame_.cursor_x = x_;
    frame_.cursor_y = y_;
  }

  const TerminalFrame& frame() const { return frame_; }

 private:
  void Control(const std::string& params, char final_char) {
    std::vector<int> n;
    // Splits at semicolons: "3;5" gives 3 and 5. For "?25" atoi gives 0, which does no harm, as h
    // and l look only at the final letter.
    for (size_t p = 0; p <= params.size();) {
      size_t q = params.find(';', p);
      if (q == std::string::npos) q = params.size();
      n.push_back(atoi(params.substr(p, q - p).c_str()));
      p = q + 1;
    }
    if (final_char == 'H') {
      y_ = n.at(0);
      x_ = n.at(1);
    } else if (final_char == 'm') {
      // SGR counts colours with red as 1 and blue as 4, the PC attribute the other way round. For
      // 0;93;44, entry 3 is 6, made Eh by the bright bit, and entry 4 is 1 in the high half: 1Eh.
      static const int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
      attr_ = 0;
      for (int v : n) {
        if (v == 5) attr_ |= 0x80;
        if (v >= 30 && v <= 37) attr_ |= kPc[v - 30];
        if (v >= 90 && v <= 97) attr_ |= 8 | kPc[v - 90];
        if (v >= 40 && v <= 47) attr_ |= kPc[v - 40] << 4;
      }
    } else if (final_char == 'l' || final_char == 'h') {
      frame_.cursor_hidden = final_char == 'l';
    }
  }

  TerminalFrame frame_;
  int x_ = 1;
  int y_ = 1;
  uint8_t attr_ = 0x07;
};

TEST(RenderTest, RandomDifferencesReproduceTheNewFrame) {
  // The fixed seed repeats the same 200 rounds in every run, so a failing round can be found
  // again.
  std::mt19937 rng(12345);
  TerminalFrame last = BlankFrame();
  for (int round = 0; round < 200; ++round) {
    TerminalFrame cur = last;
    int changes = static_cast<int>(rng() % 300);
    // Just three attributes per round make neighbouring cells often share one, which exercises
    // runs and gaps as well as changes of colour.
    uint8_t attrs[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 0x07};
    for (int k = 0; k < changes; ++k) {
      size_t i = rng() % cur.cells.size();
      cur.cells[i] = Cell{static_cast<uint8_t>(rng()), attrs[rng() % 3]};
    }
    cur.cursor_x = 1 + static_cast<int>(rng() % kScreenColumns);
    cur.cursor_y = 1 + static_cast<int>(rng() % kScreenRows);
    cur.cursor_hidden = rng() % 4 == 0;
    MiniTerminal term(last);
    term.Apply(Render(last, cur));
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    for (size_t i = 0; i < cur.cells.size(); ++i) {
      // 00h and 20h share a glyph on the terminal.
      uint8_t want = cur.cells[i].ch == 0 ? ' ' : cur.cells[i].ch;
      uint8_t got = term.frame().cells[i].ch == 0 ? ' ' : term.frame().cells[i].ch;
      ASSERT_EQ(got, want) << "round " << round << " cell " << i;
      ASSERT_EQ(term.frame().cells[i].attr, cur.cells[i].attr) << "round " << round;
    }
    ASSERT_EQ(term.frame().cursor_x, cur.cursor_x) << round;
    ASSERT_EQ(term.frame().cursor_y, cur.cursor_y) << round;
    ASSERT_EQ(term.frame().cursor_hidden, cur.cursor_hidden) << round;
    // The next round starts from this picture, so the screen fills up over the rounds instead of
    // starting blank each time.
    last = cur;
  }
}

// ---- Key decoding ----

struct DecodeCase {
  std::string bytes;
  Keys keys;
  // breaks is how many times TakeBreak must report one, since Ctrl-C gives no key. With utf8
  // false, high bytes pass unchanged and a NUL stays 0; with it true, a lone NUL becomes the pair
  // 0, 3.
  int breaks = 0;
  bool utf8 = true;
};

TEST(KeyDecoderTest, Table) {
  // Extended keys come out as 0 and a scan code, so cursor up is 0, 72. In ESC ESC [ B the first
  // ESC is a key of its own and the second starts the sequence, giving 27, 0, 80.
  const DecodeCase cases[] = {
      {"\x1b[A", {0, 72}},
      {"\x1b[B", {0, 80}},
      {"\x1b[C", {0, 77}},
      {"\x1b[D", {0, 75}},
      {"\x1bOA", {0, 72}},
      {"\x1bOB", {0, 80}},
      {"\x1bOC", {0, 77}},
      {"\x1bOD", {0, 75}},
      {"\x1b[21~", {0, 68}},
      {"\x1b[11~", {0, 59}},
      {"\x1b[17~", {0, 64}},
      {"\x1bOP", {0, 59}},
      {"\x1b[[A", {0, 59}},
      {"\x1b[[E", {0, 63}},
      {"\x1b[1;5A", {0, 72}},
      {"\x1b[H", {0, 71}},
      {"\x1b[F", {0, 79}},
      {"\x1b[1~", {0, 71}},
      {"\x1b[4~", {0, 79}},
      {"\x1b[5~", {0, 73}},
      {"\x1b[6~", {0, 81}},
      {"\x1b[2~", {0, 82}},
      {"\x1b[3~", {0, 83}},
      {"\x1b[?1;2c", {}},
      {"\x1b[200~", {}},
      {"\x1b[99~", {}},
      {"\x1bOx", {}},
      {"a\x1b[Ab", {'a', 0, 72, 'b'}},
      {"\x1bx", {27, 'x'}},
      {"\x1b\x1b[B", {27, 0, 80}},
      {"\x1b[1\r", {'\r'}},  // a broken sequence is dropped, the byte that broke it kept
      {"\r\n\t\x08", {'\r', '\n', '\t', 8}},
      {"\x03", {}, 1},
      {"ab\x03\x03"
       "c",
       {'a', 'b', 'c'},
       2},
      {std::string("\x00", 1), {0, 3}},
      {"\xc3\xbc", {0x81}},
      {"\xe2\x96\x88", {0xDB}},
      {"\xc3\xa9t\xc3\xa9", {0x82, 't', 0x82}},
      {"\xe2\x82\xac", {}},  // the euro sign has no code page 437 byte
      {"\xbc"
       "a",
       {'a'}},
      {"\xc3"
       "a",
       {'a'}},
      {"\x81\xdb", {0x81, 0xDB}, 0, false},
      {std::string("\x00\x48", 2), {0, 72}, 0, false},
      {"\x1b[A\x03", {0, 72}, 1, false},
  };
  for (const DecodeCase& c : cases) {
    KeyDecoder decoder(c.utf8);
    std::deque<uint8_t> out;
    // All bytes carry time 0 and Expire is not called, so the table tests decoding without any
    // timeout.
    for (char b : c.bytes) decoder.Feed(static_cast<uint8_t>(b), 0, out);
    EXPECT_EQ(Keys(out.begin(), out.end()), c.keys) << testing::PrintToString(c.bytes);
    int breaks = 0;
    while (decoder.TakeBreak()) ++breaks;
    EXPECT_EQ(breaks, c.breaks) << testing::PrintToString(c.bytes);
    // Nothing half read may remain, or it would swallow or change the next key.
    EXPECT_FALSE(decoder.pending()) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, LoneEscapeIsTheEscapeKeyAfterTheTimeout) {
  KeyDecoder decoder(true);
  std::deque<uint8_t> out;
  decoder.Feed(0x1B, 1000, out);
  // One millisecond before the limit the ESC must still wait, as it could begin a sequence;
  // exactly at the limit it becomes a key.
  decoder.Expire(1000 + KeyDecoder::kEscapeTimeoutMs - 1, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(decoder.pending());
  decoder.Expire(1000 + KeyDecoder::kEscapeTimeoutMs, out);
  EXPECT_EQ(Keys(out.begin(), out.end()), (Keys{27}));
  EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoderTest, SequenceSplitAcrossReadsAndUnfinishedOnes) {
  KeyDecoder decoder(true);
  std::deque<uint8_t> out;
  decoder.Feed(0x1B, 0, out);
  decoder.Feed('[', 0, out);
  // Five milliseconds must not be enough to give up, so that a sequence arriving in two reads is
  // still one key.
  decoder.Expire(5, out);
  decoder.Feed('D', 5, out);
  EXPECT_EQ(Keys(out.begin(), out.end()), (Keys{0, 75}));
  out.clear();
  decoder.Feed(0x1B, 10, out);
  decoder.Feed('[', 10, out);
  decoder.Expire(-1, out);  // end of input: given up at once
  // A sequence that is given up comes out as the keys typed, unlike one broken by a wrong byte,
  // which the table shows being dropped.
  EXPECT_EQ(Keys(out.begin(), out.end()), (Keys{27, '['}));
}

// ---- The backend on a pseudo-terminal ----

class Pty {
 public:
  Pty() {
    // O_NOCTTY, here and for the slave, keeps the pair from becoming the test process's
    // controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    // The slave can be opened only after unlockpt. It stays open for the life of the Pty, so modes
    // and output can still be read after a console or child has gone.
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave_, 0);
  }
  ~Pty() {
    close(slave_);
    close(master_);
  }
  int slave() const { return slave_; }
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  /// Everything the terminal was sent so far (waits briefly for it to arrive).
  std::string Output() {
    std::string out;
    char buffer[4096];
    pollfd p{master_, POLLIN, 0};
    // Waits up to two seconds for the first bytes, then stops after 50 ms of silence. What is read
    // is used up, so the next call returns only newer output.
    while (poll(&p, 1, out.empty() ? 2000 : 50) > 0) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  // True only with both echo and line editing on. The modes belong to the terminal, not to a
  // descriptor, so this also sees what a child process changed.
  bool Echoing() {
    termios mode;
    tcgetattr(slave_, &mode);
    return (mode.c_lflag & ECHO) != 0 && (mode.c_lflag & ICANON) != 0;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Plain attributes, autowrap on and the cursor shown: the last bytes the terminal must receive.
constexpr std::string_view kRestored = "\x1b[0m\x1b[?7h\x1b[?25h";

// Gives up after a bounded number of tests, because ReadKey alone would wait for ever. EEh stands
// for no key and matches none that the tests expect.
uint8_t ReadKeySoon(ConsoleDevice& device) {
  for (int i = 0; i < 2000 && !device.KeyPressed(); ++i) {
  }
  return device.KeyPressed() ? device.ReadKey() : 0xEE;
}

TEST(TerminalConsoleTest, DrawsKeysAndRestoresOnAPty) {
  Pty pty;
  ASSERT_TRUE(pty.Echoing());
  IdleGate gate;
  {
    TerminalConsole device(gate, pty.slave(), pty.slave());
    EXPECT_FALSE(pty.Echoing());
    // Reading the start sequence here also empties the terminal, so the frame compared below holds
    // nothing else.
    std::string start = pty.Output();
    EXPECT_NE(start.find("\x1b[?7l"), std::string::npos);
    EXPECT_NE(start.find("\x1b[0;37;40m\x1b[H\x1b[2J"), std::string::npos);
    EXPECT_EQ(start.find("\x1b[?1049h"), std::string::npos);  // normal screen

    LocalConsole console(device);
    console.HideCursor();
    console.GotoXY(3, 2);
    console.set_attr(0x1F);
    console.Write("\xC9\xCD\x01");
    console.Flush();
    std::string frame = pty.Output();
    // Everything since the start arrives as one frame: cursor hidden, a move to row 2, column 3,
    // one attribute, three glyphs. The cursor ends where the console has it, so no move follows.
    EXPECT_EQ(frame, "\x1b[?25l\x1b[2;3H\x1b[0;97;44m\u2554\u2550\u263A");

    pty.Type("\x1b[Bq");
    EXPECT_EQ(ReadKeySoon(device), 0);
    EXPECT_EQ(ReadKeySoon(device), 80);
    EXPECT_EQ(ReadKeySoon(device), 'q');

    pty.Type("\x03");
    bool broke = false;
    // In raw mode Ctrl-C is an ordinary byte, noticed only when a key test reads it, hence the
    // loop.
    for (int i = 0; i < 2000 && !broke; ++i) {
      device.KeyPressed();
      broke = device.TakeBreak();
    }
    EXPECT_TRUE(broke);
    EXPECT_FALSE(device.TakeBreak());

    // A signal sent to the own process is delivered before kill returns, so no loop is needed
    // here.
    kill(getpid(), SIGINT);  // caught while the console lives
    EXPECT_TRUE(device.TakeBreak());
    EXPECT_FALSE(device.TakeBreak());

    // Not flushed on purpose: leaving the block must draw it.
    console.Write("end");
  }
  EXPECT_TRUE(pty.Echoing());
  std::string end = pty.Output();
  EXPECT_NE(end.find("end"), std::string::npos);  // drawn before the modes go back
  EXPECT_TRUE(end.ends_with(kRestored)) << testing::PrintToString(end);
  // No line feed and no clearing, so the picture neither scrolls nor vanishes at the end.
  EXPECT_EQ(end.find('\n'), std::string::npos);
  EXPECT_EQ(end.find("\x1b[2J"), std::string::npos);
}

// Keys from a file or pipe in front of a terminal: once they are used up, a key wait
// must not last for ever.
TEST(TerminalConsoleTest, KeyboardIsGoneAtTheEndOfRedirectedKeys) {
  Pty pty;
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(write(keys[1], "k", 1), 1);
  // With the writing end closed, the reader meets the end of input after "k" instead of waiting
  // for more.
  close(keys[1]);
  IdleGate gate;
  {
    TerminalConsole device(gate, keys[0], pty.slave());
    EXPECT_EQ(ReadKeySoon(device), 'k');
    // The end shows only when a read meets it, so a few key tests may be needed after the last
    // key.
    for (int i = 0; i < 10 && !device.KeyboardGone(); ++i) device.KeyPressed();
    ASSERT_TRUE(device.KeyboardGone());
    LocalConsole console(device);
    // With no keyboard left the console answers Enter, which lets a program waiting for a key go
    // on.
    EXPECT_EQ(console.ReadKey(), '\r');
  }
  close(keys[0]);
}

TEST(TerminalConsoleTest, CtrlCAtTheTerminalEndsTheProgramWith255) {
  Pty pty;
  IdleGate gate;
  TerminalConsole device(gate, pty.slave(), pty.slave());
  LocalConsole console(device);
  pty.Type("xy\x03");
  int code = -1;
  try {
    // The loop is bounded, so a lost break fails the test with code -1 instead of hanging it.
    for (int i = 0; i < 100000; ++i) console.KeyPressed();
  } catch (const ProgramEnd& end) {
    code = end.code();
  }
  EXPECT_EQ(code, 255);
  EXPECT_FALSE(device.KeyPressed());  // the keys before the break were discarded
}

TEST(TerminalConsoleTest, FatalSignalRestoresTheTerminalAndStillKills) {
  Pty pty;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGQUIT normally dumps core; the zero limit keeps the child from leaving a file behind.
    struct rlimit no_core {};
    setrlimit(RLIMIT_CORE, &no_core);
    IdleGate gate;
    TerminalConsole device(gate, pty.slave(), pty.slave());
    raise(SIGQUIT);
    // Reached only if the signal did not kill, which then fails WIFSIGNALED in the parent.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGQUIT);
  EXPECT_TRUE(pty.Echoing());
  std::string out = pty.Output();
  EXPECT_TRUE(out.ends_with(kRestored)) << testing::PrintToString(out);
}

TEST(TerminalConsoleTest, SigtermEndsThroughTheConsoleAndTheTerminalComesBack) {
  Pty pty;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    {
      IdleGate gate;
      TerminalConsole device(gate, pty.slave(), pty.slave());
      LocalConsole console(device);
      // The signal is only kept at this point; the next console call turns it into ProgramEnd.
      raise(SIGTERM);
      try {
        console.Write("x");
      } catch (const ProgramEnd& end) {
        code = end.code();
      }
    }
    // _exit runs no destructors, so the block above has to end first for the terminal to be
    // restored.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 143 is 128 plus 15, the number of SIGTERM, as a shell reports it.
  EXPECT_EQ(WEXITSTATUS(status), 143);
  EXPECT_TRUE(pty.Echoing());
  std::string out = pty.Output();
  EXPECT_TRUE(out.ends_with(kRestored)) << testing::PrintToString(out);
}

}  // namespace
}  // namespace folio
