#include "command_line.h"

namespace folio::doscmd {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool EndsWord(char c) { return IsBlank(c) || c == '<' || c == '>' || c == '|' || c == '&'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (Upper(text[i]) != suffix[i]) return false;
  }
  return true;
}

Command Refuse(std::string reason) {
  Command command;
  command.error = std::move(reason);
  return command;
}

}  // namespace

Command ParseCommandTail(std::string_view tail) {
  // A DOS command tail ends at its carriage return.
  tail = tail.substr(0, tail.find('\r'));
  size_t i = 0;
  while (i < tail.size() && IsBlank(tail[i])) ++i;
  if (i + 1 >= tail.size() || tail[i] != '/' || Upper(tail[i + 1]) != 'C') {
    return Refuse("only '/C <command line>' is supported");
  }
  i += 2;

  Command command;
  auto word = [&]() {
    size_t start = i;
    while (i < tail.size() && !EndsWord(tail[i])) ++i;
    return std::string(tail.substr(start, i - start));
  };
  while (i < tail.size()) {
    char c = tail[i];
    if (IsBlank(c)) {
      ++i;
    } else if (c == '|') {
      return Refuse("pipes ('|') are not supported");
    } else if (c == '&') {
      return Refuse("'&' is not supported: one command per line");
    } else if (c == '<' || c == '>') {
      bool append = c == '>' && i + 1 < tail.size() && tail[i + 1] == '>';
      i += append ? 2 : 1;
      while (i < tail.size() && IsBlank(tail[i])) ++i;
      std::string target = word();
      if (target.empty()) return Refuse(std::string("'") + c + "' without a file name");
      if (c == '<') {
        command.input = std::move(target);
      } else {
        command.output = OutputRedirection{std::move(target), append};
      }
    } else if (command.program.empty()) {
      command.program = word();
    } else {
      command.args.push_back(word());
    }
  }
  if (command.program.empty()) return Refuse("no command after /C");
  if (EndsWithNoCase(command.program, ".BAT")) {
    return Refuse("batch files are not supported: " + command.program);
  }
  return command;
}

}  // namespace folio::doscmd
