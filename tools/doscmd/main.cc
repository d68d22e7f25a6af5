// doscmd: the command interpreter named by COMSPEC. Runs "/C <command line>": one
// program with its arguments and the redirections >, >> and <, never through a shell.

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "own_directory.h"
#include "platform/host_files/dos_path.h"
#include "program_search.h"
#include "version.h"

namespace {

constexpr const char kUsage[] =
    "Usage: doscmd /C <command line>\n"
    "\n"
    "Runs one program with its arguments, as a DOS command interpreter does. The\n"
    "command line may come as one argument or several (joined with blanks). A program\n"
    "name without a directory is looked up, ignoring case, in the current directory,\n"
    "in doscmd's own directory and in PATH; a DOS path (with \\ or a drive) is mapped\n"
    "through the DOS_DRIVE_<L> variables. '> file', '>> file' and '< file' redirect\n"
    "standard output and input; the file NUL is the null device. An output file is never\n"
    "written through a symbolic link nor into a file that has other names. No other character\n"
    "has a meaning; pipes, '&' and batch files are refused.\n"
    "\n"
    "Exit status: the program's; 1 for a refused line or a redirection that fails,\n"
    "126 when the program cannot be run, 127 when it is not found.\n";

constexpr int kRefused = 1;
constexpr int kCannotRun = 126;
constexpr int kNotFound = 127;

[[noreturn]] void Fail(int status, const std::string& message) {
  std::fprintf(stderr, "doscmd: %s\n", message.c_str());
  std::exit(status);
}

bool HasDirectory(const std::string& name) {
  return name.find_first_of("\\/:") != std::string::npos;
}

std::string HostPath(const folio::DosPaths& paths, const std::string& dos_path) {
  if (::strcasecmp(dos_path.c_str(), "NUL") == 0) return "/dev/null";
  std::optional<std::string> host = paths.Resolve(dos_path);
  if (!host) Fail(kRefused, "drive not mapped: " + dos_path);
  return *host;
}

void Redirect(const std::string& host_path, const std::string& dos_path, int flags, int target_fd) {
  int fd = ::open(host_path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) Fail(kRefused, "cannot open " + dos_path + ": " + std::strerror(errno));
  if (::dup2(fd, target_fd) < 0) Fail(kRefused, std::string("dup2: ") + std::strerror(errno));
  ::close(fd);
}

// Output goes to a file of the node's directory that others share (NULL): never through a
// symbolic link, never into a file that has other names too (a host file linked in its
// place), and emptied only once that is known.
void RedirectOutput(const std::string& host_path, const std::string& dos_path, bool append) {
  int fd = ::open(host_path.c_str(),
                  O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : 0), 0666);
  if (fd < 0) {
    std::string reason = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    Fail(kRefused, "cannot open " + dos_path + ": " + reason);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0)
    Fail(kRefused, "cannot open " + dos_path + ": " + std::strerror(errno));
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    Fail(kRefused, "cannot open " + dos_path + ": the file has other names (a link)");
  }
  if (!append && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    Fail(kRefused, "cannot empty " + dos_path + ": " + std::strerror(errno));
  }
  // Emptied once, then written at its end: the door sends the children's standard error
  // to the same file, and other nodes' archivers may write there too; nobody's lines
  // overwrite anybody's.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND);
  if (::dup2(fd, STDOUT_FILENO) < 0) Fail(kRefused, std::string("dup2: ") + std::strerror(errno));
  ::close(fd);
}

// The command line as the door passed it: one tail, however the shell split it.
std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

// The program to run: a DOS path as mapped, a bare name as found beside doscmd or in PATH.
std::string ProgramPath(const folio::DosPaths& paths, const folio::doscmd::Command& command) {
  if (HasDirectory(command.program)) {
    std::string program = HostPath(paths, command.program);
    if (::access(program.c_str(), F_OK) != 0) {
      Fail(kNotFound, "program not found: " + command.program);
    }
    return program;
  }
  std::optional<std::string> found = folio::doscmd::FindProgram(
      command.program,
      folio::doscmd::SearchDirectories(folio::tools::OwnDirectory(), std::getenv("PATH")));
  if (!found) Fail(kNotFound, "program not found: " + command.program);
  return *found;
}

void Redirect(const folio::DosPaths& paths, const folio::doscmd::Command& command) {
  if (command.input) {
    Redirect(HostPath(paths, *command.input), *command.input, O_RDONLY, STDIN_FILENO);
  }
  if (command.output) {
    RedirectOutput(HostPath(paths, command.output->target), command.output->target,
                   command.output->append);
  }
}

[[noreturn]] void Exec(std::string program, folio::doscmd::Command& command) {
  std::vector<char*> child_argv;
  child_argv.push_back(program.data());
  for (std::string& arg : command.args) child_argv.push_back(arg.data());
  child_argv.push_back(nullptr);
  ::execv(program.c_str(), child_argv.data());
  Fail(errno == ENOENT ? kNotFound : kCannotRun,
       "cannot run " + command.program + ": " + std::strerror(errno));
}

// Memory that runs out ends the program with its status and a line, never with an abort
// and a core. Called by new before it would throw: with no memory left even the exception
// may not be had, and the line needs none.
[[noreturn]] void EndOutOfMemory() {
  static constexpr char kLine[] = "doscmd: out of memory\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(kRefused);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(EndOutOfMemory);
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "/?") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("doscmd %s\n", FOLIO_VERSION);
    return 0;
  }
  folio::doscmd::Command command = folio::doscmd::ParseCommandTail(CommandTail(argc, argv));
  if (!command.error.empty()) Fail(kRefused, command.error);
  const folio::DosPaths paths = folio::DosPaths::FromEnvironment();
  std::string program = ProgramPath(paths, command);
  Redirect(paths, command);
  Exec(std::move(program), command);
}
