// The sample host as the door will read it: record sizes, fields at their offsets,
// descriptions read back the way the door reads them, determinism, the awkward cases.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

#include "tool_runner.h"
#include "version.h"

namespace folio::testing {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Ge;
using ::testing::HasSubstr;
using ::testing::Le;

// Reads a little-endian signed value: 0B 00 gives 11 and FF FF gives -1. Each byte passes through
// uint8_t first, because a negative char would spread its sign over the other byte. Both bytes
// must lie inside the string.
int Int16At(const std::string& bytes, size_t offset) {
  return static_cast<int16_t>(static_cast<uint8_t>(bytes[offset]) |
                              static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

// Goes from the highest byte down, shifting the earlier ones left: 80 84 1E 00 becomes 0x001E8480,
// which is 2000000. The sum is built unsigned and turned signed only at the end, so FF FF FF FF
// gives -1.
int32_t Int32At(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return static_cast<int32_t>(v);
}

// substr throws when the offset lies beyond the end, but returns a shorter string when only the
// width does.
std::string Field(const std::string& bytes, size_t offset, size_t width) {
  return bytes.substr(offset, width);
}

// Removes trailing blanks only. NUL bytes are kept, which the tests of names with an embedded NUL
// depend on.
std::string Trim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Cuts out whole records and drops a partial one at the end: 1000 bytes in records of 582 give one
// record, and 418 bytes are left out. The size must not be zero, or the loop would not advance.
std::vector<std::string> Records(const std::string& bytes, size_t size) {
  std::vector<std::string> records;
  for (size_t at = 0; at + size <= bytes.size(); at += size)
    records.push_back(bytes.substr(at, size));
  return records;
}

// offset and length locate the description in the area's .BIN file, where the text begins two
// bytes before offset. bytes is the size the record states for the file itself and may be
// negative.
struct Entry {
  std::string name;
  std::string uploader;
  int32_t bytes;
  int32_t offset;
  int32_t length;
};

// A .DAT file shorter than one record gives an empty list, so callers that index the result rely
// on at least one whole record.
std::vector<Entry> Entries(const std::string& dat) {
  std::vector<Entry> entries;
  for (const std::string& r : Records(dat, 582)) {
    entries.push_back({Trim(Field(r, 382, 12)), Trim(Field(r, 8, 40)), Int32At(r, 378),
                       Int32At(r, 478), Int32At(r, 482)});
  }
  return entries;
}

/// The description lines the door lists for an entry: it reads `length` bytes from two
/// before `offset`, lines ending at CR, LF ignored, "|" shown as ":", each line starting
/// with a blank and cut to 45, at most 25 lines, ending at the first line under four.
std::vector<std::string> ListedDescription(const std::string& bin, int32_t offset, int32_t length) {
  // 300000 itself is still accepted. An offset below 2 would put the start before the beginning of
  // the file.
  if (offset > 300000 || offset < 2) return {};
  int64_t pos = int64_t{offset} - 2;
  // Past the end of the file this keeps returning 0x1A without moving, so a description that runs
  // off the end is finished by the count and not by the data.
  auto next = [&] { return pos < static_cast<int64_t>(bin.size()) ? bin[pos++] : '\x1A'; };
  // The leading blank counts towards both the width of 45 and the minimum of four.
  std::vector<std::string> lines(25, " ");
  int32_t count = 0;
  for (size_t line = 0; line < 25;) {
    char c;
    do {
      c = next();
      // Every character read counts against the length, including the LF and end marks that are
      // not added to the line.
      ++count;
      if (c == '|') c = ':';
      if (c != '\n' && c != '\x1A' && lines[line].size() < 45) lines[line] += c;
    } while (c != '\r' && count <= length - 2);
    // The CR is added like any other character while there is room. A line that already has 45
    // characters never received it, hence the test before removing it.
    if (lines[line].back() == '\r') lines[line].pop_back();
    ++line;
    // Text that does not end with a CR loses its last byte to a line of its own. For "abcde" with
    // length 5 the first pass stops at count 4 with "abcd"; 4 + 1 is not above 5, so a second pass
    // reads "e", which is too short to be listed.
    if (count + 1 > length) break;
  }
  std::vector<std::string> listed;
  for (const std::string& line : lines) {
    // Four characters are the blank and three of text. A shorter line ends the list even if longer
    // ones follow it.
    if (line.size() < 4) break;
    listed.push_back(line);
  }
  return listed;
}

/// The lines of the text stored for an entry, as the host meant them to be listed.
std::vector<std::string> StoredLines(const std::string& bin, const Entry& e) {
  // Needs an offset of at least 2: a smaller one turns into a huge unsigned position and substr
  // throws.
  std::string text = bin.substr(static_cast<size_t>(e.offset - 2), static_cast<size_t>(e.length));
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    // Without a further line break end is npos, and the oversized count simply takes the rest of
    // the text. A break at the very end adds no empty line, because start then equals the size and
    // the loop stops.
    lines.push_back(" " + text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

// Keys are paths relative to the root, so two hosts written to different temporary directories can
// be compared directly. Directories themselves are not recorded.
std::map<std::string, std::string> AllFiles(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[std::filesystem::relative(entry.path(), root).string()] = ReadFile(entry.path());
    }
  }
  return files;
}

// File reads from disk on each call, so it shows the current contents and not a copy taken when
// the host was made.
struct Host {
  TempDir dir;
  ToolResult result;
  std::string File(const std::string& name) const { return ReadFile(dir / name); }
};

// Runs the generator into a host directory below the temporary one, which is why paths passed to
// File start with "host/". A failed run is not reported here; callers have to check result.status.
std::unique_ptr<Host> MakeHost(std::vector<std::string> options) {
  auto host = std::make_unique<Host>();
  std::vector<std::string> argv = {SAMPLE_HOST_BIN, "--out", host->dir / "host"};
  argv.insert(argv.end(), options.begin(), options.end());
  host->result = RunTool(argv, host->dir.path());
  return host;
}

// Both hosts are built once and shared by the whole suite, so tests must only read them: a changed
// file would be seen by the tests that run later.
class SampleHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The two runs differ only in --awkward. TheSeedDecidesEveryByte repeats the options of the
    // plain one and has to be kept in step with them.
    plain_ = MakeHost({"--seed", "7", "--areas", "3", "--entries", "25"}).release();
    awkward_ = MakeHost({"--seed", "7", "--areas", "3", "--entries", "25", "--awkward"}).release();
  }
  // SetUpTestSuite released the hosts from their unique_ptr, so they have to be deleted by hand.
  static void TearDownTestSuite() {
    delete plain_;
    delete awkward_;
  }
  static std::string Plain(const std::string& name) { return plain_->File("host/" + name); }
  static std::string Awkward(const std::string& name) { return awkward_->File("host/" + name); }

  static Host* plain_;
  static Host* awkward_;
};

Host* SampleHostTest::plain_ = nullptr;
Host* SampleHostTest::awkward_ = nullptr;

TEST_F(SampleHostTest, WritesEveryFileInWholeRecords) {
  ASSERT_EQ(plain_->result.status, 0) << plain_->result.err;
  EXPECT_THAT(plain_->result.out, HasSubstr("# host written: 3 areas, 25 entries"));
  EXPECT_EQ(Plain("MAIN.CFG").size(), 356u);
  EXPECT_EQ(Plain("SYSPATHS.CFG").size(), 360u);
  EXPECT_EQ(Plain("CHANNELS.CFG").size(), 4 * 64u);
  EXPECT_EQ(Plain("DATA/USERFILE.DAT").size(), 5 * 1048u);
  EXPECT_EQ(Plain("DATABASE.CFG").size(), 3 * 131u);
  // The entries may be spread unevenly over the areas; only their sum is fixed, at 25.
  size_t entries = 0;
  for (const char* base : {"AREA0001", "AREA0002", "AREA0003"}) {
    std::string dat = Plain(std::string("AREAS/") + base + ".DAT");
    EXPECT_EQ(dat.size() % 582, 0u) << base;
    entries += dat.size() / 582;
    EXPECT_TRUE(Exists(plain_->dir / "host/AREAS/" + base + ".BIN"));
  }
  EXPECT_EQ(entries, 25u);
  EXPECT_THAT(Plain("FILES/ZIP.TXT"), HasSubstr("\r\n"));
}

TEST_F(SampleHostTest, FieldsStandAtTheirOffsets) {
  std::string paths = Plain("SYSPATHS.CFG");
  // Text fields are filled up with blanks, not NULs: "C:\FILES" is 8 characters, and 32 blanks
  // complete the 40.
  EXPECT_EQ(Field(paths, 0, 40), "C:\\FILES" + std::string(32, ' '));
  EXPECT_EQ(Field(paths, 80, 40), "C:\\DATA" + std::string(33, ' '));
  EXPECT_EQ(Field(paths, 280, 40), "C:\\AREAS" + std::string(32, ' '));

  std::vector<std::string> channels = Records(Plain("CHANNELS.CFG"), 64);
  // Channel numbers start at 1 while the records are indexed from 0.
  for (size_t i = 0; i < channels.size(); ++i) EXPECT_EQ(Int16At(channels[i], 48), int(i) + 1);

  std::string board = Field(Plain("MAIN.CFG"), 0, 40);
  // The name starts at the first byte, and a blank in the last one shows that it is padded and not
  // cut.
  EXPECT_NE(board[0], ' ');
  EXPECT_EQ(board.back(), ' ');
  EXPECT_EQ(board.find('\0'), std::string::npos);

  std::vector<std::string> users = Records(Plain("DATA/USERFILE.DAT"), 1048);
  std::vector<int> levels;
  for (const std::string& user : users) levels.push_back(Int16At(user, 373));
  // The order matters, since the printed "# user" lines number the same records from 1: users[1]
  // is user 2 with level 10, and the -1 belongs to user 4.
  EXPECT_EQ(levels, (std::vector<int>{255, 10, 0, -1, 100}));
  EXPECT_EQ(Trim(Field(users[1], 0, 40)), "Regular Caller");
  for (size_t offset : {152, 165, 177}) EXPECT_NE(users[1][offset], '\0') << offset;
  EXPECT_THAT(plain_->result.out, HasSubstr("# user 2: level 10, Regular Caller"));
  EXPECT_THAT(plain_->result.out, HasSubstr("# user 4: level -1, Locked Out"));

  std::vector<std::string> areas = Records(Plain("DATABASE.CFG"), 131);
  EXPECT_EQ(Field(areas[1], 0, 8), "AREA0002");
  EXPECT_EQ(Field(areas[1], 8, 32), "C:\\FILES\\AREA0002" + std::string(15, ' '));
  EXPECT_NE(Field(areas[1], 40, 32), std::string(32, ' '));
  EXPECT_EQ(areas[1][103], 'F');
  // No ordinary area asks for more than 10, the level of the regular caller. Higher and negative
  // levels are left to the awkward host.
  for (const std::string& area : areas) EXPECT_THAT(Int16At(area, 77), AllOf(Ge(0), Le(10)));

  for (const Entry& e : Entries(Plain("AREAS/AREA0001.DAT"))) {
    // Three to eight characters, a dot and three letters: at most 12, the full width of the name
    // field.
    EXPECT_THAT(e.name, ::testing::MatchesRegex("[A-Z][A-Z0-9]{2,7}\\.[A-Z]{3}"));
    EXPECT_FALSE(e.uploader.empty());
    EXPECT_GE(e.bytes, 1000);
  }
}

TEST_F(SampleHostTest, PrintsTheEnvironmentForTheDoor) {
  std::string out = plain_->result.out;
  // The printed path has its symbolic links resolved, so the expected one must be resolved too in
  // case the temporary directory lies behind a link.
  std::string root = std::filesystem::canonical(plain_->dir / "host").string();
  std::string bin_dir = std::filesystem::path(SAMPLE_HOST_BIN).parent_path().string();
  // The line break in front ties the match to the start of a line, so a longer variable name
  // ending in the same words does not count.
  EXPECT_THAT(out, HasSubstr("\nDOS_DRIVE_C=" + root + "\n"));
  EXPECT_THAT(out, HasSubstr("\nFOSSIL_COM1=idle\n"));
  EXPECT_THAT(out, HasSubstr("\nCOMSPEC=" + bin_dir + "/doscmd\n"));
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Each line must be a comment or an assignment. An empty line fails as well: line[0] is then
    // the terminating NUL and no "=" is found.
    EXPECT_TRUE(line[0] == '#' || line.find('=') != std::string::npos) << line;
  }
}

