#ifndef FOLIO_TESTS_BENCH_BENCH_RUN_OPTIONS_H_
#define FOLIO_TESTS_BENCH_BENCH_RUN_OPTIONS_H_

// What bench-run is asked for: its mode and program from the command line, its settings
// from the environment (see bench_run.cc for their meaning).

#include <optional>

namespace bench_run {

enum class Mode { kPlain, kHeadless, kPty, kCaller };

// What the command line and the environment ask for.
struct Options {
  Mode mode;
  bool utf8;  // caller-utf8: the line is set to UTF-8
  const char* host_dir;
  char** program;
  double timeout;         // BENCH_TIMEOUT, seconds
  double idle_seconds;    // BENCH_IDLE_SECONDS; 0: no idle measurement
  double settle_seconds;  // BENCH_SETTLE_MS, in seconds
  const char* capture;    // BENCH_CAPTURE: a file for the bytes received, or nullptr
};

// The mode and the program from the command line; nullopt once the fault is told.
std::optional<Options> ParseCommandLine(int argc, char** argv);
/// The settings from the environment, into `options`.
void ReadSettings(Options& options);

}  // namespace bench_run

#endif  // FOLIO_TESTS_BENCH_BENCH_RUN_OPTIONS_H_
