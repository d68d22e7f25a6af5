#ifndef FOLIO_BASE_TEXT_FORMAT_H_
#define FOLIO_BASE_TEXT_FORMAT_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/calendar_date.h"

namespace folio {

/// Longest text of the program; every result is cut to it, and so is every argument.
inline constexpr size_t kMaxTextLength = 255;

/// Day names by day of the week, 0 = Sunday.
inline constexpr std::array<std::string_view, 7> DayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
/// Month names by month, 1 to 12 (index 0 is unused). The list header shows them as here.
inline constexpr std::array<std::string_view, 13> MonthNames = {
    "",     "January", "Feburary",  "March",   "April",    "May",     "June",
    "July", "August",  "September", "October", "November", "December"};

/// Decimal digits of `n`, "-" in front when negative, no padding.
std::string NumberText(int32_t n);
/// `text` with a comma in front of every group of three characters counted from the right
/// (every character counts as a digit): "1234567" gives "1,234,567"; up to 3 stay as given.
std::string GroupThousands(std::string_view text);
/// Exactly `width` characters (at most 255): `text` left-aligned and filled with `pad` on the
/// right, or its first `width` characters when longer.
std::string PadRight(std::string_view text, size_t width, char pad);
/// Exactly `width` characters: `text` right-aligned, filled with `pad` on the left; a longer
/// text is cut on the right like PadRight ("123456" to 4 gives "1234").
std::string PadLeft(std::string_view text, size_t width, char pad);
/// Exactly `width` characters: `text` centred, an odd pad going to the right; a longer text
/// loses (L - W) div 2 characters on the left and the rest on the right.
std::string CentreText(std::string_view text, size_t width, char pad);
/// `text` without `c` at the left (mode L), right (R), both ends (B) or anywhere (A); the
/// mode letter is taken in either case, any other letter returns the text unchanged.
std::string StripChar(char mode, char c, std::string_view text);
/// `text` without trailing blanks (20h); other bytes, NUL included, stay.
std::string TrimRight(std::string_view text);
/// "Folioscope compiled on <day> \xFA <month>, <d>/<yyyy>" for `date`.
std::string MakeDateLine(const CalendarDate& date);

// Forms for the hot loops: they append to a caller's string (whose capacity is reused) or
// write into a fixed buffer, and never allocate once the caller's string has grown.

/// Room for any 32-bit number, grouped or not ("-2,147,483,648" is 14 bytes).
using NumberBuffer = std::array<char, 16>;
/// NumberText(n), written into `buffer`; the view points into it.
std::string_view NumberText(int32_t n, NumberBuffer& buffer);
/// GroupThousands(NumberText(n)), written into `buffer`; the view points into it.
std::string_view GroupedNumberText(int32_t n, NumberBuffer& buffer);

/// Writes the digits of `n` ("-" in front when negative) so that they end just before
/// `end`, and returns where they begin: at most 11 characters.
char* WriteDigitsBefore(int32_t n, char* end);

/// The decimal text of a number that counts up by one, as an area's entries are numbered:
/// kept as its digits, so that a step changes the last digit and its carries instead of
/// formatting the whole number again.
class DecimalCounter {
 public:
  static constexpr size_t kMaxDigits = 10;  // any positive 32-bit number

  DecimalCounter() { Reset(); }
  /// Back to 1.
  void Reset() { Set(1); }
  /// Any number, "-" in front when negative.
  void Set(int32_t n) {
    // Written at the back, then moved to the front and the rest blanked.
    char* const end = digits_.data() + digits_.size();
    const char* begin = WriteDigitsBefore(n, end);
    size_ = static_cast<size_t>(end - begin);
    std::copy(begin, static_cast<const char*>(end), digits_.data());
    std::fill(digits_.begin() + static_cast<ptrdiff_t>(size_), digits_.end(), ' ');
  }
  /// The next number. After a negative number, or beyond the largest 32-bit number, the
  /// text is not defined.
  void Increment() {
    size_t i = size_;
    while (i > 0 && digits_[i - 1] == '9') digits_[--i] = '0';
    if (i > 0) {
      ++digits_[i - 1];
      return;
    }
    // 9, 99, 999...: one digit more, a 1 in front of the zeros.
    if (size_ == kMaxDigits) return;
    digits_[size_++] = '0';
    digits_[0] = '1';
  }
  std::string_view text() const { return {digits_.data(), size_}; }
  /// The text followed by blanks (five at least): kMaxDigits + 6 characters in all, so
  /// that a field of up to that width can be copied from here whole.
  const char* padded() const { return digits_.data(); }

 private:
  std::array<char, kMaxDigits + 6> digits_;
  size_t size_;
};

void AppendNumberText(std::string& out, int32_t n);
void AppendGroupThousands(std::string& out, std::string_view text);
void AppendPadRight(std::string& out, std::string_view text, size_t width, char pad);
void AppendPadLeft(std::string& out, std::string_view text, size_t width, char pad);

}  // namespace folio

#endif  // FOLIO_BASE_TEXT_FORMAT_H_
