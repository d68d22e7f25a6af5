#include "platform/console_devices/key_reader.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "base/cp437.h"
#include "platform/console_devices/console_time.h"

namespace folio {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCtrlC = 0x03;
constexpr size_t kMaxSequence = 16;
constexpr int kMostBreaks = 1000;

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

void PushExtended(KeyQueue& keys, uint8_t scan) {
  if (scan == 0) return;  // a key the console has no code for
  keys.push_back(0);
  keys.push_back(scan);
}

}  // namespace

void KeyDecoder::Feed(uint8_t byte, int64_t now_ms, KeyQueue& keys) {
  if (state_ != State::kGround && FeedSequence(byte, keys)) return;
  FeedGround(byte, now_ms, keys);
}

bool KeyDecoder::FeedSequence(uint8_t byte, KeyQueue& keys) {
  switch (state_) {
    case State::kGround:
      return false;
    case State::kEscape:
      return FeedEscape(byte, keys);
    case State::kCsi:
      return FeedCsi(byte, keys);
    case State::kSs3:
      PushExtended(keys, ScanForLetter(byte));
      Finish();
      return true;
    case State::kLinuxFunction:
      if (byte >= 'A' && byte <= 'E') PushExtended(keys, kScanF1 + (byte - 'A'));
      Finish();
      return true;
    case State::kUtf8:
      return FeedUtf8(byte, keys);
  }
  return false;
}

bool KeyDecoder::FeedEscape(uint8_t byte, KeyQueue& keys) {
  if (byte == '[' || byte == 'O') {
    sequence_ += static_cast<char>(byte);
    state_ = byte == '[' ? State::kCsi : State::kSs3;
    return true;
  }
  keys.push_back(kEsc);  // a lone Escape, then this byte on its own
  Finish();
  return false;
}

bool KeyDecoder::FeedCsi(uint8_t byte, KeyQueue& keys) {
  if (byte == '[' && sequence_.size() == 2) {
    state_ = State::kLinuxFunction;
    return true;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    Dispatch(byte, keys);
    return true;
  }
  if (byte >= 0x20 && byte < 0x40 && sequence_.size() < kMaxSequence) {
    sequence_ += static_cast<char>(byte);
    return true;
  }
  Finish();  // broken sequence: dropped; the byte counts on its own
  return false;
}

bool KeyDecoder::FeedUtf8(uint8_t byte, KeyQueue& keys) {
  if ((byte & 0xC0) != 0x80) {
    Finish();  // broken character: dropped; the byte counts on its own
    return false;
  }
  utf8_code_ = (utf8_code_ << 6) | (byte & 0x3F);
  if (--utf8_left_ == 0) {
    // An overlong form (E0 81 90 for P) is no character; and a character is never a
    // control key, though code page 437 shows glyphs in their place (U+2190 is 1Bh,
    // Escape, U+266A 0Dh, Enter): only what the keyboard could type as that character.
    const int ch = Cp437FromUnicode(utf8_code_);
    if (utf8_code_ >= utf8_least_ && ch >= 0x80) keys.push_back(static_cast<uint8_t>(ch));
    Finish();
  }
  return true;
}

void KeyDecoder::FeedGround(uint8_t byte, int64_t now_ms, KeyQueue& keys) {
  if (byte == kCtrlC) {
    if (breaks_ < kMostBreaks) ++breaks_;  // one ends the run; a flood must not overflow
  } else if (byte == kEsc) {
    state_ = State::kEscape;
    sequence_.assign(1, static_cast<char>(kEsc));
    started_ms_ = now_ms;
  } else if (utf8_ && byte >= 0xC2 && byte <= 0xEF) {
    state_ = State::kUtf8;
    sequence_.clear();
    started_ms_ = now_ms;
    utf8_left_ = byte >= 0xE0 ? 2 : 1;
    utf8_least_ = byte >= 0xE0 ? 0x800 : 0x80;
    utf8_code_ = byte & (byte >= 0xE0 ? 0x0F : 0x1F);
  } else if (utf8_ && byte >= 0x80) {
    // A stray continuation byte or a character beyond code page 437's glyphs.
  } else if (utf8_ && byte == 0) {
    PushExtended(keys, kScanCtrlAt);  // Ctrl-@, as the PC keyboard gives it
  } else {
    keys.push_back(byte);
  }
}

