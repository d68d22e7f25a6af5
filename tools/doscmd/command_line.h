#ifndef FOLIO_TOOLS_DOSCMD_COMMAND_LINE_H_
#define FOLIO_TOOLS_DOSCMD_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folio::doscmd {

struct OutputRedirection {
  std::string target;   // a DOS path, or the device NUL
  bool append = false;  // ">>" rather than ">"
};

/// One command of the interpreter: a program, its arguments and its redirections.
struct Command {
  std::string error;  // not empty: the line is refused, for this reason
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> input;  // "<" target
  std::optional<OutputRedirection> output;
};

/// Parses an interpreter tail such as "/C PKZIP -a D:\FILES\NB_FO1.ZIP MASTER.1 > NULL".
/// The tail must start with the /C switch (blanks before it allowed) and ends at a
/// carriage return, if it holds one.
/// Words are separated by blanks and tabs; ">", ">>" and "<" redirect wherever they stand,
/// the next word being the file; the last redirection of each kind counts. No other
/// character has a meaning: quotes, ";", "$", "`", "%" and the rest are plain text of
/// the words. Pipes ("|"), "&" and batch files are refused, as is an empty command.
Command ParseCommandTail(std::string_view tail);

}  // namespace folio::doscmd

#endif  // FOLIO_TOOLS_DOSCMD_COMMAND_LINE_H_
