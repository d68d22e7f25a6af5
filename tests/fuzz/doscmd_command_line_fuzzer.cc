// doscmd's parser on arbitrary command tails. An accepted line names a program, never a
// batch file; no word is empty or holds a blank, a tab, a redirection, a pipe, "&" or a
// carriage return; and a line with a pipe or "&" before its carriage return is refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "command_line.h"
#include "fuzz_support.h"

using folio::fuzz::Check;

namespace {

bool PlainWord(std::string_view word) {
  return !word.empty() && word.find_first_of(" \t<>|&\r") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view tail(reinterpret_cast<const char*>(data), size);
  folio::doscmd::Command command = folio::doscmd::ParseCommandTail(tail);
  if (!command.error.empty()) return 0;
  Check(tail.substr(0, tail.find('\r')).find_first_of("|&") == std::string_view::npos,
        "pipe or & accepted");
  Check(PlainWord(command.program), "program is not one plain word");
  for (const std::string& arg : command.args) Check(PlainWord(arg), "argument not a plain word");
  if (command.input) Check(PlainWord(*command.input), "input target not a plain word");
  if (command.output) Check(PlainWord(command.output->target), "output target not plain");
  std::string suffix =
      command.program.size() >= 4 ? command.program.substr(command.program.size() - 4) : "";
  for (char& c : suffix) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  Check(suffix != ".BAT", "batch file accepted");
  return 0;
}
