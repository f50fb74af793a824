# Sourced by the install checks. Sets `work` (a temporary folder removed when
# the check exits) and `prefix`, defines `fail`, and installs the build
# folder $build into $prefix with `install_build KERNEL_FILE KERNEL_DIR`,
# which also checks that the installed kernel library ($prefix/KERNEL_DIR/
# KERNEL_FILE) is the built one ($build/KERNEL_FILE), byte for byte.
# Needs `check` (the check's name for messages), `build` and `cmake`.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset OUTLINEMESH_LIBRARY

fail() {
  echo "$check: $*" >&2
  exit 1
}

install_build() {
  "$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
  cmp "$build/$1" "$prefix/$2/$1" || fail "the installed kernel library differs from the built one"
}
