#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses it as a user would:
#   - every installed header compiles on its own;
#   - the installed kernel library is the built file, byte for byte;
#   - a CMake project outside the tree (consumer/) finds the package, builds
#     against outlinemesh::host, runs a fill through the library the host
#     finds by default, and checks it;
#   - the same program built with pkg-config's flags runs and checks the same;
#   - the installed host falls back on no path of the build once its kernel
#     library is gone;
#   - the installed tool meshes a file through the installed library;
#   - the library and host components hold their run-time files only;
#   - the Debian package holds exactly the installed files under /usr, with
#     dependencies read off its shared libraries, and the consumer builds
#     against the unpacked package too.
# Usage: check_install.sh BUILD_DIR LIBDIR CMAKE CPACK GENERATOR CXX
set -euo pipefail
build=$1 libdir=$2 cmake=$3 cpack=$4 generator=$5 cxx=$6
check=check_install
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
source "$here/install_prefix.sh"
install_build liboutlinemesh.so "$libdir"

# Every installed header compiles on its own, from the installed tree alone.
for header in "$prefix"/include/outlinemesh/host/*.h "$prefix"/include/outlinemesh/frame/*.h; do
  name=${header#"$prefix/include/outlinemesh/"}
  (cd "$work" && printf '#include "%s"\n' "$name" |
    "$cxx" -std=c++20 -fsyntax-only -Wall -Werror -I"$prefix/include/outlinemesh" -x c++ -) ||
    fail "the installed $name does not compile on its own"
done

# consumer PREFIX NAME: configures, builds and runs consumer/ against PREFIX;
# the program must use PREFIX's kernel library.
consumer() {
  local root=$1 name=$2
  "$cmake" -S "$here/consumer" -B "$work/$name" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$root" >"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; fail "$name: configuring the consumer failed"; }
  "$cmake" --build "$work/$name" >>"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; fail "$name: building the consumer failed"; }
  check_run "$name" "$root" "$work/$name/consumer"
}

# check_run NAME PREFIX PROGRAM: runs a consumer and checks what it used.
check_run() {
  local name=$1 root=$2 program=$3 output
  output=$("$program") || fail "$name: $output"
  echo "$name: $output"
  grep -qxF "fill: 8 triangles, area 12, library $(realpath "$root/$libdir/liboutlinemesh.so")" <<<"$output" ||
    grep -qxF "fill: 8 triangles, area 12, library $root/$libdir/liboutlinemesh.so" <<<"$output" ||
    fail "$name: the fill did not run on $root/$libdir/liboutlinemesh.so"
}

consumer "$prefix" cmake-consumer

# pkg-config: the same program, compiled and linked with the file's flags.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
"$cxx" -std=c++20 -o "$work/pkg-config-consumer" "$here/consumer/main.cpp" \
  $(pkg-config --cflags outlinemesh) -DEXPECTED_LIBRARY="\"$(pkg-config --variable=library outlinemesh)\"" \
  $(pkg-config --libs outlinemesh) -Wl,-rpath,"$(pkg-config --variable=libdir outlinemesh)" ||
  fail "pkg-config: building the consumer failed"
check_run pkg-config-consumer "$prefix" "$work/pkg-config-consumer"
unset PKG_CONFIG_PATH

# Without its kernel library the installed host is left with the bare file
# name for the system's search, never the build's own library.
mv "$prefix/$libdir/liboutlinemesh.so" "$work/kernel-library"
if output=$("$work/cmake-consumer/consumer" 2>&1); then
  fail "the consumer ran without the installed kernel library: $output"
fi
grep -qF "the host finds liboutlinemesh.so, " <<<"$output" ||
  fail "without the installed kernel library: $output"
mv "$work/kernel-library" "$prefix/$libdir/liboutlinemesh.so"

# The installed tool, started through the PATH, loads the installed library
# (the dynamic loader names every file it loads).
if [ -x "$build/tools/outlinemesh" ]; then
  PATH=$prefix/bin:$PATH LD_DEBUG=files outlinemesh "$source_dir/examples/letters.txt" -o "$work/letters.obj" \
    >"$work/tool.log" 2>&1 || { cat "$work/tool.log"; fail "the installed tool failed"; }
  grep -qE "file=$prefix/$libdir/liboutlinemesh.so +\[[0-9]+\]; +dynamically loaded" "$work/tool.log" ||
    fail "the installed tool did not load $prefix/$libdir/liboutlinemesh.so"
  grep -q '^f ' "$work/letters.obj" || fail "the installed tool wrote no faces"
  # With no input it meshes the example installed beside it, not the source tree's.
  mkdir "$work/no-input"
  (cd "$work/no-input" && PATH=$prefix/bin:$PATH outlinemesh --formats obj --stats >"$work/no-input.log" 2>&1) ||
    { cat "$work/no-input.log"; fail "the installed tool with no input failed"; }
  grep -qF "$prefix/share/outlinemesh/examples/letters.svg" "$work/no-input.log" &&
    [ -s "$work/no-input/out/letters.obj" ] || { cat "$work/no-input.log"; fail "the installed tool did not mesh its installed example"; }
fi

# Components: the kernel library alone, and the host's run-time files
# without what only a build needs.
"$cmake" --install "$build" --prefix "$work/library-only" --component library >/dev/null
[ "$(cd "$work/library-only" && find . ! -type d)" = "./$libdir/liboutlinemesh.so" ] ||
  fail "the library component is not the kernel library alone"
"$cmake" --install "$build" --prefix "$work/host-only" --component host >/dev/null
host_files=$(cd "$work/host-only" && find . ! -type d | sort | tr '\n' ' ')
[[ $host_files =~ ^\./$libdir/liboutlinemesh_host\.so\.0\ \./$libdir/liboutlinemesh_host\.so\.0\.[0-9]+\.[0-9]+\ $ ]] ||
  fail "the host component is not the host's shared library and its versioned name"

# The Debian package.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/package/*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | sed 's|^\./usr/||' | sort >"$work/package.list"
(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$work/prefix.list"
diff -u "$work/prefix.list" "$work/package.list" || fail "the package's files differ from the installed ones"
for file in "$libdir/liboutlinemesh.so" "$libdir/liboutlinemesh_host.so" \
  "$libdir/liboutlinemesh_host.so.0" include/outlinemesh/host/library.h \
  include/outlinemesh/host/interior_mesh_kernel.h include/outlinemesh/frame/types.h \
  "$libdir/cmake/outlinemesh/outlinemeshConfig.cmake" "$libdir/cmake/outlinemesh/outlinemeshConfigVersion.cmake" \
  "$libdir/cmake/outlinemesh/outlinemeshTargets.cmake" "$libdir/pkgconfig/outlinemesh.pc"; do
  grep -qxF "$file" "$work/package.list" || fail "the package has no /usr/$file"
done
if [ -x "$build/tools/outlinemesh" ]; then
  grep -qxF bin/outlinemesh "$work/package.list" || fail "the package has no /usr/bin/outlinemesh"
fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for package in libc6 libstdc++6 libpolyclipping; do
  grep -q "\b$package" <<<"$depends" || fail "the package does not depend on $package: $depends"
done

# The unpacked package is an install tree like any other.
dpkg-deb -x "$deb" "$work/root"
consumer "$work/root/usr" package-consumer
