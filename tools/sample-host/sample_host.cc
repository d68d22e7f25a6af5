#include "sample_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "buffered_file.h"
#include "record_writer.h"
#include "sample_text.h"

namespace folio::host {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

void MakeDirs(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot create", prefix);
    if (slash == std::string::npos) return;
  }
}

void RemoveIfPresent(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail("cannot remove", path);
}

constexpr int16_t kOrdinaryLevels[] = {0, 0, 0, 5, 10};
constexpr std::string_view kLongUploader = "Maximilian Oberkirchenratsberg";  // 30 characters

const SampleUser kUsers[] = {
    {1, 255, "Sysop"},     {2, 10, "Regular Caller"}, {3, 0, "New User"},
    {4, -1, "Locked Out"}, {5, 100, "Co-Sysop"},
};

// The awkward areas, each named after what is odd about it.
enum class AreaKind {
  kEntries,
  kMissing,
  kEmpty,
  kShort,
  kPartial,
  kNoBin,
  kPastEnd,
  kOdd,
  kDuplicate
};

struct AwkwardArea {
  std::string_view base;
  std::string_view title;
  char type;
  int16_t level;
  AreaKind kind;
  int entries;
  std::string_view path = {};  // default C:\FILES\<base>
};

using namespace std::string_view_literals;

const AwkwardArea kAwkwardAreas[] = {
    {"LOWERF", "Type f (lower case)", 'f', 0, AreaKind::kEntries, 3},
    {"MSGAREA", "Type M (message area)", 'M', 0, AreaKind::kEntries, 3},
    {"EQLEVEL", "Level 10 Area", 'F', 10, AreaKind::kEntries, 2},
    {"HILEVEL", "Level 11 Area", 'F', 11, AreaKind::kEntries, 2},
    {"SYSOPONL", "Level 32767 Area", 'F', 32767, AreaKind::kEntries, 2},
    {"NEGLEVEL", "Level -5 Area", 'F', -5, AreaKind::kEntries, 2},
    {"NODATA", "Missing Data File", 'F', 0, AreaKind::kMissing, 0},
    {"EMPTY", "Empty Data File", 'F', 0, AreaKind::kEmpty, 0},
    {"SHORTDAT", "Data File Under One Record", 'F', 0, AreaKind::kShort, 0},
    {"PARTIAL", "Trailing Partial Record", 'F', 0, AreaKind::kPartial, 1},
    {"SHORTPTH", "Three-Character Area Path", 'F', 0, AreaKind::kEntries, 2, "C:\\"},
    {"NOBIN", "Missing Description File", 'F', 0, AreaKind::kNoBin, 2},
    {"PASTEND", "Description Past End", 'F', 0, AreaKind::kPastEnd, 1},
    {"ODDENTRY", "   Odd Entries", 'F', 0, AreaKind::kOdd, 0},
    {"NULTITLE", "Nul\0Title"sv, 'F', 0, AreaKind::kEntries, 1},
    {"PARTIAL", "Same Base Name Again", 'F', 0, AreaKind::kDuplicate, 0},
};

constexpr int32_t kAuto = INT32_MIN;

struct OddEntry {
  std::string_view name;
  std::string_view uploader;
  int32_t bytes;
  std::string_view text;  // written at the end of the .BIN, or at `place`
  int64_t place = -1;     // pad the .BIN with filler up to this byte first
  int32_t offset = kAuto;
  int32_t length = kAuto;
  bool long_text = false;  // 30 lines of 62 characters instead of `text`
};

const OddEntry kOddEntries[] = {
    {"NORMAL.ZIP", "Regular Uploader", 12345,
     "A plain description of three\r\nlines, each one long enough\r\nto be listed in full\r\n"},
    {"LONGDESC.TXT", "Regular Uploader", 54321, {}, -1, kAuto, kAuto, true},
    {"SHORT.ZIP", "Regular Uploader", 100, "Tiny\r\n"},
    {"TWOCHAR.ZIP", "Regular Uploader", 101, "ok\r\n"},
    {"GAPDESC.ZIP", "Regular Uploader", 102,
     "First line is long enough\r\nab\r\nThird line is never listed\r\n"},
    {"PIPES.ZIP", "Regular Uploader", 103, "Pipe|codes |Rred |Ggreen stay plain\r\n"},
    {"MINUS1.DAT", "Regular Uploader", -1, "FileBytes is minus one\r\n"},
    {"BIGFILE.ZIP", "Regular Uploader", 2000000, "Two million bytes\r\n"},
    {"LONGUPL.ZIP", kLongUploader, 104, "Uploader has thirty characters\r\n"},
    {"CRLF1ST.ZIP", "Regular Uploader", 105, "\r\nNever listed: the first line is empty\r\n"},
    {"LEN0.ZIP", "Regular Uploader", 106, "Never listed: length zero\r\n", -1, kAuto, 0},
    {"LEN1.ZIP", "Regular Uploader", 107, "Never listed: length one\r\n", -1, kAuto, 1},
    {"NULUPL.ZIP", "Null\0Byte"sv, 108, "Uploader holds a NUL byte\r\n"},
    {"A.Z", "Regular Uploader", 1, "One-letter name\r\n"},
    {"OFFSET0.ZIP", "Regular Uploader", 109, {}, -1, 0, 40},
    {"AT300K.ZIP", "Regular Uploader", 110, "Listed: offset is 300000\r\n", 299998},
    {"OVER300K.ZIP", "Regular Uploader", 111, "Never listed: offset over 300000\r\n", 300100},
};

