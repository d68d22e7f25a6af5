/*
 * Drives the completion screen on a fake console and checks what it draws, runs and writes. Keys
 * are queued before the run; when they are used up the fake console throws and Run gives false, so
 * false means the screen was still waiting and true that it returned. A test can thus stop at the
 * lightbar (no keys) or at the wait after packing (one Enter) and look at the cells there. The
 * fake services record commands, size queries and directory reads in the fixture, and these
 * records pile up over several doors in one test.
 */
#include "delivery/completion_screen.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/local_console.h"
#include "delivery/child_runner.h"
#include "delivery/completion_screen_test_fixture.h"
#include "door/door_kit.h"
#include "door/door_test_support.h"
#include "platform/console_devices/fake_console_device.h"
#include "platform/host_files/disk_space.h"
#include "platform/host_files/dos_path.h"
#include "platform/memory/fake_expanded_memory.h"
#include "platform/memory/work_arena.h"
#include "platform/processes/fake_program_runner.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

using completion_test::CompletionScreenTest;
using completion_test::Count;
using completion_test::Door;
using completion_test::DownloadStarted;
using completion_test::kCallerPort;
using completion_test::kHighlightAttr;
using completion_test::kItemExit;
using completion_test::kNormalAttr;
namespace fs = std::filesystem;

TEST_F(CompletionScreenTest, FrameTextsAndLightbarStandAtTheirPlaces) {
  // A screen full of marks shows which cells are written and which are jumped over.
  door_ = std::make_unique<Door>(false, 'x');
  // No key is queued, so the run stops at the lightbar with the first drawing still on the screen.
  ASSERT_FALSE(Run(*door_));
  const FakeConsoleDevice& screen = door_->device;

  const std::string top = "\xDA\xC4\xFA\xFA" + std::string(13, '\xC4') + "\xFA\xFA\xC4\xBF";
  EXPECT_EQ(screen.TextAt(10, 10, 21), top);
  EXPECT_EQ(screen.TextAt(10, 11, 5), ":\xDD\xDC\xDF\xDC");
  EXPECT_EQ(screen.TextAt(10, 12, 5), "\xB3\xDD\xDB\xDE\xDB");
  EXPECT_EQ(screen.TextAt(10, 13, 5), "\xB3\xDE\xDB\xDB\xB1");
  EXPECT_EQ(screen.TextAt(30, 11, 2), "\xB3\xDB");
  EXPECT_EQ(screen.TextAt(30, 12, 2), "\xB3\xDB");
  EXPECT_EQ(screen.TextAt(30, 13, 2), ":\xDB");
  EXPECT_EQ(screen.TextAt(10, 14, 22),
            "\xC0\xC4\xFA\xFA" + std::string(14, '\xC4') + "\xFA\xC4\xD9\xDB");
  // The shadow row starts four columns in: 10 to 13 keep their marks and the 18 half blocks stand
  // in columns 14 to 31.
  EXPECT_EQ(screen.TextAt(10, 15, 22), "xxxx" + std::string(18, '\xDF'));
  // The inside is jumped over: only the lightbar items are written there.
  EXPECT_EQ(screen.TextAt(15, 11, 15), "x  Download  xx");
  EXPECT_EQ(screen.TextAt(15, 12, 15), "x    Exit    xx");
  EXPECT_EQ(screen.TextAt(15, 13, 15), std::string(15, 'x'));
  EXPECT_EQ(screen.TextAt(9, 10, 1), "x");
  EXPECT_EQ(screen.TextAt(31, 10, 1), "x");
  EXPECT_EQ(screen.TextAt(32, 14, 1), "x");

  EXPECT_EQ(screen.TextAt(39, 10, 30), "Folioscope Creation Complete!x");
  EXPECT_EQ(screen.TextAt(37, 11, 33), "Do you wish to download this nowx") << screen.ScreenText();
  // An item is twelve cells wide, columns 16 to 27, so the bar colours the blanks around the word
  // as well.
  for (int x = 16; x < 28; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(screen.AttrAt(x, 11), kHighlightAttr);
    EXPECT_EQ(screen.AttrAt(x, 12), kNormalAttr);
  }

  // The frame keeps to its colours: a white-to-red top edge, grey left blocks (partly on
  // grey), a red and dark grey right side and bottom, and a grey shadow row.
  auto expect_colours = [&](int y, int from, int to, std::set<int> allowed) {
    // Both ends are included. A cell passes with any one of the allowed attributes, so the exact
    // place where the colour changes along an edge is left open.
    for (int x = from; x <= to; ++x) {
      SCOPED_TRACE(testing::Message() << "(" << x << "," << y << ")");
      EXPECT_TRUE(allowed.count(screen.AttrAt(x, y))) << std::hex << int{screen.AttrAt(x, y)};
    }
  };
  EXPECT_EQ(screen.AttrAt(10, 10), 0x0F);
  expect_colours(10, 10, 30, {0x0F, 0x07, 0x08, 0x04, 0x0C});
  for (int y = 11; y <= 13; ++y) {
    expect_colours(y, 10, 14, {0x07, 0x08, 0x77, 0x78});
    expect_colours(y, 30, 31, {0x04, 0x08});
  }
  expect_colours(14, 10, 31, {0x04, 0x0C, 0x08});
  expect_colours(15, 14, 31, {0x07, 0x08, 0x0F});
}