TEST_F(SampleHostTest, DescriptionsReadBackAsTheyWereMeant) {
  // In the awkward host too, these three areas must hold entries that list completely; the odd
  // entries are tested in their own area.
  for (Host* host : {plain_, awkward_}) {
    for (const char* base : {"AREA0001", "AREA0002", "AREA0003"}) {
      std::string bin = host->File(std::string("host/AREAS/") + base + ".BIN");
      for (const Entry& e : Entries(host->File(std::string("host/AREAS/") + base + ".DAT"))) {
        SCOPED_TRACE(std::string(base) + " " + e.name);
        std::vector<std::string> listed = ListedDescription(bin, e.offset, e.length);
        ASSERT_THAT(listed.size(), AllOf(Ge(1u), Le(6u)));
        std::vector<std::string> stored = StoredLines(bin, e);
        // Turns the stored text into what the door would show: the pipe replaced and the line cut
        // to 45. The smaller of the two sizes is used so that resize never pads a short line.
        for (std::string& line : stored) {
          std::replace(line.begin(), line.end(), '|', ':');
          line.resize(std::min<size_t>(line.size(), 45));
        }
        EXPECT_EQ(listed, stored);
        // In the plain host nothing needs cutting, so the comparison above cannot pass merely
        // because both sides lost the same tail.
        if (host == plain_) {
          for (const std::string& line : StoredLines(bin, e)) EXPECT_LE(line.size(), 45u);
        }
      }
    }
  }
}

