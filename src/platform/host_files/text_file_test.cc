#include "platform/host_files/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/host_files/dos_path.h"
#include "platform/host_files/host_folder_test_support.h"
#include "platform/host_files/text_writer.h"
#include "platform/runtime/idle_gate.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

namespace fs = std::filesystem;

using TextFileTest = HostFolderTest;

TEST_F(TextFileTest, ReadCharGives1AhAtTheEndAndOnA1AhByte) {
  Put("A.BIN",
      "ab\x1A"
      "cd");
  Put("B.BIN", "ab");
  TextReader reader(paths());
  for (const char* name : {"A.BIN", "b.bin"}) {
    ASSERT_TRUE(reader.Open(name)) << name;
    EXPECT_FALSE(reader.Eof());
    EXPECT_EQ(reader.ReadChar(), 'a');
    EXPECT_EQ(reader.ReadChar(), 'b');
    EXPECT_TRUE(reader.Eof());
    EXPECT_EQ(reader.ReadChar(), 0x1A);
    EXPECT_EQ(reader.ReadChar(), 0x1A);  // the end stays the end
    EXPECT_TRUE(reader.Eof());
    reader.Close();
  }
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.ReadChar(), 0x1A);
}

TEST_F(TextFileTest, ReadLineEndsAndLengthLimit) {
  struct Case {
    std::string bytes;
    size_t max_length;
    std::vector<std::string> lines;  // read until Eof
  } cases[] = {
      {"A\r\n\r\nB\r\n", 255, {"A", "", "B"}},
      {"A\rB\nC\r\nD", 255, {"A", "B", "C", "D"}},
      {"A\n\rB", 255, {"A", "", "B"}},  // LF then a lone CR: two line ends
      {"", 255, {""}},                  // an empty file still gives one empty line
      {"ABCDEFG\r\nH", 3, {"ABC", "H"}},
      {"A\r\nB\x1A"
       "C\r\n",
       255,
       {"A", "B"}},
      {std::string(300, 'x') + "\r\ny", 255, {std::string(255, 'x'), "y"}},
      {std::string(TextReader::kBufferSize - 1, 'x') + "\r\ny",
       5000,
       {std::string(TextReader::kBufferSize - 1, 'x'), "y"}},  // CR LF across a refill
  };
  TextReader reader(paths());
  for (const Case& c : cases) {
    Put("ZIP.TXT", c.bytes);
    ASSERT_TRUE(reader.Open("ZIP.TXT"));
    std::vector<std::string> lines;
    do {
      lines.push_back(reader.ReadLine(c.max_length));
    } while (!reader.Eof() && lines.size() < 10);
    EXPECT_EQ(lines, c.lines) << c.bytes.substr(0, 20);
  }
}

TEST_F(TextFileTest, OpenFailsForMissingFilesAndDirectories) {
  fs::create_directory(Host("DIR.BIN"));
  TextReader reader(paths());
  EXPECT_FALSE(reader.Open("MISSING.BIN"));
  EXPECT_FALSE(reader.Open("DIR.BIN"));
  EXPECT_FALSE(reader.Open("X:\\A.BIN"));
  EXPECT_FALSE(reader.IsOpen());
}

TEST_F(TextFileTest, SeekStatusAndPositions) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>('0' + i % 10);
  Put("AREA.BIN", bytes);
  TextReader reader(paths());
  reader.Seek(0);
  EXPECT_EQ(reader.io_status(), kFileNotOpenForInput);

  ASSERT_TRUE(reader.Open("AREA.BIN"));
  EXPECT_EQ(reader.io_status(), 0);
  EXPECT_EQ(reader.ReadChar(), '0');  // fills the buffer
  reader.Seek(4997);                  // beyond the buffered input
  EXPECT_EQ(reader.io_status(), 0);
  EXPECT_EQ(reader.ReadChar(), '7');
  reader.Seek(3);  // back inside: the buffered input must be discarded
  EXPECT_EQ(reader.ReadChar(), '3');
  EXPECT_EQ(reader.ReadChar(), '4');
  reader.Seek(4999);
  EXPECT_EQ(reader.ReadChar(), '9');
  EXPECT_TRUE(reader.Eof());
  reader.Seek(-2);  // unsigned: far past the end, not before the start
  EXPECT_EQ(reader.io_status(), 0);
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.ReadChar(), 0x1A);
  reader.Seek(5);  // and back again after the end was reached
  EXPECT_EQ(reader.ReadChar(), '5');
  reader.Close();
  reader.Seek(1);
  EXPECT_EQ(reader.io_status(), kFileNotOpenForInput);
}

