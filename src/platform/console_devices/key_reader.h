#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_KEY_READER_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_KEY_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/runtime/idle_gate.h"

namespace folio {

/// The keys waiting to be taken, oldest first: a ring of fixed size, so that keys never
/// cost an allocation. A key pushed while it is full is dropped, as the PC's keyboard
/// buffer dropped it; KeyReader reads no more than leaves room for what it decodes.
class KeyQueue {
 public:
  static constexpr size_t kSize = 544;

  void push_back(uint8_t key) {
    if (size_ == kSize) return;
    keys_[(first_ + size_) % kSize] = key;
    ++size_;
  }
  uint8_t front() const { return keys_[first_]; }
  void pop_front() {
    first_ = (first_ + 1) % kSize;
    --size_;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { first_ = size_ = 0; }

 private:
  std::array<uint8_t, kSize> keys_{};
  size_t first_ = 0;
  size_t size_ = 0;
};

/// Turns the bytes a terminal sends into the console's key codes. Cursor keys, Home, End,
/// Page Up/Down, Insert, Delete and F1-F12 become 0 and the PC scan code; other escape
/// sequences are swallowed; 03h is Ctrl-Break, not a key. With `utf8` (input from a
/// terminal), multi-byte characters become their code page 437 byte (dropped when it has
/// none, when that byte is below 80h, and for an overlong form) and 00h (Ctrl-@) becomes 0
/// and scan code 3; otherwise bytes other than 03h and
/// the escape sequences pass through as they are. An escape that
/// is not followed by the rest of a sequence within kEscapeTimeoutMs is the Escape key.
class KeyDecoder {
 public:
  static constexpr int kEscapeTimeoutMs = 30;

  explicit KeyDecoder(bool utf8) : utf8_(utf8) {}

  /// Decodes one byte that arrived at `now_ms`; keys go to the back of `keys`.
  void Feed(uint8_t byte, int64_t now_ms, KeyQueue& keys);
  /// Gives up on an unfinished sequence begun kEscapeTimeoutMs or more before `now_ms`
  /// (always, when `now_ms` is negative): its bytes become keys.
  void Expire(int64_t now_ms, KeyQueue& keys);
  bool pending() const { return state_ != State::kGround; }
  /// When the unfinished sequence began (meaningful while pending()).
  int64_t pending_since_ms() const { return started_ms_; }
  /// True once for every 03h decoded since the last call.
  bool TakeBreak() {
    if (breaks_ == 0) return false;
    --breaks_;
    return true;
  }
  /// Whether an 03h was decoded and not yet taken.
  bool break_waiting() const { return breaks_ > 0; }
  void Reset();

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFunction, kUtf8 };

  // Each FeedX takes a byte in state X and returns false when the byte ended the sequence
  // without belonging to it, so that it is read again on its own.
  bool FeedSequence(uint8_t byte, KeyQueue& keys);
  bool FeedEscape(uint8_t byte, KeyQueue& keys);
  bool FeedCsi(uint8_t byte, KeyQueue& keys);
  bool FeedUtf8(uint8_t byte, KeyQueue& keys);
  void FeedGround(uint8_t byte, int64_t now_ms, KeyQueue& keys);
  void Dispatch(uint8_t final_byte, KeyQueue& keys);
  void Finish();

  bool utf8_;
  State state_ = State::kGround;
  std::string sequence_;  // bytes of the unfinished sequence, for Expire
  int64_t started_ms_ = 0;
  int utf8_left_ = 0;
  char32_t utf8_code_ = 0;
  char32_t utf8_least_ = 0;  // the least code point a sequence of this length may carry
  int breaks_ = 0;
};

/// Keys from one input descriptor (the terminal, a pipe or file in place of the keyboard,
/// or a watcher's socket): read without blocking, decoded, queued. At the end of the input
/// no key ever comes again, and the descriptor stops waking idle waits.
///
/// The queue is bounded, as the PC's keyboard buffer was: while it is full nothing more is
/// read, so that input without end (/dev/zero, `yes`, a flooding watcher) waits in the
/// pipe or socket rather than in the door's memory, and the descriptor stops waking idle
/// waits until a key has been taken.
class KeyReader {
 public:
  /// Key bytes queued before reading stops (an extended key is two). A read takes no more
  /// bytes than the room left below this, and each byte decodes to at most two keys, or a
  /// sequence given up gives its bytes back: the queue's ring has room for all of that.
  static constexpr size_t kQueueCapacity = 256;
  static_assert(KeyQueue::kSize >= 2 * kQueueCapacity + 32);

  /// `fd` < 0: no keyboard at all.
  KeyReader(IdleGate& gate, int fd, bool utf8);
  ~KeyReader();
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  /// Reads whatever input waits. With `force` false, reads at most about once a
  /// millisecond, and looks at the clock only on every kPollsPerClockRead-th call (the
  /// first one included), so that a key test in a busy loop stays cheap.
  void Poll(bool force) {
    // Every console operation tests for a Ctrl-Break, thousands of times a millisecond
    // while text is written: most unforced polls end here. An unfinished escape sequence
    // needs every poll, to end an idle wait at its deadline.
    if (!force && ++unforced_polls_ < kPollsPerClockRead && !decoder_.pending()) return;
    PollNow(force);
  }
  static constexpr int kPollsPerClockRead = 16;
  bool HasKey() const { return !keys_.empty(); }
  uint8_t PopKey();
  /// Reads what waits (up to what a terminal's or pipe's buffer holds) and drops every key.
  void Discard();
  bool TakeBreak() { return decoder_.TakeBreak(); }
  /// Reads what waits and tells whether a Ctrl-Break is among it, taking nothing.
  bool BreakWaiting() {
    Poll(true);
    return decoder_.break_waiting();
  }
  bool at_end() const { return fd_ < 0; }
  /// Whether the descriptor is read at all now: its input has not ended and the queue has
  /// room.
  bool reading() const { return fd_ >= 0 && keys_.size() < kQueueCapacity; }

 private:
  void PollNow(bool force);
  /// Reads while there is room in the queue and input waits.
  void ReadWaiting(int64_t now);
  /// The descriptor wakes idle waits only while the queue has room for what it brings.
  void UpdateWatch();
  void EndOfInput();

  IdleGate& gate_;
  int fd_;
  bool watched_ = false;
  KeyDecoder decoder_;
  KeyQueue keys_;
  int64_t last_read_ms_ = -1000;
  int unforced_polls_ = kPollsPerClockRead - 1;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_KEY_READER_H_
