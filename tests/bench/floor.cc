// bench-floor: the system calls that building the catalogue of a host strictly needs, made
// bare, with no class of the door in their path: no formatting, no screen, no link. The
// benchmark measures the door against it, so it reads and writes exactly what the door
// reads and writes (the same files, offsets and byte counts), with the fewest calls:
//
//   - the statistics pre-pass: DATABASE.CFG opened, read in blocks of whole records (at most
//     64 KiB), closed; for each area with a drive path, a .DAT that opens for reading and
//     writing and a low enough level, its .DAT opened, read in blocks, closed;
//   - the scan: DATABASE.CFG again; for each file area that passes the same tests, its .DAT
//     opened, read in blocks, closed and, per entry whose description starts within the
//     first 300,000 bytes, the area's .BIN opened (non-blocking, so that nothing can hold it
//     up) in its folder, which is held open for the area as the door holds it, one
//     positioned read of the description (DescriptionLength bytes, at least one, from two
//     bytes before DescriptionOffset), closed;
//   - the catalogue: as many bytes as the door's catalogue holds, written to FLOOR.1 in
//     64 KiB blocks while the scan reads, in step with the entries, as the door writes its
//     lines.
//
// Usage: bench-floor CATALOGUE_BYTES [USER_NUMBER], run in the host's main directory with
// DOS_DRIVE_C set as for the door (names are found as written, else case-insensitively).
// It writes FLOOR.1, never the door's MASTER.1, and prints what it read and wrote.
//
// The record layouts come from base/host_records.h, the one description of them that the
// door's readers and the sample host share: offsets, sizes and little-endian field readers,
// no code of the door.

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/host_records.h"

namespace {

namespace layout = folio::host;

constexpr size_t kBlockBytes = 64 * 1024;
// Descriptions that start further into the .BIN are not read (the catalogue's limit).
constexpr int32_t kDescriptionOffsetLimit = 300000;

struct Counts {
  int64_t prepass_areas = 0;
  int64_t prepass_records = 0;
  int64_t prepass_bytes = 0;  // the sum the statistics need, so that the reads are used
  int64_t scan_areas = 0;
  int64_t scan_records = 0;
  int64_t description_reads = 0;
  int64_t description_bytes = 0;
};

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "bench-floor: %s\n", message.c_str());
  std::exit(2);
}

std::string_view TrimRight(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// A DOS path as the host's: "C:\..." under DOS_DRIVE_C, other paths under the current
// directory; each component as written, else the first case-insensitive match.
std::string HostPath(std::string_view dos) {
  std::string path = ".";
  if (dos.size() >= 2 && dos[1] == ':') {
    const char* root = std::getenv("DOS_DRIVE_C");
    path = root != nullptr ? root : "/";
    dos.remove_prefix(2);
  }
  while (!dos.empty()) {
    size_t cut = dos.find('\\');
    std::string_view part = dos.substr(0, cut);
    dos.remove_prefix(cut == std::string_view::npos ? dos.size() : cut + 1);
    if (part.empty()) continue;
    std::string as_written = path + "/" + std::string(part);
    struct stat st;
    if (lstat(as_written.c_str(), &st) != 0) {
      if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
          if (strncasecmp(entry->d_name, std::string(part).c_str(), part.size() + 1) == 0) {
            as_written = path + "/" + entry->d_name;
            break;
          }
        }
        closedir(dir);
      }
    }
    path = std::move(as_written);
  }
  return path;
}

