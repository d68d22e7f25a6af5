// The writer's files in a main directory shared by several doors: links refused, the
// catalogue claimed for the run, the hand-off whole or not at all.
#include "platform/host_files/text_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "platform/host_files/dos_path.h"
#include "platform/host_files/host_folder_test_support.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

namespace fs = std::filesystem;

using TextFileTest = HostFolderTest;

// A host file stands in the folder before a test starts, so a writer that followed a link would
// have contents to destroy and the test can compare them afterwards.
class TextWriterTest : public HostFolderTest {
 protected:
  TextWriterTest() { Put("USERFILE.DAT", "the host's records"); }

  /// The names in the folder besides USERFILE.DAT, sorted.
  std::string Others() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename() != "USERFILE.DAT") names.insert(entry.path().filename());
    }
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : " ") + name;
    return list;
  }
};

enum class How { kCreate, kClaimed, kWhole };

void CreateAs(TextWriter& writer, How how, const std::string& name) {
  switch (how) {
    case How::kCreate:
      writer.Create(name);
      break;
    case How::kClaimed:
      writer.CreateClaimed(name);
      break;
    case How::kWhole:
      writer.CreateWhole(name);
      break;
  }
}

// All four cases fail inside the create call, so neither the line nor the close is reached. The
// refusals come from different places: O_NOFOLLOW makes open fail with ELOOP for the claimed and
// the plain file, ReplaceRefusal finds the link with lstat for the whole one, and the hard link
// opens normally but is caught by its link count of 2, before ftruncate.
TEST_F(TextWriterTest, ALinkInTheFilesPlaceIsRefusedAndTheHostFileKept) {
  struct Case {
    const char* name;
    How how;
    bool hard;  // a second name of the same file, not a symbolic link
    int code;
  } cases[] = {
      {"MASTER.1", How::kClaimed, false, ELOOP},
      {"MASTER.2", How::kClaimed, true, EMLINK},
      {"OTHER.TXT", How::kCreate, false, ELOOP},
      {"CLBATCHT.1", How::kWhole, false, ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hard) {
      fs::create_hard_link(Host("USERFILE.DAT"), Host(c.name));
    } else {
      fs::create_symlink(Host("USERFILE.DAT"), Host(c.name));
    }
    TextWriter writer(paths());
    std::string message;
    EXPECT_EQ(RunTimeErrorCode(
                  [&] {
                    CreateAs(writer, c.how, c.name);
                    writer.WriteLine("over the host's file");
                    writer.Close();
                  },
                  &message),
              c.code);
    EXPECT_NE(message.find(c.name), std::string::npos) << message;
    EXPECT_EQ(Get("USERFILE.DAT"), "the host's records");
    EXPECT_TRUE(fs::exists(fs::symlink_status(Host(c.name)))) << "the link is left standing";
  }
  EXPECT_EQ(Others(), "CLBATCHT.1 MASTER.1 MASTER.2 OTHER.TXT") << "no temporary left";
}

// An flock lock belongs to the open file description, not to the process, so two writers in this
// one process conflict just as two runs of the door would.
TEST_F(TextWriterTest, AClaimedFileIsRefusedToASecondWriterUntilTheFirstGoes) {
  auto first = std::make_unique<TextWriter>(paths());
  first->CreateClaimed("MASTER.1");
  first->WriteLine("the first run's catalogue");
  first->Close();  // closed, but still claimed: the archiver reads it next
  {
    TextWriter second(paths());
    std::string message;
    EXPECT_EQ(RunTimeErrorCode([&] { second.CreateClaimed("MASTER.1"); }, &message), EBUSY);
    EXPECT_EQ(message, "Run-time error 16: Device or resource busy on MASTER.1");
  }
  EXPECT_EQ(Get("MASTER.1"), "the first run's catalogue\r\n") << "nothing emptied";
  TextWriter other_node(paths());
  other_node.CreateClaimed("MASTER.2");  // another node's catalogue is no conflict
  // Destroying the writer closes claim_fd_, which releases the lock that Close had left in force.
  first.reset();
  TextWriter third(paths());
  third.CreateClaimed("MASTER.1");
  third.Close();
  EXPECT_EQ(Get("MASTER.1"), "");
}

