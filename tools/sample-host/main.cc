// sample-host (installed as folioscope-sample-host): writes a complete host directory for the door,
// deterministic from a seed.

#include <getopt.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "own_directory.h"
#include "sample_host.h"
#include "version.h"

namespace {

// The usage text; %s is the name the program was started by.
constexpr const char kUsage[] =
    "Usage: %s --out DIR [--seed N] [--areas N] [--entries N] [--awkward]\n"
    "\n"
    "Writes a complete host main directory into DIR (created when missing): MAIN.CFG,\n"
    "CHANNELS.CFG, SYSPATHS.CFG, DATABASE.CFG, and below it FILES\\ZIP.TXT,\n"
    "DATA\\USERFILE.DAT and AREAS\\<base>.DAT and .BIN for every area. DIR is drive C:.\n"
    "The same options always give the same files.\n"
    "\n"
    "  --out DIR     host main directory\n"
    "  --seed N      seed of the generated names and texts (default 1)\n"
    "  --areas N     ordinary file areas, 0 to 9999 (default 8)\n"
    "  --entries N   file entries spread over the ordinary areas (default 200)\n"
    "  --awkward     add awkward areas, entries and files: other area types, high and\n"
    "                negative levels, missing, empty and partial data files, odd\n"
    "                descriptions, sizes and names\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "At the end it prints the environment for the door as NAME=VALUE lines and the\n"
    "users of the host on lines starting with '#'.\n";

// Installed, the program is folioscope-sample-host; built, sample-host. Its messages name it
// as it was started.
std::string ProgramName(const char* argv0) {
  // argv[0] may be null when a program is started with an empty argument list.
  std::string_view name = argv0 != nullptr ? argv0 : "sample-host";
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  // A name that ends in a slash has nothing left after the cut.
  return name.empty() ? "sample-host" : std::string(name);
}

// Ends with status 2, which tells a wrong command line from a failure while writing, where main()
// returns 1.
[[noreturn]] void UsageError(const std::string& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), message.c_str(),
               program.c_str());
  std::exit(2);
}

// Callers name T themselves, because bounds such as 0 and UINT64_MAX have different types and
// would not let it be deduced.
template <typename T>
T ParseNumber(const std::string& program, std::string_view option, std::string_view text, T low,
              T high) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number in range. For --areas, "12x" fails because the parse stops at
  // the x, an empty text or one too large for T gives an error, and 10000 parses but is above
  // `high`. from_chars skips no leading spaces and takes no plus sign.
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    UsageError(program, std::string(option) + " needs a number from " + std::to_string(low) +
                            " to " + std::to_string(high) + ", not '" + std::string(text) + "'");
  }
  return value;
}

// The values that getopt_long returns for the long options. They must differ from each other, from
// 'h' and 'V', and from the ':' and '?' that it returns for errors. They are not short options: -o
// is unknown.
enum Option { kOut = 'o', kSeed = 's', kAreas = 'a', kEntries = 'e', kAwkward = 'w' };

