#!/bin/sh
# Builds a sample host in a scratch folder and runs the door there in this terminal, as a
# sysop would run it locally (no caller: the line is idle).
set -eu
build=${1:-build}
bin=$(cd "$build/bin" && pwd)
host=$(pwd)/demo-host
rm -rf "$host"
"$bin/sample-host" --out "$host" --seed 7 --areas 12 --entries 400 --awkward >/dev/null
cd "$host"
set +e
DOS_DRIVE_C="$host" FOSSIL_COM1=idle COMSPEC="$bin/doscmd" PATH="$bin:$PATH" \
  "$bin/folioscope" /U:1 /P:1
code=$?
set -e
printf '\n\nThe door ended with exit code %s.\n' "$code"
printf 'Catalogue:    %s\n' "$host/MASTER.1"
for f in "$host"/CLBATCHT.1; do
  [ -f "$f" ] || continue
  printf 'Hand-off:     %s (names %s)\n' "$f" "$(tr -d '\r' < "$f")"
done
find "$host" -name 'NB_FO1.ZIP' -exec printf 'Archive:      %s\n' {} \;
