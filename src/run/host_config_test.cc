/*
 * Exercises the configuration readers on real files in a temporary folder. The fixture maps drive
 * C: and the current directory to that folder and builds SYSPATHS.CFG and CHANNELS.CFG records
 * byte by byte. Each test writes the files it needs, calls a reader and checks either the value or
 * the RunFailure, which FailureOf takes out of the result. Missing, short, read-only and directory
 * cases pin down which failure each reader reports.
 */
#include "run/host_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <variant>

#include "platform/host_files/dos_path.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

namespace fs = std::filesystem;

// A host folder that is the C: drive and the current directory.
class HostConfigTest : public ::testing::Test {
 protected:
  // The random number in the name keeps test runs from sharing a folder.
  static fs::path MakeDir() {
    std::random_device random;
    fs::path dir = fs::temp_directory_path() / ("folio-hostconfig-" + std::to_string(random()));
    fs::create_directories(dir);
    return dir;
  }
  ~HostConfigTest() override { fs::remove_all(dir_); }

  // Replaces any file of that name, so a test can write the same file again with other contents. A
  // folder in the name must already exist.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // A SYSPATHS.CFG record with `path3` as path 3 and every other path named after its number.
  static std::string SysPaths(const std::string& path3) {
    std::string record;
    for (int k = 1; k <= 9; ++k) {
      std::string path = k == 3 ? path3 : "C:\\PATH" + std::to_string(k);
      // Pads each path with blanks to its fixed 40 characters, making nine fields and a record of
      // 360 bytes.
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
      // Low byte first: port 8000h is stored as 00h 80h, and -1 as FFh FFh.
      record[48] = static_cast<char>(port & 0xFF);
      record[49] = static_cast<char>((port >> 8) & 0xFF);
      bytes += record;
    }
    return bytes;
  }

  // Must stay declared before paths_, because members are initialized in declaration order and
  // paths_ uses this folder.
  fs::path dir_ = MakeDir();
  // Only the setting for drive C is answered, so "C:\DATA" leads to the DATA folder inside dir_.
  DosPaths paths_{[this](const std::string& name) -> std::optional<std::string> {
                    if (name == "DOS_DRIVE_C") return dir_.string();
                    return std::nullopt;
                  },
                  dir_.string()};
  std::string SysPathOf(SysPath which) const {
    ReadResult<std::string> path = ReadSysPath(paths_, which);
    EXPECT_TRUE(std::holds_alternative<std::string>(path));
    // A failed read has already been reported by the expectation above; the empty string merely
    // avoids an exception from std::get.
    return std::holds_alternative<std::string>(path) ? std::get<std::string>(path) : "";
  }
};

// The failure a reader reported, or nothing when it found what it looked for.
template <typename T>
std::optional<RunFailure> FailureOf(const ReadResult<T>& result) {
  if (const RunFailure* failure = std::get_if<RunFailure>(&result)) return *failure;
  return std::nullopt;
}

// Only blanks at the end are cut: leading blanks and NUL bytes stay, and a path filling all 40
// characters must not run into its neighbour.
TEST_F(HostConfigTest, ReadSysPathTakesTheFieldWithoutTrailingBlanks) {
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
    EXPECT_EQ(SysPathOf(SysPath::kUserData), c.expected);
  }
  // Still reads the file from the last row, whose path 3 fills its field; the paths at offsets 0
  // and 280 must be unaffected.
  EXPECT_EQ(SysPathOf(SysPath::kArchives), "C:\\PATH1");
  EXPECT_EQ(SysPathOf(SysPath::kAreaData), "C:\\PATH8");
}

TEST_F(HostConfigTest, ReadSysPathReadsTheFileAfreshEveryTime) {
  Write("SYSPATHS.CFG", SysPaths("FIRST"));
  EXPECT_EQ(SysPathOf(SysPath::kUserData), "FIRST");
  // The extra bytes also show that a file longer than its record is accepted.
  Write("SYSPATHS.CFG", SysPaths("SECOND") + "trailing bytes of a longer file");
  EXPECT_EQ(SysPathOf(SysPath::kUserData), "SECOND");
}

