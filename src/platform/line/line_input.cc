/*
 * Each read is filtered in place behind the waiting keys, telnet commands before UTF-8.
 */
#include "platform/line/line_input.h"

namespace folio {

bool LineInput::ReadFrom(const LineDevice& device) {
  // Rewinding only when empty regains room without moving keys.
  if (begin_ == end_) begin_ = end_ = 0;
  uint8_t* target = keys_.data() + end_;
  const LineDevice::Input input = device.ReadWaiting(target, kSize - end_);
  size_t kept = input.size;
  if (telnet_) kept = telnet_filter_.Filter(target, kept, target);
  if (utf8_) kept = key_decoder_.Decode(target, kept, target);
  end_ += kept;
  return input.lost;
}

void LineInput::DecodeUtf8() {
  utf8_ = true;
  uint8_t* keys = keys_.data() + begin_;
  // Any telnet filtering was already done at the read.
  end_ = begin_ + key_decoder_.Decode(keys, end_ - begin_, keys);
}

}  // namespace folio
