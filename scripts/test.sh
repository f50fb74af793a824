#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step's wall time, so that a slow machine shows where its time went.
step_start=$SECONDS
step_done() {
  echo "test.sh: $1 took $((SECONDS - step_start)) s"
  step_start=$SECONDS
}
scripts/setup.sh
step_done setup
scripts/build.sh
step_done build
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 1200
step_done ctest
# The Python package's tests, on the package as assembled in build/python,
# with Debian's python3 (where its numpy, shapely and dask are installed).
if [ -d build/python/outlinemesh ]; then
  PYTHONPATH="$PWD/build/python" /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests
  step_done pytest
fi
# The 64-bit Windows build and its test suite under wine, where the cross
# toolchain and wine are installed (scripts/setup.sh installs both).
if command -v x86_64-w64-mingw32-g++ >/dev/null &&
  { command -v wine64 || command -v wine || [ -x /usr/lib/wine/wine64 ]; } >/dev/null; then
  scripts/test-windows.sh
  step_done windows
fi
# The suite again under AddressSanitizer and UndefinedBehaviorSanitizer, and
# under ThreadSanitizer (the concurrency test first).
scripts/test-sanitizers.sh
step_done sanitizers
scripts/test-tsan.sh
step_done tsan
# Every fuzz target for a bounded time (OUTLINEMESH_FUZZ_SECONDS, 30 s by
# default), where clang is installed.
if command -v clang++ >/dev/null; then
  scripts/fuzz.sh
  step_done fuzz
fi