TEST_F(SampleHostTest, TheSeedDecidesEveryByte) {
  std::unique_ptr<Host> again = MakeHost({"--seed", "7", "--areas", "3", "--entries", "25"});
  std::unique_ptr<Host> other = MakeHost({"--seed", "8", "--areas", "3", "--entries", "25"});
  ASSERT_EQ(again->result.status, 0);
  ASSERT_EQ(other->result.status, 0);
  // The whole trees are compared for the same seed, so nothing that depends on the run, such as
  // the temporary path, may get into a file.
  std::map<std::string, std::string> first = AllFiles(plain_->dir / "host");
  EXPECT_EQ(AllFiles(again->dir / "host"), first);
  std::map<std::string, std::string> changed = AllFiles(other->dir / "host");
  // Indexing a map with a missing name yields an empty string. If both hosts lacked the file the
  // two sides would be equal, and the check would fail as it should.
  EXPECT_NE(changed["AREAS/AREA0001.DAT"], first["AREAS/AREA0001.DAT"]);
  EXPECT_NE(changed["AREAS/AREA0001.BIN"], first["AREAS/AREA0001.BIN"]);
}

TEST_F(SampleHostTest, AwkwardAreasArePresent) {
  ASSERT_EQ(awkward_->result.status, 0) << awkward_->result.err;
  std::string database = Awkward("DATABASE.CFG");
  EXPECT_EQ(database.size() % 131, 50u);  // a trailing partial record
  // Each base name keeps a list because PARTIAL occurs in two records. Records has already left
  // out the 50 trailing bytes.
  std::map<std::string, std::vector<std::string>> by_base;
  for (const std::string& r : Records(database, 131)) by_base[Trim(Field(r, 0, 8))].push_back(r);

  EXPECT_EQ(by_base.at("LOWERF")[0][103], 'f');
  EXPECT_EQ(by_base.at("MSGAREA")[0][103], 'M');
  // 10 and 11 stand on either side of the regular caller's level of 10.
  EXPECT_EQ(Int16At(by_base.at("EQLEVEL")[0], 77), 10);
  EXPECT_EQ(Int16At(by_base.at("HILEVEL")[0], 77), 11);
  EXPECT_EQ(Int16At(by_base.at("SYSOPONL")[0], 77), 32767);  // above every user
  EXPECT_EQ(Int16At(by_base.at("NEGLEVEL")[0], 77), -5);
  EXPECT_EQ(Trim(Field(by_base.at("SHORTPTH")[0], 8, 32)), "C:\\");
  // The explicit length of 10 is needed, since a string built from the literal alone would stop at
  // the NUL.
  EXPECT_EQ(Field(by_base.at("NULTITLE")[0], 40, 10), std::string("Nul\0Title ", 10));
  EXPECT_EQ(by_base.at("PARTIAL").size(), 2u);  // two records, one base name

  std::string areas = awkward_->dir / "host/AREAS/";
  EXPECT_FALSE(Exists(areas + "NODATA.DAT"));
  EXPECT_EQ(Awkward("AREAS/EMPTY.DAT").size(), 0u);
  // More than nothing but less than one record, so no whole entry can be read from it.
  EXPECT_THAT(Awkward("AREAS/SHORTDAT.DAT").size(), AllOf(Ge(1u), Le(581u)));
  // One whole record of 582 bytes and 418 bytes of a second.
  EXPECT_EQ(Awkward("AREAS/PARTIAL.DAT").size(), 1000u);
  EXPECT_TRUE(Exists(areas + "NOBIN.DAT"));
  EXPECT_FALSE(Exists(areas + "NOBIN.BIN"));
  for (const char* base : {"LOWERF", "MSGAREA", "HILEVEL", "SYSOPONL"}) {
    EXPECT_GE(Awkward(std::string("AREAS/") + base + ".DAT").size(), 582u) << base;
  }
  Entry past_end = Entries(Awkward("AREAS/PASTEND.DAT")).at(0);
  // This offset passes the limit of 300000 and still points beyond the .BIN file, so only a check
  // against the file's size would catch it.
  EXPECT_GT(past_end.offset, static_cast<int32_t>(Awkward("AREAS/PASTEND.BIN").size()));
  EXPECT_LE(past_end.offset, 300000);

  // The plain host has four channel records; this is a fifth, with a negative number.
  EXPECT_EQ(Int16At(Records(Awkward("CHANNELS.CFG"), 64).at(4), 48), -1);
  std::string zip_text = Awkward("FILES/ZIP.TXT");
  size_t long_line = zip_text.find("0123456789");
  ASSERT_NE(long_line, std::string::npos);
  // Counted from the first digit to the CR. With no CR, find returns npos and the difference is
  // far from 300.
  EXPECT_EQ(zip_text.find('\r', long_line) - long_line, 300u);  // longer than a line may be
  // 0x1A is the DOS end-of-file mark, here following the last line break.
  EXPECT_THAT(zip_text, HasSubstr("\r\n\x1A"));
}

