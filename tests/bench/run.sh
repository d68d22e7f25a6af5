#!/bin/sh
# Catalogue build benchmark: `make bench`, or sh tests/bench/run.sh BUILD_DIR.
#
# For hosts of 10,000, 100,000 and 1,000,000 entries (made once by sample-host and kept
# in BUILD_DIR/bench-hosts/, made again when sample-host is newer) it measures, on the
# same host, the median wall time and the peak memory of:
#   floor     bench-floor: the bare system calls that the catalogue needs
#   headless  the door local-only (FOSSIL_COM1=idle), no terminal, keys from a pipe
#   render    the door with its local console on a pseudo-terminal
#   caller    the door with a caller on loopback TCP reading as fast as it can
#   utf8      the same caller on a line set to UTF-8 (its own table, against caller)
# Each door run ends at the completion screen with Down and Enter (Exit), and must write
# the same catalogue as the first. The five programs run in turn, round after round, so
# that a change in the machine's load falls on all of them alike and not on one. Then, on
# the smallest host, the door is left BENCH_IDLE_SECONDS (default 10) at the lightbar,
# local-only and with a caller, and its context switches meanwhile are counted: the
# wake-ups of a door that waits for a key.
# A ratio is the median over the rounds of the two programs' times in the same round; the
# ratios of the medians are printed too. Every figure is printed beside its target, with
# "met" or "MISSED".
#
# Then callers on lines of bounded speed (bench-line), on the hosts of BENCH_SLOW_SIZES
# (default 10000 100000), BENCH_SLOW_RUNS rounds each (default 3), each round with a
# headless run: loopback TCP with small buffers and with the system's, read at 7,000,
# 115,000 and 1,250,000 bytes a second and as fast as it comes, a pseudo-terminal line read
# at 7,000 and a relay of 100 ms round trip at 115,000. For each: the time until the
# caller's screen shows the lightbar over headless, the bytes the caller read, the oldest
# picture it saw, and whether its last screen is the fast line's cell for cell.
# Settings: BENCH_SIZES (entry counts), BENCH_RUNS (rounds, default 15: a round of the
# smaller hosts takes a few seconds, and a shared machine's speed can swing by a third
# from one run to the next, so that a few rounds out of seven can move their median),
# BENCH_RUNS_LARGE (the host of a million entries, default 7: a round there takes half a
# minute, and each of its runs spans several such swings), BENCH_USER (default 1, the
# sysop, who sees every area).
set -eu

BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
BIN=$BUILD/bin
TOOLS=$BUILD/tests/bench
HOSTS=$BUILD/bench-hosts
SIZES=${BENCH_SIZES:-10000 100000 1000000}
RUNS=${BENCH_RUNS:-15}
RUNS_LARGE=${BENCH_RUNS_LARGE:-7}
USER_NUMBER=${BENCH_USER:-1}
IDLE_SECONDS=${BENCH_IDLE_SECONDS:-10}

for program in "$BIN/sample-host" "$BIN/folioscope" "$BIN/doscmd" "$TOOLS/bench-floor" "$TOOLS/bench-run" "$TOOLS/bench-line"; do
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

# run_once NAME MODE HOST CHECK PROGRAM ARG...: one run of PROGRAM under bench-run, its
# line kept in $SAMPLES/NAME. A run that fails, or (CHECK = check) writes a catalogue of
# another size than the first run's, marks NAME failed and later runs of it are skipped.
run_once() {
  r_name=$1 r_mode=$2 r_host=$3 r_check=$4
  shift 4
  [ ! -f "$SAMPLES/$r_name.fail" ] || return 0
  line=$(env -u BENCH_IDLE_SECONDS DOS_DRIVE_C="$r_host" FOSSIL_COM1=idle COMSPEC="$BIN/doscmd" \
    "$TOOLS/bench-run" "$r_mode" "$r_host" "$@") || { : > "$SAMPLES/$r_name.fail"; return 0; }
  code=$(echo "$line" | awk '{ print $4 }')
  if [ "$code" != 0 ]; then
    echo "# $r_name run ended with status $code" >&2
    : > "$SAMPLES/$r_name.fail"
    return 0
  fi
  # A key that came too early would have stopped the scan and cut the catalogue short.
  if [ "$r_check" = check ] && [ "$(wc -c < "$r_host/MASTER.1" | tr -d ' ')" != "$catalogue_bytes" ]; then
    echo "# $r_name run wrote a catalogue of another size than the first run's" >&2
    : > "$SAMPLES/$r_name.fail"
    return 0
  fi
  echo "$line" >> "$SAMPLES/$r_name"
}

