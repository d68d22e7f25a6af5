#!/bin/sh
# A short fuzzing pass for CI: every target for FUZZ_SMOKE_SECONDS (default 10) on its
# seeds, new inputs kept in a scratch folder. Exits non-zero on any finding.
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
FUZZ_WORK=$work sh "$(dirname "$0")/run.sh" "${FUZZ_SMOKE_SECONDS:-10}" "$@"