TEST_F(SampleHostTest, AwkwardEntriesArePresent) {
  std::string bin = Awkward("AREAS/ODDENTRY.BIN");
  std::map<std::string, Entry> odd;
  // emplace keeps the first of several entries with the same name. The lookups below use at, which
  // throws if an expected entry is absent.
  for (const Entry& e : Entries(Awkward("AREAS/ODDENTRY.DAT"))) odd.emplace(e.name, e);
  ASSERT_GE(odd.size(), 12u);

  EXPECT_EQ(odd.at("MINUS1.DAT").bytes, -1);
  EXPECT_EQ(odd.at("BIGFILE.ZIP").bytes, 2000000);
  EXPECT_EQ(odd.at("LONGUPL.ZIP").uploader.size(), 30u);
  // The NUL is part of the name, so the length 9 has to be given: four letters, the NUL and four
  // more.
  EXPECT_EQ(odd.at("NULUPL.ZIP").uploader, std::string("Null\0Byte", 9));
  // The name fills its 12 bytes completely, with no blank to mark its end.
  EXPECT_EQ(odd.at("LONGDESC.TXT").name.size(), 12u);

  // Over the limit, yet real text stands there: only the limit keeps it from the list.
  const Entry& far = odd.at("OVER300K.ZIP");
  EXPECT_GT(far.offset, 300000);
  EXPECT_THAT(bin.substr(far.offset - 2, far.length), HasSubstr("Never listed"));
  EXPECT_EQ(ListedDescription(bin, odd.at("AT300K.ZIP").offset, odd.at("AT300K.ZIP").length),
            std::vector<std::string>{" Listed: offset is 300000"});

  const Entry& longest = odd.at("LONGDESC.TXT");
  std::vector<std::string> stored = StoredLines(bin, longest);
  EXPECT_GE(stored.size(), 30u);
  for (const std::string& line : stored) EXPECT_GE(line.size(), 61u);  // a blank + 60
  // At least 30 lines are stored, so the result shows the limit of 25 lines at work and not the
  // end of the text.
  EXPECT_EQ(ListedDescription(bin, longest.offset, longest.length).size(), 25u);

  const Entry& pipes = odd.at("PIPES.ZIP");
  EXPECT_THAT(bin.substr(pipes.offset - 2, pipes.length), HasSubstr("|R"));
  // Only the first line comes back because a line of fewer than four characters ends the list.
  EXPECT_EQ(ListedDescription(bin, odd.at("GAPDESC.ZIP").offset, odd.at("GAPDESC.ZIP").length),
            std::vector<std::string>{" First line is long enough"});
  EXPECT_TRUE(
      ListedDescription(bin, odd.at("CRLF1ST.ZIP").offset, odd.at("CRLF1ST.ZIP").length).empty());
  EXPECT_TRUE(
      ListedDescription(bin, odd.at("TWOCHAR.ZIP").offset, odd.at("TWOCHAR.ZIP").length).empty());
  // With a length of 0 or 1, ListedDescription still reads one character before it looks at the
  // length.
  EXPECT_EQ(odd.at("LEN0.ZIP").length, 0);
  EXPECT_EQ(odd.at("LEN1.ZIP").length, 1);
  // Such an offset is turned away at the start of ListedDescription, before anything is read.
  EXPECT_EQ(odd.at("OFFSET0.ZIP").offset, 0);
}

