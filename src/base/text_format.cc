/*
 * Turns numbers and a date into text, and groups, pads, centres or strips strings.
 * WriteDigitsBefore writes digits backwards from the end of a buffer, and the number forms all
 * rest on it. The Append functions do the work of grouping and padding behind whatever the
 * caller's string already holds; the forms that return a string start from an empty one and call
 * them. Views returned into a NumberBuffer hold only until that buffer is written again or goes
 * away.
 */
#include "base/text_format.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace folio {
namespace {

std::string_view Cut(std::string_view text) { return text.substr(0, kMaxTextLength); }

size_t CutWidth(size_t width) { return std::min(width, kMaxTextLength); }

// "00" to "99": the digits go two at a time, as the progress counters show numbers for
// every entry.
constexpr auto kDigitPairs = [] {
  // Pair n starts at 2 * n: 42 puts '4' at 84 and '2' at 85.
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

}  // namespace

char* WriteDigitsBefore(int32_t n, char* end) {
  // In unsigned arithmetic so that -2147483648 has a magnitude too.
  uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  char* p = end;
  // Four digits a step while there are more: one division for two pairs.
  while (magnitude >= 10000) {
    // 1234567 writes 4567 here and leaves 123. Zeros inside a group are kept: 10203 writes "0203",
    // then "1" below.
    const uint32_t four = magnitude % 10000;
    magnitude /= 10000;
    p -= 4;
    std::memcpy(p, &kDigitPairs[2 * (four / 100)], 2);
    std::memcpy(p + 2, &kDigitPairs[2 * (four % 100)], 2);
  }
  if (magnitude >= 100) {
    const uint32_t pair = magnitude % 100;
    magnitude /= 100;
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * pair], 2);
  }
  // One or two digits are left by now; 0 comes here too and still gets its '0'.
  if (magnitude >= 10) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * magnitude], 2);
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  // The sign goes last because the text grows towards the front.
  if (n < 0) *--p = '-';
  return p;
}

std::string_view NumberText(int32_t n, NumberBuffer& buffer) {
  char* end = buffer.data() + buffer.size();
  char* begin = WriteDigitsBefore(n, end);
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

std::string_view GroupedNumberText(int32_t n, NumberBuffer& buffer) {
  // Digits go to the back of the buffer, then are copied forward with their commas.
  std::string_view digits = NumberText(n, buffer);
  char* out = buffer.data();
  size_t length = digits.size();
  // The leading group takes what the threes leave over: 7 characters give 1, 6 give 3. A minus
  // sign is counted too.
  size_t first = length <= 3 ? length : (length % 3 == 0 ? 3 : length % 3);
  char digit_copy[12];
  std::copy(digits.begin(), digits.end(), digit_copy);
  size_t used = 0;
  for (size_t i = 0; i < length; ++i) {
    if (i >= first && (i - first) % 3 == 0) out[used++] = ',';
    out[used++] = digit_copy[i];
  }
  return std::string_view(out, used);
}

void AppendNumberText(std::string& out, int32_t n) {
  NumberBuffer buffer;
  out += NumberText(n, buffer);
}

void AppendGroupThousands(std::string& out, std::string_view text) {
  text = Cut(text);
  // The limit applies to the appended part alone: 255 characters grow to 339 with their 84 commas
  // and are cut back to 255.
  size_t start = out.size();
  size_t length = text.size();
  size_t first = length <= 3 ? length : (length % 3 == 0 ? 3 : length % 3);
  out.append(text.substr(0, first));
  for (size_t i = first; i < length; i += 3) {
    out += ',';
    out.append(text.substr(i, 3));
  }
  if (out.size() - start > kMaxTextLength) out.resize(start + kMaxTextLength);
}

void AppendPadRight(std::string& out, std::string_view text, size_t width, char pad) {
  width = CutWidth(width);
  // Cutting first keeps width - text.size() from wrapping below zero.
  text = text.substr(0, width);
  out.append(text);
  out.append(width - text.size(), pad);
}

void AppendPadLeft(std::string& out, std::string_view text, size_t width, char pad) {
  width = CutWidth(width);
  text = text.substr(0, width);
  out.append(width - text.size(), pad);
  out.append(text);
}

std::string NumberText(int32_t n) {
  std::string result;
  AppendNumberText(result, n);
  return result;
}

std::string GroupThousands(std::string_view text) {
  std::string result;
  AppendGroupThousands(result, text);
  return result;
}

std::string PadRight(std::string_view text, size_t width, char pad) {
  std::string result;
  AppendPadRight(result, text, width, pad);
  return result;
}

std::string PadLeft(std::string_view text, size_t width, char pad) {
  std::string result;
  AppendPadLeft(result, text, width, pad);
  return result;
}

std::string CentreText(std::string_view text, size_t width, char pad) {
  text = Cut(text);
  width = CutWidth(width);
  if (text.size() > width) {
    // "ABCDEFG" to 4 skips (7 - 4) / 2 = 1 character and gives "BCDE".
    return std::string(text.substr((text.size() - width) / 2, width));
  }
  // Division rounds down, so "AB" in 5 gets 1 pad on the left and 2 on the right.
  size_t left = (width - text.size()) / 2;
  std::string result(left, pad);
  result.append(text);
  result.append(width - text.size() - left, pad);
  return result;
}

std::string StripChar(char mode, char c, std::string_view text) {
  text = Cut(text);
  switch (mode) {
    case 'L':
    case 'l':
    case 'B':
    case 'b':
      while (!text.empty() && text.front() == c) text.remove_prefix(1);
      // Mode L is done here; mode B goes on to strip the right end as well.
      if (mode == 'L' || mode == 'l') break;
      [[fallthrough]];
    case 'R':
    case 'r':
      while (!text.empty() && text.back() == c) text.remove_suffix(1);
      break;
    case 'A':
    case 'a': {
      std::string result;
      for (char ch : text) {
        if (ch != c) result += ch;
      }
      return result;
    }
    default:
      break;
  }
  return std::string(text);
}

std::string TrimRight(std::string_view text) { return StripChar('R', ' ', text); }

std::string MakeDateLine(const CalendarDate& date) {
  // An index outside the table gives an empty name instead of a read past its end.
  auto name = [](const auto& names, int index) -> std::string_view {
    return index >= 0 && static_cast<size_t>(index) < names.size() ? names[index] : "";
  };
  std::string line = "Folioscope compiled on ";
  line += name(DayNames, date.day_of_week);
  line += " \xFA ";
  line += name(MonthNames, date.month);
  line += ", ";
  AppendNumberText(line, date.day);
  line += '/';
  AppendNumberText(line, date.year);
  return line;
}

}  // namespace folio
