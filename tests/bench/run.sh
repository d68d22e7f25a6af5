#!/bin/sh
# Catalogue build benchmark: `make bench`, or sh tests/bench/run.sh BUILD_DIR.
#
# For hosts of 10,000, 100,000 and 1,000,000 entries (made once by sample-host and kept
# in BUILD_DIR/bench-hosts/, made again when sample-host is newer) it measures, on the
# same host, the median wall time and the peak memory of:
#   floor     bench-floor: only the reads and writes that the catalogue needs
#   headless  the door local-only (FOSSIL_COM1=idle), no terminal, keys from a pipe
#   render    the door with its local console on a pseudo-terminal
#   caller    the door with a caller on loopback TCP reading as fast as it can
#   utf8      the same caller on a line set to UTF-8 (its own table, against caller)
# Each door run ends at the completion screen with Down and Enter (Exit), and must write
# the same catalogue as the first.
#
# Settings: BENCH_SIZES (entry counts), BENCH_RUNS (runs per measurement, default 5; the
# host of a million entries gets BENCH_RUNS_LARGE, default 3), BENCH_USER (default 1, the
# sysop, who sees every area).
set -eu

BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
BIN=$BUILD/bin
TOOLS=$BUILD/tests/bench
HOSTS=$BUILD/bench-hosts
SIZES=${BENCH_SIZES:-10000 100000 1000000}
RUNS=${BENCH_RUNS:-5}
RUNS_LARGE=${BENCH_RUNS_LARGE:-3}
USER_NUMBER=${BENCH_USER:-1}

for program in "$BIN/sample-host" "$BIN/folioscope" "$BIN/doscmd" "$TOOLS/bench-floor" "$TOOLS/bench-run"; do
  [ -x "$program" ] || { echo "bench: $program is missing; run make build" >&2; exit 1; }
done
mkdir -p "$HOSTS"

# About 2,000 entries per area, as on a large board.
areas_for() {
  a=$(( $1 / 2000 ))
  [ "$a" -ge 5 ] || a=5
  [ "$a" -le 9999 ] || a=9999
  echo "$a"
}

# make_host ENTRIES: the host directory, made when missing or older than sample-host.
make_host() {
  dir=$HOSTS/$1
  if [ ! -f "$dir.env" ] || [ "$BIN/sample-host" -nt "$dir.env" ]; then
    echo "# generating a host of $1 entries in $dir" >&2
    rm -rf "$dir" "$dir.env"
    "$BIN/sample-host" --out "$dir" --seed 1 --areas "$(areas_for "$1")" --entries "$1" \
      > "$dir.tmp"
    mv "$dir.tmp" "$dir.env"
  fi
  echo "$dir"
}

# median: of the numbers on standard input, one per line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# measure NAME RUNS MODE HOST PROGRAM ARG...: runs it RUNS times; sets <NAME>_time (median
# seconds) and <NAME>_rss (largest peak KiB); a run that fails leaves "fail".
measure() {
  m_name=$1 m_runs=$2 m_mode=$3 m_host=$4
  shift 4
  samples=$(mktemp)
  status=0
  i=0
  while [ "$i" -lt "$m_runs" ]; do
    line=$(env DOS_DRIVE_C="$m_host" FOSSIL_COM1=idle COMSPEC="$BIN/doscmd" \
      "$TOOLS/bench-run" "$m_mode" "$m_host" "$@") || { status=1; break; }
    code=$(echo "$line" | awk '{ print $4 }')
    if [ "$code" != 0 ]; then
      echo "# $m_name run ended with status $code" >&2
      status=1
      break
    fi
    # A key that came too early would have stopped the scan and cut the catalogue short.
    if [ -n "${CHECK_BYTES:-}" ] && [ "$(wc -c < "$m_host/MASTER.1" | tr -d ' ')" != "$CHECK_BYTES" ]; then
      echo "# $m_name run wrote a catalogue of another size than the first run's" >&2
      status=1
      break
    fi
    echo "$line" >> "$samples"
    i=$((i + 1))
  done
  if [ "$status" = 0 ]; then
    eval "${m_name}_time=$(awk '{ print $1 }' "$samples" | median)"
    eval "${m_name}_rss=$(awk '{ print $2 }' "$samples" | sort -g | tail -n 1)"
    eval "${m_name}_bytes=$(awk '{ print $3 }' "$samples" | tail -n 1)"
  else
    eval "${m_name}_time=fail ${m_name}_rss=fail ${m_name}_bytes=0"
  fi
  rm -f "$samples"
}

ratio() {
  case "$1$2" in *fail*|*-*) echo "-" ;; *) awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }' ;; esac
}

mib() {
  case "$1" in fail|-) echo "-" ;; *) awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }' ;; esac
}

# verdict VALUE LIMIT: "ok" or "MISS".
verdict() {
  case "$1" in -) echo "-" ;; *) awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l ? "ok" : "MISS") }' ;; esac
}

rows=$(mktemp)
utf8_rows=$(mktemp)
trap 'rm -f "$rows" "$utf8_rows"' EXIT

