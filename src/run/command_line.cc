/*
 * Turns the program's arguments into a CommandLine. SplitParameters breaks the arguments into
 * words, and ParseCommandLine walks those words in order, folding each to upper case and letting
 * the letter after the slash choose the option. The numbers in /U and /P go through TextToNumber,
 * which answers 0 for text that is not a number, so a bad number is not an error. The parse ends
 * at the first option that sets a failure.
 */
#include "run/command_line.h"

#include <limits>
#include <utility>

namespace folio {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string FoldUpper(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

// "$" and one to eight hexadecimal digits, as a 32-bit pattern.
bool ParseHex(std::string_view digits, uint32_t& value) {
  if (digits.empty() || digits.size() > 8) return false;
  value = 0;
  for (char c : digits) {
    int d = HexDigit(c);
    if (d < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  return true;
}

// Collects the digits in 64 bits and gives up as soon as the magnitude passes 2147483648, so a
// long run of digits cannot overflow. That one extra value is let through because it is valid with
// a minus sign.
bool ParseDecimal(std::string_view digits, bool negative, int32_t& value) {
  if (digits.empty()) return false;
  int64_t magnitude = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  int64_t signed_value = negative ? -magnitude : magnitude;
  // Only a positive 2147483648 is still out of range here.
  if (signed_value > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(signed_value);
  return true;
}

// The number starts at the fourth character and is cut to ten characters, a sign included: "/U:23"
// gives 23 and index 22.
void ApplyUserOption(const std::string& folded, CommandLine& line) {
  std::string_view number =
      folded.size() < 4 ? std::string_view() : std::string_view(folded).substr(3, 10);
  // Widened before the subtraction, since "$80000000" is the lowest 32-bit value and has no room
  // for minus one.
  int64_t index = int64_t{TextToNumber(number)} - 1;
  line.user_index = index < 0 ? 0 : static_cast<int32_t>(index);
}

// False when the option names no channel.
bool ApplyPortOption(const std::string& folded, CommandLine& line) {
  if (folded.size() < 4 || folded[3] == ' ' || folded[3] == '\0') return false;
  // One character is read, so "/P:12" means channel 1 and "/P:A" means channel 0.
  int32_t channel = TextToNumber(std::string_view(folded).substr(3, 1));
  line.channel_number = static_cast<int16_t>(channel);
  line.list_number = channel;
  return true;
}

void Fail(CommandLine& line, RunFailure failure, std::string option) {
  line.failure = failure;
  line.failed_option = std::move(option);
}

}  // namespace

int32_t TextToNumber(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::string_view rest = text.substr(pos);
  if (!rest.empty() && rest[0] == '$') {
    uint32_t pattern = 0;
    if (!ParseHex(rest.substr(1), pattern)) return 0;
    // Negated as unsigned, where wrapping is defined: $1F becomes $FFFFFFE1, which is -31.
    if (negative) pattern = 0u - pattern;
    return static_cast<int32_t>(pattern);
  }
  int32_t value = 0;
  return ParseDecimal(rest, negative, value) ? value : 0;
}

std::vector<std::string> SplitParameters(int argc, const char* const* argv) {
  std::vector<std::string> parameters;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    size_t pos = 0;
    while (pos < arg.size()) {
      while (pos < arg.size() && (arg[pos] == ' ' || arg[pos] == '\t')) ++pos;
      size_t end = pos;
      while (end < arg.size() && arg[end] != ' ' && arg[end] != '\t') ++end;
      // Trailing blanks leave an empty word, which is dropped.
      if (end > pos) parameters.emplace_back(arg.substr(pos, end - pos));
      pos = end;
    }
  }
  return parameters;
}

CommandLine ParseCommandLine(const std::vector<std::string>& parameters) {
  CommandLine line;
  // "/?" counts as help in first place only; later it falls through to the unknown options.
  if (parameters.empty() || parameters[0] == "/?") {
    line.help = true;
    return line;
  }
  for (const std::string& parameter : parameters) {
    std::string folded = FoldUpper(parameter);
    if (folded.empty() || folded[0] != '/') continue;
    char option = folded.size() > 1 ? folded[1] : '\0';
    if (option == 'M') {
      ++line.m_options;
    } else if (option == 'U') {
      ApplyUserOption(folded, line);
    } else if (option == 'P') {
      // Shown folded, as it was read.
      if (!ApplyPortOption(folded, line)) Fail(line, RunFailure::kBadChannelOption, folded);
    } else {
      Fail(line, RunFailure::kUnknownOption, parameter);
    }
    if (line.failure) break;
  }
  return line;
}

}  // namespace folio