TEST(SampleHostOptionsTest, BadOptionsAreRefused) {
  TempDir dir;
  // The first two rows lack --out, and the last asks for entries with no area to put them in. The
  // rest have a value that is no number or too large, a missing value, or an unknown option.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--areas", "3"},
                                               {"--out", "x", "--areas", "many"},
                                               {"--out", "x", "--areas", "10000"},
                                               {"--out", "x", "--seed"},
                                               {"--out", "x", "--bogus"},
                                               {"--out", "x", "--areas", "0", "--entries", "5"}}) {
    std::vector<std::string> argv = {SAMPLE_HOST_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    ToolResult r = RunTool(argv, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("sample-host: "));
  }
  // Options have to be checked before anything is created. The relative x would appear in the
  // working directory, which is dir.
  EXPECT_FALSE(Exists(dir / "x"));
  ToolResult help = RunTool({SAMPLE_HOST_BIN, "--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("Usage: sample-host --out DIR"));
  ToolResult version = RunTool({SAMPLE_HOST_BIN, "--version"}, dir.path());
  EXPECT_THAT(version.out, HasSubstr(FOLIO_VERSION));
}

TEST(SampleHostOptionsTest, AnUnwritableDirectoryIsReported) {
  TempDir dir;
  WriteFile(dir / "file", "a file where the host should go");
  // The path leads through an ordinary file, so creating the directory fails even for root, which
  // a directory without write permission would not ensure.
  ToolResult r = RunTool({SAMPLE_HOST_BIN, "--out", dir / "file/host"}, dir.path());
  // Status 1 marks a failure while writing, as opposed to the 2 given for bad options.
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("cannot create"));
}

}  // namespace
}  // namespace folio::testing
