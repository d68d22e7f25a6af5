/*
 * Draws the help screen in steps: three boxes grow across the cleared console, titles fade in, and
 * the option lines are written over them. It leaves by throwing ProgramEnd, so control does not
 * return to the caller.
 */
#include "run/help_screen.h"

#include "platform/runtime/program_end.h"

namespace folio {

void ShowHelpScreen(DoorKit& kit) {
  LocalConsole& console = kit.console();
  Windows& windows = kit.windows();
  DoorOutput& output = kit.output();
  console.SetBackground(0);
  console.Clear();
  if (kit.carrier().Present()) kit.link().FossilClose();
  for (int i = 1; i <= 66; ++i) {
    console.Delay(0);
    windows.DrawBox(1, 1, i + 2, 3, 1, true);
    // The middle box starts at column 34 and widens to both sides, and the bottom one grows
    // leftwards from column 66; at step 66 both start at column 1.
    windows.DrawBox(34 - i / 2, 7, i + 2, 10, 5, true);
    windows.DrawBox(67 - i, 20, i + 2, 1, 6, true);
  }
  windows.FadeInText(30, 2, "\xFA\xFA Folioscope Creator \xFA\xFA", 150, 7);
  windows.FadeInText(31, 3, "Release Version |wv1.1\xE1", 150, 7);
  windows.FadeInText(25, 4, "No Parameters given \xFE Help Screen  ", 150, 7);
  windows.FadeInText(10, 21, "Folioscope Creator v1.1: By Brassmoth of The Nimbrook Crew", 250, 2);
  output.DoorGotoXY(4, 8);
  output.DoorWriteLn(" |W/U |D\xFE |wUser Number \xFE Example /U:23 [User # 23]");
  output.DoorGotoXY(4, 9);
  output.DoorWriteLn(
      " |W/P |D\xFE |wPort Number \xFE Example /P:1 [Reads Info outta CHANNELS.CFG]");
  output.DoorGotoXY(1, 24);
  throw ProgramEnd(0);
}

}  // namespace folio
