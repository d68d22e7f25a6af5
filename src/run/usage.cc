/*
 * Supplies the fixed texts behind the command line's help and version options. Both functions only
 * return their text: they print nothing and keep no state, so choosing the output stream is left
 * to the caller.
 */
#include "run/usage.h"

#include "version.h"

namespace folio {

std::string UsageText() {
  // The raw literal keeps spacing, line breaks and backslashes exactly as typed, so the source
  // columns are the printed columns. Text starts right after the opening parenthesis, which avoids
  // a blank first line, and the closing delimiter on its own line leaves a final newline. A
  // parenthesis directly followed by a double quote inside the text would end the literal early.
  return R"(Usage: folioscope /U:<user> /P:<channel> [/M]
       folioscope /?         the help screen
       folioscope --help     this text
       folioscope --version

Builds the catalogue of every file area the caller may see and offers it for download.
Run it in the host's main directory (MAIN.CFG, CHANNELS.CFG, SYSPATHS.CFG, DATABASE.CFG).

Options:
  /U:<n>   the caller's user number (record n of USERFILE.DAT, counted from 1)
  /P:<n>   the channel the caller is on, one digit (record n of CHANNELS.CFG)
  /M       a line on the local console only

Environment:
  DOS_DRIVE_<L>   host directory of DOS drive L (C: is / when unset)
  FOSSIL_COM<n>   the caller's line on port n: idle, /dev/<device>, fd:<N> (a
                  connected or a listening socket, or a terminal), stdio (the
                  caller on standard input and output), listen:<addr>:<port>;
                  ,telnet speaks telnet; ,utf8 or ,auto sets the caller's
                  character set
  EMS_PAGES       free pages of the expanded-memory stand-in (none when unset)
  COMSPEC         the command interpreter that runs the archiver (doscmd)
  CONSOLE_SOCKET  the sysop's view: keep the local console on this socket for
                  folioscope-watch instead of standard output

Files written in the current directory: MASTER.<n> (the catalogue), CLBATCHT.<n> (the
hand-off file naming the archive), NULL (the archiver's output and messages) and SWAP.$$$
(SWAP<pid>.$$$ when another door holds that name) while the archiver runs; the archive
NB_FO<n>.ZIP goes to path 1 of SYSPATHS.CFG. None is written through a symbolic link.
)";
}

// Passes FOLIO_VERSION on with no newline added.
const char* VersionText() { return FOLIO_VERSION; }

}  // namespace folio
