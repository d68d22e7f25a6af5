#include "run/run_sequence.h"

#include "base/text_format.h"
#include "door/panel.h"
#include "listing/area_record.h"
#include "listing/area_scan.h"
#include "listing/catalogue.h"
#include "listing/progress_screen.h"
#include "listing/statistics.h"
#include "listing/title_screen.h"
#include "platform/dir_search.h"
#include "platform/program_end.h"
#include "platform/record_file.h"
#include "platform/text_file.h"
#include "run/command_line.h"
#include "run/host_config.h"
#include "run/status_line.h"

namespace folio {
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

void RunSequence::ReadMainConfig() {
  RecordFile main_config(paths_, host::kMainConfigSize);
  if (!main_config.Open("MAIN.CFG")) {
    kit_.windows().FatalErrorWindow("Cannot Find MAIN.CFG", "Please Run from Main VBBS Directory",
                                    "Fix the Problem and run again", 5, 150);
  }
  if (main_config.Read(state_.main_config.data()) != host::kMainConfigSize) {
    ThrowIoError(main_config.last_error(), false, "MAIN.CFG");
  }
  if (!main_config.Close()) ThrowIoError(main_config.last_error(), false, "MAIN.CFG");
}

void RunSequence::ReadUserRecord() {
  HostConfig config(paths_, kit_);
  std::string path = config.ReadSysPath(3) + "\\USERFILE.DAT";
  RecordFile users(paths_, UserRecord::kSize);
  if (!users.Open(path)) {
    kit_.windows().FatalErrorWindow("Cannot Find USERFILE.DAT", "Should be in \\DATA PatH!",
                                    "Fix the Problem and run again", 5, 150);
  }
  if (!users.Seek(state_.user_index)) {
    kit_.windows().FatalErrorWindow("Error in Seeking UserFile", "Contact Brassmoth", "", 5, 150);
  }
  if (users.Read(state_.user_record.bytes.data()) != UserRecord::kSize) {
    kit_.windows().FatalErrorWindow("Error in Reading UserFile", "Contact Brassmoth", "", 5, 150);
  }
  users.Close();
}

void RunSequence::Run(const std::vector<std::string>& parameters) {
  kit_.output().HideCursor();
  kit_.console().Clear();
  state_.user_index = 0;
  listing_.area_index = 0;
  listing_.grand_total_bytes = 0;
  listing_.grand_total_files = 0;
  ParseCommandLine(parameters, state_, kit_);

  // The catalogue is the node's own for the whole run: a second door started for the same
  // node ends here, before it empties this run's catalogue.
  TextWriter catalogue_file(paths_);
  catalogue_file.CreateClaimed("MASTER." + NumberText(state_.list_number));
  RecordFile database(paths_, AreaRecord::kSize);
  if (!database.Open(kAreaDatabaseName)) {
    kit_.windows().FatalErrorWindow("Cannot Find DATABASE.CFG",
                                    "Please Run from Main VBBS Directory",
                                    "Fix the Problem and run again", 5, 150);
  }
  ReadMainConfig();
  HostConfig config(paths_, kit_);
  config.ReadChannelConfig(state_);
  OpenLink();
  ReadUserRecord();

  BuildCatalogue(catalogue_file, database, config);
  ClearPanel(kit_.output());
  kit_.output().DoorGotoXY(8, 10);
  Complete(config);
  throw ProgramEnd(0);
}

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

void RunSequence::BuildCatalogue(TextWriter& catalogue_file, RecordFile& database,
                                 HostConfig& config) {
  std::string board(reinterpret_cast<const char*>(state_.main_config.data()),
                    host::kBoardNameWidth);
  const std::string board_name = CentreText(TrimRight(board), 41, ' ');
  const std::string compiled_on_line = CentreText(MakeDateLine(clock_.Today()), 79, ' ');
  listing_.area_data_dir = config.ReadSysPath(8) + "\\";

  Catalogue catalogue(catalogue_file, paths_);
  catalogue.passed_over().set_report(host_report_);
  catalogue.WriteListHeader(board_name, compiled_on_line);
  listing_.caller_level = state_.user_record.SecurityLevel();

  DoorClearScreen(kit_);
  kit_.output().DoorGotoXY(1, 4);
  DrawTitleScreen(kit_.output());
  ShowStatusLine(state_, kit_);
  ProgressScreen progress(kit_);
  progress.DrawProgressLabels();
  GatherStatistics(database, catalogue, progress, paths_, listing_);
  progress.ShowAreaTotal(listing_.area_total);
  catalogue.WriteTotalsLine(listing_);
  ScanAreas(database, catalogue, progress, paths_, listing_);

  catalogue.AppendZipTrailer(config.ReadSysPath(1));
  database.Close();
  catalogue_file.Close();
}

void RunSequence::Complete(HostConfig& config) {
  CompletionServices services;
  services.read_archive_dir = [&config] { return config.ReadSysPath(1); };
  services.run_shell_command = run_shell_command_;
  services.file_size = [this](std::string_view dos_path) { return FindFileSize(paths_, dos_path); };
  services.file_stamp = [this](std::string_view dos_path) {
    return FindFileStamp(paths_, dos_path);
  };
  ShowCompletionScreen(kit_, paths_, state_.list_number, services);
}

}  // namespace folio
