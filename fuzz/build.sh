#!/usr/bin/env bash
# fuzz/build.sh: configures and builds the fuzz targets with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/ (or $GMDC_FUZZ_BUILD),
# then writes the generated seed corpus to build-fuzz/seeds. Prints the build
# folder on its last line. Used by run-smoke.sh and run-long.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GMDC_FUZZ_BUILD:-$root/build-fuzz}

# clang and its libFuzzer runtime (Debian 12: clang, libclang-rt-14-dev).
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >&2
  $sudo apt-get install -y -qq clang libclang-rt-14-dev cmake ninja-build >/dev/null
fi

flags="-fsanitize=fuzzer-no-link"
mkdir -p "$build"
log=$build/fuzz-build.log
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGMDC_BUILD_TESTS=OFF -DGMDC_BUILD_FUZZERS=ON \
  -DGMDC_SANITIZE=address,undefined -DGMDC_WERROR=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >"$log" 2>&1 ||
  { tail -n 40 "$log" >&2; echo "configuring $build failed (log: $log)" >&2; exit 1; }
targets=(fuzz_import fuzz_export fuzz_json fuzz_gltf fuzz_head fuzz_package fuzz_qfs fuzz_texture
         gmdc-fuzz-corpus gmdc-package-seeds fuzz_scenegraph gmdc-scenegraph-seeds)
cmake --build "$build" --target "${targets[@]}" >>"$log" 2>&1 ||
  { tail -n 60 "$log" >&2; echo "building $build failed (log: $log)" >&2; exit 1; }

rm -rf "$build/seeds"
"$build/bin/gmdc-fuzz-corpus" "$build/seeds" >&2
"$build/bin/gmdc-package-seeds" "$build/seeds" >&2
mkdir -p "$build/seeds/scenegraph"
"$build/bin/gmdc-scenegraph-seeds" "$build/seeds/scenegraph" >&2
echo "$build"
