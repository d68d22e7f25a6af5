/*
 * Paces a line that fell behind: door bytes alter the picture in sync_, and Pump turns that
 * picture into pending bytes and writes them out.
 */
#include "platform/line/line_catch_up.h"

#include "platform/console_devices/frame_renderer.h"

namespace folio {

bool LineCatchUp::Take(std::span<const uint8_t> bytes) {
  sync_.Take(bytes.data(), bytes.size());
  taken_since_look_ += bytes.size();
  if (taken_since_look_ < TransmitQueue::kLookBytes) return false;
  taken_since_look_ = 0;
  return true;
}

LineCatchUp::Pumped LineCatchUp::Pump(TimePoint now, bool finish) {
  // A new update is drawn only when nothing older is pending. With `finish` and older bytes
  // pending, this call sends those alone and the update takes another call.
  if (!sync_.has_pending() && sync_.UpdateDue() &&
      (finish || (now - last_update_ >= kUpdateInterval && device_.Drained(kUpdateQueueMark)))) {
    sync_.Update();
    last_update_ = now;
  }
  Pumped pumped{End::kBehind, false};
  if (sync_.has_pending()) {
    size_t written = 0;
    const std::span<const uint8_t> pending = sync_.pending();
    const LineDevice::BlockWrite result = device_.WriteBlock(
        pending.data(), pending.size(), /*may_fall=*/!finish, /*bounded=*/false, gate_, &written);
    // Counted before the result is examined, because a write that stopped early may still have
    // sent part of `pending`, which must not go out twice.
    sync_.Written(written);
    if (written > 0) {
      gate_.Touch();
      pumped.wrote = true;
    }
    if (result == LineDevice::BlockWrite::kLineLost) {
      pumped.end = End::kLineLost;
      return pumped;
    }
    if (result == LineDevice::BlockWrite::kGivenUp) {
      sync_.Drop();
      pumped.end = End::kGivenUp;
      return pumped;
    }
    // Cannot happen with `finish`, since WriteBlock then waits for room instead of falling behind.
    if (result == LineDevice::BlockWrite::kBehind) return pumped;
  }
  // Back in step once the caller's terminal will show the picture as it stands and the
  // line has taken everything on (at the end, at once).
  if (sync_.InStep() && (finish || device_.Queue() == 0)) {
    sync_.CatchUp();
    pumped.end = End::kInStep;
  }
  return pumped;
}

std::string LineCatchUp::EndOfRun() const {
  const TerminalFrame& picture = sync_.shown().frame();
  return LastRowShown(picture) == 0 ? std::string("\x1b[0m") : BelowPicture(picture);
}

}  // namespace folio
