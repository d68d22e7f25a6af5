#include "platform/host_files/record_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host_files/dos_path.h"
#include "platform/host_files/host_folder_test_support.h"
#include "platform/runtime/idle_gate.h"

namespace folio {
namespace {

namespace fs = std::filesystem;

class RecordFileTest : public ::testing::Test {
 protected:
  RecordFileTest() {
    std::string pattern = (fs::temp_directory_path() / "folio-record-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~RecordFileTest() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  DosPaths Paths(IdleGate* gate = nullptr) { return PathsWithDriveCAt(dir_, gate); }

  std::string dir_;
};

std::string Records(int count, size_t size) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += std::string(size, static_cast<char>('a' + i));
  return bytes;
}

TEST_F(RecordFileTest, OpensReadWriteOnlyAndFindsNamesInAnyCase) {
  Write("DATABASE.CFG", Records(1, 131));
  std::string read_only = Write("MAIN.CFG", Records(1, 356));
  chmod(read_only.c_str(), 0444);
  fs::create_directory(dir_ + "/USERFILE.DAT");
  DosPaths paths = Paths();

  RecordFile file(paths, 131);
  EXPECT_TRUE(file.Open("database.cfg"));
  EXPECT_EQ(file.RecordCount(), 1);
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(file.Close());  // closing twice is harmless

  RecordFile main_cfg(paths, 356);
  EXPECT_FALSE(main_cfg.Open("MAIN.CFG"));  // read-only counts as missing, even for root
  EXPECT_EQ(main_cfg.last_error(), EACCES);
  EXPECT_FALSE(main_cfg.IsOpen());

  RecordFile user(paths, 1048);
  EXPECT_FALSE(user.Open("USERFILE.DAT"));  // a directory in place of the file
  EXPECT_FALSE(user.Open("CHANNELS.CFG"));
  EXPECT_EQ(user.last_error(), ENOENT);
  EXPECT_FALSE(user.Open("E:\\CHANNELS.CFG"));  // unmapped drive
  EXPECT_TRUE(user.Eof());
  EXPECT_FALSE(user.Seek(0));
}

TEST_F(RecordFileTest, TrailingPartialRecordIsNeverCountedAndReadsShort) {
  // 1000 bytes of 582-byte records: one whole record and 418 bytes.
  std::string bytes = Records(2, 582).substr(0, 1000);
  Write("AREA.DAT", bytes);
  DosPaths paths = Paths();
  RecordFile file(paths, 582);
  ASSERT_TRUE(file.Open("AREA.DAT"));
  EXPECT_EQ(file.SizeBytes(), 1000);
  EXPECT_EQ(file.RecordCount(), 1);
  EXPECT_FALSE(file.Eof());
  std::vector<uint8_t> record(582);
  EXPECT_EQ(file.Read(record.data()), 582u);
  EXPECT_EQ(std::string(record.begin(), record.end()), bytes.substr(0, 582));
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(file.Read(record.data()), 418u);
  EXPECT_EQ(std::string(record.begin(), record.begin() + 418), bytes.substr(582));
  ASSERT_TRUE(file.Seek(5));  // past the end: the seek succeeds, the read comes up empty
  EXPECT_EQ(file.Read(record.data()), 0u);
  EXPECT_FALSE(file.Seek(-1));
}

TEST_F(RecordFileTest, TruncatedAtEveryLength) {
  constexpr size_t kSize = 7;
  const std::string whole = Records(3, kSize);
  DosPaths paths = Paths();
  for (size_t length = 0; length <= whole.size(); ++length) {
    Write("CUT.DAT", whole.substr(0, length));
    RecordFile file(paths, kSize);
    ASSERT_TRUE(file.Open("CUT.DAT"));
    int64_t whole_records = static_cast<int64_t>(length / kSize);
    EXPECT_EQ(file.RecordCount(), whole_records) << length;
    std::vector<uint8_t> record(kSize);
    int64_t read = 0;
    while (!file.Eof()) {
      ASSERT_EQ(file.Read(record.data()), kSize) << length;
      EXPECT_EQ(std::string(record.begin(), record.end()), whole.substr(read * kSize, kSize));
      ++read;
    }
    EXPECT_EQ(read, whole_records) << length;
    ASSERT_TRUE(file.Seek(whole_records));
    EXPECT_EQ(file.Read(record.data()), length % kSize) << length;
  }
}

TEST_F(RecordFileTest, ReadsTouchTheIdleGate) {
  Write("MAIN.CFG", Records(1, 16));
  IdleGate gate;
  DosPaths paths = Paths(&gate);
  RecordFile file(paths, 16);
  ASSERT_TRUE(file.Open("MAIN.CFG"));
  gate.IdlePoll();  // takes note of the activity so far
  std::vector<uint8_t> record(16);
  file.Read(record.data());
  EXPECT_FALSE(gate.IdlePoll());  // the read counted as work: no idle wait
}

// A scan reads in blocks of whole records; what it gets must be what a read of each record
// would give, across block edges, after a jump, and when the file shrinks under it.
TEST_F(RecordFileTest, BlockReadsGiveEachRecordAndSeeTheFileShrink) {
  constexpr size_t kSize = 582;
  constexpr int kCount = 300;  // more than two blocks
  std::string path = Write("AREA.DAT", Records(kCount, kSize));
  DosPaths paths = Paths();
  RecordFile file(paths, kSize);
  ASSERT_TRUE(file.Open("AREA.DAT"));
  std::vector<uint8_t> record(kSize);
  auto expect_record = [&](int index) {
    ASSERT_TRUE(file.Seek(index));
    ASSERT_EQ(file.Read(record.data()), kSize) << index;
    EXPECT_EQ(record[0], static_cast<uint8_t>('a' + index)) << index;
    EXPECT_EQ(record[kSize - 1], static_cast<uint8_t>('a' + index)) << index;
  };
  for (int i = 0; i < kCount; ++i) {
    expect_record(i);
    EXPECT_EQ(file.Eof(), i == kCount - 1) << i;
  }
  expect_record(7);    // a jump back: one record
  expect_record(290);  // and forward
  expect_record(291);  // on from there: a block again

  // Cut to 150 records and a half while the scan is in its first block.
  ASSERT_TRUE(file.Open("AREA.DAT"));
  for (int i = 0; i < 10; ++i) expect_record(i);
  fs::resize_file(path, 150 * kSize + kSize / 2);
  for (int i = 10; i < 150; ++i) expect_record(i);
  EXPECT_TRUE(file.Eof());  // a trailing partial record does not count
  EXPECT_EQ(file.Read(record.data()), kSize / 2);
  EXPECT_EQ(file.Read(record.data()), 0u);
}

// The same scan without the copy: records in a block are looked at where they stand, the
// others come through the buffer, and a short read still shows as short.
TEST_F(RecordFileTest, ReadInPlaceGivesTheSameRecordsAsRead) {
  constexpr size_t kSize = 582;
  constexpr int kCount = 300;
  std::string path = Write("AREA.DAT", Records(kCount, kSize));
  DosPaths paths = Paths();
  RecordFile file(paths, kSize);
  ASSERT_TRUE(file.Open("AREA.DAT"));
  std::vector<uint8_t> buffer(kSize, 0);
  auto expect_record = [&](int index) {
    ASSERT_TRUE(file.Seek(index));
    size_t got = 0;
    const uint8_t* record = file.ReadInPlace(buffer.data(), got);
    ASSERT_EQ(got, kSize) << index;
    EXPECT_EQ(record[0], static_cast<uint8_t>('a' + index)) << index;
    EXPECT_EQ(record[kSize - 1], static_cast<uint8_t>('a' + index)) << index;
  };
  for (int i = 0; i < kCount; ++i) expect_record(i);
  expect_record(7);  // a jump back: one record, through the buffer
  EXPECT_EQ(buffer[0], static_cast<uint8_t>('a' + 7));
  expect_record(8);  // on from there: a block again

  ASSERT_TRUE(file.Open("AREA.DAT"));
  expect_record(0);
  fs::resize_file(path, 150 * kSize + kSize / 2);
  for (int i = 1; i < 150; ++i) expect_record(i);
  size_t got = kSize;
  EXPECT_EQ(file.ReadInPlace(buffer.data(), got), buffer.data());
  EXPECT_EQ(got, kSize / 2);
  file.Close();
  EXPECT_EQ(file.ReadInPlace(buffer.data(), got), buffer.data());
  EXPECT_EQ(got, 0u);
}

}  // namespace
}  // namespace folio
