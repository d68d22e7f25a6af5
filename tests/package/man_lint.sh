#!/usr/bin/env bash
# Every installed program has a manual page, and every page formats without a warning
# (groff with all warnings on; mandoc's lint as well where it is installed).
# Usage: man_lint.sh MAN_DIR PROGRAM...
set -uo pipefail
man_dir=$1
shift
status=0

if ! command -v groff >/dev/null; then
  echo "groff is not installed (Debian package groff-base)"
  exit 1
fi

for program in "$@"; do
  if [[ ! -f "$man_dir/$program.1" ]]; then
    echo "no manual page for $program: $man_dir/$program.1"
    status=1
  fi
done

for page in "$man_dir"/*.1; do
  warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
  if [[ -n "$warnings" ]]; then
    echo "groff: $page:"
    echo "$warnings"
    status=1
  fi
  if command -v mandoc >/dev/null; then
    if ! warnings=$(mandoc -T lint -W warning "$page" 2>&1) || [[ -n "$warnings" ]]; then
      echo "mandoc: $page:"
      echo "$warnings"
      status=1
    fi
  fi
  # The page must name the program it is installed for.
  name=$(basename "$page" .1)
  if ! grep -q "^\.TH ${name^^} 1 " "$page"; then
    echo "$page: its .TH line does not name ${name^^} in section 1"
    status=1
  fi
done
exit $status
