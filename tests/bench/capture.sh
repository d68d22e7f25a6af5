#!/bin/sh
# The bytes a build sends, for comparing two builds byte for byte (a change that should
# change no output): sh tests/bench/capture.sh BUILD_DIR OUT_DIR [ENTRIES...]
#
# For hosts of ENTRIES (default 10000 100000; made by sample-host in OUT_DIR, seed 1) it
# keeps in OUT_DIR/<entries>.<what> the caller's bytes on loopback TCP (caller), the same on
# a UTF-8 line (caller-utf8), a fast caller's stream and last screen through bench-line
# (line-tcp-fast, line-tcp-fast.screen) and the catalogue's md5 (catalogue.md5), and prints
# the md5 of each: run it for both builds and compare the lists. The local terminal's bytes
# are not among them: its frames are paced by time, so two runs of one build differ.
set -eu
BUILD=$(cd "$1" && pwd)
OUT=$2
shift 2
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
BIN=$BUILD/bin
TOOLS=$BUILD/tests/bench
for n in ${*:-10000 100000}; do
  host=$OUT/host-$n
  if [ ! -d "$host" ]; then
    areas=$((n / 2000 < 5 ? 5 : n / 2000))
    "$BIN/sample-host" --out "$host" --seed 1 --areas "$areas" --entries "$n" > "$host.env"
  fi
  for mode in caller caller-utf8; do
    env DOS_DRIVE_C="$host" FOSSIL_COM1=idle COMSPEC="$BIN/doscmd" BENCH_CAPTURE="$OUT/$n.$mode" \
      "$TOOLS/bench-run" "$mode" "$host" "$BIN/folioscope" /U:1 /P:1 > /dev/null
  done
  env DOS_DRIVE_C="$host" COMSPEC="$BIN/doscmd" BENCH_STREAM_OUT="$OUT/$n.line-tcp-fast" \
    BENCH_SCREEN_OUT="$OUT/$n.line-tcp-fast.screen" \
    "$TOOLS/bench-line" tcp 0 "$host" "$BIN/folioscope" /U:1 /P:1 > /dev/null
  (cd "$host" && md5sum MASTER.1) > "$OUT/$n.catalogue.md5"
done
cd "$OUT"
for n in ${*:-10000 100000}; do
  md5sum "$n.caller" "$n.caller-utf8" "$n.line-tcp-fast" "$n.line-tcp-fast.screen" "$n.catalogue.md5"
done
