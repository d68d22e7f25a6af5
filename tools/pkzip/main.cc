// pkzip: the archiver the door runs to pack its list. "pkzip -a ARCHIVE FILE..." creates
// ARCHIVE or adds to it, replacing members of the same name; paths are DOS paths.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "archive_file.h"
#include "platform/host_files/dos_path.h"
#include "version.h"

namespace {

constexpr const char kUsage[] =
    "Usage: pkzip -a ARCHIVE FILE...\n"
    "\n"
    "Adds each FILE to the ZIP archive ARCHIVE, creating it when it does not exist and\n"
    "replacing a member of the same name. Paths are DOS paths, mapped through the\n"
    "DOS_DRIVE_<L> variables; an archive name without an extension gets .ZIP. Members\n"
    "are stored deflated under the file's DOS name in upper case, without directory.\n"
    "The new archive is written to a file without a name and named only once complete,\n"
    "so a failed or interrupted update (a signal, SIGKILL included) leaves the old archive\n"
    "as it was and no temporary; a symbolic link in its place is refused.\n"
    "\n"
    "  -a   add (or replace) files\n"
    "  -h   this text (also --help); --version prints the version\n"
    "\n"
    "Exit status: 0 done, 1 bad options, 2 an input file cannot be read, 3 the archive\n"
    "cannot be opened (not a ZIP archive, a symbolic link, drive not mapped), 4 writing\n"
    "it failed.\n";

constexpr int kBadOptions = 1;
constexpr int kBadInput = 2;
constexpr int kBadArchive = 3;
constexpr int kWriteFailed = 4;

[[noreturn]] void Fail(int status, const std::string& message) {
  std::fprintf(stderr, "pkzip: %s\n", message.c_str());
  std::exit(status);
}

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "pkzip: %s\nUsage: pkzip -a ARCHIVE FILE... (pkzip -h for help)\n",
               message.c_str());
  std::exit(kBadOptions);
}

/// The file-name part of a DOS path, in upper case as DOS keeps names.
std::string DosMemberName(const std::string& dos_path) {
  size_t cut = dos_path.find_last_of("\\/:");
  std::string name = cut == std::string::npos ? dos_path : dos_path.substr(cut + 1);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

struct Input {
  std::string dos_path;
  std::string host_path;
  std::string member;
};

std::string Resolve(const folio::DosPaths& paths, const std::string& dos_path, int status) {
  std::optional<std::string> host = paths.Resolve(dos_path);
  if (!host) Fail(status, "drive not mapped: " + dos_path);
  return *host;
}

/// Every input must be a readable regular file before the archive is touched.
void CheckInput(const Input& input) {
  int fd = ::open(input.host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(kBadInput, "cannot read " + input.dos_path + ": " + std::strerror(errno));
  struct stat st;
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) Fail(kBadInput, "not a file: " + input.dos_path);
  if (input.member.empty()) Fail(kBadInput, "no file name in " + input.dos_path);
}

zip_t* OpenArchive(pkzip::ArchiveFile& file, const std::string& host_path,
                   const std::string& dos_path, bool* created) {
  // A link in the archive's place would be read as the archive and then replaced: the
  // archive is always a file of its own.
  struct stat st;
  if (::lstat(host_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    Fail(kBadArchive, "cannot open archive " + dos_path + ": it is a symbolic link");
  }
  *created = ::access(host_path.c_str(), F_OK) != 0;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = file.Source(&error);
  zip_t* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_CREATE, &error);
  if (archive == nullptr) {
    if (source != nullptr) zip_source_free(source);
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    Fail(kBadArchive, "cannot open archive " + dos_path + ": " + reason);
  }
  zip_error_fini(&error);
  return archive;
}

void AddMember(zip_t* archive, const Input& input, std::vector<bool>* replaced) {
  zip_source_t* source = zip_source_file(archive, input.host_path.c_str(), 0, -1);
  if (source == nullptr) {
    Fail(kBadInput, "cannot read " + input.dos_path + ": " + zip_strerror(archive));
  }
  zip_int64_t index = zip_name_locate(archive, input.member.c_str(), ZIP_FL_NOCASE);
  replaced->push_back(index >= 0);
  if (index >= 0) {
    if (zip_file_replace(archive, static_cast<zip_uint64_t>(index), source, 0) != 0) index = -1;
    // A member found without regard to case takes the name as given now.
    if (index >= 0)
      zip_file_rename(archive, static_cast<zip_uint64_t>(index), input.member.c_str(), 0);
  } else {
    index = zip_file_add(archive, input.member.c_str(), source, 0);
  }
  if (index < 0) {
    zip_source_free(source);
    Fail(kWriteFailed, "cannot add " + input.member + ": " + zip_strerror(archive));
  }
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
}

/// Progress lines, from the archive as written: the sizes are known only afterwards.
void Report(const std::string& host_path, const std::vector<Input>& inputs,
            const std::vector<bool>& replaced) {
  int error = 0;
  zip_t* archive = zip_open(host_path.c_str(), ZIP_RDONLY, &error);
  for (size_t i = 0; i < inputs.size(); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    bool known = archive != nullptr && zip_stat(archive, inputs[i].member.c_str(), 0, &st) == 0;
    const char* verb = replaced[i] ? "Updating" : "  Adding";
    if (!known || st.comp_method != ZIP_CM_DEFLATE) {
      std::printf("%s: %s  Storing (0%%), done.\n", verb, inputs[i].member.c_str());
      continue;
    }
    // The share saved; a tiny file that deflating makes larger shows 0%, not a negative.
    long long saved = st.size == 0 || st.comp_size >= st.size
                          ? 0
                          : 100 - static_cast<long long>(st.comp_size * 100 / st.size);
    std::printf("%s: %s  Deflating (%lld%%), done.\n", verb, inputs[i].member.c_str(), saved);
  }
  if (archive != nullptr) zip_discard(archive);
}

// The options before the archive's name: the index of that name, or nothing when --help
// or --version has answered.
std::optional<int> ParseOptions(int argc, char** argv) {
  bool add = false;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    std::string option = argv[arg];
    if (option == "-h" || option == "--help") {
      std::fputs(kUsage, stdout);
      return std::nullopt;
    }
    if (option == "--version") {
      std::printf("pkzip %s\n", FOLIO_VERSION);
      return std::nullopt;
    }
    if (option != "-a") UsageError("unsupported option " + option + " (only -a is supported)");
    add = true;
  }
  if (!add) UsageError("no command given (only -a is supported)");
  if (argc - arg < 2) UsageError("-a needs an archive and at least one file");
  return arg;
}

