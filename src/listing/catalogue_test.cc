#include "listing/catalogue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "listing/listing_test_fixture.h"
#include "platform/record_file.h"
#include "platform/text_file.h"

namespace folio {
namespace {

using testing::CatalogueOutput;
using testing::Entry;
using testing::EntryBytes;
using testing::RecordingProgress;
using testing::TestHost;

std::string Spaces(size_t n) { return std::string(n, ' '); }

// True when every byte of `text` is one of `allowed`.
bool OnlyChars(std::string_view text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

constexpr std::string_view kBoxEdgeMiddle =
    "\xFA\xFA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xFA\xFA";
constexpr std::string_view kArtChars = "\xDB\xDC\xDD\xDE\xDF\xFE\xFA:.| ";

TEST(CatalogueTest, ListHeaderLines) {
  TestHost host;
  CatalogueOutput out(host);
  const std::string date = "Folioscope compiled on Monday \xFA March, 7/2022";  // 45 chars
  out.catalogue().WriteListHeader("TESTBBS!", date);
  std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(lines.size(), 15u);
  for (const std::string& line : lines) EXPECT_EQ(line.size(), 79u) << line;

  const std::string rule = "\xFA" + std::string(77, '\xC4') + "\xFA";
  EXPECT_EQ(lines[0], rule);
  EXPECT_EQ(lines[1], Spaces(10) +
                          "\xFA\xFA\xFA The Nimbrook Crew \xFA Folioscope Creator \xFE "
                          "Brassmoth \xFA\xFA\xFA" +
                          Spaces(11));
  EXPECT_EQ(lines[2], rule);
  EXPECT_TRUE(OnlyChars(lines[3], "\xDB\xDF ")) << lines[3];
  EXPECT_EQ(lines[4].substr(18, 45), "\xDA" + std::string(kBoxEdgeMiddle) + "\xBF");
  EXPECT_EQ(lines[6].substr(18, 45), "\xC0" + std::string(kBoxEdgeMiddle) + "\xD9");
  for (int i : {4, 6}) {
    EXPECT_TRUE(OnlyChars(lines[i].substr(0, 18), kArtChars)) << i;
    EXPECT_TRUE(OnlyChars(lines[i].substr(63), kArtChars)) << i;
  }
  EXPECT_EQ(lines[5], "\xDD:   \xDB\xDB : : \xDE\xDB\xDB\xDD \xDB: " + Spaces(16) + "TESTBBS!" +
                          Spaces(17) + " :  : \xDE\xDB\xDB\xDD:\xDE\xDB\xDB   \xDB");
  for (int i = 7; i <= 11; ++i) EXPECT_TRUE(OnlyChars(lines[i], kArtChars)) << lines[i];
  EXPECT_EQ(lines[12], Spaces(8) + "\xFE" + Spaces(70));
  EXPECT_EQ(lines[13], Spaces(8) + "\xFA" + Spaces(70));
  EXPECT_EQ(lines[14], Spaces(17) + date + Spaces(17));
}

TEST(CatalogueTest, BoardNameAlreadyCentredStaysPut) {
  TestHost host;
  CatalogueOutput out(host);
  const std::string centred = Spaces(16) + "TESTBBS!" + Spaces(17);
  out.catalogue().WriteListHeader(centred, std::string(79, 'x'));
  std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[5].substr(20, 41), centred);
  EXPECT_EQ(lines[14], std::string(79, 'x'));
}

TEST(CatalogueTest, StatisticsSection) {
  TestHost host;
  CatalogueOutput out(host);
  Catalogue& c = out.catalogue();
  c.WriteStatisticsHeading();
  c.WriteStatisticsLine("  General Files                 ", 12, 2000000);
  c.WriteStatisticsLine(std::string(32, 'T'), 12345, -1);
  c.WriteStatisticsLine("Big", 3, 3000000000);
  std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "\xDA\xFA\xFA File Statistics ");
  EXPECT_EQ(lines[2],
            "\xC0\xC4\xC4\xC4\xFA Area Name \xFA" + std::string(23, '\xC4') +
                "\xFA Total Files \xFA\xC4\xC4\xC4\xC4\xFA Total Megs \xFA\xC4\xC4\xC4\xFA");
  EXPECT_EQ(lines[2].size(), 77u);
  EXPECT_EQ(lines[3],
            "General Files" + Spaces(27) + "\xFA [  12] " + Spaces(7) + Spaces(6) + "2,000,000");
  EXPECT_EQ(lines[4],
            std::string(32, 'T') + Spaces(8) + "\xFA [1234] " + Spaces(7) + Spaces(13) + "-1");
  // Sums beyond the 32-bit range are printed as they are.
  EXPECT_EQ(lines[5].substr(56), "  3,000,000,000");
  for (int i = 3; i <= 5; ++i) EXPECT_EQ(lines[i].size(), 71u);
}

TEST(CatalogueTest, TotalsLine) {
  TestHost host;
  ListingState small, big;
  small.grand_total_files = 15;
  small.grand_total_bytes = 2000000;
  big.grand_total_files = 2500000;
  big.grand_total_bytes = int64_t{5} * 1000 * 1000 * 1000 + 7;
  CatalogueOutput out(host);
  out.catalogue().WriteTotalsLine(small);
  out.catalogue().WriteTotalsLine(big);
  std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "\xFA" + std::string(75, '\xC4') + "\xFA");
  EXPECT_EQ(lines[1], " Totals:" + Spaces(29) + Spaces(8) + "15" + Spaces(15) + "2,000,000");
  EXPECT_EQ(lines[3], " Totals:" + Spaces(29) + " 2,500,000" + Spaces(11) + "5,000,000,007");
  EXPECT_EQ(lines[1].size(), 71u);
  EXPECT_EQ(lines[3].size(), 71u);
}

