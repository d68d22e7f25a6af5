#!/bin/sh
# Lists every source under src/ above the platform (not in base/ or platform/) that reaches a POSIX or SIMD header,
# itself or through the project's headers it includes (at any depth), and fails when there
# is one. Only the platform speaks to the system; what lies above it sees the platform's
# own types. Usage: reach.sh [TOP] (the folder that holds src/).
set -eu
cd "${1:-.}/src"
files=$(find . -name '*.cc' -o -name '*.h' | sed 's|^\./||' | sort)
# shellcheck disable=SC2086
awk '
  FNR == 1 { files[++count] = FILENAME }
  /^#include "/ {
    header = $2; gsub(/"/, "", header)
    uses[FILENAME] = uses[FILENAME] " " header
  }
  /^#include </ {
    header = $2; gsub(/[<>]/, "", header)
    if (header ~ /^(poll|unistd|fcntl|termios|signal|pthread|pty|dirent|sched|netdb|spawn|dlfcn)\.h$|^(sys|arpa|netinet|linux)\/|intrin\.h$/)
      system_headers[FILENAME] = system_headers[FILENAME] " <" header ">"
  }
  # reach(FILE): the system headers FILE opens, itself or through the project headers.
  function reach(file, path,    list, n, i, found) {
    if (file in seen) return ""
    seen[file] = 1
    found = system_headers[file] == "" ? "" : system_headers[file] " (" path ")"
    n = split(uses[file], list, " ")
    for (i = 1; i <= n; ++i) found = found reach(list[i], path " -> " list[i])
    return found
  }
  END {
    bad = 0
    for (i = 1; i <= count; ++i) {
      file = files[i]
      if (file ~ /^(platform|base)\//) continue
      delete seen
      found = reach(file, file)
      if (found != "") { print file ":" found; bad = 1 }
    }
    exit bad
  }' $files
