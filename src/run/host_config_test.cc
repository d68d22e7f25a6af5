/*
 * Checks the two host file readers against real files in a temporary folder. The fixture builds
 * SYSPATHS.CFG and CHANNELS.CFG byte by byte, and DosPaths maps the reader's file names to that
 * folder. Good files are checked by the values returned or stored in RunState. Bad files must end
 * the program with code 1, which EndCode catches, and leave the matching fatal window on the fake
 * console.
 */
#include "run/host_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "platform/dos_path.h"
#include "run/run_test_support.h"

namespace folio {
namespace {

namespace fs = std::filesystem;

using run_test::EndCode;
using run_test::FakeKit;
using run_test::ShowsFatalWindow;

// Written out again here so that a changed window text fails the tests. The |Y and |w colour codes
// belong to the text as it is passed to the window.
const char kSysPaths1[] = "PROC: Read_Path \xFE Error (Dealing with |YSYSPATHS.CFG|w)";
const char kSysPaths2[] = "Possible Read Error, OR SYSPATHS.CFG Not in This Dir";
const char kChannels1[] = "PROC: Read_Channels \xFE Error (Dealing with |YCHANNELS.CFG|w)";
const char kChannels2[] = "Possible Read Error, OR CHANNELS.CFG Not in This Dir";
const char kFix[] = "Attempt to Fix Problem and run again";

// A host folder that is the C: drive and the current directory.
class HostConfigTest : public ::testing::Test {
 protected:
  static fs::path MakeDir() {
    std::random_device random;
    // The random suffix gives each fixture its own folder, so tests running side by side do not
    // overwrite each other's files.
    fs::path dir = fs::temp_directory_path() / ("folio-hostconfig-" + std::to_string(random()));
    fs::create_directories(dir);
    return dir;
  }
  ~HostConfigTest() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // A SYSPATHS.CFG record with `path3` as path 3 and every other path named after its number.
  static std::string SysPaths(const std::string& path3) {
    std::string record;
    for (int k = 1; k <= 9; ++k) {
      std::string path = k == 3 ? path3 : "C:\\PATH" + std::to_string(k);
      // Pads or cuts the path to its 40-character field, so the record is 9 * 40 = 360 bytes long
      // whatever path3 holds.
      path.resize(40, ' ');
      record += path;
    }
    return record;
  }
  // CHANNELS.CFG records with these ports at offset 48.
  static std::string Channels(std::initializer_list<int> ports) {
    std::string bytes;
    for (int port : ports) {
      std::string record(64, '\0');
      // The port is stored low byte first: 2 becomes 02 00, and -1 becomes FF FF, which reads back
      // as a negative 16-bit number.
      record[48] = static_cast<char>(port & 0xFF);
      record[49] = static_cast<char>((port >> 8) & 0xFF);
      bytes += record;
    }
    return bytes;
  }

