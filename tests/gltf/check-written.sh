#!/usr/bin/env bash
# check-written.sh DIR VALIDATOR_PREFIX AUTO|REQUIRED: every glTF file the
# tests wrote into DIR must pass the Khronos glTF-Validator with no error and
# no warning, assimp ("assimp info -r") must load it with the mesh, vertex
# and bone counts recorded beside it in FILE.expect ("MESHES VERTICES BONES"),
# and "assimp export" must convert it to OBJ (and to FBX where this assimp
# offers it) without failing: a modder's route to other tools.
# Exits 77 (skipped) when a tool is missing and the checks are not REQUIRED.
set -uo pipefail
dir=$1 prefix=$2 mode=${3:-AUTO}
here=$(cd "$(dirname "$0")" && pwd)

missing=""
command -v node >/dev/null || missing+=" node"
[ -f "$prefix/node_modules/gltf-validator/package.json" ] || missing+=" gltf-validator (in $prefix)"
command -v assimp >/dev/null || missing+=" assimp"
if [ -n "$missing" ]; then
  echo "missing:$missing"
  [ "$mode" = REQUIRED ] && exit 1
  exit 77
fi

shopt -s nullglob
files=("$dir"/*.gltf "$dir"/*.glb)
if [ ${#files[@]} -eq 0 ]; then
  echo "no glTF files in $dir: run the glTF tests first"
  exit 1
fi

failed=0
node "$here/validate.js" "$prefix" "${files[@]}" >"$dir/validator.log" 2>&1 || failed=1
grep -v ': 0 errors, 0 warnings' "$dir/validator.log"

formats=(obj)
assimp listexport 2>/dev/null | grep -qx fbx && formats+=(fbx)
exports=$(mktemp -d)
trap 'rm -rf "$exports"' EXIT

checked=0
for file in "${files[@]}"; do
  for format in "${formats[@]}"; do
    if ! log=$(assimp export "$file" "$exports/out.$format" 2>&1); then
      echo "$(basename "$file"): assimp export to $format failed"
      tail -n 3 <<<"$log"
      failed=1
    fi
    rm -f "$exports"/out.*
  done
  read -r meshes vertices bones <"$file.expect" || { echo "$file: no counts"; failed=1; continue; }
  out=$(assimp info "$file" -r 2>&1)
  got_meshes=$(sed -n 's/^Meshes: *\([0-9]*\)$/\1/p' <<<"$out")
  got_vertices=$(sed -n 's/^Vertices: *\([0-9]*\)$/\1/p' <<<"$out")
  got_bones=$(sed -n 's/^Bones: *\([0-9]*\)$/\1/p' <<<"$out")
  if [ "$got_meshes" != "$meshes" ] || [ "$got_vertices" != "$vertices" ] || [ "$got_bones" != "$bones" ]; then
    echo "$(basename "$file"): assimp read meshes/vertices/bones '$got_meshes/$got_vertices/$got_bones', expected $meshes/$vertices/$bones"
    grep -i -E 'error|fail' <<<"$out" | head -5
    failed=1
  fi
  checked=$((checked + 1))
done
echo "assimp: $checked files read and exported to ${formats[*]}"
if [ $failed -ne 0 ]; then
  echo "glTF checks: FAILED (validator log: $dir/validator.log)"
  exit 1
fi
echo "glTF checks: ${#files[@]} files valid, read and exported by assimp"
