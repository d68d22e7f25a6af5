#ifndef FOLIO_TESTS_TOOLS_TOOL_RUNNER_H_
#define FOLIO_TESTS_TOOLS_TOOL_RUNNER_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace folio::testing {

struct ToolResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

/// Runs `argv` (argv[0] a path) in `cwd` with the test's environment changed by `env`
/// (a nullopt value removes the variable) and standard input from /dev/null.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& cwd,
                   const std::map<std::string, std::optional<std::string>>& env = {});

/// A fresh directory, removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
/// Names in a directory, sorted.
std::vector<std::string> ListDir(const std::string& path);

}  // namespace folio::testing

#endif  // FOLIO_TESTS_TOOLS_TOOL_RUNNER_H_
