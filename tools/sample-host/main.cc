// sample-host: writes a complete host directory for the door, deterministic from a seed.

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sample_host.h"
#include "version.h"

namespace {

constexpr const char kUsage[] =
    "Usage: sample-host --out DIR [--seed N] [--areas N] [--entries N] [--awkward]\n"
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

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "sample-host: %s\nTry 'sample-host --help'.\n", message.c_str());
  std::exit(2);
}

template <typename T>
T ParseNumber(std::string_view option, std::string_view text, T low, T high) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    UsageError(std::string(option) + " needs a number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not '" + std::string(text) + "'");
  }
  return value;
}

folio::host::HostOptions ParseOptions(int argc, char** argv) {
  folio::host::HostOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool has_value = false;
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    auto next = [&]() -> std::string_view {
      if (has_value) return value;
      if (i + 1 >= argc) UsageError(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::printf("sample-host %s\n", FOLIO_VERSION);
      std::exit(0);
    } else if (arg == "--out") {
      options.out = next();
      if (options.out.empty()) UsageError("--out needs a directory");
    } else if (arg == "--seed") {
      options.seed = ParseNumber<uint64_t>(arg, next(), 0, UINT64_MAX);
    } else if (arg == "--areas") {
      options.areas = ParseNumber<int>(arg, next(), 0, 9999);
    } else if (arg == "--entries") {
      options.entries = ParseNumber<int64_t>(arg, next(), 0, int64_t{1} << 40);
    } else if (arg == "--awkward" && !has_value) {
      options.awkward = true;
    } else {
      UsageError("unknown option '" + std::string(argv[i]) + "'");
    }
  }
  if (options.out.empty()) UsageError("--out DIR is required");
  if (options.entries > 0 && options.areas == 0) UsageError("--entries needs --areas above 0");
  return options;
}

std::string OwnDirectory() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  std::string self(path, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  folio::host::HostOptions options = ParseOptions(argc, argv);
  try {
    folio::host::HostSummary summary = folio::host::WriteSampleHost(options);
    char absolute[PATH_MAX];
    if (::realpath(options.out.c_str(), absolute) == nullptr) {
      throw std::runtime_error("cannot resolve " + options.out + ": " + std::strerror(errno));
    }
    std::printf("# host written: %d areas, %lld entries\n", summary.areas,
                static_cast<long long>(summary.entries));
    std::printf("# run the door in %s with:\n", absolute);
    std::printf("DOS_DRIVE_C=%s\n", absolute);
    std::printf("FOSSIL_COM1=idle\n");
    std::printf("COMSPEC=%s/doscmd\n", OwnDirectory().c_str());
    for (const folio::host::SampleUser& user : summary.users) {
      std::printf("# user %d: level %d, %s\n", user.number, user.level, user.name);
    }
    std::printf("# channels 1 to %zu, channel n on serial port n\n", summary.channels.size());
    if (options.awkward) std::printf("# channel 5: port -1, not a valid port\n");
    std::printf("# e.g. folioscope /U:2 /P:1 (user 2 on channel 1)\n");
    if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write the summary");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sample-host: %s\n", error.what());
    return 1;
  }
  return 0;
}
