// The entries' descriptions: read from the area's .BIN, bounded on damaged lengths and
// devices, and line for line as the plain character loop reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "listing/catalogue.h"
#include "listing/listing_test_fixture.h"
#include "platform/host_files/host_folder_test_support.h"
#include "platform/host_files/record_file.h"
#include "platform/host_files/text_file.h"
#include "platform/host_files/text_writer.h"

namespace folio {
namespace {

using testing::CatalogueOutput;
using testing::Entry;
using testing::EntryBytes;
using testing::TestHost;

std::string Spaces(size_t n) { return std::string(n, ' '); }

// Description lines as written for one entry whose description is read from the .BIN that
// `make_bin` puts at the host path it is given.
std::vector<std::string> DescriptionFrom(const std::function<void(const std::string&)>& make_bin,
                                         int32_t offset, int32_t length) {
  TestHost host;
  make_bin(host.root() + "/AREAS/FILES.BIN");
  CatalogueOutput out(host);
  Catalogue& c = out.catalogue();
  c.SetDescriptionFile("C:\\AREAS\\FILES.BIN");
  FileEntry entry;
  std::string bytes = EntryBytes({"X", 1, "Y", offset, length});
  std::copy(bytes.begin(), bytes.end(), entry.bytes.begin());
  c.WriteDescription(entry);
  return out.Lines();
}

// Description lines as written for one entry whose description is read from `bin`.
std::vector<std::string> DescriptionOutput(const std::string& bin, int32_t offset, int32_t length,
                                           bool write_bin = true) {
  return DescriptionFrom(
      [&](const std::string& path) {
        if (write_bin) std::ofstream(path, std::ios::binary) << bin;
      },
      offset, length);
}

std::vector<std::string> Described(std::vector<std::string> texts) {
  for (std::string& t : texts) t = Spaces(33) + " " + t;
  return texts;
}

TEST(CatalogueTest, ReadsAndWritesDescriptions) {
  const std::string head(100, '#');
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "Line number " + std::to_string(i + 1) + "\r\n";
  const std::string sixty(60, 'x');
  struct Case {
    const char* what;
    std::string bin;
    int32_t offset;
    int32_t length;
    std::vector<std::string> lines;
  } cases[] = {
      {"one line", head + "Fast modem driver\r\n", 102, 19, Described({"Fast modem driver"})},
      {"LF skipped, 1Ah ends the text",
       "ab\nc\x1A"
       "d\r\n",
       2, 7, Described({"abc"})},
      {"short line ends it", "First line\r\nab\r\nThird line\r\n", 2, 28,
       Described({"First line"})},
      {"CR LF first", "\r\nText that follows\r\n", 2, 21, {}},
      {"60 characters", sixty + "\r\n", 2, 62, Described({sixty.substr(0, 44)})},
      {"bar becomes colon", "Size|Speed\r\n", 2, 12, Described({"Size:Speed"})},
      {"length 0", "Text\r\n", 2, 0, {}},
      {"length 1", "Text\r\n", 2, 1, {}},
      {"length 3 leaves two characters", "Textual\r\n", 2, 3, {}},
      {"length 4 keeps three", "Textual\r\n", 2, 4, Described({"Tex"})},
      {"beyond 300000", "Text\r\n", 300001, 6, {}},
      {"before the start", "Text\r\n", 0, 6, {}},
      {"beyond the end", "Text\r\n", 5000, 6, {}},
      {"no line end at the file's end", "Last words", 2, 40, Described({"Last words"})},
      {"NUL kept", std::string("A\0BC\r\n", 6), 2, 6, Described({std::string("A\0BC", 4)})},
      // A damaged length far beyond the file: the text up to the end, nothing after it.
      {"huge length", "Last words", 2, INT32_MAX, Described({"Last words"})},
      {"huge length, 1Ah inside",
       "One\r\nTwo\x1A"
       "Three\r\n",
       2, INT32_MAX, Described({"One", "Two"})},
      // Lines longer than the 44 characters kept, and longer than one read of the file.
      {"a line longer than a read", std::string(70000, 'x') + "\r\nSecond line\r\n", 2, 70015,
       Described({std::string(44, 'x'), "Second line"})},
      {"a full line ends at the length", std::string(100, 'y') + "\r\nNext\r\n", 2, 60,
       Described({std::string(44, 'y')})},
      {"1Ah in a full line",
       std::string(50, 'z') + "\x1A"
                              "rest\r\nMore\r\n",
       2, 100, Described({std::string(44, 'z')})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescriptionOutput(c.bin, c.offset, c.length), c.lines) << c.what;
  }
  // The limit on the offset, on a .BIN that does hold text there.
  EXPECT_EQ(DescriptionOutput(std::string(299998, '#') + "Far\r\n", 300000, 5), Described({"Far"}));
  EXPECT_TRUE(DescriptionOutput(std::string(299999, '#') + "Far\r\n", 300001, 5).empty());

  std::vector<std::string> lines = DescriptionOutput(thirty, 2, int32_t(thirty.size()));
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[24], Spaces(34) + "Line number 25");
  EXPECT_TRUE(DescriptionOutput("", 2, 10, /*write_bin=*/false).empty());
}

// A damaged entry whose length reaches far past the end of the .BIN: the text up to the
// end is kept, and reading stops there (without the stop, each entry would read about two
// thousand million end-of-file bytes and this test would run into its time-out).
TEST(CatalogueTest, DescriptionLengthPastTheEndStopsAtTheEnd) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(DescriptionOutput("Tail text", 2, INT32_MAX), Described({"Tail text"}));
    ASSERT_EQ(DescriptionOutput("One\r\nTwo\x1A"
                                "after",
                                2, INT32_MAX),
              Described({"One", "Two"}));
    ASSERT_TRUE(DescriptionOutput("Text", 100000, INT32_MAX).empty());
  }
}

