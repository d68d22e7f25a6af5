#!/bin/sh
# Lists every include under src/ that points to a layer above the including file's own, or
# to another layer of the same rank, and fails when there is one. A layer is a folder of
# src/, or of src/platform/ (the platform's subsystems), and every source file lies in one.
# From the bottom: base; the platform's runtime; memory and the host's files side by side;
# processes; the console's devices; the caller's line; then console, door, listing and
# delivery side by side, and run.
set -eu
cd "${1:-.}"
rank() {
  case $1 in
    base) echo 0 ;;
    platform/runtime) echo 1 ;;
    platform/memory | platform/host_files) echo 2 ;;
    platform/processes) echo 3 ;;
    platform/console_devices) echo 4 ;;
    platform/line) echo 5 ;;
    console) echo 6 ;;
    door) echo 7 ;;
    listing | delivery) echo 8 ;;
    run) echo 9 ;;
    *) echo "" ;;
  esac
}
# layer PATH: the layer of a path under src/ (without the leading src/).
layer() {
  case $1 in
    platform/*/*) echo "$1" | cut -d/ -f1-2 ;;
    *) echo "$1" | cut -d/ -f1 ;;
  esac
}
bad=0
for f in $(find src -name '*.cc' -o -name '*.h' | sort); do
  from=$(layer "${f#src/}")
  from_rank=$(rank "$from")
  if [ -z "$from_rank" ]; then
    case $f in
      src/run/* | src/*/*) ;;
      *) continue ;;
    esac
    echo "$f: in no layer"
    bad=1
    continue
  fi
  for header in $(sed -n 's|^#include "\([a-z_0-9/]*\)\.h"$|\1|p' "$f" | sort -u); do
    to=$(layer "$header")
    to_rank=$(rank "$to")
    [ -n "$to_rank" ] || continue
    if [ "$to_rank" -gt "$from_rank" ] || { [ "$to_rank" -eq "$from_rank" ] && [ "$to" != "$from" ]; }; then
      grep -n "^#include \"$header.h\"" "$f" | sed "s|^|$f:|;s|\$|   ($from includes $to)|"
      bad=1
    fi
  done
done
exit $bad