TEST_F(TextWriterTest, AWholeFileAppearsOnlyAtCloseWithItsBytes) {
  Put("CLBATCHT.1", "an earlier run's hand-off\r\n");
  {
    TextWriter writer(paths());
    writer.CreateWhole("CLBATCHT.1");
    writer.WriteLine("C:\\FILES\\NB_FO1.ZIP");
    // This would hold after a flush too: the bytes go to the temporary until Close renames it over
    // the old file.
    EXPECT_EQ(Get("CLBATCHT.1"), "an earlier run's hand-off\r\n");
    writer.Close();
  }
  EXPECT_EQ(Get("CLBATCHT.1"), "C:\\FILES\\NB_FO1.ZIP\r\n");
  EXPECT_EQ(Others(), "CLBATCHT.1");
  {
    TextWriter writer(paths());
    writer.CreateWhole("CLBATCHT.2");
    // With temporary_ still set, the destructor drops the file instead of writing out the buffer
    // as it does for a plain one.
    writer.WriteLine("never closed: a run that ended early");
  }
  EXPECT_EQ(Others(), "CLBATCHT.1") << "nothing under the name, no temporary";
}

// A door that died left its temporary, and its process id has come round again: nobody
// else can have this id, so the temporary is replaced, not a reason to end the run.
TEST_F(TextWriterTest, AWholeFileReplacesAStaleTemporaryOfItsOwnProcessId) {
  // Must spell the temporary as Open does: host path, dot, process id, ".tmp". If the two drifted
  // apart, the stale file would survive and show up in Others().
  const std::string stale = "CLBATCHT.1." + std::to_string(getpid()) + ".tmp";
  Put(stale, "C:\\FILES\\NB_FO1.ZIP\r\n, from a door that died");
  TextWriter writer(paths());
  writer.CreateWhole("CLBATCHT.1");
  writer.WriteLine("C:\\FILES\\NB_FO1.ZIP");
  writer.Close();
  EXPECT_EQ(Get("CLBATCHT.1"), "C:\\FILES\\NB_FO1.ZIP\r\n");
  EXPECT_EQ(Others(), "CLBATCHT.1");
}

TEST_F(TextWriterTest, AWholeFileThatCannotBeWrittenLeavesNothing) {
  TextWriter writer(paths());
  writer.CreateWhole("CLBATCHT.1");
  writer.WriteLine("C:\\FILES\\NB_FO1.ZIP");
  // A file size limit of 0 refuses every byte, as a full disk does.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit limit = saved;
  limit.rlim_cur = 0;
  // Past the size limit the kernel sends SIGXFSZ, which ends the process by default; with the
  // signal ignored, write fails with EFBIG instead.
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  int code = RunTimeErrorCode([&] { writer.Close(); });
  // The limit covers the whole process, so it is lifted before the expectations, whose output may
  // go to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(code, EFBIG);
  // The writer is still alive here, so it was the failing flush inside Close that removed the
  // temporary, not the destructor.
  EXPECT_EQ(Others(), "");
}

TEST_F(TextWriterTest, AWholeFileNeverReplacesADirectoryOrADevice) {
  fs::create_directory(Host("CLBATCHT.1"));
  // A FIFO ends in the same last branch of ReplaceRefusal as a device; lstat does not open it, so
  // nothing waits for a reader.
  ASSERT_EQ(mkfifo(Host("CLBATCHT.2").c_str(), 0644), 0);
  TextWriter writer(paths());
  EXPECT_EQ(RunTimeErrorCode([&] { writer.CreateWhole("CLBATCHT.1"); }), EISDIR);
  EXPECT_EQ(RunTimeErrorCode([&] { writer.CreateWhole("CLBATCHT.2"); }), ENXIO);
  EXPECT_EQ(Others(), "CLBATCHT.1 CLBATCHT.2");
}

TEST_F(TextFileTest, WriterEmptiesTheFileAndEndsLinesWithCrLf) {
  Put("MASTER.1", "old contents that must go");
  mode_t mask = umask(0);
  umask(mask);
  {
    TextWriter writer(paths());
    writer.Create("master.1");
    // The literal is split after \xC4 because a hex escape takes in all the hex digits that follow
    // and would swallow the A.
    writer.WriteLine(
        "\xFA\xC4"
        "A");
    writer.Write("B");
    writer.WriteLine("");
    writer.WriteLine(std::string(3, '\0'));
    writer.Close();
    EXPECT_FALSE(writer.IsOpen());
    writer.Close();  // a second close does nothing
  }
  // The length is given because the NUL bytes would end the string early: 3 + 2 for the first
  // line, 1 + 2 for the B, 3 + 2 for the NULs, 13 in all.
  EXPECT_EQ(Get("MASTER.1"), std::string("\xFA\xC4"
                                         "A\r\nB\r\n\0\0\0\r\n",
                                         13));
  EXPECT_EQ(fs::status(Host("MASTER.1")).permissions(), static_cast<fs::perms>(0644 & ~mask));
}

