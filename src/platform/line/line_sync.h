#ifndef FOLIO_PLATFORM_LINE_LINE_SYNC_H_
#define FOLIO_PLATFORM_LINE_LINE_SYNC_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/line/caller_charset.h"
#include "platform/line/caller_screen.h"
#include "platform/line/wire_reader.h"

namespace folio {

/// Keeps a caller whose line cannot take the door's output as fast as the door writes it
/// up to date with the picture as it stands, as mosh sends screen states rather than byte
/// streams. Two models of the caller's terminal: what it shows once the bytes handed to
/// the line have arrived (`shown`), and what it would show had every byte of the door's
/// gone out (`target`).
///
/// In step (the line keeps up), the door's bytes go out as they are, and `shown` follows
/// the bytes the line took (Sent). Once the line cannot take the next bytes, the rest
/// falls behind (FallBehind): from then on the door's bytes only change `target` (Take),
/// and an update (Update) draws the difference between the two, in the sequences the door
/// itself sends a caller, ending with the cursor and the colours of `target`, so that the
/// caller's terminal is then in the state the door's next bytes expect. When nothing is
/// left to draw and nothing to send, the line is back in step (CatchUp).
///
/// Pure: the port decides when an update is drawn and writes what is pending.
class LineSync {
 public:
  /// `forms`: what bytes become on this line's wire (null: they stay).
  LineSync(bool utf8, bool telnet, const WireForms* forms);

  /// The line's character set was chosen (a telnet client's terminal type).
  void SetWire(bool utf8, bool telnet, const WireForms* forms);

  /// In step: the line took these wire bytes.
  void Sent(const uint8_t* wire, size_t size) {
    if (reader_.Plain()) {
      shown_.Feed(wire, size);
    } else {
      SentThroughReader(wire, size);
    }
  }
  /// The line did not take `rest`, the wire bytes queued after those it took. Those of
  /// them that the caller's terminal needs to finish what it has begun (a sequence, a
  /// glyph, a telnet command) become pending; the others only change `target`.
  void FallBehind(std::span<const uint8_t> rest);
  bool behind() const { return behind_; }

  /// Behind: the door's bytes (code page 437, as the door writes them).
  void Take(const uint8_t* bytes, size_t size) {
    target_.Feed(bytes, size);
    changed_ = true;
  }
  /// Whether an update may be drawn: something was taken since the last, and the door is
  /// not in the middle of a sequence.
  bool UpdateDue() const { return changed_ && target_.InGround(); }
  /// Draws the difference into the pending bytes, in the line's wire form; `shown` is then
  /// `target`.
  void Update();

  bool has_pending() const { return pending_at_ < pending_.size(); }
  std::span<const uint8_t> pending() const {
    return {pending_.data() + pending_at_, pending_.size() - pending_at_};
  }
  /// The line took `size` of the pending bytes.
  void Written(size_t size);

  /// Whether the caller has (or will have, once the line delivers what it took) the
  /// picture as it stands, with nothing left to send.
  bool InStep() const { return !has_pending() && !changed_ && target_.InGround(); }
  /// Back in step: the door's bytes go out as they are again.
  void CatchUp() { behind_ = false; }
  /// The line is gone, or output given up: nothing more is sent.
  void Drop();

  const CallerScreen& shown() const { return shown_; }
  const CallerScreen& target() const { return target_; }

 private:
  void SentThroughReader(const uint8_t* wire, size_t size);
  /// The pen and the saved cursor of `target`, after the cells are drawn.
  void AppendState(std::string& out, int rendition) const;
  void Pend(const std::string& door_bytes);

  WireReader reader_;  // reads the wire bytes `shown` is fed
  const WireForms* forms_;
  CallerScreen shown_;
  CallerScreen target_;
  bool behind_ = false;
  bool changed_ = false;
  std::string update_;  // an update as the door's bytes, kept for its capacity
  std::vector<uint8_t> pending_;
  size_t pending_at_ = 0;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_LINE_SYNC_H_
