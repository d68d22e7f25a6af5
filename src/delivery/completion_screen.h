#ifndef FOLIO_DELIVERY_COMPLETION_SCREEN_H_
#define FOLIO_DELIVERY_COMPLETION_SCREEN_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "door/door_kit.h"
#include "platform/host_files/dir_search.h"
#include "platform/host_files/dos_path.h"
#include "platform/processes/program_runner.h"

namespace folio {

/// What running a command line came to: the child runner's result (0 when the
/// interpreter ran, else the DOS error code, or 1 when nothing was run) and, when it ran,
/// how it ended.
struct ShellRun {
  int result = 0;
  std::optional<ChildEnd> end;
};

/// What the completion screen needs from the rest of the run.
struct CompletionServices {
  /// Path 1 of SYSPATHS.CFG, read afresh on every call.
  std::function<std::string()> read_archive_dir;
  /// Runs a command line through the command interpreter with the door swapped out.
  std::function<ShellRun(std::string_view command_line)> run_shell_command;
  /// Size of the file at a DOS path, or nullopt when the search finds none.
  std::function<std::optional<int64_t>(std::string_view dos_path)> file_size;
  /// The stamp of the file at a DOS path, or nullopt when there is none.
  std::function<std::optional<FileStamp>(std::string_view dos_path)> file_stamp;
};

/// The exit code of a Download that made no archive of this run: the archiver failed,
/// could not run or was interrupted, or left the archive as it was. No hand-off is written.
inline constexpr int kNoArchiveExitCode = 252;

/// The archiver's command line for the catalogue of list `n`.
std::string ArchiverCommandLine(std::string_view archive_dir, int32_t list_number);

/// "Creation complete" and the Download / Exit lightbar. Download packs MASTER.<n> into
/// NB_FO<n>.ZIP in the archive directory, shows its name and size, waits for a key,
/// clears both screens and writes the hand-off file CLBATCHT.<n>; Exit leaves at once.
///
/// The hand-off names only the archive this run made: the interpreter ran, the archiver
/// ended with exit status 0, and the file under the archive's name is a new one or was
/// written since the archiver started. Otherwise the screen goes on the same (the caller
/// is not told), but after the clear a line on the local console says why, no hand-off is
/// written, and the run ends with kNoArchiveExitCode, the same words as its reason. An
/// archive left by an earlier run (an earlier caller's catalogue) is never handed off.
void ShowCompletionScreen(DoorKit& kit, const DosPaths& paths, int32_t list_number,
                          const CompletionServices& services);

}  // namespace folio

#endif  // FOLIO_DELIVERY_COMPLETION_SCREEN_H_