TEST_F(TextFileTest, FailedSeekKeepsTheBufferedInput) {
  // A terminal reads like a file but cannot be positioned.
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios modes{};
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  cfmakeraw(&modes);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
  fs::create_symlink(ttyname(slave), Host("TTY.BIN"));
  ASSERT_EQ(write(master, "abc", 3), 3);
  TextReader reader(paths());
  ASSERT_TRUE(reader.Open("TTY.BIN"));
  EXPECT_EQ(reader.ReadChar(), 'a');
  reader.Seek(0);
  EXPECT_EQ(reader.io_status(), ESPIPE);
  EXPECT_EQ(reader.ReadChar(), 'b');
  EXPECT_EQ(reader.ReadChar(), 'c');
  reader.Close();
  close(slave);
  close(master);
}

TEST_F(TextFileTest, AFifoInAFilesPlaceNeverHoldsUpTheRun) {
  ASSERT_EQ(mkfifo(Host("PIPE.BIN").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(Host("MASTER.1").c_str(), 0644), 0);
  TextReader reader(paths());
  EXPECT_FALSE(reader.Open("PIPE.BIN"));  // would wait for a writer
  TextWriter writer(paths());
  try {
    writer.Create("MASTER.1");  // would wait for a reader
    FAIL() << "created";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.code(), ENXIO);
  }
}

// A character device without an end of its own gives a bounded text; the null device an
// empty one; a terminal nothing, at once.
TEST_F(TextFileTest, TextFromADeviceIsBounded) {
  fs::create_symlink("/dev/zero", Host("ZIP.TXT"));
  fs::create_symlink("/dev/null", Host("EMPTY.TXT"));
  TextReader reader(paths());
  ASSERT_TRUE(reader.Open("ZIP.TXT"));
  EXPECT_EQ(reader.ReadLine(255), std::string(255, '\0'));  // the rest of the bound skipped
  EXPECT_TRUE(reader.Eof());
  ASSERT_TRUE(reader.Open("EMPTY.TXT"));
  EXPECT_TRUE(reader.Eof());

  TextBlockReader block(paths());
  ASSERT_TRUE(block.OpenAt(Host("ZIP.TXT"), 5, TextBlockReader::kBlockSize));
  uint64_t total = block.size();
  while (block.Next(TextBlockReader::kBlockSize)) total += block.size();
  EXPECT_EQ(total, kDeviceReadLimit);
  ASSERT_TRUE(block.OpenAt(Host("EMPTY.TXT"), 5, 100));
  EXPECT_EQ(block.size(), 0u);
  EXPECT_FALSE(block.Next(100));

  int controller = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  fs::create_symlink(ttyname(terminal), Host("TTY.BIN"));
  EXPECT_FALSE(block.OpenAt(Host("TTY.BIN"), 0, 100));  // never waits for the keyboard
  ASSERT_TRUE(reader.Open("TTY.BIN"));
  EXPECT_TRUE(reader.Eof());
  close(terminal);
  close(controller);
}

// A positioned read of a file: as many bytes as asked, from the position; a directory or a
// FIFO in the file's place fails at the open, without waiting.
TEST_F(TextFileTest, BlockReaderReadsFromAPositionAndRefusesWhatCouldBlock) {
  Put("AREA.BIN", "0123456789");
  TextBlockReader block(paths());
  ASSERT_TRUE(block.OpenAt(Host("AREA.BIN"), 3, 4));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), block.size()), "3456");
  ASSERT_TRUE(block.Next(100));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), block.size()), "789");
  EXPECT_FALSE(block.Next(100));
  ASSERT_TRUE(block.OpenAt(Host("AREA.BIN"), 4000000000u, 4));
  EXPECT_EQ(block.size(), 0u);
  fs::create_directory(Host("DIR.BIN"));
  EXPECT_FALSE(block.OpenAt(Host("DIR.BIN"), 0, 4));
  ASSERT_EQ(mkfifo(Host("PIPE.BIN").c_str(), 0644), 0);
  EXPECT_FALSE(block.OpenAt(Host("PIPE.BIN"), 0, 4));
  EXPECT_FALSE(block.OpenAt(Host("MISSING.BIN"), 0, 4));
}

// A file whose folder is held opens as its path does: the same bytes, and the same refusals
// of what could block.
TEST_F(TextFileTest, FileInAHeldFolderOpensAsItsPathDoes) {
  Put("AREA.BIN", "0123456789");
  fs::create_directory(Host("DIR.BIN"));
  ASSERT_EQ(mkfifo(Host("PIPE.BIN").c_str(), 0644), 0);
  TextBlockReader by_path(paths());
  TextBlockReader in_folder(paths());
  for (const char* name : {"AREA.BIN", "DIR.BIN", "PIPE.BIN", "MISSING.BIN"}) {
    SCOPED_TRACE(name);
    FolderFile file;
    file.Name(Host(name));
    const bool opened = by_path.OpenAt(Host(name), 3, 4);
    ASSERT_EQ(in_folder.OpenAt(file, 3, 4), opened);
    if (!opened) continue;
    ASSERT_EQ(in_folder.size(), by_path.size());
    EXPECT_EQ(std::memcmp(in_folder.data(), by_path.data(), by_path.size()), 0);
  }
}

