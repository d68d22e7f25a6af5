#include "platform/terminal_console.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace folio {

namespace {

// ---- Code page 437 glyphs ----

constexpr char32_t kCp437[256] = {
#include "platform/cp437.tbl"
};

constexpr bool AllPrintable() {
  for (char32_t cp : kCp437) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
  }
  return true;
}
static_assert(AllPrintable(), "every code page 437 byte must show as a printable glyph");

struct Utf8Glyph {
  std::array<char, 4> bytes{};
  uint8_t length = 0;
};

constexpr Utf8Glyph EncodeUtf8(char32_t cp) {
  Utf8Glyph g;
  if (cp < 0x80) {
    g.bytes[0] = static_cast<char>(cp);
    g.length = 1;
  } else if (cp < 0x800) {
    g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 2;
  } else {
    g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 3;
  }
  return g;
}

constexpr std::array<Utf8Glyph, 256> MakeGlyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (int i = 0; i < 256; ++i) glyphs[i] = EncodeUtf8(kCp437[i]);
  return glyphs;
}

constexpr std::array<Utf8Glyph, 256> kGlyphs = MakeGlyphs();

/// The code page 437 byte whose glyph is `cp`, or -1.
int FromUnicode(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  for (int i = 0; i < 256; ++i) {
    if (kCp437[i] == cp) return i;
  }
  return -1;
}

// ---- Rendering ----

// PC colour order (blue = 1, red = 4) to ANSI order (red = 1, blue = 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) {
  char digits[12];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out += digits[--len];
}

void AppendGoto(std::string& out, int x, int y) {
  out += "\x1b[";
  AppendNumber(out, y);
  out += ';';
  AppendNumber(out, x);
  out += 'H';
}

void AppendSgr(std::string& out, uint8_t attr) {
  out += "\x1b[0;";
  if (attr & 0x80) out += "5;";
  int fg = attr & 0x0F;
  AppendNumber(out, (fg & 8 ? 90 : 30) + kAnsiColour[fg & 7]);
  out += ';';
  AppendNumber(out, 40 + kAnsiColour[(attr >> 4) & 7]);
  out += 'm';
}

void AppendGlyph(std::string& out, uint8_t ch) {
  const Utf8Glyph& g = kGlyphs[ch];
  out.append(g.bytes.data(), g.length);
}

// A run of at most this many unchanged cells in the current rendition is redrawn rather
// than skipped with a cursor move, which costs more bytes.
constexpr int kMaxRedrawnGap = 3;

// ---- Signals ----

// SIGINT arrivals not yet taken. The one flag a signal handler sets.
volatile sig_atomic_t g_break_signals = 0;

void OnBreakSignal(int) { g_break_signals = g_break_signals + 1; }

// The number of the first termination signal not yet taken; 0 when none.
volatile sig_atomic_t g_termination_signal = 0;

void OnTerminationSignal(int sig) {
  if (g_termination_signal == 0) g_termination_signal = sig;
}

constexpr char kRestoreSequence[] = "\x1b[0m\x1b[?7h\x1b[?25h";
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT};
constexpr int kFatalSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);

// What the fatal-signal handler needs to give the terminal back. A handler gets no
// context, so this is kept here: written before the handlers go in and after they are
// gone, only read in between.
struct TerminalRestore {
  int in_fd = -1;
  int out_fd = -1;
  bool raw = false;
  struct termios saved {};
  struct sigaction previous[kFatalSignalCount] {};
};
TerminalRestore g_restore;
volatile sig_atomic_t g_terminal_active = 0;

void RestoreTerminal() {
  if (g_restore.out_fd >= 0) {
    // Best effort: the process is going down or the terminal is gone.
    ssize_t ignored = write(g_restore.out_fd, kRestoreSequence, sizeof(kRestoreSequence) - 1);
    (void)ignored;
  }
  if (g_restore.raw) tcsetattr(g_restore.in_fd, TCSANOW, &g_restore.saved);
}

