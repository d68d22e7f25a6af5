/*
 * Builds repeatable sample text by drawing entries from fixed tables with a seeded generator. The
 * Rng is held by reference and may be shared, so the number and order of draws matter: one extra
 * draw shifts whatever is drawn from it afterwards. File names, person names, descriptions and
 * area titles start by resetting used_, append to buffer_ and return a view into it. Area titles
 * depend on the index alone and draw nothing.
 */
#include "sample_text.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace folio::host {
namespace {

constexpr std::string_view kFirstNames[] = {
    "Alice",   "Bert",  "Carla",   "Dmitri", "Edna",   "Felix", "Greta", "Hiro",
    "Ingrid",  "Jules", "Kasimir", "Lena",   "Marcus", "Nadia", "Otto",  "Priya",
    "Quentin", "Rosa",  "Sven",    "Tamsin", "Ulrich", "Vera",  "Wes",   "Yolanda"};
constexpr std::string_view kLastNames[] = {
    "Abernathy", "Brandt",   "Castillo", "Dorsey",     "Eklund", "Fairweather",
    "Gallo",     "Holloway", "Iverson",  "Jaworski",   "Kemp",   "Lindqvist",
    "Moreau",    "Nakamura", "Okafor",   "Pennington", "Quist",  "Rasmussen",
    "Sato",      "Thorne",   "Valdez",   "Webb"};
// No word is longer than 9 characters, which lets a first word fit the narrowest line of 10.
// Adding or removing entries changes the text a seed gives.
constexpr std::string_view kWords[] = {
    "fast",      "modem",   "driver",   "utility", "for",       "the",     "with",   "new",
    "version",   "fixes",   "terminal", "program", "archive",   "viewer",  "editor", "text",
    "shareware", "game",    "arcade",   "space",   "adventure", "colour",  "ANSI",   "screens",
    "tested",    "under",   "DOS",      "works",   "great",     "on",      "any",    "XT",
    "AT",        "system",  "includes", "source",  "docs",      "and",     "sample", "files",
    "small",     "memory",  "resident", "tool",    "disk",      "cache",   "backup", "sorts",
    "lists",     "quickly", "mouse",    "support", "printer",   "fonts",   "update", "patch",
    "offline",   "mail",    "reader",   "door",    "BBS",       "callers", "sysops", "menus"};
constexpr std::string_view kExtensions[] = {"ZIP", "ARJ", "LZH", "EXE", "TXT", "GIF", "DOC", "COM"};
constexpr std::string_view kTopics[] = {
    "Utilities & Tools", "Communications",   "Games: Arcade",   "Games: Adventure",
    "Graphics & Art",    "Programming",      "BBS Software",    "Door Programs",
    "Text Files",        "Music & Sound",    "Business",        "Education",
    "Disk Utilities",    "Windows Programs", "Offline Readers", "Virus Scanners",
    "Fonts & Printing",  "Science & Math",   "Ham Radio",       "Humour",
    "Pictures",          "Upload Area",      "Sysop Tools",     "Archive Tools"};
constexpr std::string_view kBoards[] = {
    "The Lighthouse BBS", "Copper Kettle Online", "Midnight Relay", "Harbour Lights",
    "The Brass Anchor",   "Northern Exposure",    "Static Line",    "Old Mill Data Exchange"};

}  // namespace

uint64_t Rng::Next() {
  // The state advances before mixing, so a seed of 0 works like any other; unsigned overflow
  // simply wraps.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Uses exactly one draw; `count` must not be 0, because Below divides by it.
std::string_view SampleText::Pick(const std::string_view* words, size_t count) {
  return words[rng_.Below(static_cast<uint32_t>(count))];
}

// Text beyond the end of the buffer is dropped silently, so used_ never passes sizeof(buffer_).
void SampleText::Append(std::string_view text) {
  size_t n = std::min(text.size(), sizeof(buffer_) - used_);
  std::memcpy(buffer_ + used_, text.data(), n);
  used_ += n;
}

std::string_view SampleText::FileName() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  used_ = 0;
  // 3 to 8 characters before the dot. Nothing remembers earlier names, so duplicates can occur.
  size_t length = 3 + rng_.Below(6);
  // Below(26) reaches only the letters at the front of kChars, so no name starts with a digit.
  buffer_[used_++] = kChars[rng_.Below(26)];
  while (used_ < length) buffer_[used_++] = kChars[rng_.Below(36)];
  Append(".");
  Append(Pick(kExtensions, std::size(kExtensions)));
  return {buffer_, used_};
}

std::string_view SampleText::PersonName() {
  used_ = 0;
  Append(Pick(kFirstNames, std::size(kFirstNames)));
  Append(" ");
  Append(Pick(kLastNames, std::size(kLastNames)));
  // The longest pair in the tables takes 7 + 1 + 11 = 19 characters; the cut matters only if
  // longer names are added.
  return {buffer_, std::min<size_t>(used_, 25)};
}

std::string_view SampleText::Description(int lines, size_t width, bool full) {
  used_ = 0;
  for (int line = 0; line < lines; ++line) {
    size_t start = used_;
    // Words until the next one would not fit; the first word always fits (width >= 10).
    for (;;) {
      std::string_view word = Pick(kWords, std::size(kWords));
      size_t length = used_ - start;
      // Counts the joining blank except before a first word. With width 45 and 40 characters used,
      // "mouse" needs 46, so the line ends there and a full line gets 5 dots.
      size_t needed = length == 0 ? word.size() : length + 1 + word.size();
      if (needed > width) break;
      if (length > 0) Append(" ");
      Append(word);
      // From half the width on, a ragged line stops after a word with a chance of one in three.
      if (!full && used_ - start >= width / 2 && rng_.Below(3) == 0) break;
    }
    while (full && used_ - start < width) Append(".");
    Append("\r\n");
  }
  return {buffer_, used_};
}

std::string_view SampleText::AreaTitle(int index) {
  used_ = 0;
  size_t topics = std::size(kTopics);
  Append(kTopics[static_cast<size_t>(index) % topics]);
  if (static_cast<size_t>(index) >= topics) {
    char number[16];
    // Keeps titles distinct once the 24 topics run out: index 24 gives "Utilities & Tools 2".
    int n = std::snprintf(number, sizeof(number), " %d", index / static_cast<int>(topics) + 1);
    Append({number, static_cast<size_t>(n)});
  }
  return {buffer_, std::min<size_t>(used_, 32)};
}

// The view points into the constant table, not buffer_.
std::string_view SampleText::BoardName() { return Pick(kBoards, std::size(kBoards)); }

}  // namespace folio::host
