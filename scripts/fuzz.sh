#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz7/ and runs each one
# for a bounded time, several at once (up to one per core). Every target
# starts from its seed corpus in tests/fuzz/<name>_corpus; what it finds new
# goes to build-fuzz7/fuzz-work/<name>/, crashers to build-fuzz7/fuzz-artifacts/.
# Exits non-zero if any target fails. Prints the executions and corpus size
# of each target.
#   OUTLINEMESH_FUZZ_SECONDS  time per target (default 30)
#   OUTLINEMESH_FUZZ_TARGETS  which targets (default: all, space separated)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-fuzz7
seconds=${OUTLINEMESH_FUZZ_SECONDS:-30}
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DOUTLINEMESH_FUZZ=ON -DOUTLINEMESH_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build" --target fuzz_targets --parallel

targets=${OUTLINEMESH_FUZZ_TARGETS:-$(cd "$build/tests" && ls -1 *_fuzzer | tr '\n' ' ')}
mkdir -p "$build/fuzz-work" "$build/fuzz-artifacts" "$build/fuzz-logs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp

run() {
  local name=$1 stem=${1%_fuzzer}
  mkdir -p "$build/fuzz-work/$name"
  "$build/tests/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$name-" \
    "$build/fuzz-work/$name" "tests/fuzz/${stem}_corpus" >"$build/fuzz-logs/$name.log" 2>&1
}

pids=() names=()
jobs=$(nproc)
for name in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  run "$name" & pids+=($!) names+=("$name")
done
failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then status=ok; else status=FAILED; failed=1; fi
  runs=$(grep -h 'stat::number_of_executed_units' "$build/fuzz-logs/$name.log" | awk '{print $2}' | tail -1)
  units=$(ls -1 "$build/fuzz-work/$name" | wc -l)
  printf 'fuzz: %-40s %-6s %12s executions, %6s corpus inputs kept\n' "$name" "$status" "${runs:-?}" "$units"
  [ "$status" = ok ] || tail -40 "$build/fuzz-logs/$name.log"
done
exit $failed