TEST_F(TextFileTest, WriterKeepsEveryByteAcrossBufferRefillsWithLinesBuiltInPlaceOrNot) {
  std::string expected;
  {
    TextWriter writer(paths());
    writer.Create("BIG.TXT");
    // With their ends the lines come to 160,575 bytes, so the 65,536-byte buffer is flushed twice
    // inside the loop; the varying lengths shift where a line meets the buffer's end.
    for (int i = 0; i < 3000; ++i) {
      std::string line = std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x');
      if (i % 2 == 0) {
        writer.WriteLine(line);
      } else {
        // Built in place, with room asked for a longer line than is written: near a refill
        // the line goes through the spill line instead.
        char* place = writer.BeginLine(TextWriter::kMaxLineLength);
        line.copy(place, line.size());
        writer.EndLine(line.size());
      }
      expected += line + "\r\n";
    }
    // With 29,503 bytes already buffered, this fills the buffer three times and leaves 29,508
    // bytes for Close.
    writer.Write(std::string(3 * TextWriter::kBufferSize + 5, 'y'));
    expected += std::string(3 * TextWriter::kBufferSize + 5, 'y');
    writer.Close();
  }
  EXPECT_EQ(Get("BIG.TXT"), expected);
}

TEST_F(TextFileTest, WriterLeftOpenKeepsWhatWasWritten) {
  {
    TextWriter writer(paths());
    writer.Create("MASTER.0");
    writer.WriteLine("header");
  }  // a run ended early: no Close
  EXPECT_EQ(Get("MASTER.0"), "header\r\n");
}

TEST_F(TextFileTest, CreateFailureNamesTheDosFile) {
  std::string message;
  TextWriter writer(paths());
  EXPECT_EQ(RunTimeErrorCode([&] { writer.Create("C:\\NODIR\\MASTER.1"); }, &message), ENOENT);
  EXPECT_NE(message.find("C:\\NODIR\\MASTER.1"), std::string::npos) << message;
  EXPECT_EQ(RunTimeErrorCode([&] { writer.Create("Q:\\MASTER.1"); }), ENOENT);
  fs::create_directory(Host("ADIR"));
  EXPECT_EQ(RunTimeErrorCode([&] { writer.Create("ADIR"); }), EISDIR);
  EXPECT_FALSE(writer.IsOpen());
  // The create of ADIR has already allocated the buffer, so only the fd_ test keeps WriteLine from
  // accepting the text; it falls through to Write, which throws.
  EXPECT_EQ(RunTimeErrorCode([&] { writer.WriteLine("x"); }), EBADF);
}

TEST_F(TextFileTest, FullDiskIsReportedAtCloseOrAtTheFlushThatFails) {
  std::string message;
  {
    TextWriter writer(paths());
    // /dev/full opens normally but fails writes with ENOSPC. It is not a regular file, so Open
    // skips the link count and the truncation.
    writer.CreateHost("/dev/full", "C:\\FULL.TXT");
    writer.WriteLine("fits in the buffer");  // nothing reaches the disk yet
    EXPECT_EQ(RunTimeErrorCode([&] { writer.Close(); }, &message), ENOSPC);
    EXPECT_FALSE(writer.IsOpen());
  }
  EXPECT_NE(message.find("C:\\FULL.TXT"), std::string::npos) << message;
  {
    TextWriter writer(paths());
    writer.CreateHost("/dev/full", "FULL.TXT");
    std::string line(100, 'z');
    EXPECT_EQ(RunTimeErrorCode([&] {
                // A line takes 102 bytes, so 642 lines fill 65,484 of the 65,536; the 643rd needs
                // a flush and throws, long before the loop ends.
                for (int i = 0; i < 10000; ++i) writer.WriteLine(line);
              }),
              ENOSPC);
    EXPECT_FALSE(writer.IsOpen());
  }
  {
    TextWriter writer(paths());
    writer.CreateHost("/dev/full", "CLBATCHT.1");
    writer.WriteLine("D:\\FILES\\NB_FO1.ZIP");
    EXPECT_EQ(RunTimeErrorCode([&] { writer.Close(); }, &message), ENOSPC);
    EXPECT_NE(message.find("CLBATCHT.1"), std::string::npos) << message;
  }
}

TEST_F(TextFileTest, ShortWriteIsError101) {
  // A file size limit makes the kernel accept only part of the buffer, as a nearly full disk.
  TextWriter writer(paths());
  writer.Create("SHORT.TXT");
  writer.Write(std::string(3000, 's'));
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit limit = saved;
  limit.rlim_cur = 1000;
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The kernel takes 1,000 of the 3,000 bytes. FlushBuffer fails on that short count at once; a
  // second write would fail with EFBIG and give another code.
  int code = RunTimeErrorCode([&] { writer.Close(); });
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(code, kShortWriteError);
  // A plain file keeps the part that was written, where one from CreateWhole would be removed.
  EXPECT_EQ(fs::file_size(Host("SHORT.TXT")), 1000u);
}

}  // namespace
}  // namespace folio
