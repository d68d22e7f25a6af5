/*
 * Checks a finished catalogue as text: SplitCatalogue cuts the bytes into lines, then
 * CheckCatalogue walks them from top to bottom with one index, through header, statistics, area
 * blocks and trailer. Fixed lines are compared exactly, while decorative ones need only the right
 * width, ends and character set. Totals are also added up again from the printed statistics, so
 * the document must agree with itself as well as with the expected model. RunToExit drives a door
 * session through its menu and returns the exit status.
 */
#include "catalogue_check.h"

#include <regex>

namespace folio::catalogue_test {
namespace {

using e2e::Key;

// Block and art characters that the free parts of the header art may use.
constexpr std::string_view kHeaderArt = "\xDB\xDC\xDD\xDE\xDF\xFE\xFA:.| ";
constexpr std::string_view kAreaArt = "\xDB\xDC\xDD\xDE\xDF\xB0\xB1\xB2: ";

// The text must not be longer than the width, as the subtractions are unsigned. An odd blank goes
// to the right: 3 characters in 6 columns get 1 before and 2 after.
std::string Centred(std::string_view text, size_t width) {
  size_t left = (width - text.size()) / 2;
  return std::string(left, ' ') + std::string(text) + std::string(width - left - text.size(), ' ');
}

// Two characters wider than `inner`: Rule(77) fills a 79-column line.
std::string Rule(size_t inner) { return "\xFA" + std::string(inner, '\xC4') + "\xFA"; }

// 1 + 2 + 39 + 2 + 1 = 45 characters, the width CheckHeader cuts out for it.
std::string BoxEdge(char left, char right) {
  return std::string(1, left) + "\xFA\xFA" + std::string(39, '\xC4') + "\xFA\xFA" + right;
}

::testing::AssertionResult Framed(const std::string& line, std::string_view head,
                                  std::string_view tail, std::string_view middle_set,
                                  std::vector<std::string_view> holds = {}) {
  auto fail = [&] {
    return ::testing::AssertionFailure() << "art line \"" << e2e::Cp437ToUtf8(line) << "\"";
  };
  if (line.size() != 79 || !line.starts_with(head) || !line.ends_with(tail)) {
    return fail() << " (length " << line.size() << ")";
  }
  // Only what lies between head and tail is held to the set, so the ends may use characters
  // outside it. The pieces below are searched for in the whole line and may touch the ends.
  std::string_view middle(line.data() + head.size(), 79 - head.size() - tail.size());
  if (middle.find_first_not_of(middle_set) != std::string_view::npos) return fail();
  for (std::string_view piece : holds) {
    if (line.find(piece) == std::string::npos) return fail() << " lacks a piece";
  }
  return ::testing::AssertionSuccess();
}

void CheckHeader(const std::vector<std::string>& lines, const std::string& board_name) {
  for (int i = 0; i < 15; ++i) EXPECT_EQ(lines[i].size(), 79u) << "header line " << i + 1;
  EXPECT_EQ(lines[0], Rule(77));
  EXPECT_EQ(lines[1], Centred("\xFA\xFA\xFA The Nimbrook Crew \xFA Folioscope Creator \xFE "
                              "Brassmoth \xFA\xFA\xFA",
                              79));
  EXPECT_EQ(lines[2], Rule(77));
  EXPECT_EQ(lines[3].find_first_not_of("\xDB\xDF "), std::string::npos);
  for (int i : {4, 6}) {
    std::string art = lines[i];
    EXPECT_EQ(art.substr(18, 45), i == 4 ? BoxEdge('\xDA', '\xBF') : BoxEdge('\xC0', '\xD9'));
    // The box edge has been compared exactly and holds characters that kHeaderArt lacks, so it is
    // blanked before the rest of the line is tested.
    art.replace(18, 45, 45, ' ');
    EXPECT_EQ(art.find_first_not_of(kHeaderArt), std::string::npos) << "header line " << i + 1;
  }
  // 20 characters of art, the name centred in 41 and 18 more of art make 79. The colons next to
  // the name's field fall in columns 18 and 62, under the corners of the box edge.
  EXPECT_EQ(lines[5],
            "\xDD:   \xDB\xDB : : \xDE\xDB\xDB\xDD \xDB: " + Centred(TrimRight(board_name), 41) +
                " :  : \xDE\xDB\xDB\xDD:\xDE\xDB\xDB   \xDB");
  for (int i = 7; i < 12; ++i) {
    EXPECT_EQ(lines[i].find_first_not_of(kHeaderArt), std::string::npos) << "header line " << i + 1;
  }
  EXPECT_EQ(lines[12], std::string(8, ' ') + "\xFE" + std::string(70, ' '));
  EXPECT_EQ(lines[13], std::string(8, ' ') + "\xFA" + std::string(70, ' '));
  static const std::regex kDateLine(
      "Folioscope compiled on (Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day \xFA "
      "(January|Feburary|March|April|May|June|July|August|September|October|November|December)"
      ", [1-9][0-9]?/[0-9]{4}");
  // The date varies from run to run, so only its form is matched. Centring the trimmed text again
  // then proves the padding on both sides.
  std::string date = TrimRight(lines[14].substr(lines[14].find_first_not_of(' ')));
  EXPECT_TRUE(std::regex_match(date, kDateLine)) << e2e::Cp437ToUtf8(date);
  EXPECT_EQ(lines[14], Centred(date, 79));
}

// Reads ten lines from `at`; the caller makes sure they exist and then advances by the same ten.
void CheckAreaBlock(const std::vector<std::string>& lines, size_t at, const std::string& title) {
  EXPECT_EQ(lines[at], "");
  EXPECT_EQ(lines[at + 1], "");
  EXPECT_EQ(lines[at + 2],
            "   FSR v1.1\xE1      \xDC\xDB\xDF\xDF\xDF\xDF \xDF\xDF\xDF \xDF \xDF\xDF\xDF\xDF\xDF "
            "\xDF \xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDC \xFA\xFA The Nimbrook Crew \xFA\xFA");
  EXPECT_TRUE(Framed(lines[at + 3], " \xDC", "\xDC", "\xDB\xDE\xDF ", {" \xDB\xDB ", " \xDE "}));
  EXPECT_TRUE(Framed(lines[at + 4], " \xB2 ", "\xB2", kAreaArt));
  // 41 characters, the title padded to 37 and the closing one make 79.
  EXPECT_EQ(lines[at + 5],
            " \xB1 \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB \xDB\xDB "
            "\xDB\xDF   Current Area \xFE " +
                PadRight(title, 37) + "\xB1");
  EXPECT_TRUE(Framed(lines[at + 6], " \xB0 ", "\xB0", kAreaArt));
  EXPECT_TRUE(Framed(lines[at + 7], "\xDA", "\xBF", "\xDF\xB1\xB2", {"\xB1\xB2"}));
  EXPECT_EQ(
      lines[at + 8],
      "\xB3 #   FileName    \xB0\xB1     FileSize Uploader/Description                        :");
  EXPECT_TRUE(Framed(lines[at + 9], "\xC0\xFA\xFA", "\xFA\xFA\xD9", "\xC4\xB0\xFA ",
                     {" \xB0 ", "\xFA \xFA"}));
}

// The entry and description lines of one area, read for their shape alone.
void CheckEntryShapes(const std::vector<std::string>& lines, size_t from, size_t to, int count) {
  // Numbering starts again at 1 in each area, and the last number must equal the area's entry
  // count.
  int number = 0;
  for (size_t i = from; i < to; ++i) {
    const std::string& line = lines[i];
    // An entry line has its number in the first column, so 33 leading blanks mark a description
    // line. With 4 to 45 characters of text it is 37 to 78 long.
    if (line.starts_with(std::string(33, ' '))) {
      ASSERT_GT(number, 0) << "a description line before the first entry, line " << i + 1;
      EXPECT_GE(line.size(), 33u + 4u) << "line " << i + 1;
      EXPECT_LE(line.size(), 33u + 45u) << "line " << i + 1;
      continue;
    }
    ++number;
    EXPECT_EQ(line.size(), 59u) << "line " << i + 1;
    EXPECT_EQ(line.substr(0, 5), PadRight(std::to_string(number), 5)) << "line " << i + 1;
  }
  EXPECT_EQ(number, count);
}

// "1,234" becomes 1234. The field must hold a number, since std::stoll throws when it finds none.
int64_t Digits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c != ',' && c != ' ') digits += c;
  }
  return std::stoll(digits);
}

}  // namespace