# summarize NAME...: sets <NAME>_time (median seconds), <NAME>_rss (largest peak KiB) and
# <NAME>_bytes from the runs kept; "fail" when a run failed.
summarize() {
  for s_name in "$@"; do
    if [ -f "$SAMPLES/$s_name.fail" ] || [ ! -s "$SAMPLES/$s_name" ]; then
      eval "${s_name}_time=fail ${s_name}_rss=fail ${s_name}_bytes=0"
      continue
    fi
    eval "${s_name}_time=$(awk '{ print $1 }' "$SAMPLES/$s_name" | median)"
    eval "${s_name}_rss=$(awk '{ print $2 }' "$SAMPLES/$s_name" | sort -g | tail -n 1)"
    eval "${s_name}_bytes=$(awk '{ print $3 }' "$SAMPLES/$s_name" | tail -n 1)"
  done
}

# paired NAME BASE: the median over the rounds of NAME's time over BASE's in the same round,
# or "-". Both ran within seconds of each other, so a change in the machine's load between
# rounds falls on both and cancels out, as it would not in a ratio of the two medians.
paired() {
  if [ -f "$SAMPLES/$1.fail" ] || [ -f "$SAMPLES/$2.fail" ] || [ ! -s "$SAMPLES/$1" ] || [ ! -s "$SAMPLES/$2" ]; then
    echo "-"
    return
  fi
  awk 'NR == FNR { t[FNR] = $1; n = FNR; next } FNR <= n && $1 > 0 { printf "%.6f\n", t[FNR] / $1 }' \
    "$SAMPLES/$1" "$SAMPLES/$2" | median | awk '{ if ($1 == "-") print "-"; else printf "%.2f\n", $1 }'
}

ratio() {
  case "$1$2" in *fail*|*-*) echo "-" ;; *) awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }' ;; esac
}

mib() {
  case "$1" in fail|-) echo "-" ;; *) awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }' ;; esac
}

# verdict VALUE LIMIT: "met" or "MISSED" (VALUE <= LIMIT).
verdict() {
  case "$1" in -|fail|"") echo "-" ;; *) awk -v v="$1" -v l="$2" 'BEGIN { print (v + 0 <= l + 0 ? "met" : "MISSED") }' ;; esac
}

# target FIGURE VALUE TARGET_TEXT LIMIT: one line of the targets table.
target() {
  printf '  %-62s %8s   %-18s %s\n' "$1" "$2" "$3" "$(verdict "$2" "$4")"
}

rows=$(mktemp)
utf8_rows=$(mktemp)
SAMPLES=$(mktemp -d)
trap 'rm -f "$rows" "$utf8_rows"; rm -rf "$SAMPLES"' EXIT

