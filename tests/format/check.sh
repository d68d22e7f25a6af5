#!/bin/sh
# Lists every C++ file that clang-format would change and fails when there is one.
set -eu
format=$1
bad=0
for f in $(git ls-files '*.cc' '*.h' 2>/dev/null || find src tools tests -name '*.cc' -o -name '*.h'); do
  if ! "$format" --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f"
    bad=1
  fi
done
exit $bad