void OnFatalSignal(int sig) {
  if (g_terminal_active) {
    g_terminal_active = 0;
    RestoreTerminal();
  }
  signal(sig, SIG_DFL);
  raise(sig);  // delivered with the default action once this handler returns
}

}  // namespace

std::string_view Cp437ToUtf8(uint8_t ch) {
  const Utf8Glyph& g = kGlyphs[ch];
  return std::string_view(g.bytes.data(), g.length);
}

std::string SgrFor(uint8_t attr) {
  std::string out;
  AppendSgr(out, attr);
  return out;
}

std::string Render(const TerminalFrame& last, const TerminalFrame& current) {
  std::string out;
  if (current.cursor_hidden && !last.cursor_hidden) out += "\x1b[?25l";
  int px = last.cursor_x;  // where the terminal's cursor is; 0 when not known
  int py = last.cursor_y;
  int sgr = -1;  // the terminal's rendition; -1 when not known
  for (int y = 1; y <= kScreenRows; ++y) {
    for (int x = 1; x <= kScreenColumns; ++x) {
      size_t i = (y - 1) * kScreenColumns + (x - 1);
      const Cell& cell = current.cells[i];
      if (cell == last.cells[i]) continue;
      if (py != y || px != x) {
        bool redraw = py == y && px > 0 && px < x && x - px <= kMaxRedrawnGap;
        for (int gx = px; redraw && gx < x; ++gx) {
          redraw = current.cells[i - (x - gx)].attr == sgr;
        }
        if (redraw) {
          for (int gx = px; gx < x; ++gx) AppendGlyph(out, current.cells[i - (x - gx)].ch);
        } else {
          AppendGoto(out, x, y);
        }
      }
      if (cell.attr != sgr) {
        AppendSgr(out, cell.attr);
        sgr = cell.attr;
      }
      AppendGlyph(out, cell.ch);
      px = x < kScreenColumns ? x + 1 : 0;  // after column 80 the cursor's place is unsure
      py = y;
    }
  }
  if (px != current.cursor_x || py != current.cursor_y) {
    AppendGoto(out, current.cursor_x, current.cursor_y);
  }
  if (!current.cursor_hidden && last.cursor_hidden) out += "\x1b[?25h";
  return out;
}

// ---- KeyDecoder ----

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCtrlC = 0x03;
constexpr size_t kMaxSequence = 16;

// Scan codes of the PC keyboard.
constexpr uint8_t kScanUp = 72, kScanDown = 80, kScanLeft = 75, kScanRight = 77;
constexpr uint8_t kScanHome = 71, kScanEnd = 79, kScanPageUp = 73, kScanPageDown = 81;
constexpr uint8_t kScanInsert = 82, kScanDelete = 83;
constexpr uint8_t kScanF1 = 59, kScanF6 = 64, kScanF11 = 133, kScanF12 = 134;
constexpr uint8_t kScanCtrlAt = 3;

uint8_t ScanForLetter(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<uint8_t>(kScanF1 + (final_byte - 'P'));
    default:
      return 0;
  }
}

uint8_t ScanForTilde(int n) {
  switch (n) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPageUp;
    case 6:
      return kScanPageDown;
    case 23:
      return kScanF11;
    case 24:
      return kScanF12;
    default:
      if (n >= 11 && n <= 15) return static_cast<uint8_t>(kScanF1 + (n - 11));
      if (n >= 17 && n <= 21) return static_cast<uint8_t>(kScanF6 + (n - 17));
      return 0;
  }
}

void PushExtended(std::deque<uint8_t>& keys, uint8_t scan) {
  if (scan == 0) return;  // a key the console has no code for
  keys.push_back(0);
  keys.push_back(scan);
}

}  // namespace