class HostWriter {
 public:
  explicit HostWriter(const HostOptions& options)
      : options_(options), rng_(options.seed), text_(rng_) {}

  HostSummary Run() {
    areas_dir_ = options_.out + "/" + kAreasDir;
    MakeDirs(options_.out);
    for (const char* dir : {kFilesDir, kDataDir, kAreasDir}) MakeDirs(options_.out + "/" + dir);
    board_ = text_.BoardName();
    WriteMainConfig();
    WriteChannels();
    WriteSysPaths();
    WriteUsers();
    WriteZipText();
    WriteDatabase();
    return summary_;
  }

 private:
  void WriteSmallFile(const std::string& path, const void* data, size_t size) {
    file_.Open(path);
    file_.Write(data, size);
    file_.Close();
  }

  void WriteMainConfig() {
    uint8_t record[kMainConfigSize] = {};
    PutText(record, 0, kBoardNameWidth, board_);
    WriteSmallFile(options_.out + "/MAIN.CFG", record, sizeof(record));
  }

  void WriteChannels() {
    int count = options_.awkward ? 5 : 4;
    file_.Open(options_.out + "/CHANNELS.CFG");
    for (int channel = 1; channel <= count; ++channel) {
      uint8_t record[kChannelSize] = {};
      // The awkward fifth channel carries a port that is not valid (negative).
      bool bad = channel == 5;
      PutInt16(record, kChannelPort, static_cast<int16_t>(bad ? -1 : channel));
      file_.Write(record, sizeof(record));
      if (!bad) summary_.channels.push_back(channel);
    }
    file_.Close();
  }

  void WriteSysPaths() {
    static constexpr std::string_view kPaths[9] = {"C:\\FILES",   "C:\\MSGS",  "C:\\DATA",
                                                   "C:\\TEMP",    "C:\\DOORS", "C:\\TEXT",
                                                   "C:\\UPLOADS", "C:\\AREAS", "C:\\MENUS"};
    uint8_t record[kSysPathsSize] = {};
    for (size_t k = 0; k < 9; ++k) PutText(record, k * kSysPathWidth, kSysPathWidth, kPaths[k]);
    WriteSmallFile(options_.out + "/SYSPATHS.CFG", record, sizeof(record));
  }

  void WriteUsers() {
    static constexpr std::string_view kStatus2[] = {"Springfield", "Riverside", "Fairview",
                                                    "Lakeside", "Georgetown"};
    file_.Open(options_.out + "/" + kDataDir + "/USERFILE.DAT");
    for (const SampleUser& user : kUsers) {
      uint8_t record[kUserSize] = {};
      char phone[16];
      std::snprintf(phone, sizeof(phone), "555-%04d", 100 + user.number);
      PutText(record, kUserStatus1, kUserStatus1Width, user.name);
      PutText(record, kUserStatus4, kUserStatus4Width, user.level >= 100 ? "SYS" : "ANS");
      PutText(record, kUserStatus2, kUserStatus2Width, kStatus2[user.number - 1]);
      PutText(record, kUserStatus3, kUserStatus3Width, phone);
      PutInt16(record, kUserLevel, static_cast<int16_t>(user.level));
      file_.Write(record, sizeof(record));
      summary_.users.push_back(user);
    }
    file_.Close();
  }

