#ifndef FOLIO_RUN_RUN_SEQUENCE_H_
#define FOLIO_RUN_RUN_SEQUENCE_H_

#include <string>
#include <vector>

#include "delivery/completion_screen.h"
#include "door/door_kit.h"
#include "listing/listing_state.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/record_file.h"
#include "platform/text_file.h"
#include "run/host_config.h"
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
  void ReadMainConfig();
  void OpenLink();
  void ReadUserRecord();
  /// From the derived texts to the closed catalogue: header, screens, statistics, totals,
  /// every admitted area and the trailer.
  void BuildCatalogue(TextWriter& catalogue_file, RecordFile& database, HostConfig& config);
  /// The completion screen, with the archiver and the hand-off.
  void Complete(HostConfig& config);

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
