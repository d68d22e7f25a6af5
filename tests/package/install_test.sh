#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, runs the installed programs as a host
# would (a sample host, a local run of the door), removes the package and checks that
# nothing of it is left. Changes the machine, so it runs only as root and only when
# FOLIO_PACKAGE_TEST=1; otherwise it reports itself skipped (exit 77).
# Usage: install_test.sh BUILD_DIR VERSION
set -uo pipefail
readonly kSkip=77
build=$(cd "$1" && pwd)
version=$2
# Commands in /usr/bin; the door's own helpers in /usr/libexec/folioscope.
readonly commands=(folioscope folioscope-sample-host folioscope-watch folioscope-send)
readonly helpers=(doscmd pkzip)
readonly helper_dir=/usr/libexec/folioscope
readonly pages=("${commands[@]}" "${helpers[@]}")

if [[ "${FOLIO_PACKAGE_TEST:-}" != 1 ]]; then
  echo "skipped: set FOLIO_PACKAGE_TEST=1 to install the package on this machine"
  exit $kSkip
fi
if [[ $(id -u) != 0 ]]; then
  echo "skipped: installing a package needs root"
  exit $kSkip
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
installed() {
  dpkg-query -W -f='${Status}' folioscope 2>/dev/null | grep -q ' installed$'
}

if installed; then
  echo "FAIL: folioscope is installed on this machine already; remove it first (dpkg -r folioscope)"
  exit 1
fi

