#!/usr/bin/env bash
# fuzz/run-smoke.sh: the fuzz targets' smoke run of the test command. Builds
# the targets (fuzz/build.sh), then runs each for a fixed number of executions
# with a fixed seed on the generated seeds and the committed corpus. Exits
# non-zero on any finding (crash, leak, sanitizer report, timeout, memory limit);
# the input that caused it lands in build-fuzz/findings/TARGET/.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$("$here/build.sh" | tail -n 1) || { echo "fuzz smoke: build failed"; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# target  executions  max input length  memory limit of one allocation (MB)  dictionary
runs=(
  "import 30000 16384 32 gmdc.dict"
  "export 2500 8192 64 gmdc.dict"
  "json 20000 8192 32 gmdc.dict"
  "gltf 6000 16384 64 gltf.dict"
  "package 20000 65536 64 package.dict"
  "qfs 20000 65536 64 package.dict"
  "scenegraph 20000 16384 64 scenegraph.dict"
  "texture 30000 4096 64 gmdc.dict"
  "head 20000 512 32 gmdc.dict"
)
failed=0 passed=0
for entry in "${runs[@]}"; do
  read -r target count maxlen malloc_mb dict <<<"$entry"
  binary=$build/bin/fuzz_$target
  if [ ! -x "$binary" ]; then
    echo "fuzz smoke: $target: no target built"
    failed=$((failed + 1))
    continue
  fi
  scratch=$build/smoke/$target
  findings=$build/findings/$target
  rm -rf "$scratch"
  mkdir -p "$scratch" "$findings"
  corpora=("$scratch")
  [ -d "$build/seeds/$target" ] && corpora+=("$build/seeds/$target")
  [ -d "$here/corpus/$target" ] && corpora+=("$here/corpus/$target")
  echo "== fuzz smoke: $target, $count executions"
  if "$binary" -runs="$count" -seed=1 -max_len="$maxlen" -timeout=25 \
      -rss_limit_mb=2048 -malloc_limit_mb="$malloc_mb" -dict="$here/$dict" \
      -artifact_prefix="$findings/" -print_final_stats=1 "${corpora[@]}" >"$build/smoke-$target.log" 2>&1; then
    grep -E "^stat::(number_of_executed_units|peak_rss_mb)" "$build/smoke-$target.log"
    passed=$((passed + 1))
  else
    tail -n 60 "$build/smoke-$target.log"
    echo "fuzz smoke: $target FAILED (log: $build/smoke-$target.log, input in $findings/)"
    failed=$((failed + 1))
  fi
done
echo "fuzz smoke: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