void KeyDecoder::Feed(uint8_t byte, int64_t now_ms, std::deque<uint8_t>& keys) {
  switch (state_) {
    case State::kGround:
      break;
    case State::kEscape:
      if (byte == '[' || byte == 'O') {
        sequence_ += static_cast<char>(byte);
        state_ = byte == '[' ? State::kCsi : State::kSs3;
        return;
      }
      keys.push_back(kEsc);  // a lone Escape, then this byte on its own
      Finish();
      break;
    case State::kCsi:
      if (byte == '[' && sequence_.size() == 2) {
        state_ = State::kLinuxFunction;
        return;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        Dispatch(byte, keys);
        return;
      }
      if (byte >= 0x20 && byte < 0x40 && sequence_.size() < kMaxSequence) {
        sequence_ += static_cast<char>(byte);
        return;
      }
      Finish();  // broken sequence: dropped; the byte counts on its own
      break;
    case State::kSs3:
      PushExtended(keys, ScanForLetter(byte));
      Finish();
      return;
    case State::kLinuxFunction:
      if (byte >= 'A' && byte <= 'E') PushExtended(keys, kScanF1 + (byte - 'A'));
      Finish();
      return;
    case State::kUtf8:
      if ((byte & 0xC0) == 0x80) {
        utf8_code_ = (utf8_code_ << 6) | (byte & 0x3F);
        if (--utf8_left_ == 0) {
          int ch = FromUnicode(utf8_code_);
          if (ch >= 0) keys.push_back(static_cast<uint8_t>(ch));
          Finish();
        }
        return;
      }
      Finish();  // broken character: dropped
      break;
  }
  // Ground.
  if (byte == kCtrlC) {
    ++breaks_;
  } else if (byte == kEsc) {
    state_ = State::kEscape;
    sequence_.assign(1, static_cast<char>(kEsc));
    started_ms_ = now_ms;
  } else if (utf8_ && byte >= 0xC2 && byte <= 0xEF) {
    state_ = State::kUtf8;
    sequence_.clear();
    started_ms_ = now_ms;
    utf8_left_ = byte >= 0xE0 ? 2 : 1;
    utf8_code_ = byte & (byte >= 0xE0 ? 0x0F : 0x1F);
  } else if (utf8_ && byte >= 0x80) {
    // A stray continuation byte or a character beyond code page 437's glyphs.
  } else if (utf8_ && byte == 0) {
    PushExtended(keys, kScanCtrlAt);  // Ctrl-@, as the PC keyboard gives it
  } else {
    keys.push_back(byte);
  }
}

void KeyDecoder::Dispatch(uint8_t final_byte, std::deque<uint8_t>& keys) {
  std::string_view params(sequence_);
  params.remove_prefix(2);  // ESC [
  if (final_byte == '~') {
    int n = 0;
    for (char c : params) {
      if (c == ';') break;
      if (c < '0' || c > '9' || n > 1000) {
        n = 0;
        break;
      }
      n = n * 10 + (c - '0');
    }
    PushExtended(keys, ScanForTilde(n));
  } else if (params.find_first_not_of("0123456789;") == std::string_view::npos) {
    PushExtended(keys, ScanForLetter(final_byte));  // modifiers (ESC [ 1 ; 5 A) ignored
  }
  Finish();
}

void KeyDecoder::Expire(int64_t now_ms, std::deque<uint8_t>& keys) {
  if (state_ == State::kGround) return;
  if (now_ms >= 0 && now_ms - started_ms_ < kEscapeTimeoutMs) return;
  if (state_ != State::kUtf8) {
    keys.insert(keys.end(), sequence_.begin(), sequence_.end());
    if (state_ == State::kLinuxFunction) keys.push_back('[');
  }
  Finish();
}

bool KeyDecoder::TakeBreak() {
  if (breaks_ == 0) return false;
  --breaks_;
  return true;
}

void KeyDecoder::Reset() { Finish(); }

void KeyDecoder::Finish() {
  state_ = State::kGround;
  sequence_.clear();
  utf8_left_ = 0;
}

// ---- KeyReader ----