// A damaged entry may claim a description of nearly 2^31 bytes; past the end of the file
// every read gives 1Ah, so the lines are those of the text up to the end, found without
// reading on to the claimed length.
TEST(CatalogueTest, HugeDescriptionLengthStopsAtTheEnd) {
  constexpr int32_t kHuge = 0x7FFFFFFF;
  struct Case {
    const char* what;
    std::string bin;
    int32_t offset;
    std::vector<std::string> lines;
  } cases[] = {
      {"text up to the end", "First line\r\nLast words", 2,
       Described({"First line", "Last words"})},
      {"1Ah ends the text",
       "Some text\r\nMore\x1A"
       "Hidden\r\n",
       2, Described({"Some text", "More"})},
      {"beyond the end", "Text\r\n", 5000, {}},
      {"before the start", "Text\r\n", 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescriptionOutput(c.bin, c.offset, kHuge), c.lines) << c.what;
  }
}

// The description read as the plain character loop does it, over the bytes of `bin`: the
// lines the fast read must give for any text, length and position.
std::vector<std::string> PlainDescription(const std::string& bin, int32_t offset, int32_t length) {
  std::vector<std::string> lines(Catalogue::kDescriptionLineCount, " ");
  if (offset > Catalogue::kDescriptionOffsetLimit) return {};
  uint64_t at = static_cast<uint32_t>(offset) - 2u;
  auto read_char = [&]() -> uint8_t {
    if (at >= bin.size() || bin[at] == '\x1A') return 0x1A;
    return static_cast<uint8_t>(bin[at++]);
  };
  int64_t count = 0;
  size_t line = 0;
  for (;;) {
    uint8_t ch;
    do {
      ch = read_char();
      ++count;
      if (ch == '|') ch = ':';
      if (ch != '\n' && ch != 0x1A && lines[line].size() < 45) lines[line] += static_cast<char>(ch);
    } while (ch != '\r' && ch != 0x1A && count <= int64_t{length} - 2);
    if (lines[line].back() == '\r') lines[line].pop_back();
    ++line;
    if (ch == 0x1A || count + 1 > length || line >= lines.size()) break;
  }
  std::vector<std::string> written;
  for (const std::string& text : lines) {
    if (text.size() < 4) break;
    written.push_back(Spaces(33) + text);
  }
  return written;
}

