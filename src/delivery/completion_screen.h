#ifndef FOLIO_DELIVERY_COMPLETION_SCREEN_H_
#define FOLIO_DELIVERY_COMPLETION_SCREEN_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "door/door_kit.h"
#include "platform/dos_path.h"

namespace folio {

/// What the completion screen needs from the rest of the run.
struct CompletionServices {
  /// Path 1 of SYSPATHS.CFG, read afresh on every call.
  std::function<std::string()> read_archive_dir;
  /// Runs a command line through the command interpreter with the door swapped out.
  std::function<int(std::string_view command_line)> run_shell_command;
  /// Size of the file at a DOS path, or nullopt when the search finds none.
  std::function<std::optional<int64_t>(std::string_view dos_path)> file_size;
};

/// The archiver's command line for the catalogue of list `n`.
std::string ArchiverCommandLine(std::string_view archive_dir, int32_t list_number);

/// "Creation complete" and the Download / Exit lightbar. Download packs MASTER.<n> into
/// NB_FO<n>.ZIP in the archive directory, shows its name and size, waits for a key,
/// clears both screens and writes the hand-off file CLBATCHT.<n>; Exit leaves at once.
void ShowCompletionScreen(DoorKit& kit, const DosPaths& paths, int32_t list_number,
                          const CompletionServices& services);

}  // namespace folio

#endif  // FOLIO_DELIVERY_COMPLETION_SCREEN_H_
