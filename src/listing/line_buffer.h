#ifndef FOLIO_LISTING_LINE_BUFFER_H_
#define FOLIO_LISTING_LINE_BUFFER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace folio {

/// One line of the catalogue built in place, for the per-entry hot loop: nothing is
/// allocated. The padding calls behave as PadRight and PadLeft with blanks do (a longer
/// text is cut to its first `width` characters); text beyond 255 characters is dropped.
class LineBuffer {
 public:
  static constexpr size_t kCapacity = 255;

  LineBuffer() : chars_(own_chars_) {}
  /// Builds the line at `place` (room for kCapacity characters), e.g. straight in the
  /// output's buffer.
  explicit LineBuffer(char* place) : chars_(place) {}
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  void Clear() { length_ = 0; }
  void Append(std::string_view text) {
    size_t n = std::min(text.size(), kCapacity - length_);
    std::memcpy(chars_ + length_, text.data(), n);
    length_ += n;
  }
  void AppendRepeated(size_t count, char c) {
    size_t n = std::min(count, kCapacity - length_);
    std::memset(chars_ + length_, c, n);
    length_ += n;
  }
  void AppendPadRight(std::string_view text, size_t width) {
    text = text.substr(0, width);
    Append(text);
    AppendRepeated(width - text.size(), ' ');
  }
  void AppendPadLeft(std::string_view text, size_t width) {
    text = text.substr(0, width);
    AppendRepeated(width - text.size(), ' ');
    Append(text);
  }
  std::string_view view() const { return {chars_, length_}; }
  size_t size() const { return length_; }

 private:
  char* chars_;
  size_t length_ = 0;
  char own_chars_[kCapacity];
};

/// `text` without its trailing blanks (20h only; NUL and other bytes stay).
inline std::string_view TrimTrailingBlanks(std::string_view text) {
  // A plain loop: the fields are short, and find_last_not_of tests each byte by a call.
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

}  // namespace folio

#endif  // FOLIO_LISTING_LINE_BUFFER_H_
