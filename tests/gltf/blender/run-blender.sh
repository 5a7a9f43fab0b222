#!/usr/bin/env bash
# run-blender.sh OUT INPUTS HOST SCRIPT CHECKS: the Blender stage of the
# round trips. INPUTS (blender_inputs) writes the containers into OUT, HOST
# (gmdc-host) turns each into NAME.glb, and one Blender process (SCRIPT)
# imports and exports them all. Without Blender (or its numpy) the stage exits
# 77 (skipped) when CHECKS is AUTO and fails when it is REQUIRED; OUT/skipped
# then holds the reason, for the tests that read OUT. GMDC_BLENDER names another
# Blender to run (default: blender on the system's PATH).
set -uo pipefail
out=$1 inputs=$2 host=$3 script=$4 checks=$5
rm -rf "$out"
mkdir -p "$out"
names=(sample body repeated shared)

missing() {
  echo "$1" >"$out/skipped"
  if [ "$checks" = REQUIRED ]; then
    echo "run-blender.sh: $1; the test command needs it (scripts/install-deps installs it)" >&2
    exit 1
  fi
  echo "run-blender.sh: $1; the Blender round trips are skipped" >&2
  exit 77
}

"$inputs" "$out" || { echo "run-blender.sh: blender_inputs failed" >&2; exit 1; }
for n in "${names[@]}"; do
  "$host" convert "$out/$n.5gd" "$out/$n.glb" >"$out/$n.to-glb.log" 2>&1 ||
    { cat "$out/$n.to-glb.log"; echo "run-blender.sh: $n.5gd -> $n.glb failed" >&2; exit 1; }
done

# Blender runs with the system's PATH and without another Python's
# environment, so that its Python finds Debian's numpy.
clean=(env -i "HOME=${HOME:-/tmp}" PATH=/usr/local/bin:/usr/bin:/bin)
blender=$(PATH=/usr/local/bin:/usr/bin:/bin command -v "${GMDC_BLENDER:-blender}") ||
  missing "Blender (${GMDC_BLENDER:-blender}) is not installed"
"${clean[@]}" /usr/bin/python3 -c 'import numpy' 2>/dev/null || missing "python3-numpy (Blender's numpy) is not installed"

log=$out/blender.log
if ! "${clean[@]}" "$blender" -b --factory-startup --python-exit-code 1 --python "$script" -- \
    "$out" "${names[@]}" >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "run-blender.sh: Blender failed (log: $log)" >&2
  exit 1
fi
for n in "${names[@]}"; do
  for kind in extras default; do
    [ -s "$out/$n.$kind.glb" ] || { echo "run-blender.sh: Blender wrote no $n.$kind.glb" >&2; exit 1; }
  done
done
echo "run-blender.sh: $(grep -c 'roundtrip.py: .* done' "$log") files through Blender"
