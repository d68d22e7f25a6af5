#!/bin/sh
# Lists every source under src/ outside the platform (whose own tests stay with it) that
# reaches a POSIX or SIMD header through the project's own includes, and fails when there
# is one. The compiler says which headers a file opens and from where (-H, one dot a
# level); a header counts when a file of the project includes it, so the standard
# library's own use of the system's headers does not. Usage: reach.sh SRC_DIR GENERATED_DIR
# [COMPILER].
set -eu
src=$(cd "$1" && pwd)
generated=$(cd "$2" && pwd)
cxx=${3:-c++}
found=0
for file in $(cd "$src" && find . -name '*.cc' -o -name '*.h' | sed 's|^\./||' | sort); do
  case $file in platform/*) continue ;; esac
  reached=$("$cxx" -std=c++20 -fsyntax-only -H -I"$src" -I"$generated" -x c++ "$src/$file" 2>&1 >/dev/null |
    awk -v src="$src" -v gen="$generated" -v top="$src/$file" '
      /^\.+ / {
        depth = index($0, " ") - 1
        path = substr($0, depth + 2)
        opened[depth] = path
        parent = depth == 1 ? top : opened[depth - 1]
        ours = index(parent, src "/") == 1 || index(parent, gen "/") == 1
        if (ours && path ~ /(^|\/)(poll|unistd|fcntl|termios|signal|pthread|pty|dirent|sched|netdb)\.h$|\/(sys|arpa|netinet)\/[^\/]*\.h$|intrin\.h$/) {
          sub(src "/", "", parent)
          sub(/.*\/include\//, "", path)
          print "<" path "> from " parent
        }
      }' | sort -u | tr '\n' ' ')
  if [ -n "$reached" ]; then
    echo "$file reaches $reached"
    found=1
  fi
done
exit $found
