#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer) and runs each for SECONDS seconds on its seed
# corpus in tests/fuzz/corpus/<target>/. New inputs go to WORK/<target>/ (default: the
# build's corpus folder, kept between runs), never into the seeds. A crash, a leak, a
# timeout or a broken invariant leaves its input in BUILD/findings/ and makes the script
# exit 1 after the remaining targets have run. Installs nothing.
#
#   tests/fuzz/run.sh SECONDS [TARGET...]     environment: FUZZ_BUILD, FUZZ_WORK, FUZZ_JOBS
set -eu
seconds=${1:?usage: run.sh SECONDS [TARGET...]}
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
work=${FUZZ_WORK:-$build/corpus}
jobs=${FUZZ_JOBS:-$(nproc)}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFOLIO_FUZZ=ON >/dev/null
fi
cmake --build "$build" --target folio_fuzzers -j "$jobs" >/dev/null

if [ $# -eq 0 ]; then
  set -- $(cd "$root/tests/fuzz/corpus" && ls)
fi
mkdir -p "$build/findings" "$build/logs"
failed=""
held=0
for target in "$@"; do
  mkdir -p "$work/$target"
  log="$build/logs/$target.log"
  if "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target-" "$work/$target" "$root/tests/fuzz/corpus/$target" \
      >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ok, $runs runs in ${seconds}s"
    held=$((held + 1))
  else
    echo "fuzz $target: FINDING (log $log)"
    grep -E "ERROR|SUMMARY|invariant|Test unit written" "$log" | head -20 || true
    failed="$failed $target"
  fi
done
count=$#
echo "fuzz: $held passed, $((count - held)) failed"
if [ -n "$failed" ]; then
  echo "fuzz findings in:$failed; reproduce with $build/fuzz/<target>_fuzzer <input>"
  exit 1
fi
