#!/usr/bin/env bash
# fuzz/run-long.sh TARGET SECONDS [WORKERS]: a long fuzzing session of one
# target (import or export) for SECONDS of wall time with WORKERS parallel
# processes (default 6), in libFuzzer's fork mode, which goes on past findings.
#   grown corpus:  build-fuzz/corpus/TARGET/   (kept between sessions)
#   findings:      build-fuzz/findings/TARGET/ (crash-*, leak-*, timeout-*, oom-*)
#   log:           build-fuzz/long-TARGET.log
# Exits non-zero when the session left any finding. Minimise the grown corpus
# into fuzz/corpus/TARGET with:
#   build-fuzz/bin/fuzz_TARGET -merge=1 -max_len=... fuzz/corpus/TARGET build-fuzz/corpus/TARGET
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
target=${1:?usage: run-long.sh import|export SECONDS [WORKERS]}
seconds=${2:?usage: run-long.sh import|export SECONDS [WORKERS]}
workers=${3:-6}
case $target in
  import) maxlen=16384 malloc_mb=32 ;;
  export) maxlen=8192 malloc_mb=64 ;;
  *) echo "unknown target $target (import or export)"; exit 2 ;;
esac
build=$("$here/build.sh" | tail -n 1) || { echo "build failed"; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
corpus=$build/corpus/$target
findings=$build/findings/$target
mkdir -p "$corpus" "$findings"
corpora=("$corpus" "$build/seeds/$target")
[ -d "$here/corpus/$target" ] && corpora+=("$here/corpus/$target")
before=$(find "$findings" -type f | wc -l)
"$build/bin/fuzz_$target" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -max_len="$maxlen" -timeout=25 -rss_limit_mb=2048 \
  -malloc_limit_mb="$malloc_mb" -use_value_profile=1 -dict="$here/gmdc.dict" \
  -artifact_prefix="$findings/" -print_final_stats=1 "${corpora[@]}" >"$build/long-$target.log" 2>&1
after=$(find "$findings" -type f | wc -l)
tail -n 5 "$build/long-$target.log"
echo "$target: $((after - before)) new findings in $findings"
[ "$after" -eq "$before" ]
