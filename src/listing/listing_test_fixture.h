#ifndef FOLIO_LISTING_LISTING_TEST_FIXTURE_H_
#define FOLIO_LISTING_LISTING_TEST_FIXTURE_H_

// Test support for the listing tests: a small host in a temporary directory (drive C:
// mapped onto it), record builders, a recording progress view and a catalogue reader.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "listing/area_record.h"
#include "listing/catalogue.h"
#include "listing/file_entry.h"
#include "listing/listing_state.h"
#include "listing/progress_view.h"
#include "platform/host_files/dos_path.h"
#include "platform/host_files/text_writer.h"

namespace folio::testing {

inline void PutField(std::string& record, size_t offset, size_t width, std::string_view text) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  record.replace(offset, width, field);
}

inline void PutInt(std::string& record, size_t offset, size_t width, int64_t value) {
  for (size_t i = 0; i < width; ++i) {
    record[offset + i] = static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
  }
}

struct Area {
  std::string base = "FILES";
  std::string path = "C:\\FILES";
  std::string title = "General Files";
  int16_t level = 0;
  char type = 'F';
};

/// 131 bytes of DATABASE.CFG; the unread bytes hold a pattern that must never show.
inline std::string AreaBytes(const Area& area) {
  std::string record(AreaRecord::kSize, '\x7E');
  PutField(record, 0, 8, area.base);
  PutField(record, 8, 32, area.path);
  PutField(record, 40, 32, area.title);
  PutInt(record, 77, 2, area.level);
  record[103] = area.type;
  return record;
}

struct Entry {
  std::string name = "FILE.ZIP";
  int32_t bytes = 1000;
  std::string uploader = "Sam Sysop";
  int32_t offset = 0;
  int32_t length = 0;
};

inline std::string EntryBytes(const Entry& entry) {
  std::string record(FileEntry::kSize, '\x7E');
  PutField(record, 8, 40, entry.uploader);
  PutInt(record, 378, 4, entry.bytes);
  PutField(record, 382, 12, entry.name);
  PutInt(record, 478, 4, entry.offset);
  PutInt(record, 482, 4, entry.length);
  return record;
}

inline std::string EntriesBytes(const std::vector<Entry>& entries) {
  std::string bytes;
  for (const Entry& e : entries) bytes += EntryBytes(e);
  return bytes;
}

/// Lines of a file that ends every line with CR LF; a missing line end fails the test.
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: " << text.substr(start);
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

/// A host directory: C: is the temporary directory and also the current directory; the
/// areas' files live in C:\AREAS.
class TestHost {
 public:
  TestHost() {
    namespace fs = std::filesystem;
    std::random_device random;
    do {
      root_ = (fs::temp_directory_path() / ("folio-listing-" + std::to_string(random()))).string();
    } while (!fs::create_directory(root_));
    fs::create_directory(root_ + "/AREAS");
    std::string root = root_;
    paths_ = std::make_unique<DosPaths>(
        [root](const std::string& name) -> std::optional<std::string> {
          if (name == "DOS_DRIVE_C") return root;
          return std::nullopt;
        },
        root_);
    state.area_data_dir = "C:\\AREAS\\";
  }
  ~TestHost() { std::filesystem::remove_all(root_); }

  const DosPaths& paths() const { return *paths_; }
  const std::string& root() const { return root_; }

  void Write(const std::string& relative, std::string_view bytes) const {
    std::ofstream(root_ + "/" + relative, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(root_ + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void WriteDatabase(const std::vector<Area>& areas, std::string_view tail = "") const {
    std::string bytes;
    for (const Area& a : areas) bytes += AreaBytes(a);
    Write("DATABASE.CFG", bytes + std::string(tail));
  }
  void WriteArea(const std::string& base, const std::vector<Entry>& entries) const {
    Write("AREAS/" + base + ".DAT", EntriesBytes(entries));
  }

  ListingState state;

 private:
  std::string root_;
  std::unique_ptr<DosPaths> paths_;
};

/// A catalogue being written to MASTER.1 of a TestHost; Lines() closes it and reads back.
class CatalogueOutput {
 public:
  explicit CatalogueOutput(const TestHost& host)
      : host_(host), writer_(host.paths()), catalogue_(writer_, host.paths()) {
    writer_.Create("MASTER.1");
  }
  Catalogue& catalogue() { return catalogue_; }
  std::vector<std::string> Lines() {
    writer_.Close();
    return CrLfLines(host_.Read("MASTER.1"));
  }

 private:
  const TestHost& host_;
  TextWriter writer_;
  Catalogue catalogue_;
};

/// Records every call; LocalKeyPressed answers true once `key_after_area` areas have been
/// shown (0: a key is waiting from the start; -1: never).
class RecordingProgress : public ProgressView {
 public:
  void ShowWaitingMessage() override { calls.push_back("wait"); }
  void ShowCurrentArea(std::string_view title_field, int32_t entry_count) override {
    ++areas_shown;
    calls.push_back("area [" + std::string(title_field) + "] " + std::to_string(entry_count));
  }
  void ShowCurrentEntry(int32_t index, int32_t entry_count) override {
    entries.push_back(std::to_string(index) + "/" + std::to_string(entry_count));
  }
  void UpdateProgress(int32_t areas_done, int32_t area_total) override {
    calls.push_back("progress " + std::to_string(areas_done) + "/" + std::to_string(area_total));
  }
  bool LocalKeyPressed() override {
    ++key_tests;
    return key_after_area >= 0 && areas_shown >= key_after_area;
  }

  std::vector<std::string> calls;
  std::vector<std::string> entries;
  int areas_shown = 0;
  int key_tests = 0;
  int key_after_area = -1;
};

}  // namespace folio::testing

#endif  // FOLIO_LISTING_LISTING_TEST_FIXTURE_H_
