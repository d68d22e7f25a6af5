#include "delivery/completion_screen.h"

#include <array>

#include "base/text_format.h"
#include "door/panel.h"
#include "platform/host_files/text_writer.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

// A 21 x 5 box at columns 10-30, rows 10-14, with its shadow one column right and one row
// below. Rows 11-13 jump over the inside, where the lightbar stands.
constexpr std::array<std::string_view, 6> kFrame = {
    "\x1B[1;37m\xDA\x1B[0;37m\xC4\x1B[1;30m\xFA\xFA\x1B[0;37m\xC4\xC4\xC4\xC4\x1B[0;31m"
    "\xC4\xC4\xC4\xC4\xC4\x1B[1;31m\xC4\xC4\xC4\xC4\x1B[1;30m\xFA\xFA\x1B[1;31m\xC4\x1B[0;31m"
    "\xBF\x1B[0m",
    "\x1B[1;30m:\x1B[1;30;47m\xDD\x1B[1;30;47m\xDC\x1B[0;37m\xDF\xDC\x1B[15C\x1B[0;31m\xB3"
    "\x1B[1;30m\xDB\x1B[0m",
    "\x1B[0;37m\xB3\x1B[1;30;47m\xDD\x1B[0;37m\xDB\x1B[1;30m\xDE\x1B[0;37m\xDB\x1B[15C"
    "\x1B[0;31m\xB3\x1B[1;30m\xDB\x1B[0m",
    "\x1B[1;30m\xB3\xDE\x1B[0;37m\xDB\x1B[1;30;47m\xDB\x1B[0;1;30m\xB1\x1B[15C\x1B[0;31m:"
    "\x1B[1;30m\xDB\x1B[0m",
    "\x1B[0;31m\xC0\x1B[1;31m\xC4\x1B[1;30m\xFA\xFA\x1B[0;31m\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\x1B[1;31m\xC4\xC4\xC4\xC4\xC4\xC4\xC4\x1B[1;30m\xFA\x1B[0;31m\xC4\x1B[1;30m\xD9\xDB"
    "\x1B[0m",
    "\x1B[4C\x1B[1;30m\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\x1B[0;37m\xDF\xDF\xDF\xDF\xDF"
    "\x1B[1;37m\xDF\xDF\x1B[1;30m\xDF\xDF\xDF\x1B[0m",
};

constexpr std::string_view kHighlight = "\x1B[0;1;36;46m";
constexpr std::string_view kNormal = "|C";
// Both texts are 12 cells wide, so the bar covers columns 16-27 for either item.
constexpr std::array<std::string_view, 2> kItems = {"  Download  ", "    Exit    "};

void DrawFrame(DoorOutput& output) {
  for (size_t row = 0; row < kFrame.size(); ++row) {
    output.DoorGotoXY(10, 10 + static_cast<int>(row));
    output.DoorWriteLn(kFrame[row]);
  }
  output.DoorGotoXY(39, 10);
  output.DoorWriteLn("|WF|Co|clioscope |WC|Cr|ceation |WC|Co|cmplete!");
  output.DoorGotoXY(37, 11);
  output.DoorWriteLn("|WD|Co |Wy|Co|cu |Ww|Ci|csh |Wt|Co |Wd|Co|cwnload |Wt|Ch|cis |Wn|Co|cw");
}

// Writes both items on each call, since the one that lost the bar has to go back to the normal
// colour.
void DrawItems(DoorOutput& output, int selection) {
  for (int item = 1; item <= 2; ++item) {
    std::string text(item == selection ? kHighlight : kNormal);
    text += kItems[item - 1];
    output.DoorGotoXY(16, 10 + item);
    output.DoorWriteLn(text);
  }
}

// The keys of the lightbar: the cursor keys come as their scan codes after a zero.
constexpr uint8_t kUpKey = 'H';
constexpr uint8_t kDownKey = 'P';
constexpr uint8_t kEnterKey = '\r';

// A local cursor key arrives as 0 followed by a code, 'H' for up or 'P' for down. Dropping the 0
// leaves just the code for the lightbar.
uint8_t ReadNonZeroKey(DoorInput& input) {
  uint8_t key = 0;
  while (key == 0) key = input.DoorReadKey();
  return key;
}

// Must give the same name as ArchiverCommandLine, or the size and the hand-off would refer to
// another file than the one packed.
std::string ArchivePath(const CompletionServices& services, const std::string& n) {
  return services.read_archive_dir() + "\\NB_FO" + n + ".ZIP";
}