work=$(mktemp -d)
we_installed=0
cleanup() {
  if [[ $we_installed == 1 ]] && installed; then dpkg -r folioscope >/dev/null 2>&1; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package, made from the build as it stands.
if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg") \
    >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
debs=("$work"/pkg/*.deb)
if [[ ${#debs[@]} != 1 || ! -f ${debs[0]} ]]; then
  echo "FAIL: expected one .deb from cpack, found: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Debian's own checks of a package: no error and no warning.
if ! command -v lintian >/dev/null; then
  fail "lintian is not installed (make test installs it)"
elif ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  fail "lintian finds errors or warnings: $(grep -E '^[EW]:' "$work/lintian.log")"
fi

expected=(/usr/share/doc/folioscope/README.md /usr/share/doc/folioscope/changelog.gz
  /usr/share/doc/folioscope/copyright)
for p in "${commands[@]}"; do expected+=("/usr/bin/$p"); done
for p in "${helpers[@]}"; do expected+=("$helper_dir/$p"); done
for p in "${pages[@]}"; do expected+=("/usr/share/man/man1/$p.1.gz"); done

[[ $(dpkg-deb -f "$deb" Package) == folioscope ]] || fail "package name is not folioscope"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version is not $version"
[[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no Maintainer field"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libzip4; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib"
done
# folioscope-send runs lrzsz's sz; the door itself does without.
[[ $(dpkg-deb -f "$deb" Recommends) == *lrzsz* ]] || fail "Recommends lacks lrzsz"
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|')
for f in "${expected[@]}"; do
  grep -qx "$f" <<<"$contents" || fail "the package does not hold $f"
done
for p in "${helpers[@]}"; do
  ! grep -qx "/usr/bin/$p" <<<"$contents" || fail "the helper $p is installed as a command in /usr/bin"
done
! grep -q 'fault_shim' <<<"$contents" || fail "the package holds the sweep's fault injector"

if ! dpkg -i "$deb" >"$work/dpkg-i.log" 2>&1; then
  cat "$work/dpkg-i.log"
  echo "FAIL: dpkg -i failed"
  exit 1
fi
we_installed=1
installed || fail "dpkg does not report folioscope installed"

for f in "${expected[@]}"; do
  [[ -e $f ]] || fail "$f is not installed"
done

# One version for every program, the project's.
installed_programs=()
for p in "${commands[@]}"; do installed_programs+=("/usr/bin/$p"); done
for p in "${helpers[@]}"; do installed_programs+=("$helper_dir/$p"); done
for program in "${installed_programs[@]}"; do
  [[ -x $program ]] || continue
  line=$("$program" --version </dev/null 2>&1 | head -n 1)
  [[ ${line##* } == "$version" ]] || fail "$program --version printed '$line', not version $version"
done

for p in "${pages[@]}"; do
  page=/usr/share/man/man1/$p.1.gz
  [[ -f $page ]] || continue
  found=$(man -w "$p" 2>/dev/null)
  [[ $found == "$page" ]] || fail "man -w $p finds '$found', not $page"
  warnings=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man -l $page warns: $warnings"
done

# A sample host, and a local run of the door in it with the environment sample-host gives.
host=$work/host
if /usr/bin/folioscope-sample-host --out "$host" >"$work/host.env" 2>"$work/sample-host.err"; then
  mapfile -t door_env < <(grep -v '^#' "$work/host.env")
  printf '%s\n' "${door_env[@]}" | grep -qx "COMSPEC=$helper_dir/doscmd" ||
    fail "sample-host does not name the installed doscmd as COMSPEC: ${door_env[*]}"
  printf '%s\n' "${door_env[@]}" | grep -qx 'FOSSIL_COM1=idle' ||
    fail "sample-host does not give an idle line: ${door_env[*]}"
  (cd "$host" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/host.sums"

  # A local run that takes Download and packs the list through the installed doscmd and
  # pkzip. Standard output is not a terminal, so the local keys come from standard input:
  # Enter picks Download, the next key closes the screen. (With no key at all the door
  # would wait at the Download or Exit choice for good.) PATH leads nowhere: doscmd must
  # find pkzip in its own directory. The time limit only keeps a hung door from hanging
  # the test.
  printf '\r\r\r\r' >"$work/keys"
  (cd "$host" && env -i PATH=/nonexistent "${door_env[@]}" \
    /usr/bin/timeout 60 /usr/bin/folioscope /U:1 /P:1 \
    <"$work/keys" >"$work/door.out" 2>"$work/door.err")
  rc=$?
  if [[ $rc == 124 ]]; then
    fail "the local run did not end within 60 s"
  elif [[ $rc != 0 ]]; then
    fail "the local run ended with exit status $rc; stderr: $(head -c 2000 "$work/door.err")"
  fi
  if [[ ! -s $host/MASTER.1 ]]; then
    fail "the local run wrote no catalogue MASTER.1"
  elif ! head -c 4096 "$host/MASTER.1" | grep -q $'\r$'; then
    fail "MASTER.1 has no CR LF line ends"
  fi
  # The hand-off file names the archive by its DOS path on drive C:, the host directory.
  handoff=$(cat "$host/CLBATCHT.1" 2>/dev/null)
  if [[ ! $handoff =~ ^C:\\([^$'\r\n']*\\)?NB_FO1\.ZIP$'\r'$ ]] ||
      [[ $(wc -l <"$host/CLBATCHT.1") != 1 ]]; then
    fail "CLBATCHT.1 is not one line naming C:\\...\\NB_FO1.ZIP: '$handoff'"
  else
    archive=$host/$(tr '\\' / <<<"${handoff:3:${#handoff}-4}")
    if ! unzip -t "$archive" >"$work/unzip.out" 2>&1; then
      fail "the archive $archive does not test clean: $(cat "$work/unzip.out")"
    elif ! unzip -p "$archive" MASTER.1 | cmp -s - "$host/MASTER.1"; then
      fail "the archive does not hold MASTER.1 as written"
    fi
  fi
  grep -q MASTER.1 "$host/NULL" 2>/dev/null || fail "pkzip's output did not go to the file NULL"
  [[ ! -e $host/SWAP.\$\$\$ ]] || fail "SWAP.\$\$\$ was left behind"
  (cd "$host" && sha256sum --quiet -c "$work/host.sums") >"$work/sums.out" 2>&1 ||
    fail "the run changed the host's files: $(cat "$work/sums.out")"
else
  fail "folioscope-sample-host failed: $(cat "$work/sample-host.err")"
fi

# Removal takes every file of the package away.
if ! dpkg -r folioscope >"$work/dpkg-r.log" 2>&1; then
  cat "$work/dpkg-r.log"
  fail "dpkg -r failed"
fi
installed && fail "dpkg still reports folioscope installed after dpkg -r"
for f in "${expected[@]}" /usr/share/doc/folioscope "$helper_dir"; do
  [[ ! -e $f ]] || fail "$f is still there after dpkg -r"
done

if [[ $failures != 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package installed, ran and was removed cleanly"