// The file's records, read in blocks of whole records; `each` gets every whole record.
template <typename Each>
int64_t ReadRecords(int fd, size_t record_size, std::vector<uint8_t>& block, Each each) {
  const size_t block_bytes = kBlockBytes / record_size * record_size;
  block.resize(block_bytes);
  int64_t records = 0;
  off_t offset = 0;
  for (;;) {
    ssize_t n = pread(fd, block.data(), block_bytes, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const size_t whole = static_cast<size_t>(n) / record_size;
    for (size_t i = 0; i < whole; ++i) each(block.data() + i * record_size);
    records += static_cast<int64_t>(whole);
    if (static_cast<size_t>(n) < block_bytes) break;
    offset += n;
  }
  return records;
}

// A host record file is opened for reading and writing, as DOS programs asked for it.
int OpenRecordFile(const std::string& path) { return open(path.c_str(), O_RDWR | O_CLOEXEC); }

std::string ReadSysPath(int k) {
  uint8_t record[layout::kSysPathsSize];
  int fd = OpenRecordFile(HostPath("SYSPATHS.CFG"));
  if (fd < 0 || pread(fd, record, sizeof record, 0) != static_cast<ssize_t>(sizeof record)) {
    Die("cannot read SYSPATHS.CFG");
  }
  close(fd);
  std::string_view path(reinterpret_cast<const char*>(record) + (k - 1) * layout::kSysPathWidth,
                        layout::kSysPathWidth);
  return std::string(TrimRight(path));
}

int16_t ReadCallerLevel(int64_t user_index) {
  uint8_t record[layout::kUserSize];
  int fd = OpenRecordFile(HostPath(ReadSysPath(3) + "\\USERFILE.DAT"));
  if (fd < 0 ||
      pread(fd, record, sizeof record, static_cast<off_t>(user_index * layout::kUserSize)) !=
          static_cast<ssize_t>(sizeof record)) {
    Die("cannot read the caller's record of USERFILE.DAT");
  }
  close(fd);
  return layout::Int16At(record, layout::kUserLevel);
}

struct Area {
  std::string base_name;
  bool drive_path;
  bool file_area;
  int16_t level;
};

Area AreaOf(const uint8_t* record) {
  const char* chars = reinterpret_cast<const char*>(record);
  std::string_view path(chars + layout::kAreaPath, layout::kAreaPathWidth);
  return Area{std::string(TrimRight(
                  std::string_view(chars + layout::kAreaBaseName, layout::kAreaBaseNameWidth))),
              path[1] == ':' && TrimRight(path).size() >= 4, record[layout::kAreaType] == 'F',
              layout::Int16At(record, layout::kAreaLevel)};
}

// The catalogue's bytes, written in blocks while the scan reads, spread over the entries
// in proportion (the pre-pass gives their number).
class CatalogueBytes {
 public:
  CatalogueBytes(int64_t target, int64_t expected_entries)
      : target_(target), expected_entries_(std::max<int64_t>(expected_entries, 1)) {
    std::memset(block_, 'x', sizeof block_);
    fd_ = open("FLOOR.1", O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd_ < 0) Die("cannot create FLOOR.1");
  }

  void EntryDone() {
    ++entries_;
    if (entries_ <= expected_entries_) due_ = target_ * entries_ / expected_entries_;
    while (due_ - written_ >= static_cast<int64_t>(sizeof block_)) Write(sizeof block_);
  }
  int64_t Finish() {
    while (written_ < target_) {
      Write(static_cast<size_t>(std::min<int64_t>(target_ - written_, sizeof block_)));
    }
    if (close(fd_) != 0) Die("cannot close FLOOR.1");
    return written_;
  }

 private:
  void Write(size_t bytes) {
    if (write(fd_, block_, bytes) != static_cast<ssize_t>(bytes)) Die("cannot write FLOOR.1");
    written_ += static_cast<int64_t>(bytes);
  }

  int fd_;
  int64_t target_;
  int64_t expected_entries_;
  int64_t entries_ = 0;
  int64_t due_ = 0;
  int64_t written_ = 0;
  char block_[kBlockBytes];
};

struct Host {
  std::string database;
  std::string area_dir;
  int16_t caller_level;
};

// The .DAT of an area that passes the tests, open, or -1.
int OpenAreaData(const Host& host, const Area& area, std::string* dat_path) {
  if (area.level > host.caller_level) return -1;
  *dat_path = HostPath(host.area_dir + area.base_name + ".DAT");
  return OpenRecordFile(*dat_path);
}

void PrePass(const Host& host, Counts& counts) {
  int database = OpenRecordFile(host.database);
  if (database < 0) Die("cannot open DATABASE.CFG");
  std::vector<uint8_t> database_block;
  std::vector<uint8_t> block;
  ReadRecords(database, layout::kAreaSize, database_block, [&](const uint8_t* record) {
    Area area = AreaOf(record);
    std::string dat_path;
    if (!area.drive_path) return;
    int dat = OpenAreaData(host, area, &dat_path);
    if (dat < 0) return;
    int64_t records = ReadRecords(dat, layout::kEntrySize, block, [&](const uint8_t* entry) {
      counts.prepass_bytes += layout::Int32At(entry, layout::kEntryBytes);
    });
    close(dat);
    ++counts.prepass_areas;
    counts.prepass_records += records;
  });
  close(database);
}

void Scan(const Host& host, Counts& counts, CatalogueBytes& catalogue) {
  int database = OpenRecordFile(host.database);
  if (database < 0) Die("cannot reopen DATABASE.CFG");
  std::vector<uint8_t> database_block;
  std::vector<uint8_t> block;
  std::vector<uint8_t> description(kBlockBytes);
  ReadRecords(database, layout::kAreaSize, database_block, [&](const uint8_t* record) {
    Area area = AreaOf(record);
    if (!area.file_area) return;
    std::string dat_path;
    int dat = OpenAreaData(host, area, &dat_path);
    if (dat < 0) return;
    const std::string bin_path = HostPath(host.area_dir + area.base_name + ".BIN");
    const size_t slash = bin_path.rfind('/');
    const int folder = open(bin_path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // As in the door: without the folder, each open walks the whole path.
    const char* bin_name = folder >= 0 ? bin_path.c_str() + slash + 1 : bin_path.c_str();
    int64_t records = ReadRecords(dat, layout::kEntrySize, block, [&](const uint8_t* entry) {
      const int32_t offset = layout::Int32At(entry, layout::kEntryDescOffset);
      if (offset <= kDescriptionOffsetLimit) {
        int bin =
            openat(folder >= 0 ? folder : AT_FDCWD, bin_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (bin >= 0) {
          const size_t length = static_cast<size_t>(std::clamp<int64_t>(
              layout::Int32At(entry, layout::kEntryDescLength), 1, kBlockBytes));
          const uint32_t at = static_cast<uint32_t>(offset) - 2u;
          ssize_t n = pread(bin, description.data(), length, static_cast<off_t>(at));
          close(bin);
          ++counts.description_reads;
          if (n > 0) counts.description_bytes += n;
        }
      }
      catalogue.EntryDone();
    });
    close(dat);
    if (folder >= 0) close(folder);
    if (records > 0) ++counts.scan_areas;
    counts.scan_records += records;
  });
  close(database);
}

int64_t ParseArgument(const char* text, const char* what) {
  int64_t value = 0;
  std::string_view s(text);
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size() || value < 0) {
    Die(std::string("bad ") + what + ": " + text);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) Die("usage: bench-floor CATALOGUE_BYTES [USER_NUMBER]");
  const int64_t catalogue_bytes = ParseArgument(argv[1], "byte count");
  const int64_t user_number = argc > 2 ? ParseArgument(argv[2], "user number") : 1;

  Host host;
  host.database = HostPath("DATABASE.CFG");
  host.area_dir = ReadSysPath(8) + "\\";
  host.caller_level = ReadCallerLevel(std::max<int64_t>(user_number - 1, 0));

  Counts counts;
  PrePass(host, counts);
  CatalogueBytes catalogue(catalogue_bytes, counts.prepass_records);
  Scan(host, counts, catalogue);
  const int64_t written = catalogue.Finish();
  std::printf(
      "# floor: pre-pass %lld areas %lld records; scan %lld areas %lld records, %lld "
      "description reads of %lld bytes; wrote %lld bytes\n",
      static_cast<long long>(counts.prepass_areas), static_cast<long long>(counts.prepass_records),
      static_cast<long long>(counts.scan_areas), static_cast<long long>(counts.scan_records),
      static_cast<long long>(counts.description_reads),
      static_cast<long long>(counts.description_bytes), static_cast<long long>(written));
  return 0;
}
