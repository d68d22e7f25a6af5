/*
 * Tracks two screen models and turns their difference into bytes for a slow line. FallBehind
 * finishes what the terminal has begun, then forks `target_` from `shown_`. Update renders the
 * difference, lets AppendState add the pen and saved cursor, and hands the result to Pend for wire
 * translation. Written then consumes the queue from the front.
 */
#include "platform/line/line_sync.h"

#include <array>

namespace folio {
namespace {

void AppendCursor(std::string& out, int x, int y) {
  // The sequence takes the row first: x 26, y 13 gives `\x1b[13;26H`.
  out += "\x1b[" + std::to_string(y) + ';' + std::to_string(x) + 'H';
}

}  // namespace

LineSync::LineSync(bool utf8, bool telnet, const WireForms* forms)
    : reader_(utf8, telnet), forms_(forms) {}

void LineSync::SetWire(bool utf8, bool telnet, const WireForms* forms) {
  reader_ = WireReader(utf8, telnet);
  forms_ = forms;
}

void LineSync::SentThroughReader(const uint8_t* wire, size_t size) {
  std::array<uint8_t, 512> bytes;
  while (size > 0) {
    const size_t part = std::min(size, bytes.size());
    shown_.Feed(bytes.data(), reader_.Read(wire, part, bytes.data()));
    wire += part;
    size -= part;
  }
}

void LineSync::FallBehind(std::span<const uint8_t> rest) {
  // One byte at a time, until reader and screen are both between sequences. If the line took
  // `\x1b[1` and the rest starts `3;26H`, those 5 bytes are kept.
  size_t kept = 0;
  while (kept < rest.size() && !(reader_.InGround() && shown_.InGround())) Sent(&rest[kept++], 1);
  pending_.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(kept));
  pending_at_ = 0;
  target_ = shown_;
  // A copy, because `reader_` must stay at the point `shown_` has reached.
  WireReader reader = reader_;
  std::array<uint8_t, 512> bytes;
  for (size_t at = kept; at < rest.size(); at += bytes.size()) {
    const size_t part = std::min(rest.size() - at, bytes.size());
    target_.Feed(bytes.data(), reader.Read(rest.data() + at, part, bytes.data()));
  }
  behind_ = true;
  changed_ = kept < rest.size();
}

void LineSync::Update() {
  update_.clear();
  const int rendition = RenderInto(shown_.frame(), target_.frame(), kCallerDialect, update_);
  AppendState(update_, rendition);
  // Only after AppendState, which still compares the old `shown_` with `target_`.
  shown_ = target_;
  changed_ = false;
  Pend(update_);
}

void LineSync::AppendState(std::string& out, int rendition) const {
  const CallerPen left =
      rendition >= 0 ? CallerPen::ForAttr(static_cast<uint8_t>(rendition)) : shown_.pen();
  const CallerPen& pen = target_.pen();
  if (left != pen) {
    // Reverse is left out of the attribute and added as `;7` in place of the closing `m`.
    CallerPen unswapped = pen;
    unswapped.reverse = false;
    AppendDoorSgr(out, unswapped.Attr());
    if (pen.reverse) {
      out.pop_back();
      out += ";7m";
    }
  }
  if (target_.saved_x() != shown_.saved_x() || target_.saved_y() != shown_.saved_y()) {
    // Saving records the current position, so the cursor goes there first and back afterwards.
    AppendCursor(out, target_.saved_x(), target_.saved_y());
    out += "\x1b[s";
    AppendCursor(out, target_.frame().cursor_x, target_.frame().cursor_y);
  }
}

void LineSync::Pend(const std::string& door_bytes) {
  if (pending_at_ == pending_.size()) {
    pending_.clear();
    pending_at_ = 0;
  }
  const auto* in = reinterpret_cast<const uint8_t*>(door_bytes.data());
  if (forms_ == nullptr) {
    pending_.insert(pending_.end(), in, in + door_bytes.size());
    return;
  }
  const size_t start = pending_.size();
  // Grown to the worst case for Translate, then cut to what it wrote.
  pending_.resize(start + door_bytes.size() * kMostWireBytesPerByte);
  uint8_t* end = forms_->Translate(in, door_bytes.size(), pending_.data() + start);
  pending_.resize(static_cast<size_t>(end - pending_.data()));
}

void LineSync::Written(size_t size) {
  pending_at_ += size;
  if (pending_at_ == pending_.size()) {
    pending_.clear();
    pending_at_ = 0;
  }
}

void LineSync::Drop() {
  pending_.clear();
  pending_at_ = 0;
  behind_ = false;
  changed_ = false;
}

}  // namespace folio
