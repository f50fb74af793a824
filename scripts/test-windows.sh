#!/usr/bin/env bash
# Cross-builds outlinemesh.dll, the substitute host and the test suite for
# 64-bit Windows (mingw-w64) into build-windows/ and runs the suite under
# wine, headless, in a wine prefix of the build's own. Exits non-zero on any
# failure. Extra arguments go to the CMake configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-windows

# The wine64 package alone puts its loader and server under /usr/lib/wine;
# the wine package adds the launchers on the PATH.
wine=$(command -v wine64 || command -v wine || ls /usr/lib/wine/wine64 2>/dev/null || true)
if [ -z "$wine" ] || ! command -v x86_64-w64-mingw32-g++ >/dev/null; then
  echo "test-windows: needs x86_64-w64-mingw32-g++ and wine (scripts/setup.sh installs them)" >&2
  exit 1
fi

# Every wine process of this run, including the ones the build starts to list
# test cases, uses this prefix: no display, no desktop integration, no
# downloads of optional runtimes.
export WINEPREFIX="$PWD/$build/wine-prefix"
export WINEDEBUG=-all
# winedbg off: a crashing test program exits with an error instead of
# waiting in the debugger.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$build"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: making the wine prefix $WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1
fi
# A persistent server keeps every later wine start fast; it is stopped when
# the script ends.
wineserver=$(command -v wineserver || ls /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver 2>/dev/null | head -n 1)
"$wineserver" --persistent 2>/dev/null || true  # already running for this prefix
trap '"$wineserver" --kill >/dev/null 2>&1 || true' EXIT
# Start wine's own services now, detached from any pipe: started by the first
# test program instead, they would inherit its output pipe and keep ctest
# waiting for the end of output after the program has exited.
"$wine" wineboot </dev/null >/dev/null 2>&1

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOUTLINEMESH_BUILD_TOOLS=OFF -DOUTLINEMESH_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 1800
