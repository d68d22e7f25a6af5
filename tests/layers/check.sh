#!/bin/sh
# Lists every include under src/ that points to a layer above the including file's own and
# fails when there is one. From the bottom: base, platform, console, door, then listing and
# delivery side by side (neither includes the other), then run.
set -eu
cd "${1:-.}"
rank() {
  case $1 in
    base) echo 0 ;;
    platform) echo 1 ;;
    console) echo 2 ;;
    door) echo 3 ;;
    listing | delivery) echo 4 ;;
    run) echo 5 ;;
    *) echo "" ;;
  esac
}
bad=0
for f in $(find src -name '*.cc' -o -name '*.h' | sort); do
  from=$(echo "$f" | cut -d/ -f2)
  from_rank=$(rank "$from")
  [ -n "$from_rank" ] || continue
  for to in $(sed -n 's|^#include "\([a-z_]*\)/.*"$|\1|p' "$f" | sort -u); do
    to_rank=$(rank "$to")
    [ -n "$to_rank" ] || continue
    if [ "$to_rank" -gt "$from_rank" ] || { [ "$to_rank" -eq "$from_rank" ] && [ "$to" != "$from" ]; }; then
      grep -n "^#include \"$to/" "$f" | sed "s|^|$f:|;s|\$|   ($from includes $to)|"
      bad=1
    fi
  done
done
exit $bad
