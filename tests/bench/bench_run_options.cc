/*
 * Builds an Options from the arguments first and fills its four environment settings afterwards,
 * so ReadSettings has to follow a successful ParseCommandLine, which leaves those four zero or
 * null.
 */
#include "bench_run_options.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace bench_run {
namespace {

std::optional<Mode> ModeNamed(std::string_view name) {
  if (name == "plain") return Mode::kPlain;
  if (name == "headless") return Mode::kHeadless;
  if (name == "pty") return Mode::kPty;
  if (name == "caller" || name == "caller-utf8") return Mode::kCaller;
  return std::nullopt;
}

// The number in environment variable `name`, or `fallback` when it is unset.
double Setting(const char* name, double fallback) {
  // A variable that is set but does not begin with a number gives 0, not the fallback.
  const char* text = std::getenv(name);
  return text ? std::atof(text) : fallback;
}

}  // namespace

std::optional<Options> ParseCommandLine(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: bench-run plain|headless|pty|caller|caller-utf8 HOST_DIR PROGRAM "
                 "[ARG...]\n");
    return std::nullopt;
  }
  const std::optional<Mode> mode = ModeNamed(argv[1]);
  if (!mode) {
    std::fprintf(stderr, "bench-run: unknown mode %s\n", argv[1]);
    return std::nullopt;
  }
  // The pointers borrow from argv. As argv ends in a null pointer, argv + 3 is itself a
  // null-terminated argument list starting with PROGRAM.
  return Options{*mode,  std::string_view(argv[1]) == "caller-utf8", argv[2], argv + 3, 0, 0, 0,
                 nullptr};
}

void ReadSettings(Options& options) {
  options.timeout = Setting("BENCH_TIMEOUT", 900.0);
  options.idle_seconds = Setting("BENCH_IDLE_SECONDS", 0.0);
  // 250 gives 0.25 seconds; unset gives 1.
  options.settle_seconds = Setting("BENCH_SETTLE_MS", 1000.0) / 1000.0;
  options.capture = std::getenv("BENCH_CAPTURE");
}

}  // namespace bench_run