  void WriteZipText() {
    file_.Open(options_.out + "/" + kFilesDir + "/ZIP.TXT");
    file_.Write("Thank you for calling ");
    file_.Write(board_);
    file_.Write("!\r\nThis list was packed for you by the file list door.\r\nCall again soon.\r\n");
    if (options_.awkward) {
      file_.Write("\r\nA line of 300 characters follows:\r\n");
      for (int i = 0; i < 30; ++i) file_.Write("0123456789");
      file_.Write(
          "\r\n\x1A"
          "After the end-of-file mark: never copied\r\n");
    }
    file_.Close();
  }

  void WriteDatabase() {
    std::vector<int64_t> counts = SpreadEntries();
    int awkward = options_.awkward ? static_cast<int>(std::size(kAwkwardAreas)) : 0;
    db_.Open(options_.out + "/DATABASE.CFG");
    for (int i = 0; i < std::max(options_.areas, awkward); ++i) {
      if (i < options_.areas) WriteOrdinaryArea(i, counts[static_cast<size_t>(i)]);
      if (i < awkward) WriteAwkwardArea(kAwkwardAreas[i]);
    }
    if (options_.awkward) {
      // A trailing partial record, which a reader must never take for an area.
      uint8_t record[kAreaSize] = {};
      PutText(record, kAreaBaseName, kAreaBaseNameWidth, "TRAILER");
      db_.Write(record, 50);
    }
    db_.Close();
  }

  std::vector<int64_t> SpreadEntries() {
    std::vector<int64_t> counts(static_cast<size_t>(options_.areas), 0);
    if (options_.areas == 0) return counts;
    int64_t weight_sum = 0;
    for (int64_t& c : counts) weight_sum += c = 1 + rng_.Below(4);
    int64_t given = 0;
    for (int64_t& c : counts)
      given += c =
          options_.entries / weight_sum * c + options_.entries % weight_sum * c / weight_sum;
    for (size_t i = 0; given < options_.entries; i = (i + 1) % counts.size(), ++given) {
      ++counts[i];
    }
    return counts;
  }

  void WriteAreaRecord(std::string_view base, std::string_view path, std::string_view title,
                       int16_t level, char type) {
    uint8_t record[kAreaSize] = {};
    PutText(record, kAreaBaseName, kAreaBaseNameWidth, base);
    PutText(record, kAreaPath, kAreaPathWidth, path);
    PutText(record, kAreaTitle, kAreaTitleWidth, title);
    PutInt16(record, kAreaLevel, level);
    record[kAreaType] = static_cast<uint8_t>(type);
    db_.Write(record, sizeof(record));
    ++summary_.areas;
  }

  std::string AreaFile(std::string_view base, const char* extension) const {
    return areas_dir_ + "/" + std::string(base) + extension;
  }

  void WriteOrdinaryArea(int index, int64_t count) {
    char base[16];
    char path[32];
    std::snprintf(base, sizeof(base), "AREA%04d", index + 1);
    std::snprintf(path, sizeof(path), "C:\\FILES\\AREA%04d", index + 1);
    int16_t level = kOrdinaryLevels[rng_.Below(std::size(kOrdinaryLevels))];
    WriteAreaRecord(base, path, text_.AreaTitle(index), level, 'F');
    OpenArea(base);
    WriteRandomEntries(count, options_.awkward);
    CloseArea();
  }

  void WriteAwkwardArea(const AwkwardArea& area) {
    std::string path =
        area.path.empty() ? "C:\\FILES\\" + std::string(area.base) : std::string(area.path);
    WriteAreaRecord(area.base, path, area.title, area.level, area.type);
    switch (area.kind) {
      case AreaKind::kDuplicate:
        return;
      case AreaKind::kMissing:
        RemoveIfPresent(AreaFile(area.base, ".DAT"));
        RemoveIfPresent(AreaFile(area.base, ".BIN"));
        return;
      case AreaKind::kEntries:
      case AreaKind::kEmpty:
        OpenArea(area.base);
        WriteRandomEntries(area.entries, false);
        CloseArea();
        return;
      case AreaKind::kNoBin:
        OpenArea(area.base);
        WriteRandomEntries(area.entries, false);
        CloseArea();
        RemoveIfPresent(AreaFile(area.base, ".BIN"));
        return;
      case AreaKind::kShort:
      case AreaKind::kPartial:
        OpenArea(area.base);
        WriteRandomEntries(area.entries, false);
        // Part of one more record: fewer bytes than a record, never a whole entry.
        BuildRandomEntry();
        dat_.Write(entry_, area.kind == AreaKind::kShort ? 300 : 1000 - kEntrySize);
        CloseArea();
        return;
      case AreaKind::kPastEnd:
        OpenArea(area.base);
        bin_.Write("The only text of this file\r\n");
        BeginEntry("PASTEND.ZIP", "Regular Uploader", 112);
        EndEntry(1000, 30);
        CloseArea();
        return;
      case AreaKind::kOdd:
        OpenArea(area.base);
        for (const OddEntry& odd : kOddEntries) WriteOddEntry(odd);
        CloseArea();
        return;
    }
  }

