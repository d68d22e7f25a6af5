/*
 * Turns an interpreter's command tail into one program, its arguments and its redirections, or
 * into a refusal. A single reader moves forward through the text and the parse loop picks a branch
 * from the character under it, so each branch must consume something or return. A refusal is a
 * fresh Command that holds just the reason, so `error` has to be checked before the other fields.
 */
#include "command_line.h"

#include <utility>

namespace folio::doscmd {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool EndsWord(char c) { return IsBlank(c) || c == '<' || c == '>' || c == '|' || c == '&'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `suffix` must be in upper case, since only `text` is folded: ".bat" would match nothing.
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

// Reads a command tail front to back.
class TailReader {
 public:
  explicit TailReader(std::string_view tail) : tail_(tail) {}

  bool AtEnd() const { return i_ >= tail_.size(); }
  // Gives '\0' past the end, so looking ahead for "/C" or ">>" needs no length check.
  char Peek(size_t ahead = 0) const { return i_ + ahead < tail_.size() ? tail_[i_ + ahead] : '\0'; }
  void Skip(size_t n = 1) { i_ += n; }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(tail_[i_])) ++i_;
  }
  // The word that starts here; empty when a blank or a special character stands here.
  std::string Word() {
    size_t start = i_;
    while (!AtEnd() && !EndsWord(tail_[i_])) ++i_;
    return std::string(tail_.substr(start, i_ - start));
  }

 private:
  std::string_view tail_;
  size_t i_ = 0;
};

// Takes the redirection that starts here ("<", ">" or ">>" and its file) into `command`;
// the reason when it has no file name, else nothing.
std::string TakeRedirection(TailReader& reader, Command& command) {
  const char c = reader.Peek();
  const bool append = c == '>' && reader.Peek(1) == '>';
  // The two signs must touch: ">> LOG" appends to LOG, but "> >LOG" skips one sign, finds no word
  // before the next and is refused.
  reader.Skip(append ? 2 : 1);
  reader.SkipBlanks();
  std::string target = reader.Word();
  if (target.empty()) return std::string("'") + c + "' without a file name";
  if (c == '<') {
    command.input = std::move(target);
  } else {
    command.output = OutputRedirection{std::move(target), append};
  }
  return "";
}

}  // namespace

Command ParseCommandTail(std::string_view tail) {
  // A DOS command tail ends at its carriage return.
  TailReader reader(tail.substr(0, tail.find('\r')));
  reader.SkipBlanks();
  if (reader.Peek() != '/' || Upper(reader.Peek(1)) != 'C') {
    return Refuse("only '/C <command line>' is supported");
  }
  // No blank is needed after the switch: "/CPKZIP" runs PKZIP.
  reader.Skip(2);

  Command command;
  while (!reader.AtEnd()) {
    const char c = reader.Peek();
    if (IsBlank(c)) {
      reader.Skip();
    } else if (c == '|') {
      return Refuse("pipes ('|') are not supported");
    } else if (c == '&') {
      return Refuse("'&' is not supported: one command per line");
    } else if (c == '<' || c == '>') {
      if (std::string error = TakeRedirection(reader, command); !error.empty()) {
        return Refuse(std::move(error));
      }
    } else if (command.program.empty()) {
      // Redirection targets are consumed in the branch above, so in ">OUT PKZIP A" the program is
      // PKZIP, not OUT.
      command.program = reader.Word();
    } else {
      command.args.push_back(reader.Word());
    }
  }
  if (command.program.empty()) return Refuse("no command after /C");
  if (EndsWithNoCase(command.program, ".BAT")) {
    return Refuse("batch files are not supported: " + command.program);
  }
  return command;
}

}  // namespace folio::doscmd
