/*
 * Checks each failure's window from the outside: the failure is shown on a fake kit, and the test
 * then compares the exit code, the texts on the console and the recorded delays with values
 * written out here. Two more tests cover a detail given to a window that has no place for it, and
 * the colour codes inside a line.
 */
#include "run/run_failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run/run_test_support.h"

namespace folio {
namespace {

using run_test::EndCode;
using run_test::FakeKit;
using run_test::ShowsFatalWindow;

// Spelled out again, since the constants in run_failure.cc are local to that file; a change of
// wording there fails here until both agree.
const char kFix[] = "Fix the Problem and run again";
const char kAttemptFix[] = "Attempt to Fix Problem and run again";
const char kMainDir[] = "Please Run from Main VBBS Directory";

TEST(RunFailureTest, EachFailureShowsItsWindowAndEndsWithItsCode) {
  struct Case {
    RunFailure failure;
    std::string detail;
    std::string line1, line2, line3;
    int code;
    int delay;
  } cases[] = {
      {RunFailure::kBadChannelOption, "/P:", "Error in Parameter /P - Please Select",
       "A Channel Number that you use.. Example /P:1", "Parameter Given was \xFA /P:", 5, 10},
      {RunFailure::kUnknownOption, "/xyz", " Invalid Parameter \xFE /xyz", "", "", 1, 10},
      {RunFailure::kNoAreaDatabase, "", "Cannot Find DATABASE.CFG", kMainDir, kFix, 5, 150},
      {RunFailure::kNoMainConfig, "", "Cannot Find MAIN.CFG", kMainDir, kFix, 5, 150},
      {RunFailure::kSysPathsUnreadable, "",
       "PROC: Read_Path \xFE Error (Dealing with |YSYSPATHS.CFG|w)",
       "Possible Read Error, OR SYSPATHS.CFG Not in This Dir", kAttemptFix, 1, 50},
      {RunFailure::kChannelsUnreadable, "",
       "PROC: Read_Channels \xFE Error (Dealing with |YCHANNELS.CFG|w)",
       "Possible Read Error, OR CHANNELS.CFG Not in This Dir", kAttemptFix, 1, 50},
      {RunFailure::kNoUserFile, "", "Cannot Find USERFILE.DAT", "Should be in \\DATA PatH!", kFix,
       5, 150},
      {RunFailure::kUserSeekFailed, "", "Error in Seeking UserFile", "Contact Brassmoth", "", 5,
       150},
      {RunFailure::kUserReadFailed, "", "Error in Reading UserFile", "Contact Brassmoth", "", 5,
       150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1);
    // A new kit for each case, so that neither the screen nor the delays of the case before are
    // counted.
    FakeKit fake;
    EXPECT_EQ(EndCode([&] { ShowFailure(fake.kit.windows(), c.failure, c.detail); }), c.code);
    EXPECT_TRUE(ShowsFatalWindow(fake.console, c.line1, c.line2, c.line3, c.code))
        << fake.device.ScreenText();
    const std::vector<int>& delays = fake.device.delays();
    EXPECT_EQ(std::count(delays.begin(), delays.end(), c.delay), 20);  // 5 texts, 4 steps
  }
}

TEST(RunFailureTest, AWindowWithoutADetailIgnoresOne) {
  FakeKit fake;
  // The window's detail_line is -1, so "/X" must appear in none of its lines.
  EXPECT_EQ(EndCode([&] { ShowFailure(fake.kit.windows(), RunFailure::kNoMainConfig, "/X"); }), 5);
  EXPECT_TRUE(ShowsFatalWindow(fake.console, "Cannot Find MAIN.CFG", kMainDir, kFix, 5));
}

TEST(RunFailureTest, SysPathsWindowColoursTheFileName) {
  FakeKit fake;
  EXPECT_EQ(EndCode([&] { ShowFailure(fake.kit.windows(), RunFailure::kSysPathsUnreadable); }), 1);
  // "PROC: Read_Path \xFE Error (Dealing with " is 38 characters; the line starts at 41 - 55 / 2.
  const Screen& screen = fake.console.screen();
  EXPECT_EQ(screen.at(14, 7).ch, 'P');
  EXPECT_EQ(screen.at(14, 7).attr, 0x0F);
  // The line is centred by its full 55 characters, the four of |Y and |w included, but those take
  // no cells: S stands at 14 + 38 = 52, and the bracket follows the 12 characters of the file name
  // at 64.
  EXPECT_EQ(screen.at(52, 7).ch, 'S');
  EXPECT_EQ(screen.at(52, 7).attr, 0x0E);  // yellow
  EXPECT_EQ(screen.at(64, 7).ch, ')');
  EXPECT_EQ(screen.at(64, 7).attr, 0x07);  // light grey
}

}  // namespace
}  // namespace folio
