#!/usr/bin/env bash
# run-looks-check.sh SCRIPT CHECKS FILE...: imports each glTF file in one
# headless Blender (SCRIPT: looks_check.py). Without Blender or its numpy it
# exits 77 (skipped) when CHECKS is AUTO and fails when it is REQUIRED.
set -uo pipefail
script=$1 checks=$2
shift 2
missing() {
  if [ "$checks" = REQUIRED ]; then
    echo "run-looks-check.sh: $1; the test command needs it (scripts/install-deps installs it)" >&2
    exit 1
  fi
  echo "run-looks-check.sh: $1; skipped" >&2
  exit 77
}
clean=(env -i "HOME=${HOME:-/tmp}" PATH=/usr/local/bin:/usr/bin:/bin)
blender=$(PATH=/usr/local/bin:/usr/bin:/bin command -v "${GMDC_BLENDER:-blender}") ||
  missing "Blender (${GMDC_BLENDER:-blender}) is not installed"
"${clean[@]}" /usr/bin/python3 -c 'import numpy' 2>/dev/null || missing "python3-numpy (Blender's numpy) is not installed"
for f in "$@"; do
  [ -s "$f" ] || { echo "run-looks-check.sh: $f was not written" >&2; exit 1; }
done
out=$("${clean[@]}" "$blender" -b --factory-startup --python-exit-code 1 --python "$script" -- "$@" 2>&1)
status=$?
grep 'looks_check.py:' <<<"$out"
if [ $status -ne 0 ]; then
  tail -n 30 <<<"$out"
  echo "run-looks-check.sh: Blender failed" >&2
  exit 1
fi
[ "$(grep -c 'looks_check.py: .* done' <<<"$out")" -eq $# ] || { echo "run-looks-check.sh: not every file was checked" >&2; exit 1; }
