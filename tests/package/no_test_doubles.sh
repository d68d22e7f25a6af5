#!/usr/bin/env bash
# Neither the product library nor a shipped program contains a test double: no symbol of a
# Fake class, nor of the test support headers' helpers, nor of the sweep's fault injector
# (folio::testing::fault), and no program loads the injector's library.
# Usage: no_test_doubles.sh LIBRARY_OR_PROGRAM...
set -uo pipefail
status=0
for program in "$@"; do
  if ! symbols=$(nm -C --defined-only "$program" 2>&1); then
    echo "nm cannot read $program: $symbols"
    status=1
    continue
  fi
  if [[ $(wc -l <<<"$symbols") -lt 10 ]]; then
    echo "$program has almost no symbols; is it stripped? nm said: $symbols"
    status=1
    continue
  fi
  if readelf -d "$program" 2>/dev/null | grep -q 'NEEDED.*fault_shim'; then
    echo "$program loads the fault injector"
    status=1
  fi
  doubles=$(grep -E 'folio::[A-Za-z:]*Fake[A-Z]|folio::testing::' <<<"$symbols" | head -n 5)
  if [[ -n $doubles ]]; then
    echo "$program holds test doubles:"
    echo "$doubles"
    status=1
  fi
done
[[ $status == 0 ]] && echo "no test doubles in: $*"
exit $status
