#!/bin/sh
# Lists every C++ file that clang-format would change and fails when there is one. One
# clang-format run reads them all.
set -eu
format=$1
files=$(git ls-files '*.cc' '*.h' 2>/dev/null || find src tools tests -name '*.cc' -o -name '*.h')
# shellcheck disable=SC2086 # the names hold no blanks
if out=$("$format" --dry-run -Werror $files 2>&1); then
  exit 0
fi
printf '%s\n' "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*clang-format.*/not formatted: \1/p' | sort -u
printf '%s\n' "$out" | grep -q 'clang-format' || printf '%s\n' "$out"
exit 1