// Enter picks the highlighted item, and the draw count tells how the other keys were taken: one
// drawing at the start plus one for every key that is neither Enter nor a skipped 0. A caller's
// arrow arrives as three keys, ESC, [ and a letter, so one up arrow gives 1 + 3 = 4 drawings but a
// single move.
TEST_F(CompletionScreenTest, LightbarKeys) {
  struct Case {
    const char* name;
    // A std::string, since some key runs hold a 0 byte, at which a C string would end.
    std::string local_keys;
    std::string caller_keys;
    bool download;
    size_t draws;  // how many times the items are drawn
  };
  const Case cases[] = {
      {"enter on the preselected item", "\r", "", true, 1},
      {"down then enter", "P\r", "", false, 2},
      {"up from Download wraps to Exit", "H\r", "", false, 2},
      {"down from Exit wraps to Download", "PP\r", "", true, 3},
      {"up from Exit goes to Download", "HH\r", "", true, 3},
      {"lower-case h and p only redraw", "hp\r", "", true, 3},
      {"other keys only redraw", "x \x1B\r", "", true, 4},
      {"the 0 of a local cursor key is skipped", std::string("\0P\r", 3), "", false, 2},
      {"a lone 0 is skipped too", std::string("\0\r", 2), "", true, 1},
      {"caller's up arrow moves once", "", "\x1B[A\r", false, 4},
      {"caller's two down arrows", "", "\x1B[B\x1B[B\r", true, 7},
      {"caller's capital A is an up arrow", "", "A\r", false, 2},
  };
  // Run catches OutOfKeys alone, so this exception passes through it and marks the moment Download
  // starts the archiver; the rest of the screen is not run.
  on_command_ = [] { throw DownloadStarted(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    door_ = std::make_unique<Door>(true);
    door_->device.PushKeys(c.local_keys);
    door_->driver.AddInput(kCallerPort, c.caller_keys);
    bool download = false;
    try {
      // Exit must return by itself. A run that used up its keys would give false and fail here
      // instead of passing for Exit.
      EXPECT_TRUE(Run(*door_));
    } catch (const DownloadStarted&) {
      download = true;
    }
    EXPECT_EQ(download, c.download);
    EXPECT_EQ(Count(door_->CallerBytes(), kItemExit), c.draws);
  }
}

TEST_F(CompletionScreenTest, ExitWritesNothingMoreAndMakesNoFile) {
  // The same keys without the Enter leave the screen waiting: what the two show must match.
  Door waiting(true);
  waiting.device.PushKeys("P");
  ASSERT_FALSE(Run(waiting));

  door_->device.PushKeys("P\r");
  ASSERT_TRUE(Run(*door_));
  // Equal bytes mean that the Enter on Exit sent the caller nothing, not even a clear.
  EXPECT_EQ(door_->CallerBytes(), waiting.CallerBytes());
  EXPECT_EQ(door_->device.ScreenText(), waiting.device.ScreenText());
  EXPECT_EQ(door_->device.AttrAt(16, 12), kHighlightAttr);
  EXPECT_EQ(door_->device.AttrAt(16, 11), kNormalAttr);
  EXPECT_TRUE(commands_.empty());
  EXPECT_TRUE(size_queries_.empty());
  EXPECT_EQ(dir_reads_, 0);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(CompletionScreenTest, DownloadPacksShowsNameAndSizeAndWaits) {
  // The archive appears while the archiver runs; its size must be looked up afterwards.
  on_command_ = [this] { sizes_["D:\\FILES\\NB_FO1.ZIP"] = 12345; };
  // One Enter and no second key: the run ends at the key wait, with the results still on the
  // screen.
  door_->device.PushKeys("\r");
  ASSERT_FALSE(Run(*door_));
  const FakeConsoleDevice& screen = door_->device;

  ASSERT_EQ(commands_,
            std::vector<std::string>{"/C PKZIP -a D:\\FILES\\NB_FO1.ZIP MASTER.1 > NULL"});
  // The panel is cleared and the wait message written before the archiver runs.
  EXPECT_EQ(row10_at_command_.substr(7, 62),
            "    Please Wait - Compressing Folioscope ... " + std::string(17, ' '));
  // The finished text follows the wait text on the same row, 41 + 21 = 62 characters, so it runs
  // from column 12 to 73, past column 69 where the blank rows checked below end.
  EXPECT_EQ(screen.TextAt(12, 10, 62),
            "Please Wait - Compressing Folioscope ... Finished Compressing ");
  EXPECT_EQ(screen.TextAt(29, 12, 23), " FileName \xFE NB_FO1.ZIP ");
  EXPECT_EQ(screen.TextAt(29, 13, 19), " FileSize \xFE 12,345 ");
  EXPECT_EQ(screen.TextAt(16, 15, 47), "This has been a Nimbrook Release - Press a key ");
  for (int y : {9, 11, 14, 16}) EXPECT_EQ(screen.TextAt(8, y, 62), std::string(62, ' ')) << y;
  EXPECT_EQ(screen.TextAt(8, 15, 8), std::string(8, ' '));
  EXPECT_EQ(screen.AttrAt(41, 12), 0x0E);  // the name in yellow
  EXPECT_EQ(size_queries_, std::vector<std::string>{"D:\\FILES\\NB_FO1.ZIP"});
  EXPECT_FALSE(fs::exists(dir_ / "CLBATCHT.1"));  // not before the key
}

TEST_F(CompletionScreenTest, AnyKeyThenClearsBothScreensAndWritesTheHandOff) {
  // The fake archiver gives the archive a stamp that did not exist before the run, so it counts as
  // made by this run and the hand-off is written.
  door_->device.PushKeys("\r");
  door_->device.PushKey(0);  // even the 0 of a cursor key goes on
  ASSERT_TRUE(Run(*door_));

  EXPECT_EQ(Slurp("CLBATCHT.1"), "D:\\FILES\\NB_FO1.ZIP\r\n");
  EXPECT_EQ(dir_reads_, 3);  // SYSPATHS.CFG is read afresh for each use of path 1
  for (int y = 1; y <= 24; ++y) EXPECT_EQ(door_->device.TrimmedRow(y), "") << y;
  const std::string& sent = door_->CallerBytes();
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent.substr(sent.size() - 4), "\x1B[2J");
  EXPECT_EQ(door_->device.pending_keys(), 0u);
}

TEST_F(CompletionScreenTest, FileNamesFollowPathOneAndTheListNumber) {
  struct Case {
    std::string dir;
    int32_t list_number;
    std::string command;
    std::string archive;
    std::string handoff_name;
  };
  const Case cases[] = {
      {"D:\\FILES", 1, "/C PKZIP -a D:\\FILES\\NB_FO1.ZIP MASTER.1 > NULL", "D:\\FILES\\NB_FO1.ZIP",
       "CLBATCHT.1"},
      // A trailing backslash is kept and one more added, as the host's path says.
      {"C:\\FILES\\", 1, "/C PKZIP -a C:\\FILES\\\\NB_FO1.ZIP MASTER.1 > NULL",
       "C:\\FILES\\\\NB_FO1.ZIP", "CLBATCHT.1"},
      {"D:\\FILES", 0, "/C PKZIP -a D:\\FILES\\NB_FO0.ZIP MASTER.0 > NULL", "D:\\FILES\\NB_FO0.ZIP",
       "CLBATCHT.0"},
      {"E:\\DL", 12, "/C PKZIP -a E:\\DL\\NB_FO12.ZIP MASTER.12 > NULL", "E:\\DL\\NB_FO12.ZIP",
       "CLBATCHT.12"},
  };
  // Two runs per case: the first stops at the key wait so that the shown name can be read, the
  // second is given a key and goes on to the hand-off.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    door_ = std::make_unique<Door>(false);
    // These records outlive a door, so they are emptied for the exact comparisons below.
    commands_.clear();
    size_queries_.clear();
    archive_dir_ = c.dir;
    list_number_ = c.list_number;
    door_->device.PushKeys("\r");
    ASSERT_FALSE(Run(*door_));
    EXPECT_EQ(commands_, std::vector<std::string>{c.command});
    EXPECT_EQ(size_queries_, std::vector<std::string>{c.archive});
    std::string shown = " FileName \xFE NB_FO" + std::to_string(c.list_number) + ".ZIP ";
    EXPECT_EQ(door_->device.TextAt(29, 12, static_cast<int>(shown.size())), shown);

    door_ = std::make_unique<Door>(false);
    door_->device.PushKeys("\rk");
    ASSERT_TRUE(Run(*door_));
    // The first two cases share CLBATCHT.1 in one directory and the whole content is compared, so
    // a later hand-off has to replace the earlier one and not be appended to it.
    EXPECT_EQ(Slurp(c.handoff_name), c.archive + "\r\n");
    EXPECT_EQ(commands_.back(), c.command);
  }
}

TEST_F(CompletionScreenTest, SizeIsShownGroupedAndZeroWhenTheSearchFindsNothing) {
  struct Case {
    std::optional<int64_t> size;
    std::string shown;
  };
  // 999 and 1000 stand on either side of the first comma. A file that is not found and an empty
  // one both show 0.
  const Case cases[] = {
      {std::nullopt, "0"}, {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    door_ = std::make_unique<Door>(false);
    // The case without a file needs an empty map, whatever its place in the table.
    sizes_.clear();
    if (c.size) sizes_["D:\\FILES\\NB_FO1.ZIP"] = *c.size;
    door_->device.PushKeys("\r");
    ASSERT_FALSE(Run(*door_));
    std::string shown = " FileSize \xFE " + c.shown + " ";
    EXPECT_EQ(door_->device.TextAt(29, 13, static_cast<int>(shown.size())), shown);
  }
}

}  // namespace
}  // namespace folio