// All the ways to fail give the same result. The short file has 359 bytes, one less than the
// record, and the read-only one is complete but cannot be opened for writing.
TEST_F(HostConfigTest, UnreadableSysPathsIsItsFailure) {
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
         fs::permissions(dir_ / "SYSPATHS.CFG",
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       }},
      {"directory", [this] { fs::create_directory(dir_ / "SYSPATHS.CFG"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous row left, be it a file or a directory; remove_all accepts a missing
    // path too.
    fs::remove_all(dir_ / "SYSPATHS.CFG");
    c.make();
    EXPECT_EQ(FailureOf(ReadSysPath(paths_, SysPath::kUserData)), RunFailure::kSysPathsUnreadable);
  }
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
  // Different ports in the two records make a wrong record number visible.
  Write("CHANNELS.CFG", Channels({7, 2}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel_number);
    ReadResult<ChannelConfig> channel = ReadChannelConfig(paths_, c.channel_number);
    ASSERT_TRUE(std::holds_alternative<ChannelConfig>(channel));
    EXPECT_EQ(std::get<ChannelConfig>(channel).channel_number, c.raised_to);
    EXPECT_EQ(std::get<ChannelConfig>(channel).port, c.port);
  }
}

// Channel 3 needs a third record, which is absent in one row and has 32 of its 64 bytes in
// another. In the empty file channel 0 is raised to 1 and still finds no record. Port 8000h reads
// as -32768 in 16 signed bits, so it is refused like -1.
TEST_F(HostConfigTest, UnusableChannelIsItsFailure) {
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
    EXPECT_EQ(FailureOf(ReadChannelConfig(paths_, c.channel_number)),
              RunFailure::kChannelsUnreadable);
  }
}

TEST_F(HostConfigTest, ReadOnlyOrDirectoryChannelsCountsAsMissing) {
  Write("CHANNELS.CFG", Channels({1}));
  fs::permissions(dir_ / "CHANNELS.CFG", fs::perms::owner_read);
  EXPECT_EQ(FailureOf(ReadChannelConfig(paths_, 1)), RunFailure::kChannelsUnreadable);
  // The file has to go first, since a directory cannot be created under a name in use.
  fs::remove(dir_ / "CHANNELS.CFG");
  fs::create_directory(dir_ / "CHANNELS.CFG");
  EXPECT_EQ(FailureOf(ReadChannelConfig(paths_, 1)), RunFailure::kChannelsUnreadable);
}

// Two records filled with different letters prove that index 1 picks the second one.
TEST_F(HostConfigTest, ReadUserRecordTakesTheCallersRecord) {
  fs::create_directory(dir_ / "DATA");
  // The folder exists at this point but the user file does not.
  EXPECT_EQ(FailureOf(ReadUserRecord(paths_, "C:\\DATA", 0)), RunFailure::kNoUserFile);
  std::string users(UserRecord::kSize, 'a');
  users += std::string(UserRecord::kSize, 'b');
  Write("DATA/USERFILE.DAT", users + "half a record");
  ReadResult<UserRecord> second = ReadUserRecord(paths_, "C:\\DATA", 1);
  ASSERT_TRUE(std::holds_alternative<UserRecord>(second));
  const auto& bytes = std::get<UserRecord>(second).bytes;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(UserRecord::kSize, 'b'));
  // Index 2 meets the incomplete third record and index 3 starts beyond the end of the file; both
  // fail at the read, not at the seek.
  EXPECT_EQ(FailureOf(ReadUserRecord(paths_, "C:\\DATA", 2)), RunFailure::kUserReadFailed);
  EXPECT_EQ(FailureOf(ReadUserRecord(paths_, "C:\\DATA", 3)), RunFailure::kUserReadFailed);
}

// A missing file is a returned failure, one byte too few is a thrown error, and extra bytes after
// the record do no harm.
TEST_F(HostConfigTest, ReadMainConfigMissingOrShort) {
  EXPECT_EQ(FailureOf(ReadMainConfig(paths_)), RunFailure::kNoMainConfig);
  Write("MAIN.CFG", std::string(host::kMainConfigSize - 1, 'M'));
  EXPECT_THROW(ReadMainConfig(paths_), RunTimeError);
  Write("MAIN.CFG", std::string(host::kMainConfigSize, 'M') + "more");
  ReadResult<MainConfigRecord> record = ReadMainConfig(paths_);
  ASSERT_TRUE(std::holds_alternative<MainConfigRecord>(record));
  // The last byte being 'M' shows the record was filled to its end.
  EXPECT_EQ(std::get<MainConfigRecord>(record).back(), 'M');
}

}  // namespace
}  // namespace folio