constexpr int kNothingRun = 1;  // the child runner's result when it ran nothing

// Why the archive `name` is not the one this run made, from the archiver's run and the
// file's stamps before and after it; empty when it is.
std::string NoArchiveReason(const ShellRun& run, const std::optional<FileStamp>& before,
                            const std::optional<FileStamp>& after, const std::string& name) {
  std::string why;
  if (run.result == kNothingRun) {
    why = "the archiver was not run";
  } else if (run.result != 0) {
    why = "the command interpreter could not be started (DOS error " + std::to_string(run.result) +
          ")";
  } else if (!run.end) {
    why = "the archiver's end is not known";
  } else if (!run.end->exited) {
    why = "the archiver was ended by signal " + std::to_string(run.end->code);
  } else if (run.end->code != 0) {
    why = "the archiver ended with exit status " + std::to_string(run.end->code);
  } else if (!after) {
    why = name + " was not made";
  } else if (before == after) {
    why = name + " is not this run's: the archiver left it as it was";
  }
  return why.empty() ? why : "No hand-off: " + why;
}

void Download(DoorKit& kit, const DosPaths& paths, int32_t list_number,
              const CompletionServices& services) {
  const std::string n = NumberText(list_number);
  DoorOutput& output = kit.output();
  ClearPanel(output);
  output.DoorGotoXY(12, 10);
  output.DoorWrite("|WP|Cl|cease |WW|Ca|cit |B- |WC|Co|cmpressing |WF|Co|clioscope |B.|b.|D. ");
  // The archive the archiver writes is judged by its stamps on each side of the run.
  const std::string archive_dir = services.read_archive_dir();
  const std::string archive = archive_dir + "\\NB_FO" + n + ".ZIP";
  const std::optional<FileStamp> before = services.file_stamp(archive);
  const ShellRun run = services.run_shell_command(ArchiverCommandLine(archive_dir, list_number));
  const std::string no_archive =
      NoArchiveReason(run, before, services.file_stamp(archive), "NB_FO" + n + ".ZIP");
  output.DoorWriteLn("|WF|Mi|mnished |WC|Mo|mmpressing");
  output.DoorGotoXY(29, 12);
  output.DoorWriteLn(" |WFileName |w\xFE |YNB_FO" + n + ".ZIP");
  // An archive the search cannot find is shown with size 0.
  int64_t size = services.file_size(ArchivePath(services, n)).value_or(0);
  output.DoorGotoXY(29, 13);
  output.DoorWriteLn(" |WFileSize |w\xFE |Y" + GroupThousands(std::to_string(size)));
  output.DoorGotoXY(16, 15);
  output.DoorWriteLn("|WT|Ch|cis has been a |WN|Ri|rmbrook |WR|Re|rlease |D- |WP|Cr|cess a key");
  kit.input().DoorReadKey();
  DoorClearScreen(kit);
  if (!no_archive.empty()) {
    kit.console().WriteLine(no_archive);
    throw ProgramEnd(kNoArchiveExitCode, true, no_archive);
  }
  // Whole or not at all: the host may read any CLBATCHT.<n> it finds as a hand-off.
  TextWriter handoff(paths);
  handoff.CreateWhole("CLBATCHT." + n);
  handoff.WriteLine(ArchivePath(services, n));
  handoff.Close();
}

}  // namespace

std::string ArchiverCommandLine(std::string_view archive_dir, int32_t list_number) {
  const std::string n = NumberText(list_number);
  std::string line = "/C PKZIP -a ";
  line += archive_dir;
  line += "\\NB_FO" + n + ".ZIP MASTER." + n + " > NULL";
  return line;
}

void ShowCompletionScreen(DoorKit& kit, const DosPaths& paths, int32_t list_number,
                          const CompletionServices& services) {
  DrawFrame(kit.output());
  int selection = 1;
  for (;;) {
    DrawItems(kit.output(), selection);
    uint8_t key = ReadNonZeroKey(kit.input());
    if (key == kDownKey) {
      selection = selection == 2 ? 1 : 2;
    } else if (key == kUpKey) {
      selection = selection == 1 ? 2 : 1;
    } else if (key == kEnterKey) {
      if (selection == 1) Download(kit, paths, list_number, services);
      return;
    }
  }
}

}  // namespace folio
