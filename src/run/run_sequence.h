#ifndef FOLIO_RUN_RUN_SEQUENCE_H_
#define FOLIO_RUN_RUN_SEQUENCE_H_

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "delivery/completion_screen.h"
#include "door/door_kit.h"
#include "listing/listing_state.h"
#include "platform/host_files/dos_path.h"
#include "platform/host_files/record_file.h"
#include "platform/host_files/text_writer.h"
#include "platform/runtime/clock.h"
#include "run/host_config.h"
#include "run/run_failure.h"
#include "run/run_state.h"

namespace folio {

/// The door's spine: from the command line to the completion screen, in one straight pass.
class RunSequence {
 public:
  /// `run_shell_command` runs the archiver with the door swapped out; `host_report`, when
  /// given, takes the lines for the host's log that the run writes on its way (an area
  /// file passed over because it cannot be read).
  RunSequence(DoorKit& kit, const DosPaths& paths, Clock& clock, RunState& state,
              ListingState& listing, std::function<ShellRun(std::string_view)> run_shell_command,
              std::function<void(std::string_view)> host_report = nullptr);

  /// Runs the door; ends by throwing ProgramEnd (0 after a complete run).
  [[noreturn]] void Run(const std::vector<std::string>& parameters);

 private:
  /// The command line's options into the run state; the help screen or a bad option end
  /// the run here.
  void TakeCommandLine(const std::vector<std::string>& parameters);
  /// Clears the local console and takes the caller's channel from CHANNELS.CFG.
  void TakeChannelConfig();
  void OpenLink();
  /// From the derived texts to the closed catalogue: header, screens, statistics, totals,
  /// every admitted area and the trailer.
  void BuildCatalogue(TextWriter& catalogue_file, RecordFile& database);
  /// The completion screen, with the archiver and the hand-off.
  void Complete();

  /// What a reader found; its failure ends the run with the failure's window.
  template <typename T>
  T Found(ReadResult<T> result) {
    if (const RunFailure* failure = std::get_if<RunFailure>(&result)) {
      ShowFailure(kit_.windows(), *failure);
    }
    return std::move(std::get<T>(result));
  }
  std::string SysPathOf(SysPath which) { return Found(ReadSysPath(paths_, which)); }

  DoorKit& kit_;
  const DosPaths& paths_;
  Clock& clock_;
  RunState& state_;
  ListingState& listing_;
  std::function<ShellRun(std::string_view)> run_shell_command_;
  std::function<void(std::string_view)> host_report_;
};

}  // namespace folio

#endif  // FOLIO_RUN_RUN_SEQUENCE_H_