KeyReader::KeyReader(IdleGate& gate, int fd, bool utf8) : gate_(gate), fd_(fd), decoder_(utf8) {
  if (fd_ >= 0) gate_.Watch(fd_);
}

KeyReader::~KeyReader() {
  if (fd_ >= 0) gate_.Unwatch(fd_);
}

void KeyReader::Poll(bool force) {
  int64_t now = CoarseNowMs();
  if (fd_ >= 0 && (force || now != last_read_ms_)) {
    last_read_ms_ = now;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      int ready = poll(&p, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      if (p.revents & POLLNVAL) {
        EndOfInput();
        break;
      }
      uint8_t buffer[256];
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        EndOfInput();
        break;
      }
      for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buffer[i], now, keys_);
      if (n < static_cast<ssize_t>(sizeof buffer)) break;
    }
  }
  decoder_.Expire(fd_ >= 0 ? now : -1, keys_);
}

uint8_t KeyReader::PopKey() {
  uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyReader::Discard() {
  Poll(true);
  decoder_.Reset();
  keys_.clear();
}

void KeyReader::EndOfInput() {
  // A descriptor at its end is always readable; left on the gate it would end every idle
  // wait at once.
  gate_.Unwatch(fd_);
  fd_ = -1;
}

// ---- BreakSignal ----

BreakSignal::BreakSignal() {
  struct sigaction action {};
  action.sa_handler = OnBreakSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: an idle wait ends at once
  sigaction(SIGINT, &action, &previous_);
  g_break_signals = 0;
}

BreakSignal::~BreakSignal() { sigaction(SIGINT, &previous_, nullptr); }

bool BreakSignal::Take() {
  if (g_break_signals == 0) return false;
  g_break_signals = g_break_signals - 1;
  return true;
}

bool BreakSignal::Pending() const { return g_break_signals != 0; }

// ---- TerminationSignal ----

namespace {

// Catches `sig` unless it was ignored; `previous` receives the disposition to restore.
void CatchTermination(int sig, struct sigaction& previous) {
  sigaction(sig, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: an idle wait ends at once
  sigaction(sig, &action, nullptr);
}

}  // namespace

TerminationSignal::TerminationSignal() {
  g_termination_signal = 0;
  CatchTermination(SIGTERM, previous_term_);
  CatchTermination(SIGHUP, previous_hup_);
}

TerminationSignal::~TerminationSignal() {
  sigaction(SIGTERM, &previous_term_, nullptr);
  sigaction(SIGHUP, &previous_hup_, nullptr);
}

int TerminationSignal::Take() {
  int sig = g_termination_signal;
  if (sig != 0) g_termination_signal = 0;
  return sig;
}

bool TerminationSignal::Pending() const { return g_termination_signal != 0; }

// ---- Time ----

int64_t CoarseNowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += (milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

// ---- TerminalConsole ----

TerminalConsole::TerminalConsole(IdleGate& gate, int in_fd, int out_fd)
    : gate_(gate), in_fd_(in_fd), out_fd_(out_fd), keys_(gate, in_fd, isatty(in_fd) == 1) {
  if (g_terminal_active) throw std::logic_error("only one terminal console at a time");
  last_.cells.fill(Cell{' ', 0x07});
  current_ = last_;

  g_restore = TerminalRestore{};
  g_restore.in_fd = in_fd_;
  g_restore.out_fd = out_fd_;
  struct termios mode;
  if (isatty(in_fd_) && tcgetattr(in_fd_, &mode) == 0) {
    g_restore.saved = mode;
    mode.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    mode.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | INPCK);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    g_restore.raw = tcsetattr(in_fd_, TCSANOW, &mode) == 0;
    raw_mode_ = mode;
  }
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kFatalSignalCount; ++i) {
    sigaction(kFatalSignals[i], &action, &g_restore.previous[i]);
  }
  g_terminal_active = 1;

  // Autowrap off, and the screen cleared to the blank light grey on black that the
  // console's model starts from.
  std::string start = "\x1b[?7l";
  AppendSgr(start, 0x07);
  start += "\x1b[H\x1b[2J";
  WriteAll(start);
  last_frame_ms_ = CoarseNowMs();
  gate_.SetBreakCheck([this] {
    return break_signal_.Pending() || termination_signal_.Pending() || keys_.BreakWaiting();
  });
}

void TerminalConsole::LendTerminal(bool lent) {
  if (!g_restore.raw) return;
  if (lent) {
    tcsetattr(in_fd_, TCSANOW, &g_restore.saved);
  } else {
    tcsetattr(in_fd_, TCSANOW, &raw_mode_);
  }
}

TerminalConsole::~TerminalConsole() {
  gate_.SetBreakCheck(nullptr);
  Flush();
  g_terminal_active = 0;
  for (int i = 0; i < kFatalSignalCount; ++i) {
    sigaction(kFatalSignals[i], &g_restore.previous[i], nullptr);
  }
  RestoreTerminal();
  g_restore = TerminalRestore{};
}

void TerminalConsole::InitialScreen(CellGrid& cells, int& cursor_x, int& cursor_y) {
  cells = last_.cells;
  cursor_x = last_.cursor_x;
  cursor_y = last_.cursor_y;
}

void TerminalConsole::Changed(const CellGrid& cells, int cursor_x, int cursor_y) {
  source_ = &cells;
  current_.cursor_x = cursor_x;
  current_.cursor_y = cursor_y;
  dirty_ = true;
  gate_.Touch();
  if (CoarseNowMs() - last_frame_ms_ >= kFrameIntervalMs) Flush();
}

void TerminalConsole::Flush() {
  if (source_ != nullptr) current_.cells = *source_;
  source_ = nullptr;
  if (!dirty_ && beeps_ == 0) return;
  std::string frame = dirty_ ? Render(last_, current_) : std::string();
  if (beeps_ > 0) frame += '\a';  // beeps within one frame sound as one
  WriteAll(frame);
  last_ = current_;
  dirty_ = false;
  beeps_ = 0;
  last_frame_ms_ = CoarseNowMs();
}

void TerminalConsole::HideCursor() {
  current_.cursor_hidden = true;
  dirty_ = true;
}

void TerminalConsole::Beep() { ++beeps_; }

bool TerminalConsole::KeyPressed() {
  // A busy loop that tests for a key between writes gets a frame every interval, not one
  // per test; a program that waits gets everything drawn after its first idle test.
  if (dirty_ && CoarseNowMs() - last_frame_ms_ >= kFrameIntervalMs) Flush();
  keys_.Poll(false);
  if (keys_.HasKey()) return true;
  bool waited = gate_.IdlePoll();
  if (waited) Flush();
  keys_.Poll(waited);
  return keys_.HasKey();
}

uint8_t TerminalConsole::ReadKey() {
  while (!KeyPressed()) {
  }
  return keys_.PopKey();
}

bool TerminalConsole::KeyboardGone() {
  keys_.Poll(false);
  return keys_.at_end() && !keys_.HasKey();
}

void TerminalConsole::DiscardKeys() { keys_.Discard(); }

void TerminalConsole::Delay(int milliseconds) {
  Flush();
  gate_.RecordWait();  // time given away: the next key test is not idle
  SleepMs(milliseconds);
}

bool TerminalConsole::TakeBreak() {
  if (break_signal_.Take()) return true;
  keys_.Poll(false);
  return keys_.TakeBreak();
}

void TerminalConsole::WriteAll(std::string_view bytes) {
  while (!bytes.empty() && !broken_) {
    ssize_t n = write(out_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{out_fd_, POLLOUT, 0};
      poll(&p, 1, 100);
    } else if (!(n < 0 && errno == EINTR)) {
      broken_ = true;
    }
  }
  gate_.Touch();
}

}  // namespace folio
