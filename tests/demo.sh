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
cat <<'KEYS'
Keys at the door's local console (this terminal):
  any key      during the scan: stops it after the area being listed
  Up, Down     at the end: move the lightbar between Download and Exit
  Enter        choose; Download packs the catalogue into an archive
  any key      after packing ("Press a key"): the door ends
  Ctrl-C       Ctrl-Break: ends the door at once (exit code 255)
KEYS
if [ -t 0 ] && [ -t 1 ]; then
  printf 'Press Enter to start the door. '
  read -r _ || true
fi
set +e
DOS_DRIVE_C="$host" FOSSIL_COM1=idle COMSPEC="$bin/doscmd" PATH="$bin:$PATH" \
  "$bin/folioscope" /U:1 /P:1
code=$?
set -e
# The door leaves its last picture on the terminal and the cursor below it.
printf '\n'
printf 'The door ended with exit code %s.\n' "$code"
printf 'Catalogue:    %s\n' "$host/MASTER.1"
handoff="$host/CLBATCHT.1"
if [ -f "$handoff" ]; then
  # The hand-off names the archive by its DOS path; drive C: is the host folder.
  dos=$(tr -d '\r\n' < "$handoff")
  archive="$host/$(printf '%s' "${dos#?:\\}" | tr '\\' /)"
  printf 'Hand-off:     %s\n              naming %s\n' "$handoff" "$dos"
  printf 'Archive:      %s (%s bytes)\n' "$archive" "$(wc -c < "$archive" 2>/dev/null || echo 0)"
else
  printf 'No download chosen: no archive and no hand-off file.\n'
fi