for size in $SIZES; do
  host=$(make_host "$size")
  runs=$RUNS
  [ "$size" -lt 1000000 ] || runs=$RUNS_LARGE
  door="$BIN/folioscope /U:$USER_NUMBER /P:1"

  # A first door run warms the caches and gives the catalogue's size to the floor.
  door_ok=1
  first=$(env DOS_DRIVE_C="$host" FOSSIL_COM1=idle COMSPEC="$BIN/doscmd" \
    "$TOOLS/bench-run" headless "$host" $door) || door_ok=0
  if [ "$door_ok" = 1 ] && [ "$(echo "$first" | awk '{ print $4 }')" = 0 ] && [ -s "$host/MASTER.1" ]; then
    catalogue_bytes=$(wc -c < "$host/MASTER.1" | tr -d ' ')
  else
    echo "# the door did not complete a run on $host ($first); measuring the floor alone" >&2
    door_ok=0
    catalogue_bytes=0
  fi
  (cd "$host" && env DOS_DRIVE_C="$host" "$TOOLS/bench-floor" "$catalogue_bytes" "$USER_NUMBER") >&2

  echo "# $size entries: $runs runs each" >&2
  CHECK_BYTES=
  measure floor "$runs" plain "$host" "$TOOLS/bench-floor" "$catalogue_bytes" "$USER_NUMBER"
  if [ "$door_ok" = 1 ]; then
    CHECK_BYTES=$catalogue_bytes
    measure headless "$runs" headless "$host" $door
    measure render "$runs" pty "$host" $door
    measure caller "$runs" caller "$host" $door
    measure utf8 "$runs" caller-utf8 "$host" $door
    echo "$size $caller_time $utf8_time $caller_bytes $utf8_bytes" >> "$utf8_rows"
  else
    headless_time=- headless_rss=- render_time=- render_rss=- caller_time=- caller_rss=-
    render_bytes=0 caller_bytes=0
  fi
  echo "$size $floor_time $headless_time $render_time $caller_time $floor_rss $headless_rss $render_rss $caller_rss $render_bytes $caller_bytes $catalogue_bytes" >> "$rows"
done

echo
echo "Catalogue build, median wall seconds of each (ratio), peak resident MiB"
printf '%9s %8s | %8s %6s | %8s %6s | %8s %6s | %6s %6s %6s %6s\n' \
  entries floor headless /floor render /head caller /head floor head render caller
while read -r size ft ht rt ct fr hr rr cr rb cb mb; do
  printf '%9s %8s | %8s %6s | %8s %6s | %8s %6s | %6s %6s %6s %6s\n' \
    "$size" "$ft" "$ht" "$(ratio "$ht" "$ft")" "$rt" "$(ratio "$rt" "$ht")" \
    "$ct" "$(ratio "$ct" "$ht")" "$(mib "$fr")" "$(mib "$hr")" "$(mib "$rr")" "$(mib "$cr")"
done < "$rows"
echo
echo "Targets: headless/floor <= 1.50; render/headless <= 1.20; caller/headless <= 1.20;"
echo "         door peak memory < 16 MiB and not growing with the entries."
while read -r size ft ht rt ct fr hr rr cr rb cb mb; do
  [ "$ht" != - ] || continue
  hf=$(ratio "$ht" "$ft") rh=$(ratio "$rt" "$ht") ch=$(ratio "$ct" "$ht")
  max_rss=$(printf '%s\n%s\n%s\n' "$hr" "$rr" "$cr" | sort -g | tail -n 1)
  echo "  $size: headless $(verdict "$hf" 1.5), render $(verdict "$rh" 1.2)," \
    "caller $(verdict "$ch" 1.2), memory $(verdict "$(mib "$max_rss")" 15.99)" \
    "(catalogue $mb bytes; terminal got $rb bytes, caller $cb bytes)"
  echo "    headless: $(awk -v n="$size" -v t="$ht" 'BEGIN { printf "%.0f", n / t }') entries per second," \
    "peak $(mib "$hr") MiB"
done < "$rows"
first_rss=$(awk '$3 != "-" { print $7; exit }' "$rows")
last_rss=$(awk '$3 != "-" { r = $7 } END { print r }' "$rows")
if [ -n "$first_rss" ] && [ "$first_rss" != - ]; then
  echo "  headless peak memory from the smallest to the largest host: $(mib "$first_rss") -> $(mib "$last_rss") MiB"
fi

echo
echo "Caller on a UTF-8 line, median wall seconds; target utf8/caller <= 1.10"
printf '%9s %8s %8s %6s %7s %12s %12s\n' entries caller utf8 /caller verdict "caller bytes" "utf8 bytes"
while read -r size ct ut cb ub; do
  r=$(ratio "$ut" "$ct")
  printf '%9s %8s %8s %6s %7s %12s %12s\n' "$size" "$ct" "$ut" "$r" "$(verdict "$r" 1.1)" "$cb" "$ub"
done < "$utf8_rows"
