/*
 * Checks how ParseCommandTail splits a DOS command tail into a program, its arguments and its
 * redirections, without running anything. One table holds tails that must parse, each with the
 * complete expected Command; the other holds tails that must be turned down, each with a fragment
 * of the expected error text. Both tests walk their table and trace the tail, so a failure names
 * its row. An empty error marks success, and only then are the other members compared.
 */
#include "doscmd/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace folio::doscmd {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The append member is compared only in rows that name an output, so its false in the other rows
// has no effect.
struct Accepted {
  const char* tail;
  const char* program;
  std::vector<std::string> args;
  const char* input;   // nullptr: none
  const char* output;  // nullptr: none
  bool append;
};

TEST(CommandTailTest, SplitsWordsAndRedirections) {
  // A redirection sign ends a word even without a blank: "a>>log.txt b" gives the arguments a and
  // b. It may also stand before the program, and of two outputs the later one counts, so "> first
  // prog > second" writes to second.
  const Accepted kCases[] = {
      {"/C PKZIP -a D:\\FILES\\NB_FO1.ZIP MASTER.1 > NULL",
       "PKZIP",
       {"-a", "D:\\FILES\\NB_FO1.ZIP", "MASTER.1"},
       nullptr,
       "NULL",
       false},
      {"  /c prog\ta   b\t", "prog", {"a", "b"}, nullptr, nullptr, false},
      {"/CPROG x", "PROG", {"x"}, nullptr, nullptr, false},
      {"/C prog a>>log.txt b", "prog", {"a", "b"}, nullptr, "log.txt", true},
      {"/C prog <in.txt arg >out", "prog", {"arg"}, "in.txt", "out", false},
      {"/C > first prog > second", "prog", {}, nullptr, "second", false},
      {"/C prog >  NUL", "prog", {}, nullptr, "NUL", false},
      {"/C prog a > NULL\r", "prog", {"a"}, nullptr, "NULL", false},
      {"/C prog a\r| ignored", "prog", {"a"}, nullptr, nullptr, false},
      // Nothing but the redirections has a meaning: these are plain words.
      {"/C prog ; rm -rf x", "prog", {";", "rm", "-rf", "x"}, nullptr, nullptr, false},
      {"/C prog $(touch pwned) `id` \"a b\" 'c' %PATH% \\x\\",
       "prog",
       {"$(touch", "pwned)", "`id`", "\"a", "b\"", "'c'", "%PATH%", "\\x\\"},
       nullptr,
       nullptr,
       false},
      {"/C prog a;b *.* ~ \\$HOME",
       "prog",
       {"a;b", "*.*", "~", "\\$HOME"},
       nullptr,
       nullptr,
       false},
  };
  for (const Accepted& c : kCases) {
    SCOPED_TRACE(c.tail);
    Command command = ParseCommandTail(c.tail);
    EXPECT_THAT(command.error, IsEmpty());
    EXPECT_EQ(command.program, c.program);
    EXPECT_THAT(command.args, ElementsAreArray(c.args));
    EXPECT_EQ(command.input.value_or("(none)"), c.input ? c.input : "(none)");
    // This must stop the test on a mismatch, because the lines below dereference the optional.
    ASSERT_EQ(command.output.has_value(), c.output != nullptr);
    if (c.output) {
      EXPECT_EQ(command.output->target, c.output);
      EXPECT_EQ(command.output->append, c.append);
    }
  }
}

TEST(CommandTailTest, RefusesWhatItCannotRunSafely) {
  const struct {
    const char* tail;
    const char* reason;
  } kCases[] = {
      {"/C prog a | other", "pipes"},
      {"/C prog a|other", "pipes"},
      {"/C prog && rm -rf x", "'&'"},
      {"/C prog & rm -rf x", "'&'"},
      {"/C prog a&b", "'&'"},
      {"/C SETUP.BAT", "batch"},
      {"/C setup.bat arg", "batch"},
      {"/C", "no command"},
      {"/C   > out", "no command"},
      {"", "/C"},
      {"prog a", "/C"},
      {"/K prog", "/C"},
      {"/C prog >", "without a file name"},
      {"/C prog >>  ", "without a file name"},
      {"/C prog < >x", "without a file name"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tail);
    Command command = ParseCommandTail(c.tail);
    // Matching a fragment leaves the rest of the message free to change.
    EXPECT_THAT(command.error, HasSubstr(c.reason));
  }
}

}  // namespace
}  // namespace folio::doscmd
