#!/usr/bin/env bash
# Builds the host, the tests, the tools and a test-only library with
# AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/ and runs
# the whole suite there. Every finding is fatal to the program that makes it,
# so it shows as a failed test. The hygiene test inspects a clean twin of the
# library built in the same folder. Extra arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-sanitize
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOUTLINEMESH_SANITIZE=ON -DOUTLINEMESH_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build" --parallel

export ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:check_initialization_order=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp
# Property and size tests that run for minutes at full speed take their
# shorter form under the sanitizers.
export OUTLINEMESH_QUICK=1
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 1800