  void OpenArea(std::string_view base) {
    dat_.Open(AreaFile(base, ".DAT"));
    bin_.Open(AreaFile(base, ".BIN"));
  }

  void CloseArea() {
    dat_.Close();
    bin_.Close();
  }

  void BeginEntry(std::string_view name, std::string_view uploader, int32_t bytes) {
    std::memset(entry_, 0, sizeof(entry_));
    PutText(entry_, kEntryName, kEntryNameWidth, name);
    PutText(entry_, kEntryUploader, kEntryUploaderWidth, uploader);
    PutInt32(entry_, kEntryBytes, bytes);
  }

  void EndEntry(int32_t offset, int32_t length) {
    PutInt32(entry_, kEntryDescOffset, offset);
    PutInt32(entry_, kEntryDescLength, length);
    dat_.Write(entry_, sizeof(entry_));
    ++summary_.entries;
  }

  /// Appends `text` to the .BIN; returns the offset that the reader needs for it.
  int32_t PutDescription(std::string_view text) {
    auto offset = static_cast<int32_t>(bin_.Position() + 2);
    bin_.Write(text);
    return offset;
  }

  // Fills entry_ with a random file and its description; the .BIN grows, the .DAT not.
  void BuildRandomEntry(bool sprinkle = false) {
    std::memset(entry_, 0, sizeof(entry_));
    // Each field goes into the record before the next text is made: they share a buffer.
    PutText(entry_, kEntryName, kEntryNameWidth, text_.FileName());
    PutText(entry_, kEntryUploader, kEntryUploaderWidth, text_.PersonName());
    PutInt32(entry_, kEntryBytes, static_cast<int32_t>(1000 + rng_.Below(3000000)));
    int lines = 1 + static_cast<int>(rng_.Below(5));
    uint32_t odd = sprinkle ? rng_.Below(64) : 64;
    std::string_view text = text_.Description(lines, odd == 2 ? 62 : 44, odd == 2);
    int32_t offset = PutDescription(text);
    auto length = static_cast<int32_t>(text.size());
    if (odd == 0) {
      std::string_view pipes = "Pipe|in the |Rtext\r\n";
      bin_.Write(pipes);
      length += static_cast<int32_t>(pipes.size());
    } else if (odd == 1) {
      PutText(entry_, kEntryUploader, kEntryUploaderWidth, kLongUploader);
    } else if (odd == 3) {
      PutInt32(entry_, kEntryBytes, -1);
    }
    PutInt32(entry_, kEntryDescOffset, offset);
    PutInt32(entry_, kEntryDescLength, length);
  }

  void WriteRandomEntries(int64_t count, bool sprinkle) {
    for (int64_t i = 0; i < count; ++i) {
      BuildRandomEntry(sprinkle);
      dat_.Write(entry_, sizeof(entry_));
      ++summary_.entries;
    }
  }

  void PadDescriptionsTo(int64_t place) {
    static constexpr std::string_view kFiller = "Filler text, only reached from a wrong offset\r\n";
    while (bin_.Position() < place) {
      auto room = static_cast<size_t>(place - bin_.Position());
      bin_.Write(kFiller.substr(0, std::min(room, kFiller.size())));
    }
  }

  void WriteOddEntry(const OddEntry& odd) {
    if (odd.place >= 0) PadDescriptionsTo(odd.place);
    // The long text comes from the shared text buffer: make it before the record fields.
    std::string_view text = odd.long_text ? text_.Description(30, 62, true) : odd.text;
    int32_t offset = odd.offset;
    int32_t length = odd.length == kAuto ? static_cast<int32_t>(text.size()) : odd.length;
    if (!text.empty()) {
      int32_t at = PutDescription(text);
      if (offset == kAuto) offset = at;
    }
    BeginEntry(odd.name, odd.uploader, odd.bytes);
    EndEntry(offset, length);
  }

  const HostOptions& options_;
  Rng rng_;
  SampleText text_;
  HostSummary summary_;
  std::string board_;
  std::string areas_dir_;
  BufferedFile file_, db_, dat_, bin_;
  uint8_t entry_[kEntrySize] = {};
};

}  // namespace

HostSummary WriteSampleHost(const HostOptions& options) { return HostWriter(options).Run(); }

}  // namespace folio::host
