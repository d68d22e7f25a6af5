#ifndef FOLIO_TESTS_CATALOGUE_HOST_MODEL_H_
#define FOLIO_TESTS_CATALOGUE_HOST_MODEL_H_

// What the catalogue of a host should hold, worked out from the host's files alone: small
// readers of the record layouts, written for the tests and sharing nothing with the door.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace folio::catalogue_test {

/// One DATABASE.CFG record (131 bytes): base name at 0 (8), path at 8 (32), title at 40
/// (32), access level at 77 (int16 LE), type at 103.
struct AreaRow {
  std::string base;   ///< trailing spaces removed
  std::string path;   ///< full 32 characters
  std::string title;  ///< full 32 characters
  int16_t level = 0;
  uint8_t type = 0;
};

/// One .DAT record (582 bytes): uploader at 8 (40), bytes at 378 (int32), file name at 382
/// (12), description offset at 478 and length at 482 (int32).
struct EntryRow {
  std::string uploader;  ///< full 40 characters
  int32_t bytes = 0;
  std::string name;  ///< full 12 characters
  int32_t offset = 0;
  int32_t length = 0;
};

std::string ReadAll(const std::filesystem::path& file);
std::vector<AreaRow> ReadDatabase(const std::filesystem::path& file);
/// Whole records only; an absent file gives none.
std::vector<EntryRow> ReadEntries(const std::filesystem::path& file);
/// Path k (1 to 9) of SYSPATHS.CFG, trailing spaces removed.
std::string SysPath(const std::filesystem::path& host, int k);
/// A DOS path on drive C: (mapped to `host`) as a Linux path.
std::filesystem::path OnHost(const std::filesystem::path& host, std::string_view dos_path);

std::string TrimRight(std::string_view text);
std::string PadRight(std::string_view text, size_t width);
std::string PadLeft(std::string_view text, size_t width);
std::string Grouped(int64_t n);

/// The catalogue of one caller level, section by section.
struct Expected {
  struct Area {
    std::string title;               ///< full 32 characters
    std::vector<std::string> lines;  ///< entry and description lines
    int entries = 0;
  };
  std::vector<std::string> statistics;  ///< the area lines of the statistics section
  int64_t total_files = 0;
  int64_t total_bytes = 0;  ///< kept in 64 bits: a big host passes 2,147,483,647
  std::string totals;       ///< the totals line
  std::vector<Area> areas;
  std::vector<std::string> trailer;  ///< empty without ZIP.TXT
};

/// The catalogue the door should write in `host` for a caller of `level`.
Expected ExpectCatalogue(const std::filesystem::path& host, int16_t level);

/// The description lines written under one entry, from the area's .BIN contents
/// (`bin_present` false: no .BIN file).
std::vector<std::string> DescriptionLines(std::string_view bin, bool bin_present,
                                          const EntryRow& entry);

}  // namespace folio::catalogue_test

#endif  // FOLIO_TESTS_CATALOGUE_HOST_MODEL_H_
