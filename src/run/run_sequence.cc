/*
 * Drives one run of the door from its parameters to the completion screen. Run takes the steps in
 * a fixed order, each leaving in the run state or the listing state what later steps read: the
 * options name the catalogue and the channel, the configuration gives the port for the link, and
 * the user record gives the level for the listing. The catalogue is built and closed before the
 * completion screen starts. No step returns an error: a failure shows its window and leaves by an
 * exception, as does the normal end.
 */
#include "run/run_sequence.h"

#include "base/text_format.h"
#include "door/panel.h"
#include "listing/area_record.h"
#include "listing/area_scan.h"
#include "listing/catalogue.h"
#include "listing/progress_screen.h"
#include "listing/statistics.h"
#include "listing/title_screen.h"
#include "platform/host_files/dir_search.h"
#include "platform/host_files/record_file.h"
#include "platform/host_files/text_writer.h"
#include "platform/runtime/program_end.h"
#include "run/command_line.h"
#include "run/help_screen.h"
#include "run/status_line.h"

namespace folio {
// The kit, paths, clock and both states are borrowed and must outlive the sequence; the two
// callbacks are kept as its own.
RunSequence::RunSequence(DoorKit& kit, const DosPaths& paths, Clock& clock, RunState& state,
                         ListingState& listing,
                         std::function<ShellRun(std::string_view)> run_shell_command,
                         std::function<void(std::string_view)> host_report)
    : kit_(kit),
      paths_(paths),
      clock_(clock),
      state_(state),
      listing_(listing),
      run_shell_command_(std::move(run_shell_command)),
      host_report_(std::move(host_report)) {}

// The /M lines come before the failure is shown, so "/M /p:" still writes its line first.
void RunSequence::TakeCommandLine(const std::vector<std::string>& parameters) {
  const CommandLine line = ParseCommandLine(parameters);
  if (line.help) ShowHelpScreen(kit_);
  for (int i = 0; i < line.m_options; ++i) kit_.console().WriteLine(kMOptionLine);
  state_.user_index = line.user_index;
  state_.channel_number = line.channel_number;
  state_.list_number = line.list_number;
  if (line.failure) ShowFailure(kit_.windows(), *line.failure, line.failed_option);
}

void RunSequence::TakeChannelConfig() {
  kit_.console().Clear();
  state_.channel_port = 0;
  const ChannelConfig channel = Found(ReadChannelConfig(paths_, state_.channel_number));
  // The number is taken back from the record read, together with its port.
  state_.channel_number = channel.channel_number;
  state_.channel_port = channel.port;
}

void RunSequence::Run(const std::vector<std::string>& parameters) {
  kit_.output().HideCursor();
  kit_.console().Clear();
  state_.user_index = 0;
  listing_.area_index = 0;
  listing_.grand_total_bytes = 0;
  listing_.grand_total_files = 0;
  TakeCommandLine(parameters);

  // The catalogue is the node's own for the whole run: a second door started for the same
  // node ends here, before it empties this run's catalogue.
  TextWriter catalogue_file(paths_);
  // The list number comes from the command line, so 1 gives MASTER.1. Help or a bad option has
  // ended the run by now and leaves no catalogue behind.
  catalogue_file.CreateClaimed("MASTER." + NumberText(state_.list_number));
  RecordFile database(paths_, AreaRecord::kSize);
  // Tried before MAIN.CFG: with both missing, this is the window shown.
  if (!database.Open(kAreaDatabaseName)) ShowFailure(kit_.windows(), RunFailure::kNoAreaDatabase);
  state_.main_config = Found(ReadMainConfig(paths_));
  TakeChannelConfig();
  OpenLink();
  state_.user_record =
      Found(ReadUserRecord(paths_, SysPathOf(SysPath::kUserData), state_.user_index));

  BuildCatalogue(catalogue_file, database);
  ClearPanel(kit_.output());
  kit_.output().DoorGotoXY(8, 10);
  Complete();
  throw ProgramEnd(0);
}

// Leaves the link open only when a carrier is detected.
void RunSequence::OpenLink() {
  kit_.link().FossilOpen(state_.channel_port);
  kit_.link().FossilRaiseDTR();
  if (kit_.carrier().Detect()) return;
  // A call taken, or a line the host handed over, whose caller has already hung up is a
  // dropped carrier: the watch ends the run. Only a line with nobody on it (the sysop's
  // local login) makes the rest of the run local only.
  if (kit_.link().FossilCallerGone()) kit_.carrier().Present();
  kit_.link().FossilClose();
}

void RunSequence::BuildCatalogue(TextWriter& catalogue_file, RecordFile& database) {
  std::string board(reinterpret_cast<const char*>(state_.main_config.data()),
                    host::kBoardNameWidth);
  // Trimmed first, or the field's trailing blanks would count as part of the name and push it off
  // centre.
  const std::string board_name = CentreText(TrimRight(board), 41, ' ');
  const std::string compiled_on_line = CentreText(MakeDateLine(clock_.Today()), 79, ' ');
  listing_.area_data_dir = SysPathOf(SysPath::kAreaData) + "\\";

  Catalogue catalogue(catalogue_file, paths_);
  catalogue.passed_over().set_report(host_report_);
  catalogue.WriteListHeader(board_name, compiled_on_line);
  // Set before the statistics and the scan, which both receive the listing state.
  listing_.caller_level = state_.user_record.SecurityLevel();

  DoorClearScreen(kit_);
  kit_.output().DoorGotoXY(1, 4);
  DrawTitleScreen(kit_.output());
  ShowStatusLine(state_, kit_.console(), kit_.output());
  ProgressScreen progress(kit_);
  progress.DrawProgressLabels();
  // The totals line stands ahead of the areas in the catalogue, so the database is gone through
  // for the figures first and again for the entries.
  GatherStatistics(database, catalogue, progress, paths_, listing_);
  progress.ShowAreaTotal(listing_.area_total);
  catalogue.WriteTotalsLine(listing_);
  ScanAreas(database, catalogue, progress, paths_, listing_);

  catalogue.AppendZipTrailer(SysPathOf(SysPath::kArchives));
  database.Close();
  // Closed before Complete, where the archiver runs as a separate program.
  catalogue_file.Close();
}

void RunSequence::Complete() {
  CompletionServices services;
  // SYSPATHS.CFG is read when the completion screen asks, so a failure there ends the run from
  // inside that screen.
  services.read_archive_dir = [this] { return SysPathOf(SysPath::kArchives); };
  services.run_shell_command = run_shell_command_;
  services.file_size = [this](std::string_view dos_path) { return FindFileSize(paths_, dos_path); };
  services.file_stamp = [this](std::string_view dos_path) {
    return FindFileStamp(paths_, dos_path);
  };
  ShowCompletionScreen(kit_, paths_, state_.list_number, services);
}

}  // namespace folio