TEST(CatalogueTest, AreaBlockLines) {
  TestHost host;
  CatalogueOutput out(host);
  constexpr char kTitle[] = " Uploads \0 of the week          ";
  const std::string title(kTitle, sizeof(kTitle) - 1);
  ASSERT_EQ(title.size(), 32u);
  out.catalogue().WriteAreaBlock(title);
  std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2],
            "   FSR v1.1\xE1      \xDC\xDB\xDF\xDF\xDF\xDF \xDF\xDF\xDF \xDF \xDF\xDF\xDF\xDF\xDF "
            "\xDF \xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDC \xFA\xFA The Nimbrook Crew \xFA\xFA");
  EXPECT_EQ(lines[5], " \xB1 " + std::string(14, '\xDB') +
                          " \xDB\xDB \xDB\xDF   Current Area \xFE " + title + Spaces(5) + "\xB1");
  EXPECT_EQ(lines[8],
            "\xB3 #   FileName    \xB0\xB1     FileSize Uploader/Description" + Spaces(24) + ":");
  for (int i = 3; i <= 9; ++i) EXPECT_EQ(lines[i].size(), 79u) << i;
  // The shapes of the art lines.
  EXPECT_EQ(lines[3].substr(0, 2), " \xDC");
  EXPECT_EQ(lines[3].back(), '\xDC');
  EXPECT_NE(lines[3].find(" \xDB\xDB "), std::string::npos);
  EXPECT_NE(lines[3].find(" \xDE "), std::string::npos);
  EXPECT_EQ(lines[4].substr(0, 3), " \xB2 ");
  EXPECT_EQ(lines[4].back(), '\xB2');
  EXPECT_EQ(lines[6].substr(0, 3), " \xB0 ");
  EXPECT_EQ(lines[6].back(), '\xB0');
  EXPECT_EQ(lines[7].front(), '\xDA');
  EXPECT_EQ(lines[7].back(), '\xBF');
  EXPECT_NE(lines[7].find("\xB1\xB2"), std::string::npos);
  EXPECT_EQ(lines[9].substr(0, 3), "\xC0\xFA\xFA");
  EXPECT_EQ(lines[9].substr(76), "\xFA\xFA\xD9");
  EXPECT_NE(lines[9].find(" \xB0 "), std::string::npos);
  EXPECT_NE(lines[9].find("\xFA \xFA"), std::string::npos);
}

TEST(CatalogueTest, EntryLines) {
  struct Case {
    int32_t number;
    Entry entry;
    std::string line;
  } cases[] = {
      {1,
       {"FILE.ZIP", 2000000, "Sam Sysop", 0, 0},
       "1    " + Spaces(1) + "FILE.ZIP    " + Spaces(8) + "2000000" + " " + "Sam Sysop" +
           Spaces(16)},
      {12,
       {"LONGNAME.TXT", -1, std::string(30, 'U'), 0, 0},
       "12   " + Spaces(1) + "LONGNAME.TXT" + Spaces(13) + "-1" + " " + std::string(25, 'U')},
      {123456,
       {"A", 0, "", 0, 0},
       "12345" + Spaces(1) + "A" + Spaces(11) + Spaces(14) + "0" + " " + Spaces(25)},
  };
  for (const Case& c : cases) {
    TestHost host;
    CatalogueOutput out(host);
    FileEntry entry;
    std::string bytes = EntryBytes(c.entry);
    std::copy(bytes.begin(), bytes.end(), entry.bytes.begin());
    out.catalogue().WriteEntryLine(c.number, entry);
    std::vector<std::string> lines = out.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.line);
    EXPECT_EQ(lines[0].size(), 59u);
  }
}