void KeyDecoder::Dispatch(uint8_t final_byte, KeyQueue& keys) {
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

void KeyDecoder::Expire(int64_t now_ms, KeyQueue& keys) {
  if (state_ == State::kGround) return;
  if (now_ms >= 0 && now_ms - started_ms_ < kEscapeTimeoutMs) return;
  if (state_ != State::kUtf8) {
    for (char byte : sequence_) keys.push_back(static_cast<uint8_t>(byte));
    if (state_ == State::kLinuxFunction) keys.push_back('[');
  }
  Finish();
}

void KeyDecoder::Reset() { Finish(); }

void KeyDecoder::Finish() {
  state_ = State::kGround;
  sequence_.clear();
  utf8_left_ = 0;
}

KeyReader::KeyReader(IdleGate& gate, int fd, bool utf8) : gate_(gate), fd_(fd), decoder_(utf8) {
  UpdateWatch();
}

KeyReader::~KeyReader() {
  if (watched_) gate_.Unwatch(fd_);
}

void KeyReader::PollNow(bool force) {
  unforced_polls_ = 0;
  int64_t now = CoarseNowMs();
  if (fd_ >= 0 && (force || now != last_read_ms_)) {
    last_read_ms_ = now;
    ReadWaiting(now);
  }
  decoder_.Expire(fd_ >= 0 ? now : -1, keys_);
  UpdateWatch();
  // An escape on its own becomes the Escape key after a while: an idle wait must end then.
  if (decoder_.pending()) {
    int64_t due = decoder_.pending_since_ms() + KeyDecoder::kEscapeTimeoutMs - now;
    gate_.LimitNextWait(
        static_cast<int>(std::clamp<int64_t>(due, 1, KeyDecoder::kEscapeTimeoutMs)));
  }
}

void KeyReader::ReadWaiting(int64_t now) {
  // Bytes that give no key (Ctrl-C, sequences the console has no code for) never fill the
  // queue: a flood of them is read one buffer a poll, so that every poll ends.
  uint8_t buffer[kQueueCapacity];
  size_t budget = sizeof buffer;
  while (fd_ >= 0 && keys_.size() < kQueueCapacity && budget > 0) {
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (p.revents & POLLNVAL) {
      EndOfInput();
      break;
    }
    const size_t room = std::min(kQueueCapacity - keys_.size(), budget);
    ssize_t n = read(fd_, buffer, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      EndOfInput();
      break;
    }
    for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buffer[i], now, keys_);
    budget -= static_cast<size_t>(n);
    if (static_cast<size_t>(n) < room) break;  // all that waited
  }
}

void KeyReader::UpdateWatch() {
  const bool wanted = fd_ >= 0 && keys_.size() < kQueueCapacity;
  if (wanted == watched_) return;
  if (wanted) {
    gate_.Watch(fd_);
  } else {
    gate_.Unwatch(fd_);
  }
  watched_ = wanted;
}

uint8_t KeyReader::PopKey() {
  uint8_t key = keys_.front();
  keys_.pop_front();
  if (!watched_) UpdateWatch();
  return key;
}

void KeyReader::Discard() {
  // A pipe holds 64 KiB; input beyond that is still coming, not waiting.
  constexpr int kMostRounds = 65536 / kQueueCapacity;
  for (int round = 0; round < kMostRounds; ++round) {
    Poll(true);
    const bool was_full = keys_.size() >= kQueueCapacity;
    decoder_.Reset();
    keys_.clear();
    if (!was_full) break;
  }
  UpdateWatch();
}

void KeyReader::EndOfInput() {
  // A descriptor at its end is always readable; left on the gate it would end every idle
  // wait at once.
  if (watched_) gate_.Unwatch(fd_);
  watched_ = false;
  fd_ = -1;
}

}  // namespace folio
