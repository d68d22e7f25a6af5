#ifndef FOLIO_PLATFORM_LINE_LINE_INPUT_H_
#define FOLIO_PLATFORM_LINE_LINE_INPUT_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/line/caller_charset.h"
#include "platform/line/line_device.h"
#include "platform/line/telnet_filter.h"

namespace folio {

/// What the caller types, as the door reads it: the bytes read from the line, less the
/// telnet commands on a telnet line, and on a UTF-8 line one key for each character. The
/// keys wait in a buffer of kSize until the door takes them; bytes that find it full wait
/// in the line.
class LineInput {
 public:
  static constexpr size_t kSize = 4096;

  LineInput(bool telnet, bool utf8) : telnet_(telnet), utf8_(utf8) {}

  /// Reads what waits on `device` without waiting; true when the line was found gone
  /// (the keys read before count).
  bool ReadFrom(const LineDevice& device);
  bool empty() const { return begin_ == end_; }
  /// Whether no byte more can be read until a key is taken.
  bool full() const { return begin_ == 0 && end_ == kSize; }
  /// The next key (the buffer is not empty).
  uint8_t Front() const { return keys_[begin_]; }
  uint8_t Take() { return keys_[begin_++]; }

  /// The line turns out to carry UTF-8: the keys waiting and all later ones are decoded.
  void DecodeUtf8();
  /// The telnet commands seen so far (the terminal type the client gave).
  const TelnetInputFilter& telnet_filter() const { return telnet_filter_; }

 private:
  bool telnet_;
  bool utf8_;
  TelnetInputFilter telnet_filter_;
  Utf8KeyDecoder key_decoder_;
  std::array<uint8_t, kSize> keys_{};
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_LINE_INPUT_H_