::testing::AssertionResult SplitCatalogue(const std::string& bytes,
                                          std::vector<std::string>* lines) {
  lines->clear();
  size_t start = 0;
  while (start < bytes.size()) {
    // Stopping at either character catches a lone LF as well as a lone CR: whatever is found must
    // be the start of a CR LF pair. Empty input passes with no lines.
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos || bytes.compare(end, 2, "\r\n") != 0) {
      return ::testing::AssertionFailure()
             << "line " << lines->size() + 1 << " does not end with CR LF";
    }
    if (end - start > 255) {
      return ::testing::AssertionFailure() << "line " << lines->size() + 1 << " is longer than 255";
    }
    lines->push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return ::testing::AssertionSuccess();
}

void CheckCatalogue(const std::vector<std::string>& lines, const Expected& expected,
                    const std::string& board_name) {
  // 15 header lines, 3 that open the statistics, then at least the rule and the totals line, even
  // with no area listed.
  ASSERT_GE(lines.size(), 15u + 3u + 2u);
  CheckHeader(lines, board_name);

  EXPECT_EQ(lines[15], "");
  EXPECT_EQ(lines[16], "\xDA\xFA\xFA File Statistics ");
  EXPECT_EQ(lines[17],
            "\xC0\xC4\xC4\xC4\xFA Area Name \xFA" + std::string(23, '\xC4') +
                "\xFA Total Files \xFA\xC4\xC4\xC4\xC4\xFA Total Megs \xFA\xC4\xC4\xC4\xFA");
  size_t at = 18;
  std::vector<std::string> statistics;
  while (at < lines.size() && lines[at] != Rule(75)) statistics.push_back(lines[at++]);
  // The rule was found and a line follows it, so lines[at + 1] can be read below.
  ASSERT_LT(at + 1, lines.size()) << "no totals rule";
  EXPECT_EQ(statistics, expected.statistics);
  int64_t files = 0, bytes = 0;
  for (const std::string& line : statistics) {
    ASSERT_EQ(line.size(), 71u);
    // File counts end at column 46 in both kinds of line: 4 columns wide here, 10 in the totals.
    // The byte figure runs to the end of the line.
    files += Digits(line.substr(43, 4));
    bytes += Digits(line.substr(56));
  }
  const std::string& totals = lines[at + 1];
  ASSERT_EQ(totals.size(), 71u);
  EXPECT_EQ(totals, expected.totals);
  EXPECT_EQ(Digits(totals.substr(37, 10)), files);
  EXPECT_EQ(Digits(totals.substr(47)), bytes);
  at += 2;

  for (const Expected::Area& area : expected.areas) {
    // Has to come before the helpers, which index these lines unchecked.
    ASSERT_LE(at + 10 + area.lines.size(), lines.size())
        << "the catalogue ends before area " << e2e::Cp437ToUtf8(area.title);
    SCOPED_TRACE("area \"" + e2e::Cp437ToUtf8(area.title) + "\" at line " + std::to_string(at + 1));
    CheckAreaBlock(lines, at, area.title);
    at += 10;
    // A failed assertion in this helper leaves only the helper, so the exact comparison below
    // still runs.
    CheckEntryShapes(lines, at, at + area.lines.size(), area.entries);
    for (const std::string& want : area.lines) {
      ASSERT_EQ(lines[at], want) << "line " << at + 1;
      ++at;
    }
  }
  // Everything after the last expected area must be the trailer, so a surplus area or line shows
  // up here.
  std::vector<std::string> trailer(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end());
  EXPECT_EQ(trailer, expected.trailer);
}

// Each wait gets the whole limit, so a run can take about twice that. The keys are sent even if
// the menu text never appeared, as EXPECT_TRUE does not return.
e2e::ExitStatus RunToExit(const e2e::HostDir& host, int user, std::chrono::milliseconds limit) {
  e2e::Session run(
      e2e::DoorOptions(host, {"/U:" + std::to_string(user), "/P:1"}, e2e::CallerLine::kNone));
  EXPECT_TRUE(run.WaitForLocalText("Download", limit));
  run.door().SendKey(Key::kDown);
  run.door().SendKey(Key::kEnter);
  return run.WaitForExit(limit);
}

}  // namespace folio::catalogue_test