// Creates or updates `archive_dos` with `inputs` and reports it.
int WriteArchive(std::string archive_dos, const std::string& archive_host,
                 const std::vector<Input>& inputs) {
  bool created = false;
  pkzip::ArchiveFile file(archive_host);
  zip_t* archive = OpenArchive(file, archive_host, archive_dos, &created);
  std::vector<bool> replaced;
  for (const Input& input : inputs) AddMember(archive, input, &replaced);
  std::printf("%s archive: %s\n", created ? "Creating" : "Updating", archive_dos.c_str());
  if (zip_close(archive) != 0) {
    std::string reason = zip_strerror(archive);
    zip_discard(archive);
    Fail(kWriteFailed, "cannot write archive " + archive_dos + ": " + reason);
  }
  Report(archive_host, inputs, replaced);
  if (std::fflush(stdout) != 0) return kWriteFailed;
  return 0;
}

// Memory that runs out ends the program with its status and a line, never with an abort
// and a core. Called by new before it would throw: with no memory left even the exception
// may not be had, and the line needs none.
[[noreturn]] void EndOutOfMemory() {
  static constexpr char kLine[] = "pkzip: out of memory\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(kWriteFailed);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(EndOutOfMemory);
  const std::optional<int> first_name = ParseOptions(argc, argv);
  if (!first_name) return 0;
  int arg = *first_name;

  folio::DosPaths paths = folio::DosPaths::FromEnvironment();
  std::string archive_dos = argv[arg++];
  if (DosMemberName(archive_dos).find('.') == std::string::npos) archive_dos += ".ZIP";
  std::string archive_host = Resolve(paths, archive_dos, kBadArchive);

  std::vector<Input> inputs;
  for (; arg < argc; ++arg) {
    Input input{argv[arg], Resolve(paths, argv[arg], kBadInput), DosMemberName(argv[arg])};
    CheckInput(input);
    inputs.push_back(std::move(input));
  }
  return WriteArchive(std::move(archive_dos), archive_host, inputs);
}