TEST(CatalogueTest, DescriptionsMatchThePlainCharacterLoop) {
  std::mt19937 random(15);
  const char alphabet[] = {'a', 'b', '|', '\r', '\n', '\x1A', '\0', ' '};
  for (int round = 0; round < 300; ++round) {
    // Mostly short texts; some longer than one read, with long lines.
    size_t size = round % 10 == 0 ? 70000 + random() % 70000 : random() % 400;
    std::string bin(size, 'a');
    int rare = 1 + static_cast<int>(random() % 60);  // how sparse line ends and 1Ah are
    for (char& c : bin) {
      int pick = static_cast<int>(random() % (3 * rare));
      c = pick < 8 ? alphabet[pick] : static_cast<char>('c' + pick % 20);
    }
    int32_t offset = static_cast<int32_t>(random() % (size + 10));
    int32_t length = round % 7 == 0 ? INT32_MAX : static_cast<int32_t>(random() % (size + 50)) - 5;
    ASSERT_EQ(DescriptionOutput(bin, offset, length), PlainDescription(bin, offset, length))
        << "round " << round << ", offset " << offset << ", length " << length;
  }
}

// A description longer than one read is taken block by block: its lines too come out as the
// plain loop reads them, up to the character that the length makes the last one read (a
// "|", an LF or a CR in turn here, on a short line of its own), wherever a block ends.
TEST(CatalogueTest, DescriptionsOverSeveralReadsMatchThePlainCharacterLoop) {
  std::mt19937 random(16);
  constexpr size_t kBlock = TextBlockReader::kBlockSize;
  for (int round = 0; round < 24; ++round) {
    // Lines of some thousands of characters, so that fewer than 25 fill the first read.
    const size_t size = kBlock + 5000 + random() % kBlock;
    std::string bin(size, 'a');
    for (char& c : bin) {
      const unsigned pick = random() % 8000;
      c = pick == 0 ? '\r' : pick < 500 ? "|\n"[pick % 2] : static_cast<char>('a' + pick % 26);
    }
    const int32_t offset = 2 + static_cast<int32_t>(random() % 500);
    const int32_t length = static_cast<int32_t>(kBlock + 1 + random() % (size - 500 - kBlock - 2));
    const size_t last = static_cast<size_t>(offset - 2 + length - 2);
    bin[last - 10] = '\r';
    bin[last] = "|\n\r"[round % 3];
    ASSERT_EQ(DescriptionOutput(bin, offset, length), PlainDescription(bin, offset, length))
        << "round " << round << ", offset " << offset << ", length " << length;
  }
}

// Many descriptions into one catalogue: the lines built in the catalogue's buffer meet its
// end at many places within them (a line that does not fit is built apart and written
// across the block), and every line comes out as the plain loop reads it.
TEST(CatalogueTest, DescriptionLinesAcrossTheCatalogueBuffer) {
  std::string bin;
  std::vector<std::pair<int32_t, int32_t>> descriptions;  // offset, length
  for (int i = 0; i < 97; ++i) {
    const size_t start = bin.size();
    for (int line = 0; line < 1 + i % 5; ++line) {
      bin += std::string(3 + (i * 7 + line * 13) % 50, static_cast<char>('a' + line)) + "\r\n";
    }
    descriptions.emplace_back(int32_t(start) + 2, int32_t(bin.size() - start));
  }
  TestHost host;
  host.Write("AREAS/FILES.BIN", bin);
  CatalogueOutput out(host);
  Catalogue& c = out.catalogue();
  c.SetDescriptionFile("C:\\AREAS\\FILES.BIN");
  std::vector<std::string> want;
  for (int i = 0; i < 3000; ++i) {
    const auto [offset, length] = descriptions[i % descriptions.size()];
    FileEntry entry;
    std::string bytes = EntryBytes({"X", 1, "Y", offset, length});
    std::copy(bytes.begin(), bytes.end(), entry.bytes.begin());
    c.WriteDescription(entry);
    for (std::string& line : PlainDescription(bin, offset, length)) want.push_back(line);
  }
  ASSERT_GT(want.size() * 50, 3 * TextWriter::kBufferSize);
  EXPECT_EQ(out.Lines(), want);
}

// The read system calls of this process so far, as the kernel counts them; -1 where it
// keeps no count.
int64_t ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

