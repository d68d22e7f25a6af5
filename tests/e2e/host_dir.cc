/*
 * Makes a throwaway folder for a test to use as a host, and records what a tree holds so that a
 * test can tell what a run changed. A HostDir starts empty, may be filled by a callback or by a
 * generator program, and hands out its path with the environment entries that go with it.
 * Snapshots taken before and after are compared by name into added, removed and changed lists. The
 * folder lives as long as the HostDir that owns its path, and a move hands that duty on.
 */
#include "host_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "door_process.h"

#ifndef FOLIO_E2E_BIN_DIR
#error "FOLIO_E2E_BIN_DIR must name the build's bin folder"
#endif

namespace folio::e2e {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

// Takes the hash so far, so a file read in chunks hashes the same as one read whole. The first
// call starts from kFnvOffset.
uint64_t Fnv(uint64_t hash, const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    // Without the cast, a byte from 80h up would be sign-extended over the hash's upper bits where
    // char is signed.
    hash = (hash ^ static_cast<uint8_t>(data[i])) * kFnvPrime;
  }
  return hash;
}

uint64_t HashFile(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + path.string() + ": " + strerror(errno));
  uint64_t hash = kFnvOffset;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) hash = Fnv(hash, buffer, size_t(n));
  close(fd);
  if (n < 0) throw std::runtime_error("cannot read " + path.string());
  return hash;
}

fs::path MakeTempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/folio-e2e-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed: " + std::string(strerror(errno)));
  }
  return fs::path(pattern);
}

}  // namespace

std::string SnapshotDiff::ToString() const {
  std::ostringstream out;
  for (const auto& [label, names] : {std::pair{"added", &added}, std::pair{"removed", &removed},
                                     std::pair{"changed", &changed}}) {
    for (const std::string& name : *names) out << label << ": " << name << "\n";
  }
  return out.str();
}

Snapshot TakeSnapshot(const fs::path& root) {
  Snapshot snapshot;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    FileState state;
    // The status of the link itself, so a link to a folder, or to nothing, is recorded as a link.
    fs::file_status status = entry.symlink_status();
    state.mode = static_cast<uint32_t>(status.permissions());
    if (fs::is_symlink(status)) {
      state.kind = 'l';
      std::string target = fs::read_symlink(entry.path()).string();
      state.size = target.size();
      state.hash = Fnv(kFnvOffset, target.data(), target.size());
    } else if (fs::is_directory(status)) {
      // Size and hash stay 0: what changes inside a folder shows under the names of its entries.
      state.kind = 'd';
    } else if (fs::is_regular_file(status)) {
      state.size = entry.file_size();
      state.hash = HashFile(entry.path());
    } else {
      state.kind = 'o';
    }
    snapshot[fs::relative(entry.path(), root).string()] = state;
  }
  return snapshot;
}

// A renamed file comes out as one removed and one added name. Map order keeps each list sorted.
SnapshotDiff CompareSnapshots(const Snapshot& before, const Snapshot& after) {
  SnapshotDiff diff;
  for (const auto& [name, state] : before) {
    auto it = after.find(name);
    if (it == after.end()) {
      diff.removed.push_back(name);
    } else if (!(it->second == state)) {
      diff.changed.push_back(name);
    }
  }
  for (const auto& [name, state] : after) {
    if (before.find(name) == before.end()) diff.added.push_back(name);
  }
  return diff;
}

// env_ reads path_, which works because path_ is declared, and so initialized, first.
HostDir::HostDir() : path_(MakeTempDir()), env_{"DOS_DRIVE_C=" + path_.string()} {}

// Once the delegated constructor has finished, a throwing writer still gets the destructor run, so
// the folder is removed.
HostDir::HostDir(const Writer& writer) : HostDir() { writer(path_); }

HostDir::HostDir(HostDir&& other) noexcept
    : path_(std::move(other.path_)), env_(std::move(other.env_)) {
  // A moved-from path has no promised value. Clearing it tells the other object's destructor that
  // it owns no folder.
  other.path_.clear();
}

HostDir::~HostDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Tests make files read-only; give the owner write access back so everything goes.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored)) {
      // The iterator opens a folder on the next increment, so the rights must be added before
      // that.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

HostDir HostDir::FromSampleHost(const SampleHostOptions& options) {
  HostDir host;
  std::string program = options.program.empty() ? BinPath("sample-host").string() : options.program;
  std::vector<std::string> argv = {program,
                                   "--out",
                                   host.path_.string(),
                                   "--seed",
                                   std::to_string(options.seed),
                                   "--areas",
                                   std::to_string(options.areas),
                                   "--entries",
                                   std::to_string(options.entries)};
  if (options.awkward) argv.push_back("--awkward");
  CommandResult result = RunCommand(argv, std::chrono::minutes(5));
  if (!result.status.exited || result.status.code != 0) {
    throw std::runtime_error(program + " failed (" + result.status.ToString() + "): " + result.err);
  }
  // Takes "DOS_DRIVE_C=/tmp/x" but not "3 areas written", so the generator may print other text
  // too.
  static const std::regex kEnvLine("^[A-Za-z_][A-Za-z0-9_]*=.*$");
  std::istringstream lines(result.out);
  std::vector<std::string> env;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::regex_match(line, kEnvLine)) env.push_back(line);
  }
  // The printed entries replace the default DOS_DRIVE_C entry as a whole; with none printed, the
  // default stays.
  if (!env.empty()) host.env_ = std::move(env);
  return host;
}

void HostDir::WriteFile(const std::string& relative, std::string_view bytes) const {
  fs::path path = path_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Small writes may still sit in the stream's buffer, so success is known only after the flush. A
  // failed open is caught here as well.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string HostDir::ReadFile(const std::string& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + (path_ / relative).string());
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// Does not follow links, so a dangling link exists. A lookup error counts as absent.
bool HostDir::Exists(const std::string& relative) const {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path_ / relative, ignored));
}

fs::path BinPath(const std::string& name) { return fs::path(FOLIO_E2E_BIN_DIR) / name; }

}  // namespace folio::e2e
