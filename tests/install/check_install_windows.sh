#!/usr/bin/env bash
# The install check of the 64-bit Windows cross build: installs it into a
# temporary prefix, builds consumer/ against the installed CMake package with
# the same toolchain, and runs it under the emulator (wine) from the
# installed bin/ folder, where the static host finds outlinemesh.dll beside
# the program.
# Usage: check_install_windows.sh BUILD_DIR CMAKE GENERATOR TOOLCHAIN_FILE EMULATOR
set -euo pipefail
build=$1 cmake=$2 generator=$3 toolchain=$4 emulator=$5
check=check_install_windows
here=$(cd "$(dirname "$0")" && pwd)
source "$here/install_prefix.sh"
install_build outlinemesh.dll bin
"$cmake" -S "$here/consumer" -B "$work/consumer" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -Doutlinemesh_DIR="$prefix/lib/cmake/outlinemesh" >"$work/consumer.log" 2>&1 &&
  "$cmake" --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "building the consumer failed"; }
cp "$work/consumer/consumer.exe" "$prefix/bin/"
output=$("$emulator" "$prefix/bin/consumer.exe" </dev/null 2>&1 | tr -d '\r') || fail "$output"
echo "$output"
grep -qE '^fill: 8 triangles, area 12, library .*\\bin\\outlinemesh\.dll$' <<<"$output" ||
  fail "the fill did not run on the installed outlinemesh.dll"