// Each description is read in as few reads as its bytes need, and in no fewer: a block
// more is read exactly when the description goes on past the first.
TEST(CatalogueTest, DescriptionReadsTheBlocksItNeeds) {
  if (ReadCalls() < 0) GTEST_SKIP() << "no read count in /proc/self/io";
  const std::string block_line(TextBlockReader::kBlockSize - 1, 'x');
  struct Case {
    const char* what;
    std::string bin;
    int32_t length;
    int64_t reads;
  } cases[] = {
      {"one block", "Short\r\n", 7, 1},
      {"the length past the end of the file", "Tail text", INT32_MAX, 1},
      {"the last LF in the next block", block_line + "\r\n", int32_t(block_line.size()) + 2, 2},
      {"a line longer than a block", std::string(70000, 'x') + "\r\nSecond line\r\n", 70015, 2},
      {"not written on, still read on", "ab\r\n" + std::string(70000, 'x'), 70004, 2},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.Write("AREAS/FILES.BIN", c.bin);
    CatalogueOutput out(host);
    out.catalogue().SetDescriptionFile("C:\\AREAS\\FILES.BIN");
    FileEntry entry;
    std::string bytes = EntryBytes({"X", 1, "Y", 2, c.length});
    std::copy(bytes.begin(), bytes.end(), entry.bytes.begin());
    const int64_t before = ReadCalls();
    const int64_t own = ReadCalls() - before;  // what looking at the count costs
    const int64_t start = ReadCalls();
    out.catalogue().WriteDescription(entry);
    EXPECT_EQ(ReadCalls() - start - own, c.reads) << c.what;
  }
}

// A device in the .BIN's place: the null device reads as empty, one without an end of its
// own gives a bounded text, and one that could block (a FIFO, a terminal) is never waited for.
TEST(CatalogueTest, DescriptionFromADeviceIsBounded) {
  auto link_to = [](const char* target) {
    return [target](const std::string& path) { std::filesystem::create_symlink(target, path); };
  };
  EXPECT_TRUE(DescriptionFrom(link_to("/dev/null"), 2, 200).empty());
  EXPECT_EQ(DescriptionFrom(link_to("/dev/zero"), 2, INT32_MAX),
            Described({std::string(44, '\0')}));
  EXPECT_EQ(DescriptionFrom(link_to("/dev/zero"), 0, 200), Described({std::string(44, '\0')}));
  EXPECT_TRUE(DescriptionFrom([](const std::string& path) { ASSERT_TRUE(MakeFifo(path)); }, 2, 200)
                  .empty());
  EXPECT_TRUE(DescriptionFrom(link_to("/dev/tty"), 2, 200).empty());
}

// A damaged entry on a large sparse .BIN: the text up to the end of the file, taken
// without reading a gigabyte of zeros byte by byte.
TEST(CatalogueTest, DescriptionOnASparseFile) {
  auto sparse = [](const std::string& path) {
    std::ofstream(path, std::ios::binary) << "Head line\r\n";
    std::filesystem::resize_file(path, uint64_t{1} << 30);
  };
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(DescriptionFrom(sparse, 2, INT32_MAX),
              Described({"Head line", std::string(44, '\0')}));
  }
}

// Entries one after another on one .BIN: each shows only its own lines, read to exactly
// its DescriptionLength (the 'z' after them is never read), whatever the entry before it
// left; and a description after one that was not written starts afresh.
TEST(CatalogueTest, EveryEntryWritesOnlyItsOwnDescription) {
  TestHost host;
  // Text at 0, 5, 10, 17 (a short line), 21 and 27.
  host.Write("AREAS/FILES.BIN", "One\r\nTwo\r\nThree\r\nab\r\nFour\r\n" + std::string(300, 'z'));
  CatalogueOutput out(host);
  Catalogue& c = out.catalogue();
  c.SetDescriptionFile("C:\\AREAS\\FILES.BIN");
  const Entry entries[] = {
      {"X", 1, "Y", 2, 17},       // three lines
      {"X", 1, "Y", 2, 10},       // the first two
      {"X", 1, "Y", 300001, 10},  // none: beyond the limit
      {"X", 1, "Y", 7, 5},        // "Two" alone, from the middle
      {"X", 1, "Y", 2, 27},       // the short line ends the lines written: no "Four"
      {"X", 1, "Y", 23, 6},       // "Four" after that
      {"X", 1, "Y", 29, 50},      // 48 of the 'z', cut to 44
  };
  for (const Entry& e : entries) {
    FileEntry entry;
    std::string bytes = EntryBytes(e);
    std::copy(bytes.begin(), bytes.end(), entry.bytes.begin());
    c.WriteDescription(entry);
  }
  EXPECT_EQ(out.Lines(), Described({"One", "Two", "Three", "One", "Two", "Two", "One", "Two",
                                    "Three", "Four", std::string(44, 'z')}));
}

}  // namespace
}  // namespace folio