  // Members are initialised in this order: the folder must exist before paths_ takes its name, and
  // config_ keeps references to paths_ and to the kit inside fake_.
  fs::path dir_ = MakeDir();
  DosPaths paths_{[this](const std::string& name) -> std::optional<std::string> {
                    if (name == "DOS_DRIVE_C") return dir_.string();
                    return std::nullopt;
                  },
                  dir_.string()};
  FakeKit fake_;
  HostConfig config_{paths_, fake_.kit};
};

TEST_F(HostConfigTest, ReadSysPathTakesTheFieldWithoutTrailingBlanks) {
  // Only blanks at the end are trimmed. A NUL counts as a character, so in the third case the
  // blanks after the two NULs go and the NULs stay; the explicit length 6 is needed because a
  // plain literal would stop at the first NUL.
  struct Case {
    std::string path3;
    std::string expected;
  } cases[] = {
      {"C:\\VBBS\\DATA" + std::string(28, ' '), "C:\\VBBS\\DATA"},  // 12 characters
      {std::string(40, ' '), ""},
      {std::string("DATA\0\0", 6), std::string("DATA\0\0", 6)},  // NUL bytes count
      {"  LEADING", "  LEADING"},
      {std::string(40, 'X'), std::string(40, 'X')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Write("SYSPATHS.CFG", SysPaths(c.path3));
    EXPECT_EQ(config_.ReadSysPath(3), c.expected);
  }
  EXPECT_EQ(config_.ReadSysPath(1), "C:\\PATH1");
  EXPECT_EQ(config_.ReadSysPath(8), "C:\\PATH8");
}

TEST_F(HostConfigTest, ReadSysPathReadsTheFileAfreshEveryTime) {
  Write("SYSPATHS.CFG", SysPaths("FIRST"));
  EXPECT_EQ(config_.ReadSysPath(3), "FIRST");
  // The new file is longer than one record; the reader takes the first 360 bytes and ignores the
  // rest.
  Write("SYSPATHS.CFG", SysPaths("SECOND") + "trailing bytes of a longer file");
  EXPECT_EQ(config_.ReadSysPath(3), "SECOND");
}

TEST_F(HostConfigTest, UnreadableSysPathsEndsWithItsWindow) {
  // The short file has 359 of 360 bytes. Path 3 lies wholly inside it, at bytes 80 to 119, yet the
  // lookup must fail because the record as a whole is incomplete.
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"missing", [] {}},
      {"empty", [this] { Write("SYSPATHS.CFG", ""); }},
      {"short", [this] { Write("SYSPATHS.CFG", SysPaths("DATA").substr(0, 359)); }},
      {"read-only",
       [this] {
         Write("SYSPATHS.CFG", SysPaths("DATA"));
         // Read permission alone is not enough: the file must count as unreadable although the
         // lookup only reads it.
         fs::permissions(dir_ / "SYSPATHS.CFG",
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       }},
      {"directory", [this] { fs::create_directory(dir_ / "SYSPATHS.CFG"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the case before left behind; a leftover SYSPATHS.CFG file would stop the last
    // case from creating a directory of that name.
    fs::remove_all(dir_ / "SYSPATHS.CFG");
    c.make();
    // A fresh console for each case, so a window left by an earlier case cannot satisfy the check.
    FakeKit fake;
    HostConfig config(paths_, fake.kit);
    EXPECT_EQ(EndCode([&] { config.ReadSysPath(3); }), 1);
    EXPECT_TRUE(ShowsFatalWindow(fake.console, kSysPaths1, kSysPaths2, kFix, 1))
        << fake.device.ScreenText();
  }
}

TEST_F(HostConfigTest, SysPathsWindowColoursTheFileName) {
  EXPECT_EQ(EndCode([&] { config_.ReadSysPath(3); }), 1);
  // "PROC: Read_Path \xFE Error (Dealing with " is 38 characters; the line starts at 41 - 55 / 2.
  const Screen& screen = fake_.console.screen();
  EXPECT_EQ(screen.at(14, 7).ch, 'P');
  EXPECT_EQ(screen.at(14, 7).attr, 0x0F);
  // The file name follows the 38 characters that start at column 14, so it begins at 14 + 38 = 52.
  // Its 12 characters end at 63, which puts the closing bracket at 64.
  EXPECT_EQ(screen.at(52, 7).ch, 'S');
  EXPECT_EQ(screen.at(52, 7).attr, 0x0E);  // yellow
  EXPECT_EQ(screen.at(64, 7).ch, ')');
  EXPECT_EQ(screen.at(64, 7).attr, 0x07);  // light grey
}

TEST_F(HostConfigTest, ReadChannelConfigPicksTheChannelsRecord) {
  struct Case {
    int16_t channel_number;
    int16_t raised_to;
    uint16_t port;
  } cases[] = {
      {0, 1, 7},  // no /P: channel 1, record 0
      {-3, 1, 7},
      {1, 1, 7},
      {2, 2, 2},  // port at offset 48 of the second record
  };
  Write("CHANNELS.CFG", Channels({7, 2}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel_number);
    RunState state;
    state.channel_number = c.channel_number;
    state.list_number = c.channel_number;
    // A value that no record holds, so the check below fails if the reader leaves the port
    // untouched.
    state.channel_port = 99;
    config_.ReadChannelConfig(state);
    EXPECT_EQ(state.channel_number, c.raised_to);
    EXPECT_EQ(state.list_number, c.channel_number);  // the list keeps its number
    EXPECT_EQ(state.channel_port, c.port);
  }
}

TEST_F(HostConfigTest, ReadChannelConfigClearsTheLocalScreen) {
  Write("CHANNELS.CFG", Channels({1}));
  // Puts text on row 1 and moves the cursor down, so the blank row and the cursor back on row 1
  // both show that the reader cleared the screen.
  fake_.console.WriteLine("Shithead");
  RunState state;
  config_.ReadChannelConfig(state);
  EXPECT_EQ(door_test::RowText(fake_.console, 1), std::string(80, ' '));
  EXPECT_EQ(fake_.console.WhereY(), 1);
}

TEST_F(HostConfigTest, UnusableChannelEndsWithItsWindow) {
  // Half a third record makes the file 160 bytes long: channel 3 starts at byte 128 and finds 32
  // of its 64 bytes. Port 8000h is stored as 00 80 and reads back as -32768, so it is refused like
  // -1.
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // none: no file
    int16_t channel_number;
  } cases[] = {
      {"missing", std::nullopt, 1},
      {"channel 3 of two records", Channels({1, 2}), 3},
      {"half a third record", Channels({1, 2}) + std::string(32, '\0'), 3},
      {"empty file", std::string(), 0},
      {"negative port", Channels({1, -1}), 2},
      {"port 8000h", Channels({0x8000}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "CHANNELS.CFG");
    if (c.bytes) Write("CHANNELS.CFG", *c.bytes);
    FakeKit fake;
    HostConfig config(paths_, fake.kit);
    RunState state;
    state.channel_number = c.channel_number;
    EXPECT_EQ(EndCode([&] { config.ReadChannelConfig(state); }), 1);
    EXPECT_TRUE(ShowsFatalWindow(fake.console, kChannels1, kChannels2, kFix, 1))
        << fake.device.ScreenText();
    // A refused port is not stored either: the negative cases read a whole record and still leave
    // 0.
    EXPECT_EQ(state.channel_port, 0);
  }
}

TEST_F(HostConfigTest, ReadOnlyOrDirectoryChannelsCountsAsMissing) {
  Write("CHANNELS.CFG", Channels({1}));
  fs::permissions(dir_ / "CHANNELS.CFG", fs::perms::owner_read);
  RunState state;
  EXPECT_EQ(EndCode([&] { config_.ReadChannelConfig(state); }), 1);
  fs::remove(dir_ / "CHANNELS.CFG");
  fs::create_directory(dir_ / "CHANNELS.CFG");
  // The first window is still on the fixture's console, so the directory case needs a console of
  // its own.
  FakeKit fake;
  HostConfig config(paths_, fake.kit);
  EXPECT_EQ(EndCode([&] { config.ReadChannelConfig(state); }), 1);
  EXPECT_TRUE(ShowsFatalWindow(fake.console, kChannels1, kChannels2, kFix, 1));
}

}  // namespace
}  // namespace folio
