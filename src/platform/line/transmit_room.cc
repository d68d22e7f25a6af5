#include "platform/line/transmit_room.h"

namespace folio {

bool TransmitRoom::ReadAt(size_t calls, size_t calls_per_byte) {
  const size_t due = loan_.calls + 1;  // the due call, counted from 1
  if (calls - due >= loan_.period) return false;
  // Bytes are queued at the due call unless it is a block's first carrier test.
  const bool queued = loan_.queued || calls_per_byte == 1 || due > 1;
  const Clock::time_point now = LineClock::Read(loan_.clock);
  if ((queued && now >= loan_.write_due) || now >= loan_.look_due) return false;
  loan_.calls += loan_.period;  // Take counts the calls from the last reading
  return true;
}

}  // namespace folio