// Without its folder (missing, or a file in its place) each open walks the whole path, so
// a file that appears later is found.
TEST_F(TextFileTest, FileWhoseFolderCannotBeHeldIsLookedForAtEachOpen) {
  Put("NOTDIR", "a file");
  FolderFile under_file;
  under_file.Name(Host("NOTDIR") + "/AREA.BIN");
  FolderFile later;
  later.Name(Host("LATER") + "/AREA.BIN");
  TextBlockReader block(paths());
  EXPECT_FALSE(block.OpenAt(under_file, 0, 4));
  EXPECT_FALSE(block.OpenAt(later, 0, 4));
  fs::create_directory(Host("LATER"));
  Put("LATER/AREA.BIN", "text");
  ASSERT_TRUE(block.OpenAt(later, 0, 4));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), block.size()), "text");
}

// One folder is held at a time, and let go with the file.
TEST_F(TextFileTest, FolderFileHoldsOneFolderAndLetsItGo) {
  const auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  fs::create_directory(Host("A"));
  fs::create_directory(Host("B"));
  const auto before = open_descriptors();
  {
    FolderFile file;
    file.Name(Host("A/AREA.BIN"));
    EXPECT_EQ(open_descriptors(), before + 1);
    file.Name(Host("B/AREA.BIN"));
    EXPECT_EQ(open_descriptors(), before + 1);
    file.Name("");
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_TRUE(file.empty());
    file.Name(Host("A/AREA.BIN"));
  }
  EXPECT_EQ(open_descriptors(), before);
}

// A sparse file's holes come as runs of zeros, not read; the bytes taken are the file's.
TEST_F(TextFileTest, BlockReaderTakesTheHolesOfASparseFileWhole) {
  constexpr uint64_t kMiB = 1024 * 1024;
  {
    std::ofstream out(Host("SPARSE.BIN"), std::ios::binary);
    out << "abc";
    out.seekp(10 * kMiB);
    out << "xyz";
  }
  fs::resize_file(Host("SPARSE.BIN"), 20 * kMiB);
  TextBlockReader block(paths());
  ASSERT_TRUE(block.OpenAt(Host("SPARSE.BIN"), 0, UINT64_MAX));
  std::string text;  // the non-zero bytes and where they stood
  uint64_t at = 0;
  int runs = 0;
  do {
    if (block.data() == nullptr) {
      ++runs;
    } else {
      for (size_t i = 0; i < block.size(); ++i) {
        if (block.data()[i] != 0)
          text += std::to_string(at + i) + ":" + char(block.data()[i]) + " ";
      }
    }
    at += block.size();
  } while (block.Next(UINT64_MAX));
  EXPECT_EQ(at, 20 * kMiB);
  EXPECT_EQ(text, "0:a 1:b 2:c 10485760:x 10485761:y 10485762:z ");
  EXPECT_GE(runs, 2);  // before the data at 10 MiB, and from there to the end
}

// Once a signal that ends the program has arrived, a long read stops at the next block.
TEST_F(TextFileTest, LongReadsGiveWayToASignal) {
  Put("LONG.TXT", std::string(3 * TextReader::kBufferSize, 'a') + "\r\n" +
                      std::string(3 * TextBlockReader::kBlockSize, 'b'));
  IdleGate gate;
  bool signalled = false;
  gate.SetSignalCheck([&signalled] { return signalled; });
  DosPaths paths(
      [this](const std::string& name) -> std::optional<std::string> {
        if (name == "DOS_DRIVE_C") return dir_;
        return std::nullopt;
      },
      dir_, &gate);
  TextBlockReader block(paths);
  ASSERT_TRUE(block.OpenAt(Host("LONG.TXT"), 0, TextBlockReader::kBlockSize));
  EXPECT_TRUE(block.Next(TextBlockReader::kBlockSize));
  signalled = true;
  EXPECT_FALSE(block.Next(TextBlockReader::kBlockSize));

  signalled = false;
  TextReader reader(paths);
  ASSERT_TRUE(reader.Open("LONG.TXT"));
  EXPECT_EQ(reader.ReadChar(), 'a');
  signalled = true;
  EXPECT_EQ(reader.ReadLine(10), "aaaaaaaaaa");  // what the buffer holds, then the end
  EXPECT_TRUE(reader.Eof());
}

}  // namespace
}  // namespace folio