TEST(CatalogueTest, EntryFieldsKeepNulBytes) {
  TestHost host;
  CatalogueOutput out(host);
  FileEntry entry;
  std::string bytes = EntryBytes({std::string("A\0B.ZIP", 7), 5, std::string("Jo\0", 3), 0, 0});
  std::copy(bytes.begin(), bytes.end(), entry.bytes.begin());
  out.catalogue().WriteEntryLine(1, entry);
  std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(6, 12), std::string("A\0B.ZIP     ", 12));
  EXPECT_EQ(lines[0].substr(34), std::string("Jo\0", 3) + Spaces(22));
}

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
  TestHost host;
  if (write_bin) host.Write("AREAS/FILES.BIN", bin);
  CatalogueOutput out(host);
  Catalogue& c = out.catalogue();
  c.SetDescriptionFile("C:\\AREAS\\FILES.BIN");
  FileEntry entry;
  std::string bytes = EntryBytes({"X", 1, "Y", offset, length});
  std::copy(bytes.begin(), bytes.end(), entry.bytes.begin());
  c.WriteDescription(entry);
  return out.Lines();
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
  EXPECT_TRUE(DescriptionFrom(
                  [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, 2, 200)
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

TEST(CatalogueTest, WritesEveryEntryOfAnArea) {
  TestHost host;
  std::vector<Entry> entries;
  std::string bin;
  for (int i = 1; i <= 12; ++i) {
    std::string text = "About file " + std::to_string(i) + "\r\n";
    entries.push_back({"F" + std::to_string(i) + ".ZIP", i * 10, "Up", int32_t(bin.size()) + 2,
                       int32_t(text.size())});
    bin += text;
  }
  host.WriteArea("FILES", entries);
  host.Write("AREAS/FILES.BIN", bin);
  host.state.base_name = "FILES";
  host.state.area_entry_count = 12;

  RecordFile dat(host.paths(), FileEntry::kSize);
  ASSERT_TRUE(dat.Open("C:\\AREAS\\FILES.DAT"));
  RecordingProgress progress;
  CatalogueOutput out(host);
  out.catalogue().WriteAreaEntries(dat, host.state, progress);
  dat.Close();

  std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0].substr(0, 12), "1     F1.ZIP");
  EXPECT_EQ(lines[1], Spaces(34) + "About file 1");
  EXPECT_EQ(lines[22].substr(0, 13), "12    F12.ZIP");
  EXPECT_EQ(lines[22].substr(18, 15), Spaces(12) + "120");
  EXPECT_EQ(lines[23], Spaces(34) + "About file 12");
  ASSERT_EQ(progress.entries.size(), 12u);
  EXPECT_EQ(progress.entries.front(), "0/12");
  EXPECT_EQ(progress.entries.back(), "11/12");
}

TEST(CatalogueTest, ZipTrailer) {
  struct Case {
    const char* what;
    std::optional<std::string> zip_text;
    std::vector<std::string> lines;
  } cases[] = {
      {"three lines", "A\r\n\r\nB\r\n", {" ", "A", "", "B"}},
      {"empty file", "", {" ", ""}},
      {"missing file", std::nullopt, {}},
      {"1Ah ends it",
       "A\r\nB\x1A"
       "C\r\nD\r\n",
       {" ", "A", "B"}},
      {"long line cut", std::string(300, 'L') + "\r\nE", {" ", std::string(255, 'L'), "E"}},
  };
  for (const Case& c : cases) {
    TestHost host;
    std::filesystem::create_directory(host.root() + "/VBBS");
    if (c.zip_text) host.Write("VBBS/ZIP.TXT", *c.zip_text);
    CatalogueOutput out(host);
    out.catalogue().AppendZipTrailer("C:\\VBBS");
    EXPECT_EQ(out.Lines(), c.lines) << c.what;
  }
}

}  // namespace
}  // namespace folio