constexpr struct option kLongOptions[] = {
    {"out", required_argument, nullptr, kOut},
    {"seed", required_argument, nullptr, kSeed},
    {"areas", required_argument, nullptr, kAreas},
    {"entries", required_argument, nullptr, kEntries},
    {"awkward", no_argument, nullptr, kAwkward},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Takes one option that getopt_long gave into `options`; ends the program for --help,
// --version and a wrong option.
void TakeOption(const std::string& program, int option, char** argv,
                folio::host::HostOptions& options) {
  switch (option) {
    case 'h':
      // The usage text is itself the format, so a percent sign added to it must be doubled.
      std::printf(kUsage, program.c_str());
      std::exit(0);
    case 'V':
      std::printf("%s %s\n", program.c_str(), FOLIO_VERSION);
      std::exit(0);
    case kOut:
      options.out = optarg;
      // Catches an empty value, as in "--out=".
      if (options.out.empty()) UsageError(program, "--out needs a directory");
      break;
    case kSeed:
      options.seed = ParseNumber<uint64_t>(program, "--seed", optarg, 0, UINT64_MAX);
      break;
    case kAreas:
      options.areas = ParseNumber<int>(program, "--areas", optarg, 0, 9999);
      break;
    case kEntries:
      options.entries = ParseNumber<int64_t>(program, "--entries", optarg, 0, int64_t{1} << 40);
      break;
    case kAwkward:
      options.awkward = true;
      break;
    // The option came last and lacks its value. optind has moved past it, so the element before is
    // the option itself. UsageError() does not return, so nothing falls through to the next case.
    case ':':
      UsageError(program, std::string(argv[optind - 1]) + " needs a value");
    default:
      UsageError(program, "unknown option '" + std::string(argv[optind - 1]) + "'");
  }
}

// Checks that concern more than one option wait until all are read, so their order on the command
// line does not matter.
folio::host::HostOptions ParseOptions(int argc, char** argv) {
  const std::string program = ProgramName(argv[0]);
  folio::host::HostOptions options;
  opterr = 0;  // the messages say what was wrong in the program's own words
  int option;
  // The '+' stops at the first argument that is not an option, which the check after the loop then
  // reports. The ':' makes a missing value come back as ':' instead of '?', and the 'h' allows -h
  // beside --help.
  while ((option = getopt_long(argc, argv, "+:h", kLongOptions, nullptr)) != -1) {
    TakeOption(program, option, argv, options);
  }
  if (optind < argc) UsageError(program, "unexpected argument '" + std::string(argv[optind]) + "'");
  if (options.out.empty()) UsageError(program, "--out DIR is required");
  // With the default of 200 entries that the usage text gives, --areas 0 alone ends here; it needs
  // --entries 0 as well.
  if (options.entries > 0 && options.areas == 0) {
    UsageError(program, "--entries needs --areas above 0");
  }
  return options;
}

// The door's command interpreter: beside this program in a build, in the helper folder once
// installed (FOLIO_HELPER_DIR_FROM_BIN is that folder relative to the programs' folder).
std::string InterpreterPath() {
  const std::string own = folio::tools::OwnDirectory();
  std::string beside = own + "/doscmd";
  // The copy beside the program wins, but only if it can be executed.
  if (::access(beside.c_str(), X_OK) == 0) return beside;
  char resolved[PATH_MAX];
  std::string installed = own + "/" FOLIO_HELPER_DIR_FROM_BIN "/doscmd";
  // Turns the path into an absolute one without ".." or symbolic links. This fails when the file
  // does not exist; the unresolved path is then returned, so the caller prints a path in either
  // case.
  if (::realpath(installed.c_str(), resolved) != nullptr) return resolved;
  return installed;
}

}  // namespace

// Standard output carries the settings and the '#' lines, standard error the messages. Nothing is
// printed to standard output until the whole host is written, so a failure in writing leaves no
// settings there.
int main(int argc, char** argv) {
  folio::host::HostOptions options = ParseOptions(argc, argv);
  const std::string program = ProgramName(argv[0]);
  try {
    folio::host::HostSummary summary = folio::host::WriteSampleHost(options);
    char absolute[PATH_MAX];
    // Has to follow the writing: realpath needs a directory that exists, and this one may have
    // just been created.
    if (::realpath(options.out.c_str(), absolute) == nullptr) {
      throw std::runtime_error("cannot resolve " + options.out + ": " + std::strerror(errno));
    }
    // Lines that are not NAME=VALUE settings must start with '#', as the usage text promises.
    std::printf("# host written: %d areas, %lld entries\n", summary.areas,
                static_cast<long long>(summary.entries));
    std::printf("# run the door in %s with:\n", absolute);
    std::printf("DOS_DRIVE_C=%s\n", absolute);
    std::printf("FOSSIL_COM1=idle\n");
    std::printf("COMSPEC=%s\n", InterpreterPath().c_str());
    for (const folio::host::SampleUser& user : summary.users) {
      std::printf("# user %d: level %d, %s\n", user.number, user.level, user.name);
    }
    // The number of channels also serves as the highest one, which holds because WriteChannels()
    // notes them from 1 without gaps.
    std::printf("# channels 1 to %zu, channel n on serial port n\n", summary.channels.size());
    if (options.awkward) std::printf("# channel 5: port -1, not a valid port\n");
    // The example relies on user 2 and channel 1, which are written with any options.
    std::printf("# e.g. folioscope /U:2 /P:1 (user 2 on channel 1)\n");
    // Output may sit in the buffer until now, so a full disk can first show here; without this
    // check the program could return 0 with its settings lost.
    if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write the summary");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
    return 1;
  }
  return 0;
}
