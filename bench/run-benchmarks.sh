#!/usr/bin/env bash
# bench/run-benchmarks.sh [gmdc_bench options...]
#
# Builds a Release tree in build-bench, measures the peak memory of each import
# and export case (one process per case), then runs the benchmarks. The last
# four lines come from that one benchmark run:
#   ratio import/read: X
#   ratio export/write: X
#   scaling import: X
#   scaling export: X
# Options go to gmdc_bench, e.g. --cold, --benchmark_filter=REGEX or
# --benchmark_repetitions=N (default 5; GMDC_BENCH_REPETITIONS sets it too).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GMDC_BENCH_BUILD:-$root/build-bench}
repetitions=${GMDC_BENCH_REPETITIONS:-5}

mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGMDC_BUILD_BENCHMARKS=ON \
    -DGMDC_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
    { tail -n 30 "$build/configure.log"; echo "configure of $build failed"; exit 1; }
cmake --build "$build" --target gmdc_bench gmdc_peak >"$build/build.log" 2>&1 ||
    { tail -n 60 "$build/build.log"; echo "build of $build failed (log: $build/build.log)"; exit 1; }

echo "== peak memory (one process per case)"
for operation_case in "import large" "import groups200" "import nobones" \
    "export large" "export groups37" "export nobones"; do
    # shellcheck disable=SC2086 # two words on purpose
    "$build/bin/gmdc_peak" $operation_case || echo "peak $operation_case: not measured"
done

echo "== benchmarks"
exec "$build/bin/gmdc_bench" --benchmark_repetitions="$repetitions" \
    --benchmark_display_aggregates_only=true "$@"
