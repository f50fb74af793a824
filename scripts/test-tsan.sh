#!/usr/bin/env bash
# Builds the host, the tests and a test-only library with ThreadSanitizer into
# build-tsan/ and runs the concurrency test and then the whole suite there; a
# reported race fails the program that has it. Extra arguments go to the
# configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOUTLINEMESH_TSAN=ON -DOUTLINEMESH_BUILD_BENCH=OFF -DOUTLINEMESH_BUILD_TOOLS=ON "$@" >/dev/null
cmake --build "$build" --parallel

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export OUTLINEMESH_QUICK=1
# The concurrency test first, on its own, so that its figures are easy to find.
"$build"/tests/concurrency_test
# Then the whole suite, which takes about 2.5 minutes on 16 cores; on a
# machine with fewer than 8 only the programs that start threads of their own
# (OUTLINEMESH_TSAN_SUITE=all or =threads overrides the choice).
suite=${OUTLINEMESH_TSAN_SUITE:-$([ "$(nproc)" -ge 8 ] && echo all || echo threads)}
if [ "$suite" = all ]; then
  ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 1800
else
  ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 1800 \
    -R '^(Concurrency|CallFrameTest|Host[A-Za-z]*|EngineClipperTest|OutlinemeshCli)\.'
fi