for size in $SIZES; do
  host=$(make_host "$size")
  runs=$RUNS
  [ "$size" -lt 1000000 ] || runs=$RUNS_LARGE
  door="$BIN/folioscope /U:$USER_NUMBER /P:1"

  # A first door run warms the caches and gives the catalogue's size to the floor.
  door_ok=1
  first=$(env -u BENCH_IDLE_SECONDS DOS_DRIVE_C="$host" FOSSIL_COM1=idle COMSPEC="$BIN/doscmd" \
    "$TOOLS/bench-run" headless "$host" $door) || door_ok=0
  if [ "$door_ok" = 1 ] && [ "$(echo "$first" | awk '{ print $4 }')" = 0 ] && [ -s "$host/MASTER.1" ]; then
    catalogue_bytes=$(wc -c < "$host/MASTER.1" | tr -d ' ')
  else
    echo "# the door did not complete a run on $host ($first); measuring the floor alone" >&2
    door_ok=0
    catalogue_bytes=0
  fi
  (cd "$host" && env DOS_DRIVE_C="$host" "$TOOLS/bench-floor" "$catalogue_bytes" "$USER_NUMBER") >&2

  echo "# $size entries: $runs rounds, each running every program once" >&2
  rm -f "$SAMPLES"/*
  round=0
  while [ "$round" -lt "$runs" ]; do
    run_once floor plain "$host" nocheck "$TOOLS/bench-floor" "$catalogue_bytes" "$USER_NUMBER"
    if [ "$door_ok" = 1 ]; then
      run_once headless headless "$host" check $door
      run_once render pty "$host" check $door
      run_once caller caller "$host" check $door
      run_once utf8 caller-utf8 "$host" check $door
    fi
    round=$((round + 1))
  done
  # Every round's times, for a look at the spread behind the medians.
  for name in floor headless render caller utf8; do
    [ -s "$SAMPLES/$name" ] || continue
    echo "#   $name: $(awk '{ printf "%s ", $1 }' "$SAMPLES/$name")" >&2
  done
  summarize floor
  if [ "$door_ok" = 1 ]; then
    summarize headless render caller utf8
    echo "$size $caller_time $utf8_time $caller_bytes $utf8_bytes $(paired utf8 caller)" >> "$utf8_rows"
    ratios="$(paired headless floor) $(paired render headless) $(paired caller headless)"
  else
    headless_time=- headless_rss=- render_time=- render_rss=- caller_time=- caller_rss=-
    render_bytes=0 caller_bytes=0 ratios="- - -"
  fi
  echo "$size $floor_time $headless_time $render_time $caller_time $floor_rss $headless_rss $render_rss $caller_rss $render_bytes $caller_bytes $catalogue_bytes $ratios" >> "$rows"
done

# idle MODE HOST: the door's wake-ups in IDLE_SECONDS at the lightbar, or "-".
idle() {
  line=$(env DOS_DRIVE_C="$2" FOSSIL_COM1=idle COMSPEC="$BIN/doscmd" BENCH_IDLE_SECONDS="$IDLE_SECONDS" \
    "$TOOLS/bench-run" "$1" "$2" "$BIN/folioscope" "/U:$USER_NUMBER" /P:1) || { echo -; return; }
  echo "$line" | awk '{ if ($4 == 0 && $5 >= 0) print $5; else print "-" }'
}
idle_host=$(make_host "$(echo $SIZES | awk '{ print $1 }')")
echo "# leaving the door ${IDLE_SECONDS} s at the lightbar, local-only and with a caller" >&2
idle_local=$(idle headless "$idle_host")
idle_caller=$(idle caller "$idle_host")

echo
echo "Catalogue build: median wall seconds of each, the median of its rounds' ratios, peak resident MiB"
printf '%9s %8s | %8s %6s | %8s %6s | %8s %6s | %6s %6s %6s %6s\n' \
  entries floor headless /floor render /head caller /head floor head render caller
while read -r size ft ht rt ct fr hr rr cr rb cb mb hf rh ch; do
  printf '%9s %8s | %8s %6s | %8s %6s | %8s %6s | %6s %6s %6s %6s\n' \
    "$size" "$ft" "$ht" "$hf" "$rt" "$rh" "$ct" "$ch" \
    "$(mib "$fr")" "$(mib "$hr")" "$(mib "$rr")" "$(mib "$cr")"
done < "$rows"
while read -r size ft ht rt ct fr hr rr cr rb cb mb hf rh ch; do
  [ "$ht" != - ] || continue
  echo "  $size: $(awk -v n="$size" -v t="$ht" 'BEGIN { printf "%.0f", n / t }') entries per second headless;" \
    "catalogue $mb bytes; terminal got $rb bytes, caller $cb bytes;" \
    "ratios of the medians $(ratio "$ht" "$ft") / $(ratio "$rt" "$ht") / $(ratio "$ct" "$ht")"
done < "$rows"

# The ratios are judged on the hosts of 100,000 entries and more: on smaller ones a run
# takes a tenth of a second and the start-up dominates.
echo
echo "Targets"
printf '  %-62s %8s   %-18s %s\n' figure value target verdict
while read -r size ft ht rt ct fr hr rr cr rb cb mb hf rh ch; do
  [ "$size" -ge 100000 ] || continue
  target "headless door / bare floor, $size entries" "$hf" "at most 1.1" 1.1
done < "$rows"
while read -r size ft ht rt ct fr hr rr cr rb cb mb hf rh ch; do
  [ "$size" -ge 100000 ] || continue
  target "door with its console on a pty / headless, $size entries" "$rh" "at most 1.1" 1.1
done < "$rows"
while read -r size ft ht rt ct fr hr rr cr rb cb mb hf rh ch; do
  [ "$size" -ge 100000 ] || continue
  target "door with a caller on loopback TCP / headless, $size entries" "$ch" "at most 1.1" 1.1
done < "$rows"
# Memory: the largest peak of any door run, and how far the peaks of the largest host
# stand above those of the smallest (flat: within half a MiB).
peak=$(awk '{ for (i = 7; i <= 9; i++) if ($i != "-" && $i != "fail" && $i > m) m = $i } END { print m + 0 }' "$rows")
first_peak=$(awk 'NR == 1 { m = 0; for (i = 7; i <= 9; i++) if ($i != "-" && $i != "fail" && $i > m) m = $i; print m }' "$rows")
last_peak=$(awk '{ m = 0; for (i = 7; i <= 9; i++) if ($i != "-" && $i != "fail" && $i > m) m = $i; r = m } END { print r }' "$rows")
sizes_text=$(echo $SIZES | awk '{ print $1 " to " $NF }')
target "peak resident memory (MiB), $sizes_text entries" "$(mib "$peak")" "at most 4 MiB" 4
target "growth of the peak (MiB), $sizes_text entries" \
  "$(awk -v a="$first_peak" -v b="$last_peak" 'BEGIN { d = (b - a) / 1024; printf "%.1f", d < 0 ? 0 : d }')" \
  "flat (at most 0.5)" 0.5
target "wake-ups in ${IDLE_SECONDS} s at the lightbar, local-only" "$idle_local" "at most 20" 20
target "wake-ups in ${IDLE_SECONDS} s at the lightbar, with a caller" "$idle_caller" "at most 20" 20
# A caller on a line of bounded speed: LINE RATE HOST, one run; its line in
# $SAMPLES/slow.LINE.RATE, its last screen in $SAMPLES/screen.LINE.RATE.
slow_once() {
  s_out="$SAMPLES/screen.$1.$2"
  line=$(env DOS_DRIVE_C="$3" COMSPEC="$BIN/doscmd" BENCH_SCREEN_OUT="$s_out" \
    "$TOOLS/bench-line" "$1" "$2" "$3" "$BIN/folioscope" "/U:$USER_NUMBER" /P:1) || line="- - 0 2 - 0"
  echo "$line" >> "$SAMPLES/slow.$1.$2"
}
SLOW_SIZES=${BENCH_SLOW_SIZES:-10000 100000}
SLOW_RUNS=${BENCH_SLOW_RUNS:-3}
SLOW_LINES="tcp:0 tcp-small:0 tcp-small:7000 tcp-small:115000 tcp-small:1250000 tcp:7000 tcp:115000 tcp:1250000 pty:7000 relay:115000"
# The bytes of the last pictures (the completion screen over the finished bar), which a
# line of any speed must carry.
FINAL_PICTURE_BYTES=3970
slow_rows=$(mktemp)
for size in $SLOW_SIZES; do
  host=$(make_host "$size")
  echo "# $size entries: callers on slow lines, $SLOW_RUNS rounds" >&2
  rm -f "$SAMPLES"/*
  round=0
  while [ "$round" -lt "$SLOW_RUNS" ]; do
    for spec in $SLOW_LINES; do
      run_once headless headless "$host" nocheck $door
      slow_once "${spec%%:*}" "${spec##*:}" "$host"
    done
    round=$((round + 1))
  done
  for spec in $SLOW_LINES; do
    l=${spec%%:*} r=${spec##*:}
    f="$SAMPLES/slow.$l.$r"
    # Each round's lightbar over the headless run just before it.
    ratio=$(awk 'NR == FNR { h[FNR] = $1; next } $1 != "-" && h[FNR] > 0 { printf "%.6f\n", $1 / h[FNR] }' \
      "$SAMPLES/headless" "$f" | median | awk '{ if ($1 == "-") print "-"; else printf "%.1f\n", $1 }')
    head_time=$(awk '{ print $1 }' "$SAMPLES/headless" | median)
    light=$(awk '{ print $1 }' "$f" | median)
    bytes=$(awk '{ print $3 }' "$f" | tail -n 1)
    age=$(awk '{ print $5 }' "$f" | median)
    if cmp -s "$SAMPLES/screen.$l.$r" "$SAMPLES/screen.tcp.0"; then same=yes; else same=NO; fi
    limit=$(awk -v h="$head_time" -v r="$r" -v b="$FINAL_PICTURE_BYTES" \
      'BEGIN { printf "%.2f", 1.2 * h + (r > 0 ? b / r : 0) + 0.5 }')
    echo "$size $l $r $light $head_time $ratio $bytes $age $same $limit" >> "$slow_rows"
  done
done

echo
echo "Callers on slow lines: median seconds to the lightbar on the caller's screen, over headless;"
echo "target: at most 1.2 x headless + the last pictures' $FINAL_PICTURE_BYTES bytes at the line's rate + 0.5 s"
printf '%9s %10s %8s | %9s %8s %8s | %9s %9s %5s | %8s %7s\n' \
  entries line "B/s" lightbar headless /head "bytes" "oldest ms" same limit verdict
while read -r size l r light ht ratio bytes age same limit; do
  printf '%9s %10s %8s | %9s %8s %8s | %9s %9s %5s | %8s %7s\n' "$size" "$l" "$r" "$light" \
    "$ht" "$ratio" "$bytes" "$age" "$same" "$limit" "$(verdict "$light" "$limit")"
done < "$slow_rows"
rm -f "$slow_rows"

echo
echo "Caller on a UTF-8 line, median wall seconds; target utf8/caller <= 1.10"
printf '%9s %8s %8s %6s %7s %12s %12s\n' entries caller utf8 /caller verdict "caller bytes" "utf8 bytes"
while read -r size ct ut cb ub r; do
  printf '%9s %8s %8s %6s %7s %12s %12s\n' "$size" "$ct" "$ut" "$r" "$(verdict "$r" 1.1)" "$cb" "$ub"
done < "$utf8_rows"
